# Sparse designs: a "dgCMatrix" x is fitted without being made dense, and
# gives the fit of the same matrix made dense.

sparse_fixture <- function() {
  set.seed(71)
  x <- Matrix::rsparsematrix(70, 25, density = 0.25)
  x[, 4] <- 0                     # a column with nothing stored
  x[, 9] <- 2.5                   # a constant column, every entry stored
  x <- Matrix::drop0(x)
  x[3, 12] <- 0                   # an explicit zero among the stored entries
  colnames(x) <- paste0("s", 1:25)
  y <- as.vector(x[, c(1, 2, 5)] %*% c(2, -1.5, 1)) + rnorm(70, sd = 0.5)
  list(x = x, y = y, w = rexp(70))
}

test_that("a sparse design gives the dense design's fit", {
  d <- sparse_fixture()
  dense <- as.matrix(d$x)
  cases <- expand.grid(penalty = c("lasso", "SCAD"), intercept = c(TRUE, FALSE),
                       standardize = c(TRUE, FALSE), weighted = c(FALSE, TRUE),
                       stringsAsFactors = FALSE)
  pf <- c(0, rep(1, 24))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    args <- list(tau = 0.4, penalty = cs$penalty, nlambda = 6, intercept = cs$intercept,
                 standardize = cs$standardize, penalty.factor = pf,
                 weights = if (cs$weighted) d$w)
    fs <- do.call(tarvik, c(list(d$x, d$y), args))
    fd <- do.call(tarvik, c(list(dense, d$y), args))
    lab <- paste(names(cs), cs, sep = " = ", collapse = ", ")
    expect_s4_class(fs$x, "dgCMatrix")
    expect_equal(fs$lambda, fd$lambda, tolerance = 1e-10, label = lab)
    expect_equal(coef(fs), coef(fd), tolerance = 1e-8, label = lab)
    expect_equal(fs$objective, fd$objective, tolerance = 1e-10, label = lab)
    expect_equal(fs$df, fd$df, label = lab)
    # The empty column is 0; the constant one only with an intercept.
    expect_true(all(as.matrix(fs$beta)[if (cs$intercept) c(4, 9) else 4, ] == 0), label = lab)
    # The selection too: the pivotal lambda (the same draws), the refits.
    expect_equal(fs$lambda.pivotal, fd$lambda.pivotal, tolerance = 1e-10, label = lab)
    expect_equal(fs$refit$loss, fd$refit$loss, tolerance = 1e-10, label = lab)
    expect_equal(coef(fs, relax = TRUE), coef(fd, relax = TRUE), tolerance = 1e-8, label = lab)
  }
})

test_that("a sparse column far from zero against its spread gives the dense design's fit", {
  # Uncentred, a column of mean 1e8 times its spread made the optimality
  # tolerance (in units of its mean absolute entry) that of its mean: fits
  # not optimal were certified (lambda_max 29% low); with weights its spread
  # was lost in the rounding of the weight of the rows not stored.
  set.seed(75)
  n <- 40
  x <- cbind(rnorm(n) + 1e8, Matrix::rsparsematrix(n, 3, density = 0.4))
  x[5, 2] <- 0
  y <- as.vector(x[, 1] - 1e8 - x[, 2] + rnorm(n))
  v <- rexp(n)
  cases <- expand.grid(standardize = c(TRUE, FALSE), weighted = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lab <- paste(names(cs), cs, sep = " = ", collapse = ", ")
    args <- list(tau = 0.4, penalty = "lasso", nlambda = 6, standardize = cs$standardize,
                 weights = if (cs$weighted) v)
    fs <- do.call(tarvik, c(list(Matrix::Matrix(x, sparse = TRUE), y), args))
    fd <- do.call(tarvik, c(list(as.matrix(x), y), args))
    expect_equal(fs$lambda.max, fd$lambda.max, tolerance = 1e-8, label = lab)
    expect_equal(fs$objective, fd$objective, tolerance = 1e-8, label = lab)
    expect_equal(coef(fs), coef(fd), tolerance = 1e-6, label = lab)
  }
})

test_that("the sparse design is scaled from its stored entries without centring", {
  d <- sparse_fixture()
  dense <- as.matrix(d$x)
  w <- d$w * 70 / sum(d$w)
  for (intercept in c(TRUE, FALSE)) {
    prep <- Tarvik:::prepare_design(d$x, rep(1, 25), intercept, TRUE, w)
    expect_s4_class(prep$Z, "dgCMatrix")
    expect_equal(prep$keep, setdiff(1:25, if (intercept) c(4, 9) else 4))
    xk <- dense[, prep$keep]
    m <- if (intercept) colSums(w * xk) / 70 else 0
    s <- sqrt(colSums(w * sweep(xk, 2, m)^2) / 70)
    expect_equal(prep$scale, unname(s), tolerance = 1e-13)
    expect_equal(as.matrix(prep$Z), unname(w * sweep(xk, 2, s, "/")), tolerance = 1e-13)
  }
})

test_that("the sparse design's scales hold for entries of any magnitude", {
  # Columns of entries near 1e-160 and 1e160 (whose squares underflow or
  # overflow), one of them with negative entries only, a column with a single
  # stored entry and an integer column with ties, under every combination of
  # weights, intercept and standardization; a column of zeros leaves Z.
  set.seed(73)
  n <- 60
  x <- Matrix::rsparsematrix(n, 6, density = 0.3)
  x[, 2] <- x[, 2] * 1e-160
  x[, 3] <- -abs(x[, 3]) * 1e160
  x[, 4] <- 0
  x[17, 4] <- 2
  x[, 5] <- round(3 * x[, 5])
  x[, 6] <- 0
  x <- Matrix::drop0(x)
  pf <- c(1, 2, 0, 1, 0.5, 1)
  v <- rexp(n)
  v <- v * n / sum(v)
  cases <- expand.grid(weighted = c(FALSE, TRUE), intercept = c(TRUE, FALSE),
                       standardize = c(TRUE, FALSE))
  magnitude <- c(1, 1e-160, 1e160, 1, 1)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lab <- paste(names(cs), unlist(cs), collapse = ", ")
    wts <- if (cs$weighted) v else rep(1, n)
    prep <- Tarvik:::prepare_design(x, pf, cs$intercept, cs$standardize, wts)
    expect_identical(prep$keep, 1:5, label = lab)
    # The reference computes each column's scale where its squares are
    # finite, then scales it back.
    xk <- as.matrix(x[, 1:5]) / rep(magnitude, each = n)
    scale <- if (cs$standardize) column_scales(xk, wts, cs$intercept) * magnitude else rep(1, 5)
    expect_equal(prep$scale, scale, tolerance = 1e-14, label = lab)
    div <- scale * ifelse(pf[1:5] == 0, 1, pf[1:5])
    expect_equal(prep$divisor, div, tolerance = 1e-14, label = lab)
    expect_equal(as.matrix(prep$Z) / rep(magnitude / div, each = n),
                 unname(wts * xk), tolerance = 1e-14, label = lab)
  }
})

test_that("predict, fitted and cv.tarvik take sparse matrices", {
  d <- sparse_fixture()
  dense <- as.matrix(d$x)
  fs <- tarvik(d$x, d$y, penalty = "lasso", nlambda = 8)
  lam <- fs$lambda[c(3, 6)]
  expect_equal(predict(fs, d$x[1:5, ], lambda = lam), predict(fs, dense[1:5, ], lambda = lam))
  expect_equal(fitted(fs), predict(fs, dense, lambda = fs$lambda.hbic))
  # Columns of a sparse newx are matched by name.
  expect_equal(predict(fs, d$x[1:5, 25:1], lambda = lam), predict(fs, dense[1:5, ], lambda = lam))
  expect_error(predict(fs, d$x[1:5, 1:3]), "'newx' has 3 columns but the model was fitted on 25")
  foldid <- rep_len(1:3, 70)
  cs <- cv.tarvik(d$x, d$y, penalty = "lasso", nlambda = 8, foldid = foldid)
  cd <- cv.tarvik(dense, d$y, penalty = "lasso", nlambda = 8, foldid = foldid)
  expect_equal(cs$cvm, cd$cvm, tolerance = 1e-10)
  expect_equal(cs$lambda.min, cd$lambda.min)
  bad <- d$x
  bad@x[2] <- NA
  expect_error(tarvik(bad, d$y), "'x' must not contain NA")
})

test_that("the model matrix of a sparse design stays sparse", {
  # Its dense columns would be the largest allocation of a fit on a large
  # sparse design. The intercept column (the weights) comes first.
  d <- sparse_fixture()
  w <- d$w * 70 / sum(d$w)
  prep <- Tarvik:::prepare_design(d$x, rep(1, 25), TRUE, TRUE, w)
  st <- Tarvik:::path_start(prep$Z, d$y * w, 0.5, TRUE, tarvik.control(), one = w)
  st <- Tarvik:::add_columns(st, prep$Z, c(5, 2, 11))
  expect_s4_class(st$model$M, "dgCMatrix")
  expect_equal(as.matrix(st$model$M), cbind(w, as.matrix(prep$Z[, c(5, 2, 11)])),
               ignore_attr = TRUE)
  st <- Tarvik:::drop_zero_columns(st, prep$Z)
  expect_s4_class(st$model$M, "dgCMatrix")
  expect_equal(dim(st$model$M), c(70L, 1L))
})
