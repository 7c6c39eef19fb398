# Observation weights: the weighted check loss, against quantreg and against
# repeated rows; the split with the folds of cross-validation.

weights_fixture <- function() {
  d <- sparse_data(n = 70, p = 4, beta = c(1.5, -1), seed = 51)
  set.seed(52)
  d$w <- rexp(70)
  d
}

test_that("at lambda = 0 a weighted fit is rq() with the same weights", {
  skip_if_not_installed("quantreg")
  d <- weights_fixture()
  for (tau in c(0.2, 0.5, 0.85)) {
    fit <- tarvik(d$x, d$y, tau = tau, lambda = 0, weights = d$w)
    ref <- quantreg::rq(d$y ~ d$x, tau = tau, weights = d$w)
    b <- coef(fit)
    lab <- sprintf("tau = %g", tau)
    expect_equal(sum(d$w * rho(d$y - cbind(1, d$x) %*% b, tau)),
                 sum(d$w * rho(resid(ref), tau)), tolerance = 1e-10, label = lab)
    # Continuous data: the solution is unique.
    expect_equal(unname(b), unname(coef(ref)), tolerance = 1e-8, label = lab)
    # The loss reported is the weighted mean check loss.
    expect_equal(fit$loss, sum(d$w * rho(d$y - cbind(1, d$x) %*% b, tau)) / sum(d$w),
                 tolerance = 1e-12, label = lab)
  }
  # The formula method takes the weights from the data, as lm() does.
  df <- data.frame(y = d$y, d$x, wt = d$w)
  f <- tarvik(y ~ x1 + x2 + x3, data = df, weights = wt, tau = 0.3, lambda = 0)
  r <- quantreg::rq(y ~ x1 + x2 + x3, data = df, weights = wt, tau = 0.3)
  expect_equal(unname(coef(f)), unname(coef(r)), tolerance = 1e-8)
  # NA weights drop their row under na.omit, as in lm().
  df$wt[3] <- NA
  f_na <- tarvik(y ~ x1 + x2 + x3, data = df, weights = wt, tau = 0.3, lambda = 0)
  r_na <- quantreg::rq(y ~ x1 + x2 + x3, data = df[-3, ], weights = wt, tau = 0.3)
  expect_equal(unname(coef(f_na)), unname(coef(r_na)), tolerance = 1e-8)
  expect_equal(nobs(f_na), 69)
})

test_that("the weighted lasso path is rq.fit.lasso on the rows scaled by their weights", {
  skip_if_not_installed("quantreg")
  d <- weights_fixture()
  z <- standardized(d$x)
  n <- nrow(z)
  v <- d$w * n / sum(d$w)   # the weights normalized to sum to n
  for (tau in c(0.3, 0.7)) {
    fit <- tarvik(z, d$y, tau = tau, penalty = "lasso", nlambda = 12, standardize = FALSE,
                  weights = d$w)
    for (k in c(2, 5, 9, 12)) {
      lam <- fit$lambda[k]
      cf <- quantreg::rq.fit.lasso(cbind(v, v * z), v * d$y, tau = tau,
                                   lambda = c(0, rep(2 * n * lam, ncol(z))))$coefficients
      obj <- function(a0, b) sum(d$w * rho(d$y - a0 - drop(z %*% b), tau)) / sum(d$w) +
        lam * sum(abs(b))
      exact <- obj(cf[1], cf[-1])
      lab <- sprintf("tau = %g, lambda[%d]", tau, k)
      expect_equal(fit$objective[k], obj(fit$a0[k], as.vector(fit$beta[, k])),
                   tolerance = 1e-10, label = lab)
      expect_equal(fit$objective[k], exact, tolerance = 1e-7, label = lab)
    }
  }
})

test_that("whole-number weights repeat rows, weight 0 drops them, and only ratios matter", {
  d <- weights_fixture()
  set.seed(53)
  counts <- sample(0:3, 70, replace = TRUE, prob = c(0.2, 0.4, 0.2, 0.2))
  rep_rows <- rep(seq_len(70), counts)
  cases <- list(
    list(name = "repeated rows", w = counts, x = d$x[rep_rows, ], y = d$y[rep_rows]),
    list(name = "weight 0 drops the row", w = as.numeric(counts > 0),
         x = d$x[counts > 0, ], y = d$y[counts > 0]),
    list(name = "weights times a constant", w = 7.3 * d$w, x = d$x, y = d$y, ref_w = d$w),
    # Their sum beyond the largest double.
    list(name = "weights near the largest double", w = d$w / max(d$w) * 1e308, x = d$x,
         y = d$y, ref_w = d$w))
  for (cs in cases) {
    for (pen in c("lasso", "SCAD")) {
      lab <- paste(cs$name, pen)
      fw <- tarvik(d$x, d$y, tau = 0.4, penalty = pen, nlambda = 10, weights = cs$w)
      # The pivotal lambda simulates one score per row, weighted: repeated
      # rows draw scores of their own, so that path is compared on the same
      # grid.
      grid <- if (cs$name == "repeated rows") fw$lambda
      fr <- tarvik(cs$x, cs$y, tau = 0.4, penalty = pen, nlambda = 10, weights = cs$ref_w,
                   lambda = grid)
      expect_equal(fw$lambda.max, fr$lambda.max, tolerance = 1e-10, label = lab)
      expect_equal(fw$lambda, fr$lambda, tolerance = 1e-10, label = lab)
      expect_equal(as.matrix(fw$beta), as.matrix(fr$beta), tolerance = 1e-8, label = lab)
      expect_equal(fw$a0, fr$a0, tolerance = 1e-8, label = lab)
      expect_equal(fw$loss, fr$loss, tolerance = 1e-10, label = lab)
    }
  }
  # Rows of weight 0 do not count as observations, for HBIC either.
  f0 <- tarvik(d$x, d$y, tau = 0.4, nlambda = 10, weights = as.numeric(counts > 0))
  f1 <- tarvik(d$x[counts > 0, ], d$y[counts > 0], tau = 0.4, nlambda = 10)
  expect_equal(nobs(f0), sum(counts > 0))
  expect_equal(f0$hbic, f1$hbic, tolerance = 1e-10)
  expect_equal(f0$lambda.hbic, f1$lambda.hbic)
  # ... but they are fitted, and residuals are unweighted.
  expect_length(fitted(f0), 70)
  expect_equal(residuals(f0), d$y - fitted(f0))
  expect_output(print(f0), sprintf("Observation weights: 1 \\(and %d rows of weight 0, left out\\)",
                                   sum(counts == 0)))
  expect_output(print(tarvik(d$x, d$y, nlambda = 3, weights = d$w)),
                sprintf("Observation weights: %s to %s\n", signif(min(d$w), 3), signif(max(d$w), 3)))
})

test_that("cross-validation splits the weights with the folds and weighs the held-out loss", {
  d <- weights_fixture()
  foldid <- rep_len(1:3, 70)
  w <- d$w
  w[c(4, 11)] <- 0
  cv <- cv.tarvik(d$x, d$y, tau = 0.6, penalty = "lasso", nlambda = 8, foldid = foldid,
                  weights = w)
  # By hand: each fold's complement fitted with its weights, the held-out
  # rows' weighted mean check loss, the folds weighted by their weight.
  loss <- sapply(1:3, function(k) {
    tr <- foldid != k
    f <- tarvik(d$x[tr, ], d$y[tr], tau = 0.6, penalty = "lasso", lambda = cv$lambda,
                weights = w[tr])
    te <- foldid == k
    L <- rho(d$y[te] - predict(f, d$x[te, ], drop = FALSE), 0.6)
    colSums(w[te] * L) / sum(w[te])
  })
  fold_w <- tapply(w, foldid, sum)
  expect_equal(cv$cvm, drop(loss %*% fold_w) / sum(w), ignore_attr = TRUE)
  expect_equal(cv$cvsd, sqrt(drop((loss - cv$cvm)^2 %*% fold_w) / sum(w) / 2),
               ignore_attr = TRUE)
  # The full fit is the weighted one.
  expect_equal(cv$fit$beta, tarvik(d$x, d$y, tau = 0.6, penalty = "lasso", nlambda = 8,
                                   weights = w)$beta)
  # Rows of weight 0 count for nothing: the same as leaving them out.
  keep <- w > 0
  cv_sub <- cv.tarvik(d$x[keep, ], d$y[keep], tau = 0.6, penalty = "lasso", nlambda = 8,
                      foldid = foldid[keep], weights = w[keep])
  expect_equal(cv$cvm, cv_sub$cvm)
  # The formula method takes them from the data.
  df <- data.frame(y = d$y, d$x, wt = w)
  cv_f <- cv.tarvik(y ~ x1 + x2 + x3 + x4, data = df, weights = wt, tau = 0.6,
                    penalty = "lasso", nlambda = 8, foldid = foldid)
  expect_equal(cv_f$cvm, cv$cvm)
  # Drawn folds spread the rows of positive weight evenly.
  set.seed(54)
  drawn <- cv.tarvik(d$x, d$y, nlambda = 4, nfolds = 4, weights = rep(0:1, c(30, 40)))
  expect_equal(as.vector(table(drawn$foldid[31:70])), rep(10L, 4))
})

test_that("a row of tiny weight tied at the quantile does not become the start's basis", {
  # Rows 1 and 2 are tied at the quantile; the start took the first, of
  # weight 1e-12, and its inverse (1e12) left lambda_max 3e-5 low.
  x <- cbind(c1 = c(1, 1, 0))
  y <- c(0, 0, -5)
  ref <- tarvik(x, y, tau = 0.99, penalty = "lasso", weights = c(0, 1, 1),
                standardize = FALSE, nlambda = 3)
  for (w1 in c(1e-11, 1e-12)) {
    fit <- tarvik(x, y, tau = 0.99, penalty = "lasso", weights = c(w1, 1, 1),
                  standardize = FALSE, nlambda = 3)
    expect_equal(fit$lambda.max, ref$lambda.max, tolerance = 1e-9, label = format(w1))
  }
})
