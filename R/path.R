# The path driver: coordinate descent along a decreasing sequence of lambdas
# through the native routine VRT, with warm starts, strong-rule screening,
# active sets checked against the optimality condition on every column, and a
# stopping rule on the relative decrease of the penalized objective.
#
# Everything here works on the prepared design Z (n x q): the non-constant
# columns of x, centred when there is an intercept, scaled when standardizing,
# and divided by their penalty factors w. The coefficient of column j of Z is
# c_j = w_j g_j, with g_j the coefficient on the standardized column, and the
# penalty sum_j w_j P(|g_j|) reads sum_j w_j P(|c_j| / w_j). The routine
# weighs |c_j| by the penalty's derivative at its reference value, so passing
# the reference c_j / w_j gives the weight P'(|g_j|): exactly the derivative
# of w_j P(|c_j| / w_j) in |c_j|. For the lasso this is just lambda |c_j|.

penalty_codes <- c(SCAD = 0L, MCP = 1L, lasso = 2L)

# Check loss rho_tau(u) = u (tau - 1{u < 0}).
check_loss <- function(u, tau) u * (tau - (u < 0))

# Penalty P(|b|) at level lambda.
penalty_value <- function(b, lambda, a, penalty) {
  b <- abs(b)
  switch(penalty,
    lasso = lambda * b,
    SCAD = ifelse(b <= lambda, lambda * b,
                  ifelse(b <= a * lambda,
                         (2 * a * lambda * b - b^2 - lambda^2) / (2 * (a - 1)),
                         lambda^2 * (a + 1) / 2)),
    MCP = ifelse(b <= a * lambda, lambda * b - b^2 / (2 * a), a * lambda^2 / 2)
  )
}

# Penalized objective on the native scale: mean check loss plus
# sum_j w_j P(|c_j| / w_j).
path_objective <- function(r, coef, w, tau, lambda, a, penalty) {
  pen <- if (length(coef)) sum(w * penalty_value(coef / w, lambda, a, penalty)) else 0
  mean(check_loss(r, tau)) + pen
}

# Minimizer of sum_i rho_tau(y_i - a): the order statistic y_(ceiling(n tau)).
intercept_only <- function(y, tau) {
  n <- length(y)
  sort(y, partial = max(1L, ceiling(n * tau)))[max(1L, ceiling(n * tau))]
}

# Smallest lambda at which the intercept-only fit (all penalized coefficients
# zero) is optimal. Its residuals r have subgradient psi_i = tau - 1{r_i < 0}
# where r_i != 0; on the rows fitted exactly any value in [tau - 1, tau] is
# allowed, and with an intercept those values must make the subgradient sum to
# zero. They are shared equally among those rows (the sum lies in the allowed
# range because the intercept minimizes the loss). Zero stays optimal as long
# as lambda >= |Z' u| / n in every column.
lambda_max <- function(Z, y, tau, intercept) {
  n <- length(y)
  a0 <- if (intercept) intercept_only(y, tau) else 0
  r <- y - a0
  u <- tau - (r < 0)
  zero <- r == 0
  if (any(zero)) u[zero] <- if (intercept) -sum(u[!zero]) / sum(zero) else 0
  if (ncol(Z) == 0L) return(list(lambda = 0, a0 = a0))
  list(lambda = max(abs(crossprod(Z, u))) / n, a0 = a0)
}

# One-sided directional derivatives of the mean check loss along each column
# at residuals r, with the intercept held fixed: moving c_j up (D+) and down
# (D-). A coefficient at zero is coordinatewise optimal when both plus its
# penalty weight are non-negative.
directional_derivatives <- function(Z, r, tau, cols = seq_len(ncol(Z)), zero = r == 0) {
  n <- length(r)
  psi <- tau - (r < 0)
  psi[zero] <- 0
  g <- drop(crossprod(Z[, cols, drop = FALSE], psi)) / n
  up <- down <- numeric(length(cols))
  if (any(zero)) {
    Z0 <- Z[zero, cols, drop = FALSE]
    # A row fitted exactly costs (1 - tau)|z| when the move makes its residual
    # negative and tau |z| when it makes it positive.
    up <- colSums(abs(Z0) * ifelse(Z0 > 0, 1 - tau, tau)) / n
    down <- colSums(abs(Z0) * ifelse(Z0 > 0, tau, 1 - tau)) / n
  }
  list(plus = -g + up, minus = g + down, grad = g)
}

# Derivative of the penalty at |b|: the weight the native routine gives the
# zero entry of a coordinate whose reference value is b.
penalty_derivative <- function(b, lambda, a, penalty) {
  b <- abs(b)
  switch(penalty,
    lasso = rep(lambda, length(b)),
    SCAD = ifelse(b < lambda, lambda, pmax(a * lambda - b, 0) / (a - 1)),
    MCP = pmax(lambda - b / a, 0)
  )
}

# One pass of coordinate descent over the columns of Za (the active columns,
# then the column of ones when there is an intercept) with maxit = 1 and
# thresh = 0, so the stored values are the weighted medians themselves.
# Returns the new coefficients only: the routine's fit lacks the last visit's
# step whenever that step stayed, so callers recompute the linear predictor.
native_sweep <- function(y, Za, beta_ref, beta, fit, tau, lambda, a, code, intercept) {
  .C(VRT,
     y = as.double(y),
     x = as.double(Za),
     beta_ref = as.double(beta_ref),
     beta = as.double(beta),
     fit = as.double(fit),
     n = as.integer(length(y)),
     p = as.integer(length(beta)),
     tau = as.double(tau),
     lambda = as.double(lambda),
     a = as.double(a),
     penalty = as.integer(code),
     intercept = as.integer(intercept),
     thresh = as.double(0),
     maxit = as.integer(1L))$beta
}

# Coordinate-descent sweeps at one lambda on the columns `active` (plus the
# intercept). With `shift` a row index, every active column is shifted by its
# value in that row; with an intercept the model is unchanged (the intercept
# absorbs the shift), but a move of one coefficient then carries the intercept
# along so that this row keeps its residual. Runs until the best penalized
# objective has fallen by less than eps, relative, over the last `window`
# sweeps, or until `budget` sweeps are spent. Returns the best iterate.
descend <- function(state, Z, y, w, tau, lam, a, penalty, intercept, active,
                    shift, eps, budget, window) {
  n <- nrow(Z)
  code <- penalty_codes[[penalty]]
  concave <- penalty != "lasso"
  na <- length(active)
  Za <- Z[, active, drop = FALSE]
  offset <- 0
  if (!is.null(shift) && na) {
    zs <- Za[shift, ]
    Za <- Za - rep(zs, each = n)
    offset <- sum(state$coef[active] * zs)
  }
  if (intercept) Za <- cbind(Za, 1)
  b <- c(state$coef[active], if (intercept) state$a0 + offset)
  fit <- if (length(b)) drop(Za %*% b) else numeric(n)
  f_best <- path_objective(y - fit, b[seq_len(na)], w[active], tau, lam, a, penalty)
  b_best <- b
  recent <- rep(f_best, window)
  used <- 0L
  while (ncol(Za) > 0L && used < budget) {
    # For SCAD and MCP the penalty weights are the derivative at the current
    # estimate (local linear approximation), refreshed every sweep; in native
    # units the reference value is c_j / w_j.
    ref <- if (concave) c(b[seq_len(na)] / w[active], if (intercept) 0) else numeric(length(b))
    b_new <- native_sweep(y, Za, ref, b, fit, tau, lam, a, code, intercept)
    used <- used + 1L
    if (identical(b_new, b)) break        # a fixed point of the sweep
    b <- b_new
    fit <- drop(Za %*% b)                 # never the routine's fit: see native_sweep
    f_new <- path_objective(y - fit, b[seq_len(na)], w[active], tau, lam, a, penalty)
    if (f_new < f_best) {
      f_best <- f_new
      b_best <- b
    }
    # Each visit weighs the rows by the signs of their residuals before the
    # visit, so a sweep can overshoot and raise the objective (most for tau
    # far from 0.5), and the iterates can circle a corner for a long time
    # without lowering it. Hence the window on the best value rather than a
    # test on the last step or on the coefficients.
    recent <- c(recent[-1L], f_best)
    if (used >= window && recent[1L] - f_best <= eps * max(f_best, .Machine$double.xmin)) break
  }
  if (used < budget && ncol(Za) > 0L) {
    pol <- polish(b_best, f_best, Za, y, w[active], tau, lam, a, penalty, intercept,
                  eps, budget - used)
    b_best <- pol$b
    used <- used + pol$used
  }
  state$coef[active] <- b_best[seq_len(na)]
  if (intercept) {
    back <- if (!is.null(shift) && na) sum(b_best[seq_len(na)] * zs) else 0
    state$a0 <- b_best[na + 1L] - back
  }
  state$r <- y - (if (na) drop(Z[, active, drop = FALSE] %*% state$coef[active]) else 0) - state$a0
  state$used <- state$used + used
  state$capped <- used >= budget
  state
}

# Monotone coordinate descent from b: each coordinate in turn is visited on
# its own (one call with that single column, which visits it twice), with the
# other coordinates folded into the linear predictor, and the new value is kept
# only when it lowers the penalized objective. A full sweep updates every
# coordinate with the residual signs it finds, which for tau away from 0.5 can
# overshoot; this pass ends at a point that no native visit of a single
# coordinate improves. Stops when a pass lowers the objective by less than eps,
# relative, or after `budget` passes.
polish <- function(b, f, Za, y, w, tau, lam, a, penalty, intercept, eps, budget) {
  n <- nrow(Za)
  m <- ncol(Za)
  code <- penalty_codes[[penalty]]
  concave <- penalty != "lasso"
  slopes <- if (intercept) seq_len(m - 1L) else seq_len(m)
  fit <- drop(Za %*% b)
  used <- 0L
  while (used < budget) {
    used <- used + 1L
    f_start <- f
    for (j in seq_len(m)) {
      is_int <- intercept && j == m
      col <- Za[, j]
      ref <- if (concave && !is_int) b[j] / w[j] else 0
      new <- native_sweep(y, col, ref, b[j], fit, tau, lam, a, code, as.integer(is_int))
      if (new == b[j]) next
      fit_new <- fit + col * (new - b[j])
      b_new <- b
      b_new[j] <- new
      f_new <- path_objective(y - fit_new, b_new[slopes], w, tau, lam, a, penalty)
      if (f_new < f) {
        b <- b_new
        fit <- fit_new
        f <- f_new
      }
    }
    fit <- drop(Za %*% b)
    f <- path_objective(y - fit, b[slopes], w, tau, lam, a, penalty)
    if (f_start - f <= eps * max(f, .Machine$double.xmin)) break
  }
  list(b = b, f = f, used = used)
}

# Exact minimizer over t of (1/n) sum_l rho_tau(e_l - v_l t) + pw |t|: the
# objective is convex and piecewise linear in t, with kinks at e_l / v_l
# (slope jump |v_l| / n) and, when penalized, at 0 (jump 2 pw). Walk the
# sorted kinks from the left, where the slope is most negative, to the first
# at which the slope becomes non-negative.
exact_coordinate <- function(v, e, tau, pw, n) {
  nz <- v != 0
  v <- v[nz]
  kinks <- e[nz] / v
  jumps <- abs(v) / n
  slope <- -(tau * sum(v[v > 0]) - (1 - tau) * sum(v[v < 0])) / n - pw
  if (pw > 0) {
    kinks <- c(kinks, 0)
    jumps <- c(jumps, 2 * pw)
  }
  if (!length(kinks)) return(0)
  o <- order(kinks, method = "radix")
  k <- which(slope + cumsum(jumps[o]) >= 0)
  if (!length(k)) return(kinks[o][length(o)])
  kinks[o][k[1L]]
}

# Final check at one lambda, independent of the native visits: move every
# coordinate of Za (the intercept last, unpenalized) that can still lower the
# objective on its own to its exact minimizer (for SCAD and MCP, of the local
# linear approximation), keeping the move only if the penalized objective
# falls. Repeats while moves are made, at most `budget` times.
exact_pass <- function(b, Za, y, w, tau, lam, a, penalty, intercept, eps, budget = 20L) {
  n <- nrow(Za)
  m <- ncol(Za)
  slopes <- if (intercept) seq_len(m - 1L) else seq_len(m)
  fit <- drop(Za %*% b)
  f <- path_objective(y - fit, b[slopes], w, tau, lam, a, penalty)
  f0 <- f
  small <- 1e-3 * eps * max(f, .Machine$double.xmin)
  for (pass in seq_len(budget)) {
    big <- FALSE
    for (j in seq_len(m)) {
      is_int <- intercept && j == m
      col <- Za[, j]
      e <- y - fit + col * b[j]
      pw <- if (is_int) 0 else penalty_derivative(b[j] / w[j], lam, a, penalty)
      new <- exact_coordinate(col, e, tau, pw, n)
      if (new == b[j]) next
      b_new <- b
      b_new[j] <- new
      fit_new <- fit + col * (new - b[j])
      f_new <- path_objective(y - fit_new, b_new[slopes], w, tau, lam, a, penalty)
      if (f_new < f) {
        if (f - f_new > small) big <- TRUE
        b <- b_new
        fit <- fit_new
        f <- f_new
      }
    }
    fit <- drop(Za %*% b)
    f <- path_objective(y - fit, b[slopes], w, tau, lam, a, penalty)
    # A move can open another, so stop only after a pass of negligible moves.
    if (!big) break
  }
  list(b = b, f = f, moved = f0 - f > eps * max(f, .Machine$double.xmin), changed = f < f0)
}

# exact_pass() on the active set and the intercept of the current state.
finish_exact <- function(state, Z, y, w, tau, lam, a, penalty, intercept, active, eps) {
  Za <- Z[, active, drop = FALSE]
  if (intercept) Za <- cbind(Za, 1)
  na <- length(active)
  b <- c(state$coef[active], if (intercept) state$a0)
  ex <- exact_pass(b, Za, y, w[active], tau, lam, a, penalty, intercept, eps)
  state$moved <- ex$moved
  if (ex$changed) {
    state$coef[active] <- ex$b[seq_len(na)]
    if (intercept) state$a0 <- ex$b[na + 1L]
    state$r <- y - drop(Za %*% ex$b)
  }
  state
}

# Columns outside `active` where a single coefficient can move from zero and
# lower the objective (the intercept held fixed).
kkt_violators <- function(Z, r, tau, lam, active, zero) {
  rest <- setdiff(seq_len(ncol(Z)), active)
  if (!length(rest)) return(integer(0))
  dd <- directional_derivatives(Z, r, tau, rest, zero)
  rest[pmin(dd$plus, dd$minus) + lam < -1e-10 * max(lam, 1e-10)]
}

# Moves of one coefficient together with the intercept. At a corner of the
# check loss several rows are fitted exactly and no single coefficient can move
# without pushing one of them off zero; moving the intercept along so that one
# such row stays fitted can still lower the objective. For each exactly fitted
# row (at most `max_rows` of them) and each column this computes both one-sided
# derivatives of the objective along that joint move, and returns the row and
# the columns of the steepest descent, or NULL when there is none.
pair_descent <- function(Z, r, tau, coef, pw, zero, max_rows = 25L) {
  n <- nrow(Z)
  zero <- which(zero)
  if (!length(zero) || length(zero) == n) return(NULL)
  cand <- utils::head(zero, max_rows)
  psi <- tau - (r < 0)
  psi[zero] <- 0
  g <- drop(crossprod(Z, psi)) / n
  S <- sum(psi) / n
  Z0 <- Z[zero, , drop = FALSE]
  sgn <- sign(coef)
  pen_up <- ifelse(sgn == 0, pw, pw * sgn)
  pen_down <- ifelse(sgn == 0, pw, -pw * sgn)
  best <- NULL
  best_val <- -1e-10 * max(pw, 1e-10)
  for (i0 in cand) {
    V <- Z0 - rep(Z[i0, ], each = length(zero))
    up <- colSums(abs(V) * ifelse(V > 0, 1 - tau, tau)) / n
    down <- colSums(abs(V) * ifelse(V > 0, tau, 1 - tau)) / n
    gs <- g - Z[i0, ] * S
    d <- pmin(-gs + up + pen_up, gs + down + pen_down)
    if (min(d) < best_val) {
      best_val <- min(d)
      best <- list(row = i0, cols = which(d < -1e-10 * max(pw, 1e-10)))
    }
  }
  best
}

# Exact minimizer over t >= 0 of the penalized objective along direction d
# from b (columns Ma, residuals r): convex and piecewise linear in t, with
# kinks where a residual or a penalized coefficient crosses zero. `slope` is
# the one-sided derivative at t = 0+; `pw` the penalty weights of the
# penalized entries `pen` of b.
line_minimum <- function(r, u, b, d, pen, pw, slope, n, zero_rows) {
  # u = Ma %*% d: the residual of row i at step t is r_i - t u_i. Rows fitted
  # exactly are in `slope` already.
  t_row <- r / u
  ok_row <- u != 0 & t_row > 0
  ok_row[zero_rows] <- FALSE
  t_cf <- -b[pen] / d[pen]
  ok_cf <- d[pen] != 0 & t_cf > 0
  kinks <- c(t_row[ok_row], t_cf[ok_cf])
  jumps <- c(abs(u[ok_row]) / n, 2 * pw[ok_cf] * abs(d[pen][ok_cf]))
  if (!length(kinks)) return(0)
  o <- order(kinks, method = "radix")
  k <- which(slope + cumsum(jumps[o]) >= 0)
  if (!length(k)) return(0)
  kinks[o][k[1L]]
}

# Moves along edges of the objective at a corner. At a corner, the rows
# fitted exactly and the active coefficients at zero fix the point; dropping
# one of these conditions while keeping the others leaves a line through it.
# When the objective falls along such a line, move to its exact minimum on it.
# This changes several coefficients at once, which coordinate moves cannot.
# Used only for small active sets (the search costs one small SVD per
# condition); returns the state and whether it moved.
edge_descent <- function(state, active, Z, y, w, tau, lam, a, penalty, intercept,
                         rtol, max_steps = 50L, max_size = 100L) {
  # Columns at zero let the edges bring new coefficients in; when they are too
  # many, leave them to the coordinate moves and the optimality check.
  if (length(active) + intercept > max_size) active <- active[state$coef[active] != 0]
  na <- length(active)
  m <- na + intercept
  if (m < 2L || m > max_size) return(list(state = state, moved = FALSE))
  n <- nrow(Z)
  Ma <- Z[, active, drop = FALSE]
  if (intercept) Ma <- cbind(Ma, 1)
  b <- c(state$coef[active], if (intercept) state$a0)
  pen <- seq_len(na)
  moved <- FALSE
  for (step in seq_len(max_steps)) {
    r <- y - drop(Ma %*% b)
    f <- path_objective(r, b[pen], w[active], tau, lam, a, penalty)
    pw <- penalty_derivative(b[pen] / w[active], lam, a, penalty)
    zero_rows <- which(abs(r) <= rtol)
    zero_cf <- pen[b[pen] == 0]
    A <- rbind(Ma[zero_rows, , drop = FALSE], diag(m)[zero_cf, , drop = FALSE])
    psi <- tau - (r < 0)
    psi[zero_rows] <- 0
    # Gradient of the objective where it is smooth: rows not fitted exactly,
    # non-zero coefficients.
    g <- -drop(crossprod(Ma, psi)) / n
    g[pen] <- g[pen] + ifelse(b[pen] == 0, 0, pw * sign(b[pen]))
    # Candidate directions, one per column of `cand`.
    cand <- NULL
    if (nrow(A)) {
      # One factorization serves every line: with A = U S V', the pseudo-
      # inverse column P[, c] keeps every condition but c (when the conditions
      # are independent) and the null space of A keeps them all.
      sv <- svd(A, nu = min(dim(A)), nv = m)
      rk <- sum(sv$d > max(sv$d) * m * 1e-10)
      if (rk < m) {
        V0 <- sv$v[, (rk + 1L):m, drop = FALSE]
        cand <- cbind(cand, -drop(V0 %*% crossprod(V0, g)))
      }
      if (rk > 0L) {
        P <- sv$v[, seq_len(rk), drop = FALSE] %*%
          (t(sv$u[, seq_len(rk), drop = FALSE]) / sv$d[seq_len(rk)])
        E <- A %*% P
        diag(E) <- diag(E) - 1
        keep <- apply(abs(E), 2L, max) <= 1e-8
        cand <- cbind(cand, P[, keep, drop = FALSE], -P[, keep, drop = FALSE])
      }
    } else {
      cand <- cbind(-g)
    }
    if (is.null(cand) || !ncol(cand)) break
    cand <- cand[, colSums(cand^2) > 0, drop = FALSE]
    if (!ncol(cand)) break
    # One-sided derivatives at t = 0+ of every candidate: rows fitted exactly
    # cost (1 - tau)|u| when their residual turns negative, tau |u| otherwise;
    # a coefficient at zero costs pw |d|.
    U <- Ma %*% cand
    Uz <- U[zero_rows, , drop = FALSE]
    Dp <- cand[pen, , drop = FALSE]
    at0 <- b[pen] == 0
    slopes <- -drop(crossprod(psi, U)) / n +
      colSums((1 - tau) * pmax(Uz, 0) + tau * pmax(-Uz, 0)) / n +
      colSums(pw * at0 * abs(Dp)) +
      colSums(pw * sign(b[pen]) * Dp)
    k <- which.min(slopes)
    if (!(slopes[k] < -1e-12 * max(f, 1e-300))) break
    best <- list(d = cand[, k], u = U[, k], slope = slopes[k])
    t <- line_minimum(r, best$u, b, best$d, pen, pw, best$slope, n, zero_rows)
    if (!(t > 0)) break
    b_new <- b + t * best$d
    # Land exactly on the coefficient that reaches zero.
    b_new[pen][abs(b_new[pen]) <= 1e-14 * max(abs(b[pen]), 1)] <- 0
    f_new <- path_objective(y - drop(Ma %*% b_new), b_new[pen], w[active], tau, lam, a, penalty)
    if (!(f_new < f)) break
    b <- b_new
    moved <- TRUE
  }
  if (moved) {
    state$coef[active] <- b[pen]
    if (intercept) state$a0 <- b[m]
    state$r <- y - drop(Ma %*% b)
  }
  list(state = state, moved = moved)
}

# The descent at one lambda from `state` on the columns `active`: sweeps,
# then the checks (optimality on the other columns, moves that carry the
# intercept, the exact check of the active coordinates), until they all pass
# or the sweeps are spent. Returns the state with `done` set when the checks
# passed.
solve_lambda <- function(state, active, Z, y, w, tau, lam, a, penalty, intercept,
                         eps, max.sweeps, window, max.escapes, rtol) {
  shift <- NULL
  escapes <- 0L
  checks <- 0L
  descent <- TRUE
  state$done <- FALSE
  repeat {
    if (descent) {
      state <- descend(state, Z, y, w, tau, lam, a, penalty, intercept, active,
                       shift, eps, max.sweeps - state$used, window)
      if (state$capped || state$used >= max.sweeps) break
      if (!is.null(shift)) {
        # After a descent in shifted coordinates, descend once more in the
        # plain ones before the checks.
        shift <- NULL
        next
      }
    }
    descent <- TRUE
    # Optimality check on every column outside the active set.
    zero <- abs(state$r) <= rtol
    viol <- kkt_violators(Z, state$r, tau, lam, active, zero)
    if (length(viol)) {
      active <- sort(c(active, viol))
      next
    }
    pd <- NULL
    if (intercept && escapes < max.escapes) {
      # No single coordinate can move: try moves that carry the intercept.
      pw <- penalty_derivative(state$coef / w, lam, a, penalty)
      pd <- pair_descent(Z, state$r, tau, state$coef, pw, zero)
    }
    if (!is.null(pd)) {
      escapes <- escapes + 1L
      active <- sort(union(active, pd$cols))
      shift <- pd$row
      next
    }
    # Last, make sure that no single coordinate of the active set can still
    # be moved to lower the objective; after such moves, check the other
    # columns again.
    state <- finish_exact(state, Z, y, w, tau, lam, a, penalty, intercept, active, eps)
    checks <- checks + 1L
    if (!state$moved && checks < 10L) {
      # No single coordinate can move either: try the edges of the corner.
      ed <- edge_descent(state, active, Z, y, w, tau, lam, a, penalty, intercept, rtol)
      state <- ed$state
      state$moved <- ed$moved
    }
    if (!state$moved || checks >= 10L) {
      state$done <- TRUE
      break
    }
    descent <- FALSE
  }
  state
}

# Coordinate descent along the lambda path on the prepared design Z.
# Returns the native coefficients (q x nlambda), intercepts, losses,
# objectives, sweeps used and convergence flags per lambda.
fit_path <- function(Z, y, w, tau, penalty, a, lambda, intercept, lmax,
                     eps, max.sweeps, progress = NULL, window = 10L,
                     max.escapes = 3L) {
  n <- nrow(Z)
  q <- ncol(Z)
  L <- length(lambda)
  coefs <- matrix(0, q, L)
  a0 <- loss <- objective <- numeric(L)
  sweeps <- integer(L)
  converged <- logical(L)

  state <- list(coef = numeric(q), a0 = lmax$a0, r = y - lmax$a0, used = 0L,
                capped = FALSE, done = TRUE)
  # Residuals this small count as rows fitted exactly: recomputing the linear
  # predictor leaves rounding noise where the descent put a residual at zero.
  rtol <- 1e-10 * max(abs(y))
  lam_prev <- max(lmax$lambda, lambda[1L])

  for (k in seq_len(L)) {
    lam <- lambda[k]
    state$used <- 0L
    state$done <- TRUE
    if (lam >= lmax$lambda || q == 0L) {
      # The intercept-only fit is optimal here: no descent needed.
      state$coef[] <- 0
      state$a0 <- lmax$a0
      state$r <- y - lmax$a0
    } else {
      # Sequential strong rule: keep the current non-zero coefficients and
      # the columns whose loss gradient is large enough to enter here.
      dd <- directional_derivatives(Z, state$r, tau, zero = abs(state$r) <= rtol)
      active <- which(state$coef != 0 | abs(dd$grad) >= 2 * lam - lam_prev)
      state <- solve_lambda(state, active, Z, y, w, tau, lam, a, penalty, intercept,
                            eps, max.sweeps, window, max.escapes, rtol)
    }
    coefs[, k] <- state$coef
    a0[k] <- state$a0
    loss[k] <- mean(check_loss(state$r, tau))
    objective[k] <- path_objective(state$r, state$coef, w, tau, lam, a, penalty)
    sweeps[k] <- state$used
    converged[k] <- state$done
    lam_prev <- lam
    if (!is.null(progress)) progress()
  }
  list(coefs = coefs, a0 = a0, loss = loss, objective = objective,
       sweeps = sweeps, converged = converged)
}
