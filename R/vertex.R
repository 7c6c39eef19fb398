# Exact moves between the corners of a weighted-lasso quantile objective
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
# The basis also gives the dual values that certify optimality. Let
# psi_i = tau - 1{r_i < 0} on the rows outside the basis and h the gradient of
# the smooth part of F (those rows, plus lam_j sign(b_j)). Solving A' mu = h
# gives, for a basic row, v_i = nn mu_i, and for a basic coefficient,
# s_j = -mu_j; the vertex is optimal when every v_i lies in [tau - 1, tau] and
# every |s_j| <= lam_j. A basic condition whose dual value lies outside names
# an edge (drop that condition, keep the others) along which F falls; the move
# goes to the exact minimum of F on that edge, where another condition takes
# its place. That is one pivot: one m-vector of duals, one product M d, one
# walk along the sorted kinks, and an update of A^-1 of order m^2.
#
# M is a plain matrix, or a sparse "dgCMatrix" when the design is sparse:
# its products go through model_product and model_crossprod, and the rows a
# basis needs are made dense by model_rows.
#
# A basis is kept as `cond`: i > 0 for row i, -j for coefficient j, and
# `Ainv` = A^-1, whose columns are the edge directions.
#
# Ties make vertices degenerate: rows outside the basis fitted exactly (tied
# responses, say) and coefficients at zero outside it. Such a row still has a
# side, the quantile weight `psi` it had before it reached zero or that it
# was given when it left the basis, and such a coefficient a sign `sgn`; the
# duals use them, and a move to the other side is a kink at t = 0. Without
# that memory a degenerate vertex can swap the same rows forever.

# The matrix of the conditions `cond` on the model matrix M.
basis_matrix <- function(M, cond) {
  A <- matrix(0, length(cond), ncol(M))
  isrow <- cond > 0
  if (any(isrow)) A[isrow, ] <- model_rows(M, cond[isrow])
  if (any(!isrow)) A[cbind(which(!isrow), -cond[!isrow])] <- 1
  A
}

# A vertex on M from its basis: the coefficients, the residuals and the
# sides of the rows and coefficients outside the basis.
new_vertex <- function(M, y, cond, Ainv, tau, rtol) {
  v <- list(cond = cond, Ainv = Ainv, psi = numeric(length(y)), sgn = numeric(ncol(M)))
  v <- vertex_point(v, M, y, tau, rtol)
  v$psi <- tau - (v$r < 0)
  # A coefficient at zero off the basis needs a side too; any will do.
  v$sgn <- ifelse(v$b < 0, -1, 1)
  pin_conditions(v)
}

# The coefficients and residuals fixed by a basis, recomputed from A^-1 so
# that rounding does not accumulate over many pivots. Rows and coefficients
# off the basis that are zero to rounding keep their sides.
vertex_point <- function(v, M, y, tau, rtol) {
  rhs <- numeric(length(v$cond))
  isrow <- v$cond > 0
  rhs[isrow] <- y[v$cond[isrow]]
  v$b <- drop(v$Ainv %*% rhs)
  v$r <- y - model_product(M, v$b)
  v <- pin_conditions(v)
  away <- abs(v$r) > rtol
  v$psi[away] <- tau - (v$r[away] < 0)
  v$r[!away] <- 0
  off <- v$sgn != 0
  v$sgn[off & v$b != 0] <- sign(v$b[off & v$b != 0])
  v
}

# The conditions of the basis hold exactly, not to rounding: the duals take
# the sign of every coefficient, and a basic coefficient must have none.
pin_conditions <- function(v) {
  isrow <- v$cond > 0
  j <- -v$cond[!isrow]
  v$b[j] <- 0
  v$sgn[j] <- 0
  v$r[v$cond[isrow]] <- 0
  v
}

# M d and M' v as plain vectors, and rows of M as a plain matrix, for a dense
# or a sparse M.
model_product <- function(M, d) {
  if (is.matrix(M)) drop(M %*% d) else as.vector(M %*% d)
}
model_crossprod <- function(M, v) {
  if (is.matrix(M)) drop(crossprod(M, v)) else as.vector(Matrix::crossprod(M, v))
}
model_rows <- function(M, rows) {
  if (is.matrix(M)) M[rows, , drop = FALSE] else as.matrix(M[rows, , drop = FALSE])
}

# Gradient of the loss part of F: psi on the rows outside the basis.
loss_gradient <- function(v, M, nn) {
  psi <- v$psi
  psi[v$cond[v$cond > 0]] <- 0
  -model_crossprod(M, psi) / nn
}

# Dual values of the basic conditions at the vertex v, and the slacks of each
# (`worst`, the smaller of the two):
# how far inside its allowed range the dual value lies, in units that do not
# depend on the scale of the data (for rows, of psi; for coefficients,
# relative to the column's mean absolute entry, the largest gradient a column
# can have).
vertex_duals <- function(v, g, lam, tau, nn, colscale) {
  mu <- drop(crossprod(v$Ainv, g + lam * v$sgn))
  isrow <- v$cond > 0
  up <- dn <- numeric(length(mu))
  vi <- nn * mu[isrow]
  up[isrow] <- vi - (tau - 1)             # slack for pushing the residual below 0
  dn[isrow] <- tau - vi                   # ... and above 0
  j <- -v$cond[!isrow]
  up[!isrow] <- (lam[j] + mu[!isrow]) / colscale[j]
  dn[!isrow] <- (lam[j] - mu[!isrow]) / colscale[j]
  worst <- up
  lower <- dn < up
  worst[lower] <- dn[lower]
  list(mu = mu, up = up, dn = dn, worst = worst)
}

# Exact minimum of F along b + t d, t >= 0, from the slope `slope` (negative)
# just right of t = 0 on the sides the vertex records. F is convex and
# piecewise linear in t: its kinks are where a row outside the basis crosses
# r_i = 0 (jump |u_i| / nn, with u = M d) and where a penalized coefficient
# crosses zero (jump 2 lam_j |d_j|); a row or coefficient at zero whose move
# goes to the other side of its recorded one is a kink at t = 0. Only the
# rows `rows` are looked at (with their r, u and psi; every row when `rows` is
# NULL, a basic one with u = 0). Returns the step, the
# condition met there, what was crossed on the way (in walk order) and what
# reaches zero at the step without being crossed; a step of Inf when the
# minimum lies beyond `horizon`, and NULL when F falls without end.
#
# The kinks are numbered rows first (1..length(r)), then coefficients; ties
# are taken in that order. The row kinks are an n-vector, and most walks end
# at the first or second kink, so the rows are scanned as few times as
# possible: the coefficients' kinks are kept apart, and only a walk that goes
# past its first kink copies the rows'.
edge_minimum <- function(rows, r, u, psi, v, d, lam, slope, nn, horizon = Inf) {
  nr <- length(r)
  # Kink positions of the rows, Inf (or NaN, for r = u = 0) where there is
  # none. r - t u leaves 0 to the negative side when u > 0: a row at zero
  # has a kink at 0 if its side is the positive one (psi = tau), and the
  # other way round.
  t <- r / u
  none <- which(t <= 0)
  if (length(none)) {
    z <- none[r[none] == 0]
    t[none] <- Inf
    if (length(z)) t[z[(u[z] > 0) == (psi[z] >= 0)]] <- 0
  }
  if (is.finite(horizon)) t[t > horizon] <- Inf
  # Kinks of the coefficients off the basis (a basic one has no sign).
  ic <- which(lam > 0 & d != 0 & v$sgn != 0)
  tc <- -v$b[ic] / d[ic]
  zc <- v$b[ic] == 0
  tc[zc] <- (sign(d[ic[zc]]) != v$sgn[ic[zc]]) - 1
  tc[tc < 0 | tc > horizon] <- Inf
  jc <- 2 * lam[ic] * abs(d[ic])
  o <- walk_nearest(t, tc, u, jc, slope, nn)
  if (is.null(o)) {
    # The walk goes on past the first few kinks: sort the nearest ones
    # (every kink up to the k-th smallest, ties included, from k = walk_first
    # up by walk_widen) and all of them only when those do not reach the
    # minimum. The nearest ones sorted are the start of the sorted whole.
    t <- c(t, tc)
    cand <- which(t < Inf)
    if (!length(cand)) return(if (is.finite(horizon)) list(t = Inf))
    tk <- t[cand]
    e <- integer(0)
    k <- walk_first
    while (!length(e) && length(cand) > 2L * k) {
      near <- which(tk <= sort.int(tk, partial = k)[k])
      o <- cand[near[order(tk[near], method = "radix")]]
      e <- which(slope + cumsum(kink_jumps(o, u, jc, nn)) >= 0)
      k <- k * walk_widen
    }
    if (!length(e)) {
      o <- cand[order(tk, method = "radix")]
      e <- which(slope + cumsum(kink_jumps(o, u, jc, nn)) >= 0)
    }
    if (!length(e)) return(list(t = Inf))
    o <- o[seq_len(e[1L])]
    pos <- length(o)
    step <- t[o[pos]]
    at_step <- which(t == step)
  } else if (!length(o)) {
    return(if (is.finite(horizon)) list(t = Inf))
  } else if (o[1L] == 0L) {
    return(list(t = Inf))
  } else {
    pos <- length(o)
    last <- o[pos]
    step <- if (last <= nr) t[last] else tc[last - nr]
    at_step <- c(which(t == step), nr + which(tc == step))
  }
  enter <- kink_condition(o[pos], rows, ic, nr)
  reached <- kink_condition(at_step, rows, ic, nr)
  list(t = step, enter = enter, crossed = kink_condition(o[-pos], rows, ic, nr),
       reached = reached[reached != enter])
}

# The jumps of the slope at kinks i (numbered as in edge_minimum).
kink_jumps <- function(i, u, jc, nn) {
  out <- numeric(length(i))
  isr <- i <= length(u)
  out[isr] <- abs(u[i[isr]]) / nn
  out[!isr] <- jc[i[!isr] - length(u)]
  out
}

# The condition kink i is: row rows[i] (row i when rows is NULL), or
# coefficient -ic[i - nr].
kink_condition <- function(i, rows, ic, nr) {
  out <- i
  isr <- i <= nr
  if (!is.null(rows)) out[isr] <- rows[i[isr]]
  out[!isr] <- -ic[i[!isr] - nr]
  out
}

# The first kinks along an edge, nearest first (rows before coefficients
# and ties in index order), up to the one where the slope turns
# non-negative, found one at a time without a sort. Kinks of rows t and of
# coefficients tc, jumps |u_i| / nn and jc. Returns NULL when the walk goes
# past walk_quick kinks, integer(0) when there are no kinks, and 0 when they
# run out before the minimum.
walk_nearest <- function(t, tc, u, jc, slope, nn) {
  nr <- length(t)
  o <- integer(0)
  jumps <- numeric(0)
  for (s in seq_len(walk_quick)) {
    i <- which.min(t)
    j <- which.min(tc)
    ti <- if (length(i)) t[i] else Inf
    tj <- if (length(j)) tc[j] else Inf
    if (!is.finite(ti) && !is.finite(tj)) return(if (s == 1L) integer(0) else 0L)
    row <- ti <= tj
    o <- c(o, if (row) i else nr + j)
    jumps <- c(jumps, if (row) abs(u[i]) / nn else jc[j])
    if (slope + sum(jumps) >= 0) return(o)
    # Only a walk that goes on copies the kinks (most end at the first).
    if (row) t[i] <- Inf else tc[j] <- Inf
  }
  NULL
}

# A^-1 after condition k of the basis is swapped for `enter`: the rank-one
# formula (Sherman-Morrison).
swap_inverse <- function(Ainv, M, k, enter) {
  w <- if (enter > 0) drop(model_rows(M, enter) %*% Ainv) else Ainv[-enter, ]
  piv <- w[k]
  w[k] <- w[k] - 1
  # The outer product (A^-1_k / piv) w', without outer()'s overhead.
  Ainv - (Ainv[, k] / piv) * rep(w, each = length(w))
}

# What the move from the vertex v by mv$t along d (rows `rows` moving by u)
# to the vertex where condition k has been swapped for mv$enter changes, and
# the sides it records: what was crossed changes side, what reached zero
# keeps its side (and is set to exactly zero), and what left the basis takes
# the side it moved to. Residuals change on `rows` only; the others are left
# until the next refresh (screening guarantees they were not crossed).
# Returns the new coefficients `b` and signs `sgn`; the residuals, as a whole
# vector `r` when every row moved, or else as values `r_val` for the rows
# `r_at`; the sides as values `psi_val` for the rows `psi_at`; and the rows
# whose weight in the loss gradient changed (`touched`). The changes of the
# row vectors are made by the caller (vertex_descent), whose vectors they
# are: made here, they would copy the residuals and sides of every row.
move_changes <- function(v, k, sigma, d, rows, r, u, mv, tau) {
  leaving <- v$cond[k]
  b <- v$b + mv$t * d
  sgn <- v$sgn
  crossed <- mv$crossed[mv$crossed > 0]
  entering <- if (mv$enter > 0) mv$enter
  psi_old <- v$psi[crossed]
  psi_new <- tau - (psi_old >= 0)
  cf <- -mv$crossed[mv$crossed < 0]
  s <- -sgn[cf]
  s[s == 0] <- sign(d[cf][s == 0])
  sgn[cf] <- s
  at <- c(mv$reached, mv$enter)
  b[-at[at < 0]] <- 0
  psi_leaving <- NULL
  if (leaving > 0) {
    # The row that leaves moves by t sigma (A d = sigma e_k).
    psi_leaving <- if (sigma > 0) tau - 1 else tau
  } else {
    sgn[-leaving] <- sigma
  }
  # The conditions of the new basis hold exactly (as pin_conditions).
  cond <- v$cond
  cond[k] <- mv$enter
  isrow <- cond > 0
  j <- -cond[!isrow]
  b[j] <- 0
  sgn[j] <- 0
  # Residuals: the rows that moved, then those at zero and the row that left
  # (later values take precedence, as in a sequence of assignments).
  lv <- if (leaving > 0) leaving
  lv_r <- if (leaving > 0) -mv$t * sigma
  out <- list(b = b, sgn = sgn, psi_at = c(crossed, lv), psi_val = c(psi_new, psi_leaving))
  if (is.null(rows)) {
    r <- r - mv$t * u
    r[at[at > 0]] <- 0
    if (leaving > 0) r[leaving] <- lv_r
    r[cond[isrow]] <- 0
    out$r <- r
  } else {
    out$r_at <- c(rows, at[at > 0], lv, cond[isrow])
    out$r_val <- c(r - mv$t * u, numeric(sum(at > 0)), lv_r, numeric(sum(isrow)))
  }
  # The weights the loss gradient gives these rows before and after the
  # move (a basic row has none); see update_loss_gradient.
  before <- c(psi_old, if (leaving > 0) 0, if (!is.null(entering)) v$psi[entering])
  after <- c(psi_new, psi_leaving, if (!is.null(entering)) 0)
  out$touched <- list(rows = c(crossed, lv, entering), delta = after - before)
  out
}

# The loss gradient after a move that changed the weights of the rows
# v$touched only (crossed, left or entered the basis): an update of order
# length(rows) * m instead of n * m.
update_loss_gradient <- function(g, v, M, nn) {
  ch <- v$touched$delta != 0
  if (!any(ch)) return(g)
  rows <- v$touched$rows[ch]
  g - model_crossprod(M[rows, , drop = FALSE], v$touched$delta[ch]) / nn
}

# How the row screening is sized. These change how fast a move is found, not
# the optimum the moves reach (at most which of several tied rows enters): a
# walk looks first at screen_first(m) rows, widens by
# screen_growth when its minimum lies beyond them, and looks at all rows once
# more than 1 / screen_all of them are needed; screening is used when the
# rows outnumber screen_first(m) by screen_min_ratio.
screen_first <- function(m) max(64L, 4L * m)
screen_growth <- 4L
screen_all <- 4L
screen_min_ratio <- 16L
# Kinks a walk along an edge takes one at a time before it sorts, the
# number it then sorts first, and the factor by which that number grows.
walk_quick <- 4L
walk_first <- 32L
walk_widen <- 16L

# Row screening for the walk along an edge. A move by t along d changes
# residual i by at most t |M_i| |d|, so a row whose residual was q_i |M_i|
# at the last refresh cannot have been crossed while the moves since then add
# up to less than q_i (their sum of t |d| is `drift`), nor can it be crossed
# by the next move before t |d| reaches q_i - drift. The rows are kept in the
# order of q, so that the walk looks at the nearest ones first and widens its
# view only when its minimum lies beyond what they cover. Rows that were in
# the basis at the refresh have no bound; those that have left it since are
# kept in `extra` and always looked at. Residuals are kept up to date only
# on the rows a move looked at (`fresh`).
row_screen <- function(v, M, first, rho = row_norms(M)) {
  q <- abs(v$r) / rho
  q[rho == 0] <- Inf
  q[v$cond[v$cond > 0]] <- Inf
  o <- order(q, method = "radix")
  list(order = o, q = q[o], eligible = sum(is.finite(q)), unbounded = !is.finite(q),
       drift = 0, extra = integer(0), fresh = rep(TRUE, nrow(M)), K = first, rho = rho)
}

# Euclidean norms of the rows of M, a dense one a column at a time:
# rowSums(M^2) would hold a copy of M.
row_norms <- function(M) {
  if (!is.matrix(M)) return(sqrt(Matrix::rowSums(M^2)))
  sqrt(add_row_squares(numeric(nrow(M)), M, seq_len(ncol(M))))
}

# rho2 plus the squares of the entries of the dense M's columns js, row by
# row, added a column at a time in the order of js.
add_row_squares <- function(rho2, M, js) {
  for (j in js) rho2 <- rho2 + M[, j]^2
  rho2
}

# The minimum along the edge d from v. With `scr` NULL every row outside the
# basis is looked at; otherwise the nearest rows first (see row_screen), their
# stale residuals recomputed from b (rows exactly at zero are kept there).
# Returns the move, the rows it looked at with their residuals and their
# u = M d, and the screening state.
edge_move <- function(v, M, y, d, lam, slope, nn, scr) {
  basic <- v$cond[v$cond > 0]
  if (is.null(scr)) {
    # Every row; the basic ones have no kink.
    rows <- NULL
    u <- model_product(M, d)
    u[basic] <- 0
    r <- v$r
    mv <- edge_minimum(rows, r, u, v$psi, v, d, lam, slope, nn)
  } else {
    D <- sqrt(sum(d^2))
    basic_row <- logical(nrow(M))
    basic_row[basic] <- TRUE
    K <- min(scr$eligible, scr$K)
    repeat {
      if (K > nrow(M) %/% screen_all) {
        # Most rows needed: whole products beat copying the rows of M.
        K <- scr$eligible
        scr$all <- TRUE
        rows <- which(!basic_row)
        u <- model_product(M, d)[rows]
        r <- v$r[rows]
        stale <- !scr$fresh[rows] & r != 0
        if (any(stale)) r[stale] <- (y - model_product(M, v$b))[rows[stale]]
      } else {
        rows <- c(scr$extra, scr$order[seq_len(K)])
        rows <- rows[!basic_row[rows]]
        Mr <- M[rows, , drop = FALSE]
        u <- model_product(Mr, d)
        r <- v$r[rows]
        stale <- !scr$fresh[rows] & r != 0
        if (any(stale)) r[stale] <- y[rows[stale]] - model_product(Mr[stale, , drop = FALSE], v$b)
      }
      reach <- if (K < scr$eligible) (scr$q[K + 1L] - scr$drift) / D else Inf
      mv <- edge_minimum(rows, r, u, v$psi[rows], v, d, lam, slope, nn, reach)
      if (is.null(mv) || mv$t <= reach) break
      K <- min(scr$eligible, screen_growth * K)
    }
    # The next edge starts from about as many rows as this one needed.
    scr$K <- K
    if (!is.null(mv) && mv$t > 0) {
      scr$drift <- scr$drift + mv$t * D
      scr$fresh[] <- FALSE
      scr$fresh[rows] <- TRUE
    }
  }
  if (!is.null(mv) && !is.finite(mv$t)) mv <- NULL
  list(mv = mv, rows = rows, r = r, u = u, scr = scr)
}

# The violated condition (of `bad`) whose edge lowers F fastest per unit
# length of the move in b: the slope along edge k is its slack times 1 / nn
# (a row) or times the column's scale (a coefficient), and the edge is
# column k of A^-1. Choosing by the slack alone (the most violated dual)
# takes about a third more pivots along a path.
steepest_edge <- function(v, bad, worst, nn, colscale) {
  rate <- worst[bad]
  cb <- v$cond[bad]
  isr <- cb > 0
  rate[isr] <- rate[isr] / nn
  rate[!isr] <- rate[!isr] * colscale[-cb[!isr]]
  bad[which.min(rate / sqrt(colSums(v$Ainv[, bad, drop = FALSE]^2)))]
}

# Pivots from the vertex v until its duals certify the minimum of F on M, or
# `budget` pivots are spent (`rho`, the row norms of M, is evaluated only
# when the rows are screened). After a move that did not lower F (a degenerate
# one), the leaving condition is the first violated one rather than the
# steepest (Bland's rule), which rules out cycling. Stops early, with
# `over` set, once more than `df_cap` of the `counted` coefficients are
# non-zero. Returns v with `optimal`, `pivots` and the duals.
vertex_descent <- function(v, M, y, lam, tau, nn, colscale, ctl, rtol, budget,
                           counted = rep(TRUE, ncol(M)), df_cap = Inf, rho = row_norms(M)) {
  pivots <- 0L
  since_refresh <- 0L
  degenerate <- FALSE
  v$optimal <- FALSE
  g <- loss_gradient(v, M, nn)
  # Screening pays when the rows far outnumber those a move looks at first.
  first <- screen_first(ncol(M))
  screen <- nrow(M) > screen_min_ratio * first
  scr <- if (screen) row_screen(v, M, first, rho)
  repeat {
    du <- vertex_duals(v, g, lam, tau, nn, colscale)
    worst <- du$worst
    bad <- which(worst < -ctl$dual.tol)
    if (!length(bad)) {
      v$optimal <- TRUE
      break
    }
    if (pivots >= budget) break
    k <- if (degenerate) bad[which.min(abs(v$cond[bad]))] else
      steepest_edge(v, bad, worst, nn, colscale)
    sigma <- if (du$up[k] < du$dn[k]) 1 else -1
    leaving <- v$cond[k]
    slope <- if (leaving > 0) {
      sigma * du$mu[k] + (if (sigma > 0) 1 - tau else tau) / nn
    } else {
      sigma * du$mu[k] + lam[-leaving]
    }
    d <- sigma * v$Ainv[, k]
    se <- edge_move(v, M, y, d, lam, slope, nn, scr)
    if (is.null(se$mv)) break
    # The move's changes are made here, in place (see move_changes).
    mc <- move_changes(v, k, sigma, d, se$rows, se$r, se$u, se$mv, tau)
    v$b <- mc$b
    v$sgn <- mc$sgn
    if (is.null(se$rows)) v$r <- mc$r else v$r[mc$r_at] <- mc$r_val
    v$psi[mc$psi_at] <- mc$psi_val
    v$touched <- mc$touched
    v$Ainv <- swap_inverse(v$Ainv, M, k, se$mv$enter)
    v$cond[k] <- se$mv$enter
    degenerate <- se$mv$t == 0
    if (screen) {
      scr <- se$scr
      if (isTRUE(scr$all)) {
        # The move looked at every row, and so would every later one (the
        # view only widens); the residuals are all up to date now, so the
        # rest of the descent looks at every row without the screening.
        screen <- FALSE
        scr <- NULL
      } else if (leaving > 0 && scr$unbounded[leaving] && !(leaving %in% scr$extra)) {
        scr$extra <- c(scr$extra, leaving)
      }
    }
    pivots <- pivots + 1L
    # A fit that has grown far past the size the path may keep is not worth
    # finishing (see fit_path).
    if (sum(v$b[counted] != 0) > df_cap) {
      v$over <- TRUE
      break
    }
    since_refresh <- since_refresh + 1L
    if (since_refresh >= ctl$refresh) {
      v$Ainv <- solve(basis_matrix(M, v$cond))
      v <- vertex_point(v, M, y, tau, rtol)
      g <- loss_gradient(v, M, nn)
      if (screen) scr <- row_screen(v, M, scr$K, scr$rho)
      since_refresh <- 0L
    } else {
      g <- update_loss_gradient(g, v, M, nn)
    }
  }
  v <- vertex_point(v, M, y, tau, rtol)
  v$pivots <- pivots
  v$duals <- du
  v
}
