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
# (`cols`, 0 for the intercept) and the vertex of vertex.R on M. M, with what
# is computed from it (row norms, column scales), is held in an environment
# (`model`), replaced when columns join or leave (see set_model_matrix); on
# a dense Z it views the columns of the path's column store (`store`).

# The state before the first lambda: the fit of the intercept and the
# unpenalized columns alone (or of nothing), at a vertex. One row fitted
# exactly fixes the intercept and the unpenalized columns join at zero (or,
# when there are many, start at the vertex of an interior-point fit, see
# approach.R); the moves then go to the optimum of that unpenalized fit.
# `colscale` holds the mean absolute entries of Z's columns, given by a
# caller that has computed them already.
path_start <- function(Z, y, tau, intercept, ctl, one = rep(1, length(y)),
                       unpen = logical(z_ncol(Z)), nn = length(y),
                       colscale = column_abs_means(Z, nn)) {
  n <- length(y)
  rtol <- ctl$zero.tol * max(abs(y))
  onescale <- sum(abs(one)) / nn
  if (intercept) {
    M <- matrix(one, n, 1L)
    row <- quantile_row(y / one, tau, one)
    v <- new_vertex(M, y, row, matrix(1 / one[row], 1L, 1L), tau, rtol, onescale)
  } else {
    M <- matrix(0, n, 0L)
    v <- new_vertex(M, y, integer(0), matrix(0, 0L, 0L), tau, rtol, numeric(0))
  }
  st <- list(model = new.env(parent = emptyenv()), cols = if (intercept) 0L else integer(0),
             v = v, nn = nn, one = one, colscale = colscale,
             onescale = onescale, unpen = unpen, rtol = rtol, tie = tie_breaks(n, rtol),
             pivots = 0L, store = if (inherits(Z, "dense_design")) new_column_store(Z, n))
  st$model$M <- M
  # Many unpenalized columns: from the vertex read off an interior point.
  near <- if (use_interior_point(sum(unpen), Z, ctl)) {
    interior_point_start(st, Z, y, tau, which(unpen), intercept)
  }
  if (!is.null(near)) {
    st <- near
  } else if (any(unpen)) {
    st <- add_columns(st, Z, which(unpen))
  }
  # A start that fits every row (constant y) is optimal as it is (see
  # step_lambda).
  if (fits_every_row(st, tau)) return(st)
  st$v <- path_descent(st$v, st$model$M, y, st$tie, model_row_norms(st),
                       numeric(length(st$cols)), tau, nn, model_colscale(st), ctl, st$rtol,
                       ctl$max.pivots)
  st
}

# Whether the fit of state st leaves no residual (its check loss is 0, which
# compiled code sums without a vector of the data's length).
fits_every_row <- function(st, tau) loss_sum(st$v$r, tau) == 0

# Mean absolute entry of each column of M: the scale of its dual values.
# Kept with the model matrix, as its row norms are (see model_row_norms).
model_colscale <- function(st) {
  s <- st$model$colscale
  if (!is.null(s)) return(s)
  cols <- st$cols
  s <- rep(st$onescale, length(cols))
  col <- cols > 0L
  s[col] <- st$colscale[cols[col]]
  st$model$colscale <- s
  s
}

# Which columns of the model matrix of state st are penalized: neither the
# intercept (column 0) nor an unpenalized column of Z.
penalized_cols <- function(st) {
  pen <- st$cols > 0L
  pen[pen] <- !st$unpen[st$cols[pen]]
  pen
}

# Penalty weights of the columns of M at lambda: the derivative of the
# penalty at the current coefficients (the intercept is not penalized).
model_weights <- function(st, pf, lambda, a, penalty) {
  lam <- numeric(length(st$cols))
  pen <- penalized_cols(st)
  lam[pen] <- penalty_derivative(st$v$b[pen] / pf[st$cols[pen]], lambda, a, penalty)
  lam
}

# The exact fit at one lambda from the state st: moves to the optimum on the
# active set, then the optimality condition on the other columns (violators
# join at zero) until it holds. For SCAD and MCP this solves the weighted
# lasso of the local linear approximation and repeats with the weights at the
# new estimate until they no longer change (to within dual.tol * lambda).
# `lam0`, when given, are the weights of the first step (one per column of M;
# see lla.R). `restart`, when given, is called before each later step with
# the state and that step's weights and returns the state (and weights on its
# columns) to solve the step from: the optimum of a step depends on its
# weights alone, so its start may be any vertex (see lla.R); or, with `done`
# set, the certified fit the approximation ends at. Sets
# `certified`, or else `limit`: the limit of tarvik.control() that ended the
# work ("max.pivots", "max.lla"), or "dfmax".
solve_lambda <- function(st, Z, y, pf, tau, lambda, a, penalty, ctl, df_cap = Inf,
                         lam0 = NULL, restart = NULL) {
  st$certified <- FALSE
  st$limit <- NA_character_
  lla <- 0L
  w0 <- penalty_derivative(0, lambda, a, penalty)  # the weight of a column at zero
  lam <- if (is.null(lam0)) model_weights(st, pf, lambda, a, penalty) else lam0
  repeat {
    if (lla > 0L && !is.null(restart)) {
      re <- restart(st, lam)
      if (isTRUE(re$done)) return(re$st)
      st <- re$st
      lam <- re$lam
    }
    repeat {
      st$v <- path_descent(st$v, st$model$M, y, st$tie, model_row_norms(st), lam, tau,
                           st$nn, model_colscale(st), ctl, st$rtol,
                           ctl$max.pivots - st$pivots, counted = st$cols > 0L,
                           df_cap = df_cap)
      st$pivots <- st$pivots + st$v$pivots
      if (!st$v$optimal) {
        st$limit <- st$v$stop
        return(st)
      }
      add <- kkt_violators(st, Z, lambda, ctl)
      if (!length(add)) break
      st <- add_columns(st, Z, add)
      lam <- c(lam, rep(w0, length(add)))
    }
    if (penalty == "lasso") break
    lla <- lla + 1L
    lam_new <- model_weights(st, pf, lambda, a, penalty)
    if (all(abs(lam_new - lam) <= ctl$dual.tol * lambda)) break
    if (lla >= ctl$max.lla) {
      st$limit <- "max.lla"
      return(st)
    }
    lam <- lam_new
  }
  st$certified <- TRUE
  st
}

# A path saturates when the columns joining it no longer lower the loss by
# more than columns of noise would: over the last saturation_window lambdas
# at least that many columns joined, and the loss fell by less than
# ctl$saturation * loss / nn per column joined (a linear-programming fit
# lowers its loss by about loss / n for each column it adds, whatever the
# column holds). The fits past that point are the costliest of the path.
# Used for n > p only: a wider design's path ends at dfmax or where it
# interpolates.
saturated <- function(loss, df, k, nn, ctl) {
  h <- saturation_window
  if (!(ctl$saturation > 0) || k <= h) return(FALSE)
  added <- df[k] - df[k - h]
  added >= h && loss[k - h] - loss[k] < ctl$saturation * added * loss[k] / nn
}
saturation_window <- 5L

# How many non-zero coefficients the moves of one fit may pass through before
# the fit is given up: a quarter more than dfmax. The moves from the previous
# fit rarely go far beyond the size they end at, and finishing a fit that
# will be dropped costs most of a saturated path.
dfmax_unfinished <- function(dfmax) dfmax + max(5, ceiling(dfmax / 4))

# The fits along `lambda` (decreasing) from the start state. Stops early when
# a fit interpolates the data or has more than `dfmax` non-zero
# coefficients. Returns the coefficients on Z (q x nlambda, sparse), intercepts,
# losses, objectives, pivots, convergence and the limit that ended an
# uncertified fit per lambda, the refits of its supports, and why the path
# stopped. `saturate`, when given, is the lambda from which on (downwards)
# the path may end where it saturates. `approach`, when given, are lambdas
# above lambda[1] whose fits lead a SCAD or MCP path to its first lambda and
# are not returned (see approach_lambda).
fit_path <- function(st, Z, y, pf, tau, penalty, a, lambda, intercept, dfmax, ctl,
                     progress = NULL, saturate = NULL, refit = TRUE, approach = NULL) {
  q <- z_ncol(Z)
  L <- length(lambda)
  # The non-zero coefficients of each fit: a q x L dense matrix would be
  # larger than a sparse design.
  nz_rows <- nz_vals <- vector("list", L)
  a0 <- loss <- objective <- numeric(L)
  pivots <- dfs <- integer(L)
  converged <- logical(L)
  limit <- rep(NA_character_, L)
  stop_reason <- NULL
  fitted <- 0L
  loss_max <- loss_sum(st$v$r, tau) / st$nn
  twin <- lasso_twin(st, penalty)  # SCAD and MCP: the lasso start (lla.R)
  collect <- !is.null(twin) && large_data(length(y), q)
  step <- function(st, twin, lambda) {
    step_lambda(st, twin, Z, y, pf, tau, penalty, a, lambda, intercept, dfmax, ctl, collect)
  }
  if (!is.null(twin) && length(approach)) {
    # (Clones: the start states are the path's own if the approach fails.)
    lead <- approach_lambda(clone_state(st), clone_state(twin), approach, step, Z)
    if (!is.null(lead)) {
      st <- lead$st
      twin <- lead$twin
    }
  }
  refits <- if (refit) new_refits(L)  # the unpenalized refits (refit.R)
  for (k in seq_len(L)) {
    two <- step(st, twin, lambda[k])
    st <- two$st
    twin <- two$twin
    # The support (the non-zero and the unpenalized columns) in the order of
    # the columns of Z (the active set holds them in the order they joined),
    # without a vector of length q, and the non-zero coefficients among it.
    pen <- st$cols > 0L
    at <- st$cols[pen]
    b <- st$v$b[pen]
    s <- support_order(at, b != 0 | st$unpen[at])
    o <- s[b[s] != 0]
    nz <- at[o]
    df <- length(nz)
    if (df > dfmax || isTRUE(st$v$over)) {
      stop_reason <- list(reason = "dfmax", lambda = lambda[k], df = df,
                          unfinished = isTRUE(st$v$over))
      break
    }
    fitted <- k
    nz_rows[[k]] <- nz
    nz_vals[[k]] <- b[o]
    a0[k] <- if (intercept) st$v$b[st$cols == 0L] else 0
    loss[k] <- loss_sum(st$v$r, tau) / st$nn
    # Zero coefficients add nothing to the penalty.
    j <- !st$unpen[nz]
    objective[k] <- loss[k] +
      sum(pf[nz[j]] * penalty_value(b[o][j] / pf[nz[j]], lambda[k], a, penalty))
    pivots[k] <- st$pivots
    converged[k] <- st$certified
    limit[k] <- st$limit
    refits <- add_refit(refits, st, Z, k, y, tau, ctl, intercept, at[s],
                        model_weights(st, pf, lambda[k], a, penalty))
    if (!is.null(progress)) progress()
    if (loss[k] <= ctl$zero.tol * loss_max) {
      if (k < L) stop_reason <- list(reason = "interpolation", lambda = lambda[k], df = df)
      break
    }
    dfs[k] <- df
    if (!is.null(saturate) && lambda[k] <= saturate && k < L &&
        saturated(loss, dfs, k, st$nn, ctl)) {
      stop_reason <- list(reason = "saturation", lambda = lambda[k], df = df)
      break
    }
    st <- drop_zero_columns(st, Z)
  }
  keep <- seq_len(fitted)
  coefs <- path_coefs(nz_rows[keep], nz_vals[keep], q)
  list(coefs = coefs, a0 = a0[keep], loss = loss[keep],
       objective = objective[keep], pivots = pivots[keep], converged = converged[keep],
       limit = limit[keep], lambda = lambda[keep], stopped = stop_reason,
       refits = if (refit) kept_refits(refits, fitted))
}

# The fit at one lambda of a path from the previous fit `st` (and, for SCAD
# and MCP, the lasso path's state `twin`): the state and twin at this lambda.
step_lambda <- function(st, twin, Z, y, pf, tau, penalty, a, lambda, intercept, dfmax, ctl,
                        collect) {
  st$pivots <- 0L
  # A fit of every row with no penalized coefficient off zero has objective
  # 0, the least there is: optimal at any lambda (a constant y), where the
  # moves would pass through the many bases of that degenerate point.
  # (The coefficients first: they are few, and off zero after the first fits.)
  if (all(st$v$b[penalized_cols(st)] == 0) && fits_every_row(st, tau)) {
    st$certified <- TRUE
    st$limit <- NA_character_
    return(list(st = st, twin = twin))
  }
  # Without a penalty every column is in the fit.
  if (lambda == 0 && use_interior_point(z_ncol(Z), Z, ctl)) {
    near <- interior_point_start(st, Z, y, tau, seq_len(z_ncol(Z)), intercept)
    if (!is.null(near)) st <- near
  }
  # A fit whose moves go well past dfmax is given up: it would be dropped.
  # At lambda = 0 every penalty is nothing: one start is the fit.
  if (is.null(twin) || lambda == 0) {
    st <- solve_lambda(st, Z, y, pf, tau, lambda, a, penalty, ctl,
                       df_cap = dfmax_unfinished(dfmax))
    return(list(st = st, twin = twin))
  }
  two <- solve_two_starts(st, twin, Z, y, pf, tau, lambda, a, penalty, ctl,
                          df_cap = dfmax_unfinished(dfmax))
  collect_starts(collect)
  two
}

# The fits of a SCAD or MCP path at the lambdas `approach` that lead to its
# first lambda, each from the last (step: step_lambda on the path's data):
# the state and twin to start the path from, or NULL when a fit there was
# given up (past dfmax), and the path then starts from `st` as it is.
approach_lambda <- function(st, twin, approach, step, Z) {
  for (lam in approach) {
    two <- step(st, twin, lam)
    if (isTRUE(two$st$v$over)) return(NULL)
    st <- drop_zero_columns(two$st, Z)
    twin <- two$twin
  }
  list(st = st, twin = twin)
}

# The coefficients of a path as a sparse q x L matrix, from the rows and
# values of each fit's non-zero coefficients (rows increasing in each).
path_coefs <- function(rows, vals, q) {
  Matrix::sparseMatrix(i = as.integer(unlist(rows)), j = rep.int(seq_along(rows), lengths(rows)),
                       x = as.numeric(unlist(vals)), dims = c(q, length(rows)), check = FALSE)
}
