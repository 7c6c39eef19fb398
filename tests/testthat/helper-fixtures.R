# Small fixtures and independent reference computations for the tests.

rho <- function(u, tau) u * (tau - (u < 0))

# Columns centred and scaled by their standard deviation (divisor n), the
# scale on which tarvik() penalizes when standardize = TRUE.
standardized <- function(x) {
  z <- sweep(x, 2, colMeans(x))
  z <- sweep(z, 2, sqrt(colMeans(z^2)), "/")
  attributes(z) <- list(dim = dim(z))
  z
}

lasso_objective <- function(a0, b, x, y, tau, lambda) {
  mean(rho(y - a0 - drop(x %*% b), tau)) + lambda * sum(abs(b))
}

# A sparse linear model with heavy-tailed noise.
sparse_data <- function(n, p, beta, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  y <- drop(x[, seq_along(beta), drop = FALSE] %*% beta) + rt(n, df = 3)
  list(x = x, y = y)
}

# The value of code with one of the package's internal size limits set to
# `value` (the limits change how the work is split, never the result).
with_package_limit <- function(name, value, code) {
  ns <- asNamespace("Tarvik")
  old <- get(name, ns)
  unlockBinding(name, ns)
  assign(name, value, ns)
  on.exit({
    assign(name, old, ns)
    lockBinding(name, ns)
  })
  code
}
