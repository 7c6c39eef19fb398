# Unpenalized columns (penalty factor 0): in the model at every lambda,
# unshrunk; lambda_max from the fit with them; counted in df and HBIC.

unpen_fixture <- function() sparse_data(n = 90, p = 6, beta = c(0.8, -1.5, 1), seed = 61)

# HBIC by its formula, with every non-zero coefficient in the model size.
hbic_ref <- function(fit) {
  n <- fit$nobs
  log(n * fit$loss) + colSums(as.matrix(fit$beta) != 0) * log(log(n)) * log(fit$nvars) / n
}

test_that("an unpenalized column is in the model from lambda_max on, for every penalty", {
  skip_if_not_installed("quantreg")
  d <- unpen_fixture()
  pf <- c(0, 1, 1, 1, 1, 0)
  for (pen in c("lasso", "SCAD", "MCP")) {
    for (tau in c(0.3, 0.6)) {
      lab <- sprintf("%s at tau = %g", pen, tau)
      fit <- tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = 12, penalty.factor = pf)
      B <- as.matrix(fit$beta)
      expect_true(all(B[c(1, 6), ] != 0), label = paste("unpenalized columns non-zero,", lab))
      # At lambda_max the fit is that of the intercept and the unpenalized
      # columns alone: rq() on them.
      ref <- quantreg::rq(d$y ~ d$x[, c(1, 6)], tau = tau)
      expect_equal(unname(coef(fit, fit$lambda[1])[c(1, 2, 7)]), unname(coef(ref)),
                   tolerance = 1e-8, label = lab)
      expect_true(all(B[2:5, 1] == 0), label = lab)
      # lambda_max is where the first penalized column enters (for SCAD and
      # MCP, whose penalty flattens, others may follow at once).
      just_below <- tarvik(d$x, d$y, tau = tau, penalty = pen, penalty.factor = pf,
                           lambda = fit$lambda.max * c(1, 0.999))
      entered <- sum(as.matrix(just_below$beta)[2:5, 2] != 0)
      if (pen == "lasso") expect_equal(entered, 1, label = lab) else expect_gte(entered, 1)
      # df counts every non-zero coefficient, the unpenalized ones too.
      expect_equal(fit$df, colSums(B != 0), ignore_attr = TRUE, label = lab)
      expect_equal(fit$df[1], 2L, label = lab)
      expect_equal(fit$hbic.penalized, hbic_ref(fit), ignore_attr = TRUE, label = lab)
      # The refits hold the unpenalized columns at every lambda.
      expect_true(all(fit$refit$beta[c(1, 6), ] != 0), label = lab)
    }
  }
})

test_that("the lasso with unpenalized columns is the exact optimum", {
  skip_if_not_installed("quantreg")
  d <- unpen_fixture()
  z <- standardized(d$x)
  n <- nrow(z)
  pf <- c(0, 2, 1, 1, 0.5, 1)
  fit <- tarvik(z, d$y, tau = 0.4, penalty = "lasso", nlambda = 10, penalty.factor = pf,
                standardize = FALSE)
  for (k in c(1, 4, 7, 10)) {
    lam <- fit$lambda[k]
    cf <- quantreg::rq.fit.lasso(cbind(1, z), d$y, tau = 0.4,
                                 lambda = c(0, 2 * n * lam * pf))$coefficients
    obj <- function(a0, b) mean(rho(d$y - a0 - drop(z %*% b), 0.4)) + lam * sum(pf * abs(b))
    expect_equal(fit$objective[k], obj(fit$a0[k], as.vector(fit$beta[, k])), tolerance = 1e-10)
    expect_equal(fit$objective[k], obj(cf[1], cf[-1]), tolerance = 1e-7,
                 label = sprintf("objective at lambda[%d]", k))
  }
})

test_that("an unpenalized column keeps a useful default path", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  x <- as.matrix(Boston[, names(Boston) != "medv"])
  pf <- ifelse(colnames(x) == "lstat", 0, 1)
  plain <- tarvik(x, Boston$medv, penalty = "lasso", nlambda = 15)
  fit <- tarvik(x, Boston$medv, penalty = "lasso", nlambda = 15, penalty.factor = pf)
  # With lstat in the fit, less is left for the others to explain.
  expect_lt(fit$lambda.max, plain$lambda.max)
  # The others enter along the path, and the choice is not lstat alone.
  expect_gt(max(fit$df), 10)
  expect_gt(fit$df[match(fit$lambda.hbic, fit$lambda)], 1)
  expect_identical(fit$unpenalized, "lstat")
  expect_output(print(fit), "Unpenalized \\(penalty.factor 0\\): lstat")
  expect_output(print(summary(fit)), "Unpenalized \\(penalty.factor 0\\): lstat")
  # Every column unpenalized: the fit at any lambda is rq() on all of them.
  all0 <- tarvik(x[1:120, 1:4], Boston$medv[1:120], lambda = c(1, 0), penalty.factor = rep(0, 4))
  expect_equal(as.matrix(all0$beta)[, 1], as.matrix(all0$beta)[, 2])
  expect_equal(all0$lambda.max, 0)
  # More unpenalized columns than dfmax allows: no fit on the path.
  expect_error(tarvik(x[1:120, 1:4], Boston$medv[1:120], penalty.factor = c(0, 0, 1, 1),
                      dfmax = 1),
               paste("has 2 non-zero coefficients, more than dfmax = 1 \\(the non-zero",
                     "coefficients of the 2 unpenalized columns count towards it\\)"))
})

test_that("the default dfmax of a wide design leaves room beyond the unpenalized columns", {
  # Twelve covariates to adjust for, unpenalized, on a wide binary design:
  # counted within floor(n / log(p)) = 12 they left no room for any other
  # column, and the path failed at its first lambda.
  set.seed(51)
  n <- 100; p <- 4000
  x <- matrix(rbinom(n * p, 1, 0.3), n)
  x[, 1:12] <- rnorm(n * 12)
  y <- drop(x[, 1:12] %*% rep(0.3, 12)) + 2 * x[, 13] - 2 * x[, 14] + rnorm(n)
  pf <- rep(1, p)
  pf[1:12] <- 0
  fit <- tarvik(x, y, penalty = "lasso", penalty.factor = pf, nlambda = 30)
  expect_identical(fit$dfmax, 12L + 12L)
  expect_true(all(fit$df <= fit$dfmax))
  expect_gt(max(fit$df), 14)
  sel <- which(coef(fit, lambda = "lambda.hbic")[-1] != 0)
  expect_true(all(c(13, 14) %in% sel))
  # Without unpenalized columns the default is as it was.
  expect_identical(tarvik(x, y, penalty = "lasso", nlambda = 5)$dfmax, 12L)
})
