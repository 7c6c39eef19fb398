# Optimality of the lasso path, checked without the native code.

lasso_fixture <- function() sparse_data(n = 40, p = 5, beta = c(1.5, -1, 0.5), seed = 11)

# Best objective reachable by moving one coordinate alone. Along one
# coordinate the objective is convex and piecewise linear, so its minimum is
# at a kink: where some residual is zero, or (for a slope) at zero.
best_single_move <- function(a0, b, x, y, tau, lambda) {
  r <- y - a0 - drop(x %*% b)
  best <- min(vapply(a0 + r, function(v) lasso_objective(v, b, x, y, tau, lambda), 0))
  for (j in seq_along(b)) {
    nz <- x[, j] != 0
    cand <- c(0, b[j] + r[nz] / x[nz, j])
    vals <- vapply(cand, function(v) {
      bb <- b
      bb[j] <- v
      lasso_objective(a0, bb, x, y, tau, lambda)
    }, 0)
    best <- min(best, vals)
  }
  best
}

test_that("no single coordinate can be moved to lower the lasso objective", {
  d <- lasso_fixture()
  z <- standardized(d$x)
  for (tau in c(0.25, 0.5, 0.8)) {
    fit <- tarvik(z, d$y, tau = tau, penalty = "lasso", nlambda = 12, standardize = FALSE)
    for (k in seq_along(fit$lambda)) {
      b <- as.vector(fit$beta[, k])
      obj <- lasso_objective(fit$a0[k], b, z, d$y, tau, fit$lambda[k])
      # The reported objective is that of the reported coefficients.
      expect_equal(fit$objective[k], obj, tolerance = 1e-10)
      # The exact optimum: no single move improves it beyond rounding.
      expect_lte(obj, best_single_move(fit$a0[k], b, z, d$y, tau, fit$lambda[k]) + 1e-12 * obj,
                 label = sprintf("objective at tau = %g, lambda[%d]", tau, k))
    }
  }
})

test_that("rq.fit.lasso with lambda 2 n lambda solves the same problem", {
  skip_if_not_installed("quantreg")
  # Tiny case, solved exactly by enumeration: with an intercept and one
  # slope the optimum is a vertex where two rows are fitted exactly, or where
  # the slope is zero and one row is fitted.
  set.seed(5)
  n <- 9
  x <- rnorm(n)
  y <- 1 + 2 * x + rnorm(n)
  tau <- 0.3
  lambda <- 0.15
  obj <- function(a0, b) mean(rho(y - a0 - b * x, tau)) + lambda * abs(b)
  pairs <- utils::combn(n, 2)
  exact <- min(
    apply(pairs, 2, function(ij) {
      b <- diff(y[ij]) / diff(x[ij])
      obj(y[ij[1]] - b * x[ij[1]], b)
    }),
    vapply(y, function(a0) obj(a0, 0), 0))
  cf <- quantreg::rq.fit.lasso(cbind(1, x), y, tau = tau, lambda = c(0, 2 * n * lambda))$coefficients
  expect_equal(unname(obj(cf[1], cf[2])), exact, tolerance = 1e-7)
  fit <- tarvik(cbind(x), y, tau = tau, penalty = "lasso", lambda = lambda, standardize = FALSE)
  expect_equal(fit$objective, exact, tolerance = 1e-12)
})

test_that("the lasso path is the exact optimum at every lambda", {
  skip_if_not_installed("quantreg")
  d <- sparse_data(n = 100, p = 8, beta = c(2, -1, 1), seed = 3)
  z <- standardized(d$x)
  n <- nrow(z)
  for (tau in c(0.1, 0.5, 0.9)) {
    fit <- tarvik(d$x, d$y, tau = tau, penalty = "lasso", nlambda = 20)
    excess <- vapply(seq_along(fit$lambda), function(k) {
      lam <- fit$lambda[k]
      cf <- quantreg::rq.fit.lasso(cbind(1, z), d$y, tau = tau,
                                   lambda = c(0, rep(2 * n * lam, ncol(z))))$coefficients
      opt <- lasso_objective(cf[1], cf[-1], z, d$y, tau, lam)
      (fit$objective[k] - opt) / opt
    }, 0)
    # rq.fit.lasso is an interior-point method that stops within about 1e-9
    # of the optimum: Tarvik's vertex is never above its solution beyond
    # rounding, and below it by no more than its accuracy.
    expect_lt(max(excess), 1e-12, label = sprintf("largest excess at tau = %g", tau))
    expect_gt(min(excess), -1e-8, label = sprintf("smallest excess at tau = %g", tau))
    # Against the simplex, which is exact too: the same objective to rounding.
    expect_lt(max(abs(path_excess(fit, d$x, d$y))), 1e-10,
              label = sprintf("excess over the simplex at tau = %g", tau))
  }
})

test_that("every coefficient is zero at lambda_max and one enters just below", {
  d <- sparse_data(n = 60, p = 6, beta = c(1, -1), seed = 21)
  for (tau in c(0.1, 0.5, 0.9)) {
    lmax <- tarvik(d$x, d$y, tau = tau, penalty = "lasso", nlambda = 1)$lambda.max
    fit <- tarvik(d$x, d$y, tau = tau, penalty = "lasso", lambda = lmax * c(1, 1 - 1e-3))
    expect_equal(fit$lambda[1], lmax)
    expect_equal(fit$df, c(0L, 1L), label = sprintf("df at tau = %g", tau))
    expect_equal(unname(fit$a0[1]), unname(quantile(d$y, tau, type = 1)))
    # The default path starts there.
    expect_equal(tarvik(d$x, d$y, tau = tau, penalty = "lasso", nlambda = 5)$lambda[1], lmax)
  }
})

test_that("lambda_max agrees with the exact solver", {
  skip_if_not_installed("quantreg")
  d <- sparse_data(n = 60, p = 6, beta = c(1, -1), seed = 21)
  z <- standardized(d$x)
  n <- nrow(z)
  for (tau in c(0.3, 0.5)) {
    lmax <- tarvik(d$x, d$y, tau = tau, penalty = "lasso", nlambda = 1)$lambda.max
    slopes <- function(lam) quantreg::rq.fit.lasso(cbind(1, z), d$y, tau = tau,
                                                   lambda = c(0, rep(2 * n * lam, 6)))$coefficients[-1]
    expect_lt(max(abs(slopes(lmax * 1.01))), 1e-6)
    expect_gt(max(abs(slopes(lmax * 0.97))), 1e-4)
  }
})
