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

# The scales tarvik() standardizes by: each column's standard deviation with
# the weights v (divisor their sum), about the weighted mean when there is an
# intercept and about zero otherwise.
column_scales <- function(x, v = rep(1, nrow(x)), intercept = TRUE) {
  x <- as.matrix(x)
  centre <- if (intercept) colSums(v * x) / sum(v) else numeric(ncol(x))
  sqrt(colSums(v * sweep(x, 2, centre)^2) / sum(v))
}

# The penalty weights, on the scale of x, of the weighted lasso that fit k of
# a path solves: lambda w_j s_j for the lasso, and for SCAD and MCP the local
# linear approximation at the fit's own coefficients, w_j P'(s_j |beta_j|) s_j
# (w the penalty factors, s the scales when standardizing).
path_lasso_weights <- function(fit, k, x, v = rep(1, nrow(x))) {
  s <- if (fit$standardize) column_scales(x, v, fit$intercept) else rep(1, ncol(x))
  g <- s * abs(as.vector(fit$beta[, k]))
  l <- fit$lambda[k]
  a <- fit$a
  d <- switch(fit$penalty,
    lasso = rep(l, length(g)),
    SCAD = ifelse(g < l, l, pmax(a * l - g, 0) / (a - 1)),
    MCP = pmax(l - g / a, 0))
  fit$penalty.factor * d * s
}

# (1/sum v) sum_i v_i rho_tau(y_i - a0 - x_i'b) + sum_j lam_j |b_j|.
lasso_value <- function(a0, b, x, y, tau, lam, v = rep(1, length(y))) {
  sum(v * rho(y - a0 - drop(as.matrix(x) %*% b), tau)) / sum(v) + sum(lam * abs(b))
}

# The exact minimum of that weighted lasso, from quantreg's simplex method
# (rq.fit.br): the rows of positive weight scaled by their weights, and for
# each penalized column two pseudo-rows +-c e_j with response 0, since
# rho_tau(-c b) + rho_tau(c b) = c |b|; with c = lam_j sum(v) the simplex
# minimizes sum(v) times the objective.
lasso_minimum <- function(x, y, tau, lam, v = rep(1, length(y))) {
  x <- as.matrix(x)
  pos <- v > 0
  X <- v[pos] * cbind(1, x[pos, , drop = FALSE])
  Y <- v[pos] * y[pos]
  pj <- which(lam > 0)
  if (length(pj)) {
    E <- matrix(0, 2 * length(pj), ncol(X))
    E[cbind(seq_along(pj), pj + 1L)] <- lam[pj] * sum(v)
    E[cbind(length(pj) + seq_along(pj), pj + 1L)] <- -lam[pj] * sum(v)
    X <- rbind(X, E)
    Y <- c(Y, numeric(nrow(E)))
  }
  # Tied data have many optimal points; the simplex warns that it found one.
  cf <- suppressWarnings(quantreg::rq.fit.br(X, Y, tau = tau)$coefficients)
  lasso_value(cf[1], cf[-1], x, y, tau, lam, v)
}

# The relative excess of each fit of a path over the exact minimum of the
# weighted lasso it solves (at lambdas `at`): rounding only, for an exact fit.
path_excess <- function(fit, x, y, v = rep(1, length(y)), at = seq_along(fit$lambda)) {
  vapply(at, function(k) {
    lam <- path_lasso_weights(fit, k, x, v)
    best <- lasso_minimum(x, y, fit$tau, lam, v)
    (lasso_value(fit$a0[k], as.vector(fit$beta[, k]), x, y, fit$tau, lam, v) - best) / best
  }, 0)
}

# The value of `code` and the progress updates it signalled (progressr's
# "progression" conditions of type "update"): the message of each and
# whether it was signalled in another R process than the one that made its
# progressor (a future's worker), with that process's session id. Progress
# from a worker reaches this session as a condition relayed by the future.
progress_updates <- function(code) {
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  ups <- list()
  value <- withCallingHandlers(code, progression = function(c) {
    if (identical(c$type, "update")) ups[[length(ups) + 1L]] <<- c
  })
  list(value = value,
       message = vapply(ups, function(c) paste(c$message, collapse = " "), ""),
       remote = vapply(ups, function(c) {
         !identical(as.character(c$session_uuid), as.character(c$owner_session_uuid))
       }, TRUE),
       session = vapply(ups, function(c) as.character(c$session_uuid), ""))
}
