# The approach phase: where the moves alone would need very many steps, a
# near-optimal point is found first by another method, a vertex is read off
# it (crossover: the rows nearest to zero residual that are independent make
# its basis), and the moves go on from that vertex to the certified optimum.
#
# For an unpenalized fit of many columns (lambda = 0, or the start of a path
# with many unpenalized columns) the moves from the intercept-only fit would
# bring every column in one move at a time; quantreg's Frisch-Newton interior
# point (rq.fit.fnb) reaches the neighbourhood of the optimum in a few dozen
# Newton steps of order n m^2 instead.

# The approach chosen for an unpenalized fit of m columns of a design with n
# rows: the interior point from interior_point_columns columns on, for a
# dense design (tarvik.control(approach =) can force either).
use_interior_point <- function(m, Z, ctl) {
  switch(ctl$approach,
         interior.point = inherits(Z, "dense_design"),
         moves = FALSE,
         m >= interior_point_columns && inherits(Z, "dense_design"))
}
interior_point_columns <- 40L

# The state st with the active set `cols` of Z (all fitted without penalty,
# with the intercept when there is one) at the vertex read off quantreg's
# interior-point fit. NULL when the interior point or the crossover fails
# (a design of lower rank, say): the caller goes on with the moves.
interior_point_start <- function(st, Z, y, tau, cols, intercept) {
  # rq.fit.fnb's test of convergence depends on the units of y (on small
  # responses it stops far from the optimum, and the moves then take
  # hundreds of steps): it fits y divided by the mean check loss of the
  # state the approach starts from, and its coefficients are scaled back. A
  # start that fits every row leaves nothing to approach.
  scale <- loss_sum(st$v$r, tau) / st$nn
  if (!(scale > 0)) return(NULL)
  M <- z_columns(Z, cols)
  if (intercept) M <- cbind(st$one, M)
  # A singular design makes rq.fit.fnb warn and its solution unreliable:
  # the moves alone then do the work.
  fit <- tryCatch(quantreg::rq.fit.fnb(M, y / scale, tau = tau, eps = interior_point_eps),
                  error = function(e) NULL, warning = function(w) NULL)
  if (is.null(fit) || any(!is.finite(fit$coefficients))) return(NULL)
  fit$coefficients <- fit$coefficients * scale
  st$cols <- c(if (intercept) 0L, cols)
  st$model$M <- M
  st$model$rho <- NULL
  st$model$colscale <- NULL
  st$v <- vertex_near(st, y, tau, fit$coefficients, model_colscale(st))
  if (is.null(st$v)) return(NULL)
  st
}

# The vertex on the model matrix of st read off the point b (coefficients of
# its columns): a basis of the independent rows nearest to zero residual
# there (compiled crossover). NULL when none is found.
vertex_near <- function(st, y, tau, b, colscale) {
  M <- st$model$M  # the interior point's own matrix
  r <- y - as.vector(M %*% b)
  basis <- moves_call(C_tv_crossover, M, r)
  if (is.null(basis)) return(NULL)
  new_vertex(M, y, basis$cond, basis$Ainv, tau, st$rtol, colscale)
}

# The interior point's stopping tolerance (rq.fit.fnb's eps, 1e-6 by
# default there), on y in units of its mean check loss: the crossover and
# the moves finish the work, so a looser one saves Newton steps.
interior_point_eps <- 1e-2

# The path by the native coordinate descent alone
# (tarvik.control(approach = "coordinate.descent")): at each lambda,
# `cd.passes` passes of the routine VRT from the previous fit (for SCAD and
# MCP, three rounds of them, the penalty weights renewed at each round's
# estimate). Nothing certifies these fits: `converged` is FALSE and each fit
# reports its duality gap (see duality_gap), a bound on how far its objective
# lies above the optimum. The design is made dense as a whole (VRT takes a
# dense matrix, the intercept column last), and every column must carry a
# penalty. Returns what fit_path() returns, with `gap`.
cd_path <- function(Z, y, one, pf, tau, penalty, a, lambda, intercept, dfmax, ctl,
                    progress = NULL) {
  q <- z_ncol(Z)
  n <- length(y)
  X <- z_columns(Z, seq_len(q))
  if (intercept) X <- cbind(X, one)
  p <- ncol(X)
  beta <- numeric(p)
  fit <- numeric(n)
  L <- length(lambda)
  nz_rows <- nz_vals <- vector("list", L)
  a0 <- loss <- objective <- gap <- numeric(L)
  code <- c(SCAD = 0L, MCP = 1L, lasso = 2L)[[penalty]]
  rounds <- if (penalty == "lasso") 1L else 3L
  fitted <- 0L
  stop_reason <- NULL
  for (k in seq_len(L)) {
    for (round in seq_len(rounds)) {
      ref <- beta
      ref[seq_len(q)] <- ref[seq_len(q)] / pf
      out <- .C(VRT, as.double(y), X, as.double(ref), beta = as.double(beta),
                fit = as.double(fit), as.integer(n), as.integer(p), as.double(tau),
                as.double(lambda[k]), as.double(if (is.null(a)) 3.7 else a), code,
                as.integer(intercept), 0, as.integer(ctl$cd.passes))
      beta <- out$beta
      # The routine leaves its last step out of `fit`: recompute it.
      fit <- drop(X %*% beta)
    }
    cf <- beta[seq_len(q)]
    nz <- which(cf != 0)
    if (length(nz) > dfmax) {
      stop_reason <- list(reason = "dfmax", lambda = lambda[k], df = length(nz),
                          unfinished = FALSE)
      break
    }
    fitted <- k
    nz_rows[[k]] <- nz
    nz_vals[[k]] <- cf[nz]
    a0[k] <- if (intercept) beta[p] else 0
    r <- y - fit
    loss[k] <- loss_sum(r, tau) / n
    objective[k] <- loss[k] + sum(pf * penalty_value(cf / pf, lambda[k], a, penalty))
    lam <- penalty_derivative(cf / pf, lambda[k], a, penalty)
    gap[k] <- duality_gap(X[, seq_len(q), drop = FALSE], r, if (intercept) one, cf, lam, tau,
                          n, loss[k] + sum(lam * abs(cf)))
    if (!is.null(progress)) progress()
  }
  keep <- seq_len(fitted)
  coefs <- path_coefs(nz_rows[keep], nz_vals[keep], q)
  list(coefs = coefs, a0 = a0[keep], loss = loss[keep], objective = objective[keep],
       pivots = rep(0L, fitted), converged = logical(fitted),
       limit = rep("coordinate.descent", fitted), gap = gap[keep], lambda = lambda[keep],
       stopped = stop_reason)
}

# The duality gap of the weighted lasso (1/nn) sum rho_tau(r) + sum lam_j |b_j|
# at coefficients b with residuals r: the objective `primal` less the dual
# value (1/nn) sum y_i psi_i = (1/nn) sum r_i psi_i + sum_j b_j (Z_j' psi / nn)
# of a feasible dual point psi. psi starts at each row's quantile weight
# (0 at a zero residual); the intercept column `one` (NULL without one) needs
# sum one_i psi_i = 0, which is restored by moving the rows nearest to zero
# residual within [tau - 1, tau]; then psi is shrunk until every
# |Z_j' psi| / nn <= lam_j. A gap of 0 certifies the optimum; NA when a column
# without penalty (lam_j = 0) keeps the dual point from being feasible.
duality_gap <- function(Z, r, one, b, lam, tau, nn, primal) {
  psi <- ifelse(r > 0, tau, ifelse(r < 0, tau - 1, 0))
  if (!is.null(one)) {
    excess <- sum(one * psi)
    for (i in order(abs(r))) {
      if (abs(excess) <= 1e-12 * nn) break
      room <- if (excess > 0) psi[i] - (tau - 1) else tau - psi[i]
      step <- min(room, abs(excess) / one[i])
      psi[i] <- psi[i] - sign(excess) * step
      excess <- excess - sign(excess) * step * one[i]
    }
  }
  g <- abs(drop(crossprod(Z, psi))) / nn
  if (any(lam == 0 & g > 0)) return(NA_real_)
  s <- min(1, min((lam / g)[g > 0]))
  max(0, primal - s * (sum(r * psi) / nn + sum(b * drop(crossprod(Z, psi))) / nn))
}
