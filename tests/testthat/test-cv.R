# Cross-validation.

cv_fixture <- function() sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 41)

test_that("cv.tarvik is reproducible with a fixed foldid and computes the held-out loss", {
  d <- cv_fixture()
  foldid <- rep_len(1:3, 90)
  a <- cv.tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8, foldid = foldid)
  b <- cv.tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8, foldid = foldid)
  expect_s3_class(a, "cv.tarvik")
  expect_identical(a$cvm, b$cvm)
  expect_identical(a$lambda.min, b$lambda.min)
  # By hand: fit without each fold at the same lambdas, average the loss.
  loss <- sapply(1:3, function(k) {
    f <- tarvik(d$x[foldid != k, ], d$y[foldid != k], tau = 0.3, penalty = "lasso",
                lambda = a$lambda)
    colMeans(rho(d$y[foldid == k] - predict(f, d$x[foldid == k, ], drop = FALSE), 0.3))
  })
  expect_equal(a$cvm, drop(loss %*% tabulate(foldid)) / 90, ignore_attr = TRUE)
  expect_equal(a$lambda.min, a$lambda[which.min(a$cvm)])
  expect_true(a$lambda.1se >= a$lambda.min)
  expect_lte(a$cvm[a$index[["1se"]]], a$cvm[a$index[["min"]]] + a$cvsd[a$index[["min"]]])
  expect_equal(a$nzero, a$fit$df)
  # In units where the losses' squares overflow, the curve and its choices
  # are those of the same data in ordinary units.
  big <- cv.tarvik(d$x, d$y * 1e160, tau = 0.3, penalty = "lasso", nlambda = 8, foldid = foldid)
  expect_equal(big$cvsd, a$cvsd * 1e160)
  expect_identical(big$index, a$index)
  # The full fit is tarvik()'s with the same arguments and defaults, its
  # pivotal lambda (a point of the default grid) drawn from the generator as
  # it was before the folds.
  set.seed(8)
  cv <- cv.tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8, nfolds = 3)
  set.seed(8)
  f <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8)
  expect_identical(cv$fit$lambda.pivotal, f$lambda.pivotal)
  expect_identical(cv$fit$lambda, f$lambda)
  expect_equal(cv$fit$beta, f$beta)
  # SCAD on a rounded response: each fold is tarvik() on its rows at those
  # lambdas, led to the first as tarvik() leads a fit at given lambdas.
  y <- round(d$y)
  s <- cv.tarvik(d$x, y, tau = 0.3, penalty = "SCAD", nlambda = 8, foldid = foldid)
  loss <- sapply(1:3, function(k) {
    f <- tarvik(d$x[foldid != k, ], y[foldid != k], tau = 0.3, penalty = "SCAD",
                lambda = s$lambda, nlambda = 8)
    colMeans(rho(y[foldid == k] - predict(f, d$x[foldid == k, ], drop = FALSE), 0.3))
  })
  expect_equal(s$cvm, drop(loss %*% tabulate(foldid)) / 90, ignore_attr = TRUE)
})

test_that("coef and predict on a cv object default to lambda.min", {
  d <- cv_fixture()
  cv <- cv.tarvik(d$x, d$y, nlambda = 8, nfolds = 3)
  expect_equal(coef(cv), coef(cv$fit, cv$lambda.min))
  expect_equal(coef(cv, lambda = "lambda.1se"), coef(cv$fit, cv$lambda.1se))
  expect_equal(coef(cv, lambda = "lambda.hbic"), coef(cv$fit, cv$fit$lambda.hbic))
  expect_equal(predict(cv, d$x[1:4, ]), predict(cv$fit, d$x[1:4, ], lambda = cv$lambda.min))
  expect_equal(predict(cv, type = "nonzero"),
               predict(cv$fit, lambda = cv$lambda.min, type = "nonzero"))
  expect_output(print(cv), "3-fold cross-validation")
  expect_output(print(summary(cv)), "lambda.min")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(cv))
  drawn <- plot(cv)
  # The curve, and a named line with its legend entry for each choice.
  expect_equal(drawn$x, log(cv$lambda))
  expect_equal(drawn$cvm, cv$cvm)
  expect_equal(drawn$vlines$name, c("lambda.min", "lambda.1se"))
  expect_equal(drawn$vlines$x, log(c(cv$lambda.min, cv$lambda.1se)))
  expect_match(drawn$legend[1], sprintf("^lambda.min = .* \\(%d non-zero\\)$",
                                        cv$nzero[cv$index[["min"]]]))
  expect_match(drawn$legend[2], sprintf("^lambda.1se = .* \\(%d non-zero\\)$",
                                        cv$nzero[cv$index[["1se"]]]))
  expect_equal(drawn$main, "3-fold cross-validation, SCAD, tau = 0.5")
  expect_no_warning(plot(cv, main = "CV", pch = 1, cex = 0.8, col = "blue", ylim = c(0, 3)))
  expect_error(plot(cv, xvar = "norm"), "unused argument: xvar")
  expect_error(plot(cv, relax = TRUE), "'relax': this cross-validation has no curve of relaxed")
})

test_that("the formula method of cv.tarvik matches the matrix one", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  b <- Boston[1:150, ]
  foldid <- rep_len(1:3, 150)
  a <- cv.tarvik(medv ~ rm + lstat + crim, data = b, nlambda = 6, foldid = foldid)
  m <- cv.tarvik(as.matrix(b[, c("rm", "lstat", "crim")]), b$medv, nlambda = 6, foldid = foldid)
  expect_equal(a$cvm, m$cvm)
  expect_equal(predict(a, b[1:3, ]), predict(m, as.matrix(b[1:3, c("rm", "lstat", "crim")])))
  # foldid goes with the rows, as the weights do: found in data, and cut by
  # subset and by the rows na.action drops.
  b$fold <- foldid
  b$rm[4] <- NA
  keep <- !is.na(b$rm) & b$crim < 5
  s <- cv.tarvik(medv ~ rm + lstat + crim, data = b, nlambda = 6, foldid = fold,
                 subset = crim < 5)
  r <- cv.tarvik(as.matrix(b[keep, c("rm", "lstat", "crim")]), b$medv[keep], nlambda = 6,
                 foldid = foldid[keep])
  expect_equal(s$foldid, r$foldid)
  expect_equal(s$cvm, r$cvm)
  b$fold[7] <- NA
  expect_error(cv.tarvik(medv ~ rm + lstat, data = b, foldid = fold),
               "'foldid' must not contain NA")
})

test_that("parallel folds give the same answer as sequential ones", {
  skip_if_not_installed("future")
  d <- cv_fixture()
  foldid <- rep_len(1:3, 90)
  seq_cv <- cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6, foldid = foldid)
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  par_cv <- cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6, foldid = foldid, parallel = TRUE)
  expect_identical(par_cv$cvm, seq_cv$cvm)
})

test_that("folds on worker processes give the same answer", {
  skip_if_not_installed("future")
  skip_on_cran()
  d <- cv_fixture()
  foldid <- rep_len(1:3, 90)
  seq_cv <- cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6, foldid = foldid)
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old), add = TRUE)
  up <- progress_updates(cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6, foldid = foldid,
                                   parallel = TRUE))
  expect_identical(up$value$cvm, seq_cv$cvm)
  expect_identical(up$value$lambda.1se, seq_cv$lambda.1se)
  # Each fold was fitted in a worker process, and said so from there.
  folds <- grepl("^fold", up$message)
  expect_setequal(up$message[folds], sprintf("fold %d of 3", 1:3))
  expect_true(all(up$remote[folds]))
  # The full fit ran here.
  expect_false(any(up$remote[!folds]))
})

test_that("progress is reported through progressr: each lambda of the path, then each fold", {
  d <- cv_fixture()
  up <- progress_updates(cv <- cv.tarvik(d$x, d$y, nlambda = 5, nfolds = 3))
  folds <- grepl("^fold", up$message)
  expect_equal(up$message[folds], sprintf("fold %d of 3", 1:3))
  expect_equal(sum(!folds), length(cv$fit$lambda))
  expect_false(any(up$remote))
  # A path alone: one update per lambda (the default grid holds the pivotal
  # lambda too), none for a single lambda.
  up <- progress_updates(fit <- tarvik(d$x, d$y, nlambda = 7))
  expect_length(up$message, length(fit$lambda))
  expect_gte(length(fit$lambda), 7L)
  expect_length(progress_updates(tarvik(d$x, d$y, lambda = 0.1))$message, 0L)
})

test_that("lambda.min is the largest lambda of the least mean, whatever the rounding", {
  # Binary columns, whole-number responses: neighbouring lambdas share a fit,
  # so the curve's means tie but for rounding, which the dense and sparse
  # forms of x round differently (lambda.min 12 of 25 dense, 10 sparse).
  for (seed in c(1, 2, 6)) {
    set.seed(seed)
    x <- matrix(rbinom(60 * 5, 1, 0.3), 60)
    y <- round(x[, 1] - x[, 2] + 0.5 * x[, 3] + 0.5 * rnorm(60))
    fid <- rep_len(1:5, 60)
    cd <- cv.tarvik(x, y, tau = 0.8, penalty = "lasso", foldid = fid, nlambda = 25)
    cs <- cv.tarvik(Matrix::Matrix(x, sparse = TRUE), y, tau = 0.8, penalty = "lasso",
                    foldid = fid, nlambda = 25)
    k <- match(cd$lambda.min, cd$lambda)
    expect_identical(match(cs$lambda.min, cs$lambda), k, label = seed)
    expect_identical(k, which(cd$cvm <= min(cd$cvm) * (1 + 1e-9))[1], label = seed)
  }
})
