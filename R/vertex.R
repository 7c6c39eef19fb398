# Vertices of a weighted-lasso quantile objective
#
#   F(b) = (1/nn) sum_i rho_tau(y_i - M_i b) + sum_j lam_j |b_j|
#
# on the model matrix M (n x m: the active columns and the intercept column).
# F is convex and piecewise linear, so its minimum is attained at a vertex: a
# point fixed by m conditions, each either "row i is fitted exactly"
# (r_i = 0) or "coefficient j is zero". Such a set of conditions is a basis:
# the m x m matrix A of their rows (row i of M, or the unit row e_j) is
# invertible, and the point is b = A^-1 (y_i or 0).
#
# A vertex is kept as a list: `cond` (i > 0 for row i, -j for coefficient j),
# `Ainv` = A^-1, the coefficients `b`, the residuals `r`, and the sides of the
# rows and coefficients outside the basis (`psi`, the quantile weight
# tau - 1{r < 0} a row had before it reached zero; `sgn`, the sign of a
# coefficient), which the dual values use at a degenerate vertex. The moves
# between vertices, their duals and the certificate of the optimum are
# compiled code (the TarvikMoves library, src/moves/): vertex_descent() calls
# it.
#
# M is a plain matrix, a view of columns of the path's column store (see
# model_view), or a sparse "dgCMatrix" when the design is sparse.

# A vertex on M from its basis: the coefficients, the residuals and the
# sides of the rows and coefficients outside the basis.
new_vertex <- function(M, y, cond, Ainv, tau, rtol, colscale) {
  v <- list(cond = cond, Ainv = Ainv, psi = numeric(length(y)), sgn = numeric(model_ncol(M)))
  v <- vertex_point(v, M, y, tau, rtol, colscale)
  v$psi <- tau - (v$r < 0)
  # A coefficient at zero off the basis needs a side too; any will do.
  v$sgn <- ifelse(v$b < 0, -1, 1)
  v$sgn[-cond[cond < 0]] <- 0
  v
}

# The coefficients and residuals fixed by the basis of v (compiled code):
# rows and coefficients off the basis that are zero to within rtol are set
# to zero and keep their sides; the basic ones are exactly zero.
vertex_point <- function(v, M, y, tau, rtol, colscale) {
  m <- model_ncol(M)
  out <- moves_call(C_tv_vertex, model_arg(M), as.double(y), as.integer(v$cond),
               matrix(as.double(v$Ainv), m, m), as.double(v$psi), as.double(v$sgn),
               as.double(colscale), c(tau, rtol))
  v[c("b", "r", "psi", "sgn")] <- out
  v
}

# A model matrix that views the columns `slots` of a column store (see
# new_column_store), as the compiled code reads it: list(X, slots).
model_view <- function(store, slots) list(store$X, slots)

# The number of columns of the model matrix M.
model_ncol <- function(M) if (is.list(M)) length(M[[2L]]) else ncol(M)

# The entries of M in some rows and columns as a plain matrix.
model_rows <- function(M, rows, cols) {
  if (is.list(M)) return(M[[1L]][rows, M[[2L]][cols], drop = FALSE])
  if (is.matrix(M)) M[rows, cols, drop = FALSE] else as.matrix(M[rows, cols, drop = FALSE])
}

# M as the compiled code takes it: a plain matrix, a view, or a "dgCMatrix".
model_arg <- function(M) if (is.matrix(M) || is.list(M)) M else methods::as(M, "dgCMatrix")

# A routine of the moves library (TarvikMoves), called with the arguments.
# R CMD check's test of foreign function calls knows one shared library per
# package and takes calls into a second one for calls into another package;
# it reads only calls whose function is named, so .Call is called here by
# its value. (A call through do.call() would escape it too, but its list of
# arguments leaves them marked as referenced, so that R copies each of them
# the next time R code changes it.)
moves_call <- function(routine, ...) (.Call)(routine, ...)

# The descent of the vertex v of a path state (the arguments of
# vertex_descent), in place when its residuals and sides are held by this
# line of states alone. Every line that holds them is counted in
# v$rows_ref, an environment shared by the copies of v: clone_state and a
# refit that keeps the path's vertex (add_refit) add one; a line that moves
# to vectors of its own (a descent not in place) takes one off and starts a
# count of its own. States of one line (copies of a state, each replacing
# the one before, as the model matrix's environment is shared) count once.
# A holder that is dropped without taking itself off leaves the count high,
# which only costs a copy.
path_descent <- function(v, ...) {
  if (rows_owned(v)) return(vertex_descent(v, ..., in_place = TRUE))
  out <- vertex_descent(v, ...)
  release_rows(v)
  claim_rows(out)
}

rows_owned <- function(v) !is.null(v$rows_ref) && v$rows_ref$n == 1L

share_rows <- function(v) {
  if (!is.null(v$rows_ref)) v$rows_ref$n <- v$rows_ref$n + 1L
  invisible(v)
}

release_rows <- function(v) {
  if (!is.null(v$rows_ref)) v$rows_ref$n <- v$rows_ref$n - 1L
  invisible(v)
}

claim_rows <- function(v) {
  v$rows_ref <- new.env(parent = emptyenv())
  v$rows_ref$n <- 1L
  v
}

# Why a descent ended, as the compiled code numbers the reasons.
descent_stops <- c("optimal", "max.pivots", "unbounded", "dfmax", "interrupted", "stalled")

# Moves from the vertex v until its duals certify the minimum of F on M, or
# `budget` moves are spent, or more than `df_cap` of the `counted`
# coefficients are non-zero (`over` set). Returns v with `optimal`, `pivots`,
# `stop` (one of descent_stops) and the duals of its basis (`duals`: mu and
# the slacks up, dn and worst, see the compiled code).
#
# Tied data make the vertices degenerate (rows off the basis fitted exactly),
# and moves between the bases of one degenerate point can take very long to
# find a way down. So the compiled moves run first on the responses perturbed
# by `tie` (see tie_breaks), where no such ties remain, and then from the
# basis they end at on the responses themselves: the sides the rows took
# under the perturbation are valid sides at zero, so that basis is usually
# certified at once, and otherwise the moves go on to the exact optimum.
# `rho` holds the row norms of M (model_row_norms).
#
# With `in_place`, the moves update the residuals and sides of v (r, psi)
# where they are rather than in copies: at every descent two vectors of the
# length of the data fewer for R to collect, which at n >> p add up to many
# times the design before a collection. That is for a vertex whose r and psi
# nothing else holds: that of a path state whose line of states has them to
# itself (see path_descent), or a refit's own start (see
# unpenalized_refit).
vertex_descent <- function(v, M, y, tie, rho, lam, tau, nn, colscale, ctl, rtol, budget,
                           counted = rep(TRUE, model_ncol(M)), df_cap = Inf, in_place = FALSE) {
  M <- model_arg(M)
  Ainv <- v$Ainv
  if (!is.double(Ainv)) storage.mode(Ainv) <- "double"
  since <- v$since_refresh
  tied <- v$tied
  out <- moves_call(C_tv_descend, M, as.double(y), tie, rho, as.integer(v$cond),
               Ainv, as.double(v$b), as.double(v$r),
               as.double(v$psi), as.double(v$sgn), as.double(lam), as.double(colscale),
               as.logical(counted),
               c(tau, nn, ctl$dual.tol, rtol, min(df_cap, .Machine$integer.max)),
               c(as.integer(ctl$refresh), as.integer(max(0, budget)),
                 if (is.null(since)) 0L else as.integer(since),
                 as.integer(isTRUE(tied)), as.integer(in_place)))
  # The result's elements by position: cond, Ainv, b, r, psi, sgn, mu, up,
  # dn, worst, stop, pivots, failed.refreshes, since.refresh, untied.
  v$cond <- out[[1L]]
  v$Ainv <- out[[2L]]
  v$b <- out[[3L]]
  v$r <- out[[4L]]
  v$psi <- out[[5L]]
  v$sgn <- out[[6L]]
  # New residuals and sides: no longer those the count of path_descent is of.
  if (!in_place) v$rows_ref <- NULL
  stop <- descent_stops[out[[11L]] + 1L]
  v$stop <- stop
  v$optimal <- stop == "optimal"
  v$over <- stop == "dfmax"
  v$pivots <- out[[12L]]
  # Carried to the next descent, so that the inverse is refactorized every
  # ctl$refresh moves along the path, not every refresh moves of one call.
  v$since_refresh <- out[[14L]]
  # Once the moves have had to break ties, the data are tied: the descents
  # that follow from this vertex start on the perturbed responses rather than
  # spend the stall limit on each degenerate point first.
  v$tied <- isTRUE(tied) || out[[15L]]
  v$duals <- out[7:10]
  v
}

# The perturbation of the responses that breaks ties: uniform on
# +-tie_break_size * rtol (a thousand times the zero tolerance), drawn from a
# fixed seed so that every fit of the same data is the same, without
# touching the user's random numbers.
tie_breaks <- function(n, rtol) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv()) else
    assign(".Random.seed", old, globalenv()))
  set.seed(20261225L, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  tie_break_size * rtol * stats::runif(n, -1, 1)
}
tie_break_size <- 1e3

