# The path driver: the fits along a decreasing sequence of lambdas, each
# started from the previous one.
#
# Everything here works on the prepared design Z (n x q, see design.R): the
# non-constant columns of x, centred when there is an intercept (unless x is
# sparse), scaled when standardizing, and divided by their penalty factors w
# (1 for an unpenalized column). Z may be a sparse "dgCMatrix", and then
# so is the model matrix M of the active columns. The coefficient of column
# j of Z is c_j = w_j g_j, with g_j the coefficient on the standardized
# column, and the penalty sum_j w_j P(|g_j|) reads sum_j w_j P(|c_j| / w_j);
# its local linear approximation weighs |c_j| by P'(|c_j| / w_j).
#
# Observation weights enter through the data: with rows (and y) multiplied
# by their weights and the intercept column `one` holding the weights, the
# check loss of a row is w_i rho_tau(r_i), since rho_tau is positively
# homogeneous. Columns flagged `unpen` carry no penalty at any lambda.
#
# The state carried along the path is the model matrix M of the active
# columns (the intercept column first, when there is one), their indices in Z
# (`cols`, 0 for the intercept) and the vertex of vertex.R on M. M is held in
# an environment (`model`), so that the one copy the path keeps is replaced,
# not duplicated, when columns join or leave (see set_model_matrix).

# The state before the first lambda: the fit of the intercept and the
# unpenalized columns alone (or of nothing), at a vertex. One row fitted
# exactly fixes the intercept and the unpenalized columns join at zero; the
# moves then go to the optimum of that unpenalized fit.
path_start <- function(Z, y, tau, intercept, ctl, one = rep(1, length(y)),
                       unpen = logical(z_ncol(Z)), nn = length(y)) {
  n <- length(y)
  rtol <- ctl$zero.tol * max(abs(y))
  if (intercept) {
    M <- matrix(one, n, 1L)
    row <- quantile_row(y / one, tau)
    v <- new_vertex(M, y, row, matrix(1 / one[row], 1L, 1L), tau, rtol)
  } else {
    M <- matrix(0, n, 0L)
    v <- new_vertex(M, y, integer(0), matrix(0, 0L, 0L), tau, rtol)
  }
  st <- list(model = new.env(parent = emptyenv()), cols = if (intercept) 0L else integer(0),
             v = v, nn = nn, one = one, colscale = column_abs_means(Z, nn),
             onescale = sum(abs(one)) / nn, unpen = unpen, rtol = rtol, work = 0L)
  st$model$M <- M
  if (any(unpen)) st <- add_columns(st, Z, which(unpen))
  st$v <- vertex_descent(st$v, st$model$M, y, numeric(length(st$cols)), tau, nn,
                         model_colscale(st), ctl, st$rtol, ctl$max.pivots,
                         rho = model_row_norms(st))
  st
}

# Mean absolute entry of each column of M: the scale of its dual values.
model_colscale <- function(st) {
  s <- rep(st$onescale, length(st$cols))
  col <- st$cols > 0L
  s[col] <- st$colscale[st$cols[col]]
  s
}

# Penalty weights of the columns of M at lambda: the derivative of the
# penalty at the current coefficients (the intercept is not penalized).
model_weights <- function(st, w, lambda, a, penalty) {
  lam <- numeric(length(st$cols))
  pen <- st$cols > 0L
  pen[pen] <- !st$unpen[st$cols[pen]]
  j <- st$cols[pen]
  lam[pen] <- penalty_derivative(st$v$b[pen] / w[j], lambda, a, penalty)
  lam
}

# The exact fit at one lambda from the state st: pivots to the optimum on the
# active set, then the optimality condition on the other columns (violators
# join at zero) until it holds. For SCAD and MCP this solves the weighted
# lasso of the local linear approximation and repeats with the weights at the
# new estimate until they no longer change. `lam0`, when given, are the
# weights of the first step (one per column of M; see lla.R).
solve_lambda <- function(st, Z, y, w, tau, lambda, a, penalty, ctl, df_cap = Inf,
                         lam0 = NULL) {
  st$done <- FALSE
  lla <- 0L
  repeat {
    lam <- if (lla == 0L && !is.null(lam0)) lam0 else model_weights(st, w, lambda, a, penalty)
    repeat {
      st$v <- vertex_descent(st$v, st$model$M, y, lam, tau, st$nn, model_colscale(st),
                             ctl, st$rtol, ctl$max.pivots - st$work,
                             counted = st$cols > 0L, df_cap = df_cap,
                             rho = model_row_norms(st))
      st$work <- st$work + st$v$pivots
      if (!st$v$optimal) return(st)
      add <- kkt_violators(st, Z, lambda, ctl)
      if (!length(add)) break
      st <- add_columns(st, Z, add)
      lam <- c(lam, rep(penalty_derivative(0, lambda, a, penalty), length(add)))
    }
    if (penalty == "lasso") break
    lla <- lla + 1L
    lam_new <- model_weights(st, w, lambda, a, penalty)
    if (all(abs(lam_new - lam) <= ctl$dual.tol * lambda)) break
    if (lla >= ctl$max.lla) return(st)
  }
  st$done <- TRUE
  st
}

# How many non-zero coefficients the moves of one fit may pass through before
# the fit is given up: a quarter more than dfmax. The moves from the previous
# fit rarely go far beyond the size they end at, and finishing a fit that
# will be dropped costs most of a saturated path.
dfmax_unfinished <- function(dfmax) dfmax + max(5, ceiling(dfmax / 4))

# The fits along `lambda` (decreasing) from the start state. Stops early when
# a fit interpolates the data or has more than `dfmax` non-zero
# coefficients. Returns the coefficients on Z (q x nlambda, sparse), intercepts,
# losses, objectives, work and convergence per lambda, and why it stopped.
fit_path <- function(st, Z, y, w, tau, penalty, a, lambda, intercept, dfmax, ctl,
                     progress = NULL, refit = TRUE) {
  q <- z_ncol(Z)
  L <- length(lambda)
  # The non-zero coefficients of each fit: a q x L dense matrix would be
  # larger than a sparse design.
  nz_rows <- nz_vals <- vector("list", L)
  a0 <- loss <- objective <- numeric(L)
  work <- integer(L)
  converged <- logical(L)
  stop_reason <- NULL
  done <- 0L
  loss_max <- sum(check_loss(st$v$r, tau)) / st$nn
  twin <- lasso_twin(st, penalty)  # SCAD and MCP: the lasso start (lla.R)
  refits <- if (refit) new_refits(L)  # the unpenalized refits (refit.R)
  for (k in seq_len(L)) {
    st$work <- 0L
    # A fit whose moves go well past dfmax is given up: it would be dropped.
    if (is.null(twin)) {
      st <- solve_lambda(st, Z, y, w, tau, lambda[k], a, penalty, ctl,
                         df_cap = dfmax_unfinished(dfmax))
    } else {
      two <- solve_two_starts(st, twin, Z, y, w, tau, lambda[k], a, penalty, ctl,
                              df_cap = dfmax_unfinished(dfmax))
      st <- two$st
      twin <- two$twin
    }
    cf <- numeric(q)
    pen <- st$cols > 0L
    cf[st$cols[pen]] <- st$v$b[pen]
    nz <- which(cf != 0)
    df <- length(nz)
    if (df > dfmax || isTRUE(st$v$over)) {
      stop_reason <- list(reason = "dfmax", lambda = lambda[k], df = df,
                          unfinished = isTRUE(st$v$over))
      break
    }
    done <- k
    nz_rows[[k]] <- nz
    nz_vals[[k]] <- cf[nz]
    a0[k] <- if (intercept) st$v$b[st$cols == 0L] else 0
    loss[k] <- sum(check_loss(st$v$r, tau)) / st$nn
    pen <- !st$unpen
    objective[k] <- loss[k] +
      sum(w[pen] * penalty_value(cf[pen] / w[pen], lambda[k], a, penalty))
    work[k] <- st$work
    converged[k] <- st$done
    refits <- add_refit(refits, st, Z, k, y, tau, ctl, intercept,
                        model_weights(st, w, lambda[k], a, penalty))
    if (!is.null(progress)) progress()
    if (loss[k] <= ctl$zero.tol * loss_max) {
      if (k < L) stop_reason <- list(reason = "interpolation", lambda = lambda[k], df = df)
      break
    }
    st <- drop_zero_columns(st, Z)
  }
  keep <- seq_len(done)
  coefs <- Matrix::sparseMatrix(i = as.integer(unlist(nz_rows[keep])),
                                j = rep.int(keep, lengths(nz_rows[keep])),
                                x = as.numeric(unlist(nz_vals[keep])), dims = c(q, done))
  list(coefs = coefs, a0 = a0[keep], loss = loss[keep],
       objective = objective[keep], work = work[keep], converged = converged[keep],
       lambda = lambda[keep], stopped = stop_reason,
       refits = if (refit) c(refits[names(refits) != "support"],
                             list(support = refits$support[keep])))
}
