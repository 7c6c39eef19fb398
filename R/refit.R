# The unpenalized refit of each distinct support along a path.
#
# The check loss of a penalized fit is inflated by the shrinkage of its
# coefficients, most for the small ones, so a criterion computed on it
# undercounts what a weak variable adds. The refit is the quantile regression
# of y on the intercept and the columns of the support (the unpenalized
# columns included), without penalty: the fit a relaxed estimate uses and the
# loss the refitted HBIC takes. Each support is fitted once, when the path
# first reaches it, by the same vertex moves with every penalty weight 0 (the
# active columns at zero kept out). They start from the refit of
# the support before, with the columns that joined since at zero: that vertex
# lacks only what the new columns add, while the path's own vertex is
# shrunk on every column (on a 2e4 x 100 lasso path, 28% fewer moves). From
# the path's vertex when that has the lower loss (many columns joined at
# once) or when a column of the refit before has left the active set.

# Seconds spent on the selection (pivotal simulation, refits) since the
# package was loaded, for bench/nonconvex.R: kept out of the fits, which are
# the same from run to run.
selection_clock <- new.env(parent = emptyenv())
selection_clock$pivotal <- 0
selection_clock$refit <- 0

# An empty record of refits for a path of L lambdas: per support its columns
# of Z (as fitted, and sorted: `sorted`), intercept, coefficients, mean check
# loss and certification; per lambda the index of its support; the last
# refit's vertex (`start`, with the columns of Z of its model matrix,
# `start_cols`, and its mean check loss, `start_loss`), the next one's start.
new_refits <- function(L) {
  list(sorted = list(), cols = list(), a0 = numeric(), coefs = list(), loss = numeric(),
       converged = logical(), support = integer(L), start = NULL, start_cols = NULL,
       start_loss = NULL)
}

# The record as a path keeps it: the supports of its first `fitted` lambdas,
# without the start of a next refit.
kept_refits <- function(rf, fitted) {
  rf$support <- rf$support[seq_len(fitted)]
  rf[setdiff(names(rf), c("start", "start_cols", "start_loss"))]
}

# Adds the refit of the support of the path's fit at position k (state st),
# `support` its columns of Z in increasing order, unless an earlier lambda
# had the same support. `lam`, the penalty weights of the columns of the
# model matrix, is evaluated only when a new support is refitted.
add_refit <- function(rf, st, Z, k, y, tau, ctl, intercept, support, lam) {
  if (is.null(rf)) return(NULL)
  # Most lambdas keep the support of the one before: no support to look up
  # then.
  if (k > 1L && identical(support, rf$sorted[[rf$support[k - 1L]]])) {
    rf$support[k] <- rf$support[k - 1L]
    return(rf)
  }
  at <- refit_of(rf, support)
  if (is.na(at)) {
    t0 <- proc.time()[["elapsed"]]
    pen <- st$cols > 0L
    cols <- st$cols[pen]
    in_support <- st$v$b[pen] != 0 | st$unpen[cols]
    # Where the penalty's weight is 0 on every column of the support (SCAD
    # and MCP past their flat point), the fit's optimality conditions on the
    # support are those of the unpenalized fit: it is its own refit.
    fit <- if (all(lam[pen][in_support] == 0)) {
      # The path's vertex is kept as the next refit's start: one more
      # holder of its residuals and sides (see share_rows).
      share_rows(st$v)
      list(cols = cols[in_support], coefs = st$v$b[pen][in_support], a0 = st$v$b[!pen][1L],
           loss = loss_sum(st$v$r, tau) / st$nn, converged = st$certified, v = st$v)
    } else {
      unpenalized_refit(st, y, tau, ctl, refit_start(rf, st, y, tau))
    }
    selection_clock$refit <- selection_clock$refit + proc.time()[["elapsed"]] - t0
    release_rows(rf$start)
    rf$start <- fit$v
    rf$start_cols <- st$cols
    rf$start_loss <- fit$loss
    at <- length(rf$sorted) + 1L
    rf$sorted[[at]] <- support
    rf$cols[[at]] <- fit$cols
    rf$coefs[[at]] <- fit$coefs
    rf$a0[at] <- if (intercept) fit$a0 else 0
    rf$loss[at] <- fit$loss
    rf$converged[at] <- fit$converged
  }
  rf$support[k] <- at
  rf
}

# The index of the refit of the support whose sorted columns are `sorted`,
# or NA when it has none yet.
refit_of <- function(rf, sorted) {
  for (k in which(lengths(rf$sorted) == length(sorted))) {
    if (identical(rf$sorted[[k]], sorted)) return(k)
  }
  NA_integer_
}

# The unpenalized fit on the support of state st, from the vertex `from` on
# its model matrix. The penalized columns of the active set at zero stay out:
# rather than leave the model matrix (a new basis to build), they keep a
# penalty weight larger than any gradient a column can have (refit_hold times
# its mean absolute entry), which keeps them at zero; the support (the
# non-zero and the unpenalized columns) is fitted without penalty. A column
# at zero need not be held by a condition of the basis: on tied data the
# basic rows often fix a coefficient at exactly zero, and freeing it would
# refit a larger model than the support the refit is recorded (and the
# criterion charged) for.
unpenalized_refit <- function(st, y, tau, ctl, from = st$v) {
  colscale <- model_colscale(st)
  held <- penalized_cols(st) & st$v$b == 0
  lam <- ifelse(held, refit_hold * colscale, 0)
  # A start made for the refit (see refit_start) is its own to change.
  in_place <- isTRUE(from$fresh)
  from$fresh <- NULL
  v <- vertex_descent(from, st$model$M, y, st$tie, model_row_norms(st), lam, tau,
                      st$nn, colscale, ctl, st$rtol, ctl$max.pivots, in_place = in_place)
  keep <- st$cols > 0L & !held
  list(cols = st$cols[keep], coefs = v$b[keep], a0 = v$b[st$cols == 0L][1L],
       loss = loss_sum(v$r, tau) / st$nn, converged = v$optimal, v = v)
}
refit_hold <- 4

# The start of the refit on the model matrix of state st: the last refit's
# vertex (rf$start) with the columns that are new to it at zero, each with
# the condition "coefficient is zero". Its basic rows fix its free columns
# (those without such a condition), so A is [R, C; 0, I] in the order (free
# columns, the others), and A^-1 is [R^-1, -R^-1 C; 0, I], with R^-1 read
# off the last refit's inverse: the same point, the same residuals and sides
# of the rows. The path's vertex when its loss is lower (many columns joined
# at once: a tied path can jump from 5 columns to 74, and its vertex fits
# them all), when there is no last refit or when one of its free columns has
# left the active set.
refit_start <- function(rf, st, y, tau) {
  last <- rf$start
  # The start of the lower loss; the chained one has the last refit's.
  if (is.null(last) || rf$start_loss > loss_sum(st$v$r, tau) / st$nn) return(st$v)
  free <- setdiff(seq_along(rf$start_cols), -last$cond[last$cond < 0])
  at <- match(rf$start_cols[free], st$cols)
  if (anyNA(at)) return(st$v)
  M <- st$model$M
  m <- length(st$cols)
  isrow <- last$cond > 0
  rows <- last$cond[isrow]
  others <- setdiff(seq_len(m), at)
  Rinv <- last$Ainv[free, isrow, drop = FALSE]
  Ainv <- matrix(0, m, m)
  Ainv[at, seq_along(rows)] <- Rinv
  if (length(others)) {
    C <- model_rows(M, rows, others)
    Ainv[at, length(rows) + seq_along(others)] <- -Rinv %*% C
    Ainv[cbind(others, length(rows) + seq_along(others))] <- 1
  }
  sgn <- numeric(m)
  sgn[at] <- last$sgn[free]
  v <- list(cond = c(rows, -others), Ainv = Ainv, psi = last$psi, sgn = sgn,
            since_refresh = last$since_refresh, tied = last$tied)
  v <- vertex_point(v, M, y, tau, st$rtol, model_colscale(st))
  v$fresh <- TRUE  # its residuals and sides are new vectors
  v
}

# The refits as a sparse q x S matrix of coefficients on Z, with intercepts.
refit_matrix <- function(rf, q) {
  S <- length(rf$sorted)
  Matrix::sparseMatrix(i = as.integer(unlist(rf$cols)), j = rep.int(seq_len(S), lengths(rf$cols)),
                       x = as.numeric(unlist(rf$coefs)), dims = c(q, S), check = FALSE)
}

# The path with each fit replaced by the refit of its support, for coef() and
# predict() with relax = TRUE (between path points interpolated as the
# penalized fits are).
relaxed_path <- function(object) {
  rf <- object$refit
  if (is.null(rf)) {
    stop_arg("'relax': this fit has no refits (a path of ",
             "tarvik.control(approach = \"coordinate.descent\") is not refitted)")
  }
  object$a0 <- rf$a0[rf$support]
  object$beta <- rf$beta[, rf$support, drop = FALSE]
  object
}
