# Data generators and the objective shared by the R benchmarks.

# n rows of N(0, Sigma) with Sigma_jk = rho^|j-k|, drawn as a stationary AR(1)
# across the columns (no p x p Cholesky factor, so p = 50000 stays cheap).
ar1_design <- function(n, p, rho = 0.5) {
  x <- matrix(0, n, p)
  x[, 1] <- stats::rnorm(n)
  s <- sqrt(1 - rho^2)
  if (p > 1) for (j in 2:p) x[, j] <- rho * x[, j - 1] + s * stats::rnorm(n)
  x
}

# Columns centred and scaled to standard deviation 1 (divisor n - 1, as
# scale() does), so that packages that standardize internally and packages
# that do not penalize the same coefficients.
standardize_columns <- function(x) {
  x <- sweep(x, 2, colMeans(x))
  sweep(x, 2, apply(x, 2, stats::sd), "/")
}

# Lasso path benchmark: four unit signals at columns 6, 12, 15, 20 and N(0, 1)
# noise; the design is standardized.
sim_lasso <- function(n = 300, p = 1000, seed) {
  set.seed(seed)
  x <- standardize_columns(ar1_design(n, p))
  beta <- numeric(p)
  beta[c(6, 12, 15, 20)] <- 1
  y <- drop(x %*% beta) + stats::rnorm(n)
  list(x = x, y = y, beta = beta)
}

# The nonconvex selection simulation: X~ ~ N(0, Sigma), X_1 = Phi(X~_1), the
# other columns as drawn; y = X_6 + X_12 + X_15 + X_20 + 0.7 X_1 eps. The
# conditional tau-quantile is linear with slope 0.7 qnorm(tau) on X_1, so X_1
# is active at tau != 0.5 only.
sim_nonconvex <- function(n = 300, p, tau, seed) {
  set.seed(seed)
  x <- ar1_design(n, p)
  x[, 1] <- stats::pnorm(x[, 1])
  eps <- stats::rnorm(n)
  y <- x[, 6] + x[, 12] + x[, 15] + x[, 20] + 0.7 * x[, 1] * eps
  beta <- numeric(p)
  beta[c(6, 12, 15, 20)] <- 1
  beta[1] <- 0.7 * stats::qnorm(tau)
  list(x = x, y = y, beta = beta)
}

# Tarvik's default grid of lambdas: lambda_max (the one-lambda path) down to
# ratio * lambda_max in nlambda geometric steps. Peers are timed on it.
default_grid <- function(x, y, tau, ratio, nlambda, standardize = TRUE) {
  lmax <- Tarvik::tarvik(x, y, tau = tau, penalty = "lasso", nlambda = 1,
                         standardize = standardize)$lambda
  lmax * exp(seq(0, log(ratio), length.out = nlambda))
}

check_loss <- function(u, tau) u * (tau - (u < 0))

# The lasso objective Tarvik minimizes: (1/n) sum rho_tau(r) + lambda sum |beta|.
lasso_objective <- function(x, y, tau, lambda, a0, beta) {
  mean(check_loss(y - a0 - drop(x %*% beta), tau)) + lambda * sum(abs(beta))
}

# The exact lasso optimum from quantreg's interior-point solver. Its objective
# is sum rho_tau(r) + sum_j L_j |beta_j|, but its penalty enters through
# pseudo-rows weighted by tau and 1 - tau, so L = 2 n lambda solves Tarvik's
# problem; lasso_scaling_check() shows it on a small case.
exact_lasso <- function(x, y, tau, lambda) {
  n <- nrow(x)
  f <- quantreg::rq.fit.lasso(cbind(1, x), y, tau = tau,
                              lambda = c(0, rep(2 * n * lambda, ncol(x))))
  b <- f$coefficients
  list(a0 = b[1], beta = b[-1])
}

# An independent exact solution of the same problem on a small case: the
# simplex solver on data augmented with the rows +-n lambda e_j (response 0),
# which add n lambda |beta_j| whatever tau is.
exact_lasso_augmented <- function(x, y, tau, lambda) {
  n <- nrow(x); p <- ncol(x)
  a <- rbind(cbind(1, x), cbind(0, n * lambda * diag(p)), cbind(0, -n * lambda * diag(p)))
  b <- quantreg::rq.fit(a, c(y, rep(0, 2 * p)), tau = tau, method = "br")$coefficients
  list(a0 = b[1], beta = b[-1])
}

lasso_scaling_check <- function(seed) {
  set.seed(seed)
  n <- 40; p <- 5
  x <- matrix(stats::rnorm(n * p), n)
  y <- x[, 1] - x[, 2] + stats::rnorm(n)
  rows <- list()
  for (tau in c(0.3, 0.5, 0.7)) for (lambda in c(0.02, 0.1)) {
    ex <- exact_lasso_augmented(x, y, tau, lambda)
    l2 <- exact_lasso(x, y, tau, lambda)
    n <- nrow(x)
    l1 <- quantreg::rq.fit.lasso(cbind(1, x), y, tau = tau,
                                 lambda = c(0, rep(n * lambda, p)))$coefficients
    f <- function(s) lasso_objective(x, y, tau, lambda, s$a0, s$beta)
    rows[[length(rows) + 1]] <- data.frame(
      tau = tau, lambda = lambda,
      `exact (augmented simplex)` = sprintf("%.6f", f(ex)),
      `rq.fit.lasso, 2 n lambda` = sprintf("%.6f", f(l2)),
      `rq.fit.lasso, n lambda` = sprintf("%.6f", f(list(a0 = l1[1], beta = l1[-1]))),
      `max abs coef diff (2 n lambda vs exact)` = sprintf("%.1e", max(abs(c(l2$a0 - ex$a0, l2$beta - ex$beta)))),
      check.names = FALSE)
  }
  do.call(rbind, rows)
}

# The design of the grid benchmarks: AR(0.5) rows, columns standardized, so
# that Tarvik with standardize = FALSE and conquer (which standardizes
# internally) penalize the same coefficients; a sparse truth (four unit
# signals at columns 6, 12, 15, 20) and t(3) errors.
grid_data <- function(n, p, seed) {
  set.seed(seed)
  x <- standardize_columns(ar1_design(n, p))
  beta <- numeric(p)
  beta[c(6, 12, 15, 20)] <- 1
  list(x = x, y = drop(x %*% beta) + stats::rt(n, df = 3), beta = beta)
}

# SCAD, MCP and lasso penalties at |b|, summed: the penalty term of the
# objective both packages minimize (a = 3.7 for SCAD and 3 for MCP in both).
penalty_sum <- function(b, lambda, penalty, a = if (penalty == "MCP") 3 else 3.7) {
  b <- abs(b)
  sum(switch(penalty,
    lasso = lambda * b,
    SCAD = ifelse(b <= lambda, lambda * b,
                  ifelse(b <= a * lambda, (2 * a * lambda * b - b^2 - lambda^2) / (2 * (a - 1)),
                         lambda^2 * (a + 1) / 2)),
    MCP = ifelse(b <= a * lambda, lambda * b - b^2 / (2 * a), a * lambda^2 / 2)))
}

# (1/n) sum rho_tau(y - a0 - x beta) + sum_j P_lambda(|beta_j|).
path_objective <- function(x, y, tau, lambda, a0, beta, penalty) {
  mean(check_loss(y - a0 - drop(x %*% beta), tau)) + penalty_sum(beta, lambda, penalty)
}

# A design of its own with an effect on the spread: three constant slopes
# (1.2 on X_3, 0.8 on X_7, -1 on X_11) and X_1 = Phi(X~_1) in the scale of
# heavy-tailed errors, y = 1.2 X_3 + 0.8 X_7 - X_11 + 0.5 (0.25 + X_1) eps
# with eps ~ t(4). The conditional tau-quantile has slope 0.5 q_t4(tau) on
# X_1 (zero at the median), about as large against the noise as the
# heteroscedastic slope of sim_nonconvex() at tau = 0.3 and 0.7.
sim_spread <- function(n = 300, p, tau, seed) {
  set.seed(seed)
  x <- ar1_design(n, p)
  x[, 1] <- stats::pnorm(x[, 1])
  eps <- stats::rt(n, df = 4)
  y <- 1.2 * x[, 3] + 0.8 * x[, 7] - x[, 11] + 0.5 * (0.25 + x[, 1]) * eps
  beta <- numeric(p)
  beta[c(3, 7, 11)] <- c(1.2, 0.8, -1)
  beta[1] <- 0.5 * stats::qt(tau, df = 4)
  list(x = x, y = y, beta = beta, signals = c(3, 7, 11))
}
