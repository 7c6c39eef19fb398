# The active set: which columns of Z the moves work on. Columns outside it are
# at zero; the optimality check tests each of them against the dual values
# of the current vertex (|Z_j' psi| / nn <= lambda), violators join the
# active set at zero (the vertex stays one) and columns held at zero by the
# basis leave it after each lambda. Used by path.R.

# The positions of the columns `cols` of the active set whose `keep` is
# TRUE, in increasing order of column: a fit's support as the path records
# it (the active set holds the columns in the order they joined).
support_order <- function(cols, keep) {
  moves_call(C_tv_support_order, as.integer(cols), as.logical(keep))
}

# Dual values of every row at the current vertex: psi_i off the basis, the
# basis' own values on it. Z' psi / nn is then the gradient of the loss that
# the optimality condition on the columns outside the active set tests.
row_duals <- function(st) {
  moves_call(C_tv_row_duals, st$v$psi, st$v$cond, st$v$duals$mu, st$nn)
}

# The smallest lambda at which the current fit (every penalized coefficient
# zero) is optimal: the largest gradient of the loss on a penalized column.
# The unpenalized columns are in the fit and have none.
path_lambda_max <- function(st, Z) {
  pen <- !st$unpen
  if (!any(pen)) return(0)
  max(abs(z_crossprod(Z, row_duals(st))[pen])) / st$nn
}

# The exact lambda_max. At a degenerate start (tied responses: more rows fitted
# exactly than the basis holds) the duals of one vertex give only an upper
# bound: the other bases of the same point have other duals, and the
# smallest lambda at which every penalized coefficient stays at zero can lie
# well below it. So a fit is made just below the bound (lambda_max_step
# lower); when a coefficient leaves zero there, the bound is lambda_max (the
# case of untied data, one fit). Otherwise fits further down, at steps that
# double, find a lambda where one does, and bisection between the two ends
# within lambda_max_step of lambda_max. Each fit starts from the last one
# found at zero (a clone: see clone_state), at first the start state st: any
# vertex is a start (the answer is whether the optimum is zero), and the
# last one at zero has the basis of a nearby lambda, where the start state
# has to find its way among the bases of a degenerate point afresh (on a
# wide binary design, hundreds of moves at each fit). Returns lambda_max and
# the state to start the path from: the fit found at zero at lambda_max
# itself, when there was a search. So the path's first fit is at zero: from
# another vertex, the moves at a lambda this close to where coefficients
# leave zero may end at another optimum (to the dual tolerance) that is not.
exact_lambda_max <- function(st, Z, y, tau, ctl) {
  # A start that leaves no residual (constant y) is optimal at every lambda,
  # whatever dual values its vertex happens to have.
  if (fits_every_row(st, tau)) return(list(lambda = 0, st = st))
  hi <- path_lambda_max(st, Z)
  if (!(hi > 0)) return(list(lambda = hi, st = st))
  at_zero <- st
  zero_at <- function(lambda) {
    from <- clone_state(at_zero)
    from$pivots <- 0L
    s2 <- solve_lambda(from, Z, y, rep(1, z_ncol(Z)), tau, lambda, NULL, "lasso", ctl)
    zero <- s2$certified && all(s2$v$b[penalized_cols(s2)] == 0)
    if (zero) at_zero <<- s2
    zero
  }
  step <- lambda_max_step
  lo <- hi * (1 - step)
  if (!zero_at(lo)) return(list(lambda = hi, st = st))
  # The steps double up to halving lambda, which goes on until a fit leaves
  # zero. Down to a lambda as small against the bound as rounding, none
  # has: the penalized columns do not lower the loss at all (most rows of y
  # equal at the quantile, say), and lambda_max is 0.
  floor <- hi * .Machine$double.eps
  repeat {
    hi <- lo
    step <- min(2 * step, 0.5)
    lo <- hi * (1 - step)
    if (lo < floor) return(list(lambda = 0, st = at_zero))
    if (!zero_at(lo)) break
  }
  while (hi - lo > lambda_max_step * hi) {
    mid <- (lo + hi) / 2
    if (zero_at(mid)) hi <- mid else lo <- mid
  }
  list(lambda = hi, st = at_zero)
}
lambda_max_step <- 1e-6


# Columns outside the active set that violate the optimality condition
# |Z_j' psi| / nn <= lambda (a column at zero has penalty weight lambda
# whatever the penalty), the most violating first, at most ctl$max.enter.
# The test of the columns is compiled code: in R its temporaries of the
# length of Z's columns add up, at every check, to much more than the
# design when p is large.
kkt_violators <- function(st, Z, lambda, ctl) {
  cols <- st$cols
  v <- moves_call(C_tv_kkt_violators, loss_gradients(st, Z), st$nn, lambda, st$colscale,
                  cols[cols > 0L], ctl$dual.tol)
  viol <- v$cols
  if (length(viol) > ctl$max.enter) viol <- viol[order(-v$excess)[seq_len(ctl$max.enter)]]
  viol
}

# Z' psi for the row duals psi of the current vertex. Between two checks
# only the rows that changed side or basis change psi, so the product of the
# last check is brought up to date by those rows when they are few (a
# product over all rows every gradient_refresh updates keeps rounding from
# accumulating). Kept with the model matrix, in st$model. The duals of the
# last check are updated in place where they changed, by compiled code,
# while they are this line's alone (st$model$kkt_own: set when they are made,
# cleared by clone_state); otherwise they are made anew.
loss_gradients <- function(st, Z) {
  mod <- st$model
  n <- length(st$v$psi)
  if (length(mod$kkt_psi) == n && mod$kkt_updates < gradient_refresh) {
    own <- isTRUE(mod$kkt_own)
    ch <- moves_call(C_tv_dual_changes, st$v$psi, st$v$cond, st$v$duals$mu, st$nn,
                     mod$kkt_psi, n %/% gradient_rows, own)
    if (!is.null(ch)) {
      if (length(ch$rows)) {
        mod$kkt_g <- mod$kkt_g + z_crossprod_rows(Z, ch$rows, ch$delta)
        if (!own) {
          mod$kkt_psi <- row_duals(st)
          mod$kkt_own <- TRUE
        }
        mod$kkt_updates <- mod$kkt_updates + 1L
      }
      return(mod$kkt_g)
    }
  }
  psi <- row_duals(st)
  mod$kkt_g <- z_crossprod(Z, psi)
  mod$kkt_psi <- psi
  mod$kkt_own <- TRUE
  mod$kkt_updates <- 0L
  mod$kkt_g
}
gradient_refresh <- 50L
gradient_rows <- 8L

# Adds the columns `js` of Z to the active set at zero, each with the
# condition "coefficient is zero" in the basis, so that the vertex stays one:
# A becomes [A, C; 0, I] with C the new columns' entries in the basic rows,
# and A^-1 becomes [A^-1, -A^-1 C; 0, I].
add_columns <- function(st, Z, js) {
  k <- length(js)
  m <- length(st$cols)
  st$cols <- c(st$cols, js)
  set_model_matrix(st, Z)
  C <- matrix(0, length(st$v$cond), k)
  isrow <- st$v$cond > 0
  if (any(isrow)) C[isrow, ] <- model_rows(st$model$M, st$v$cond[isrow], m + seq_len(k))
  Ainv <- matrix(0, m + k, m + k)
  if (m) {
    Ainv[seq_len(m), seq_len(m)] <- st$v$Ainv
    Ainv[seq_len(m), m + seq_len(k)] <- -st$v$Ainv %*% C
  }
  Ainv[cbind(m + seq_len(k), m + seq_len(k))] <- 1
  st$v$b <- c(st$v$b, numeric(k))
  st$v$sgn <- c(st$v$sgn, numeric(k))
  st$v$cond <- c(st$v$cond, -(m + seq_len(k)))
  st$v$Ainv <- Ainv
  st$v$duals <- NULL  # of the old basis
  st
}

# Drops the penalized columns whose coefficient is zero by a condition of the
# basis: removing that unit row and the column leaves a vertex, whose A^-1 is
# the old one without that row and column.
drop_zero_columns <- function(st, Z) {
  j <- -st$v$cond[st$v$cond < 0]
  j <- j[st$cols[j] > 0L]
  j <- j[!st$unpen[st$cols[j]]]
  if (!length(j)) return(st)
  k <- match(-j, st$v$cond)
  st$cols <- st$cols[-j]
  set_model_matrix(st, Z)
  st$v$b <- st$v$b[-j]
  st$v$sgn <- st$v$sgn[-j]
  st$v$Ainv <- st$v$Ainv[-j, -k, drop = FALSE]
  st$v$cond <- renumber_conditions(st$v$cond[-k], j, length(st$cols) + length(j))
  st$v$duals <- NULL  # of the old basis
  st
}

# Coefficient conditions refer to columns of M by position; after the
# columns `dropped` are removed, position p becomes p - (number dropped
# before it).
renumber_conditions <- function(cond, dropped, m_old) {
  shift <- cumsum(seq_len(m_old) %in% dropped)
  cf <- cond < 0
  cond[cf] <- -(-cond[cf] - shift[-cond[cf]])
  cond
}

# Replaces the model matrix by that of the columns st$cols. The model matrix
# of a sparse Z is sparse, its columns taken from Z (the intercept column,
# when there is one, comes first); that of a dense Z is a view of the
# path's column store (see new_column_store), which computes each column
# the first time a state of the path uses it.
set_model_matrix <- function(st, Z) {
  mod <- st$model
  mod$colscale <- NULL
  mod$rho <- NULL
  cols <- st$cols
  if (!inherits(Z, "dense_design")) {
    S <- Z[, cols[cols > 0L], drop = FALSE]
    mod$M <- if (any(cols == 0L)) cbind(st$one, S) else S
    return(invisible(st))
  }
  mod$M <- model_view(st$store, store_slots(st$store, Z, cols, st$one))
  invisible(st)
}

# The columns of the model matrices of one path on a dense Z (n x q): each
# column of Z, and the intercept column, that a state of the path uses is
# computed once into a slot of one n x (q + 1) matrix, and a model matrix is
# a view that lists its slots (model_view). Every state of the path (the
# lines of both starts of SCAD and MCP, their clones, the refits) shares
# the store, so a change of active set copies no column, and the columns
# are the numbers a model matrix of its own would hold. The matrix is
# allocated at its full size unwritten: only the slots written take memory.
new_column_store <- function(Z, n) {
  store <- new.env(parent = emptyenv())
  store$X <- moves_call(C_tv_store_new, as.integer(n), as.integer(z_ncol(Z) + 1L))
  store$slot <- rep(NA_integer_, z_ncol(Z) + 1L)  # that of column j at j + 1
  store$used <- 0L
  store
}

# The slots of the columns `cols` of Z (0 for the intercept column `one`) in
# the store, computing those it does not hold yet.
store_slots <- function(store, Z, cols, one) {
  slots <- store$slot[cols + 1L]
  new <- which(is.na(slots))
  if (length(new)) {
    at <- store$used + seq_along(new)
    moves_call(C_tv_store_columns, store$X, at, Z$x, as.integer(cols[new]), Z$keep,
               Z$centre, Z$div, Z$wts, one)
    store$slot[cols[new] + 1L] <- at
    store$used <- store$used + length(new)
    slots[new] <- at
  }
  slots
}

# Row norms of the model matrix, each column in the unit of its mean absolute
# entry (for the moves' test of rows that do not move along an edge and
# their screen), computed once per model matrix: set_model_matrix and
# interior_point_start drop them (and the column scales, model_colscale)
# when the matrix changes.
model_row_norms <- function(st) {
  mod <- st$model
  if (is.null(mod$rho)) mod$rho <- moves_call(C_tv_row_norms, model_arg(mod$M), model_colscale(st))
  mod$rho
}
