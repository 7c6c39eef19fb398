# The pivotal choice of lambda of Belloni and Chernozhukov (2011).
#
# At the true coefficients the rows' quantile scores tau - 1{y_i <= x_i'beta}
# are distributed as tau - 1{U_i <= tau} with U_i uniform, whatever the
# design and the distribution of the errors. The largest score of a
# penalized column, max_j |(1/n) sum_i z_ij (tau - 1{U_i <= tau})|, is what
# lambda must dominate for the fit at the truth to keep the zero
# coefficients at zero (the optimality condition of a column at zero), so
# its (1 - alpha) quantile over simulated U, times a constant c slightly above
# 1, is a lambda calibrated to the design. z are the columns the path
# penalizes: standardized (when standardize = TRUE), divided by their penalty
# factors, rows weighted by the observation weights; the intercept and the
# unpenalized columns are not in the maximum. The scale is that of lambda in
# the objective, so the statistic for the columns of x is quantreg's
# LassoLambdaHat() divided by n.

# The defaults of tarvik()'s pivotal arguments, for the fits that reach the
# engine without them (cv.tarvik()'s full fit and folds, coef(exact = TRUE)):
# read from tarvik.default's formals (R/fit.R, collated before this file), so
# that the defaults have one home, the one its help shows.
#' @noRd
pivotal_defaults <- local({
  f <- formals(tarvik.default)
  list(c = f$pivotal.c, alpha = f$pivotal.alpha, nsim = as.integer(f$pivotal.nsim))
})

# c times the (1 - alpha) quantile of the largest score of a penalized column
# of Z over nsim draws of U (the uniforms drawn column after column, nsim
# columns of n, with R's generator). `one` holds the row weights.
pivotal_lambda <- function(Z, one, tau, unpen, nn, intercept, c, alpha, nsim, rng = NULL) {
  pen <- !unpen
  if (!any(pen) || nsim == 0L) return(NA_real_)
  # The session's generator state is put back afterwards: the same state gives
  # the same lambda (set.seed() makes it reproducible), consecutive fits of
  # the same data agree, and the random numbers drawn after a fit are those
  # that would have been drawn without it.
  # With several levels, or in a worker process, `rng` is the state of the
  # caller's generator, so that every level and every plan draws the same U.
  seed <- rng_state()
  on.exit(assign(".Random.seed", seed, envir = globalenv()))
  if (!is.null(rng)) assign(".Random.seed", rng, envir = globalenv())
  stat <- pivotal_draws(Z, one, tau, which(pen), intercept, nsim) / nn
  c * stats::quantile(stat, 1 - alpha, names = FALSE)
}

# max_{j in cols} |z_j' psi| for each of nsim draws of psi = tau - 1{U <= tau},
# U drawn by the compiled code from R's generator as runif(n * nsim) would
# draw them. z_j is column j of Z as the path sees it: for a dense Z its
# column of x centred, divided and weighted (dense_column), for a sparse Z
# its stored column less, with an intercept, its mean over the `one` weights.
pivotal_draws <- function(Z, one, tau, cols, intercept, nsim) {
  if (inherits(Z, "dense_design")) {
    moves_call(C_tv_pivotal_dense, Z$x, as.integer(Z$keep[cols] - 1L), Z$centre[cols],
               Z$div[cols], Z$wts, as.double(tau), as.integer(nsim))
  } else {
    moves_call(C_tv_pivotal_sparse, Z, as.integer(cols - 1L), as.double(one), isTRUE(intercept),
               as.double(tau), as.integer(nsim))
  }
}

# The constant, level and number of draws of the pivotal lambda, checked.
check_pivotal <- function(c, alpha, nsim) {
  if (!is_number(c) || c <= 0) stop_arg("'pivotal.c' must be a single positive number")
  if (!is_number(alpha) || alpha <= 0 || alpha >= 1) {
    stop_arg("'pivotal.alpha' must be a single number in (0, 1)")
  }
  if (!is_number(nsim) || nsim < 0 || nsim != round(nsim) || nsim > .Machine$integer.max) {
    stop_arg("'pivotal.nsim' must be a single non-negative whole number of at most ",
             .Machine$integer.max)
  }
  list(c = as.double(c), alpha = as.double(alpha), nsim = as.integer(nsim))
}

# The state of R's generator, seeded first if nothing has drawn from it yet.
rng_state <- function() {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1L)
  get(".Random.seed", envir = globalenv(), inherits = FALSE)
}
