# Two starts of the local linear approximation for SCAD and MCP.
#
# The approximation settles at a stationary point of the nonconvex objective
# that depends on where it starts. Started from the previous lambda's fit
# alone, a path can stay on a poor branch (a small model whose objective is
# well above what a fit at that lambda finds); started from the lasso fit at
# the same lambda it has the oracle property of Fan, Xue and Zou (2014). At
# each lambda both are run and the fit with the lower penalized objective is
# kept. The lasso path that provides the second start is carried along the
# path beside the nonconvex one, each of its fits warm-started from the last.
#
# A single-lambda fit starts from the fit of the intercept (and unpenalized
# columns) alone, whose first step of the approximation is the lasso at that
# lambda: its two starts are one, and it is the path's point whenever the
# lasso start wins there. The lasso start is kept unless the previous fit's is
# lower by more than start_tie_tol (relative), so that ties go to the start a
# fresh fit at that lambda takes too.
#
# Most of a path's moves go to the approximation from the lasso start, whose
# steps come one by one towards a fit near the previous start's. Each step is
# a weighted lasso (convex), whose optimum, when unique, is the same from any
# vertex: so each step starts from the nearest fit at hand (see
# restart_nearer), and the approximation stops where it reaches the previous
# start's fit; both starts drop the columns held at zero between steps (see
# without_zero_columns). With ties a step can have several optima, and may
# then end at another of them than from its own vertex.

# Relative margin by which the previous fit's start must beat the lasso start.
start_tie_tol <- 1e-9

# The lasso path's state for the second start: the start state with a model
# matrix of its own, or NULL for the lasso (which needs none).
lasso_twin <- function(st, penalty) {
  if (penalty == "lasso") return(NULL)
  twin <- clone_state(st)
  twin$fresh <- TRUE
  twin
}

# The state with its own environment for the model matrix (it is otherwise
# shared, and columns joining one state would change the other). The duals
# of the last optimality check and the vertex's residuals and sides, which
# are changed in place while they are their line's alone, are now shared by
# both lines: each makes its own when it first changes them (see
# loss_gradients and path_descent). The column store is the path's, shared.
clone_state <- function(st) {
  st$model$kkt_own <- FALSE
  share_rows(st$v)
  st$model <- list2env(as.list(st$model, all.names = TRUE), parent = emptyenv())
  st
}

# The penalized objective of the fit in state st at lambda.
state_objective <- function(st, pf, tau, lambda, a, penalty) {
  pen <- penalized_cols(st)
  j <- st$cols[pen]
  loss_sum(st$v$r, tau) / st$nn +
    sum(pf[j] * penalty_value(st$v$b[pen] / pf[j], lambda, a, penalty))
}

# The nonconvex fit at one lambda from both starts: `st` the previous fit,
# `twin` the lasso path's state at the previous lambda. The fits share the
# lambda's budget of moves (each starts with the moves of those before it),
# so that `pivots` counts them all. Returns the state kept and the lasso state
# at this lambda, or NULL once the lasso no longer serves as a start (its fit
# grew past df_cap), carrying the fit of the start that lost (`rival`, see
# keep_rival) for the restarts at the next lambda. At the first lambda the
# previous fit is the start state, from which the approximation's first step
# is the lasso itself: the two starts are one, and it is fitted once.
solve_two_starts <- function(st, twin, Z, y, pf, tau, lambda, a, penalty, ctl, df_cap) {
  first <- isTRUE(twin$fresh)
  twin$fresh <- FALSE
  rival <- twin$rival
  twin$rival <- NULL
  lost <- NULL
  w0 <- penalty_derivative(0, lambda, a, penalty)
  drop <- function(s, lam) without_zero_columns(s, lam, Z, w0)
  prev <- if (!first) solve_lambda(st, Z, y, pf, tau, lambda, a, penalty, ctl, df_cap,
                                   restart = drop)
  twin$pivots <- if (first) st$pivots else prev$pivots
  twin <- solve_lambda(drop_zero_columns(twin, Z), Z, y, pf, tau, lambda, a, "lasso", ctl,
                       df_cap)
  pivots <- twin$pivots
  if (first) {
    alt <- solve_lambda(clone_state(twin), Z, y, pf, tau, lambda, a, penalty, ctl, df_cap,
                        restart = drop)
    pivots <- alt$pivots
    prev <- alt
  } else if (twin$certified) {
    alt <- lasso_start(prev, twin, Z, pf, lambda, a, penalty, ctl)
    if (!is.null(alt)) {
      restart <- restart_nearer(c(list(prev), rival), Z, tau, lambda, a, penalty,
                                fixed = if (prev$certified) prev, pf = pf, ctl = ctl)
      if (length(rival)) alt <- restart_nearer(rival, Z, tau, lambda, a, penalty)(alt$st, alt$lam)
      alt <- solve_lambda(alt$st, Z, y, pf, tau, lambda, a, penalty, ctl, df_cap,
                          lam0 = alt$lam, restart = restart)
      pivots <- alt$pivots
      if (keep_lasso_start(prev, alt, pf, tau, lambda, a, penalty)) {
        lost <- prev
        prev <- alt
      } else {
        lost <- alt
      }
    }
  }
  prev$pivots <- pivots
  if (isTRUE(twin$v$over)) return(list(st = prev, twin = NULL))
  twin$rival <- if (keep_rival(lost)) list(lost)
  list(st = prev, twin = twin)
}

# Whether the fit of the start that lost is carried to the next lambda as a
# restart of the approximation from the lasso (see restart_nearer): when it
# is certified and n x (its columns) is at most rival_entries (at n >> p
# the moves a rival saves are few against the vectors of the data's length
# it keeps; the limit was set when each state also held a model matrix of
# its own).
keep_rival <- function(lost) {
  !is.null(lost) && lost$certified && length(lost$v$r) * length(lost$cols) <= rival_entries
}
rival_entries <- 2^20

# Whether a path on n rows and q columns of Z is large enough for the
# garbage of its two starts to matter: n x m entries, for m up to the
# columns of Z and the intercept (or n), more than large_data_entries (32 MB).
large_data <- function(n, q) n * min(q + 1, n) > large_data_entries
large_data_entries <- 2^22

# After each lambda of a SCAD or MCP path on large data (n >> p), a
# collection of R's younger generations (about 2 ms). The two starts clone
# states, and each line's moves and refits leave vectors of the length of
# the data behind (residuals, sides, row norms). R collects when its
# allocations pass a threshold that grows with its heap, and lets several
# of them pile up before it does: at n = 1e5, p = 50 the SCAD path's peak
# memory rose 2.06 times the design without this and 1.19 times with it,
# MCP's 2.54 and 1.81 times. (On smaller data the collections cost more
# than they save: at n = 2e4, p = 100, 0.3 of 1.3 s, measured when the
# states still copied their model matrices.)
collect_starts <- function(collect) {
  if (collect) gc(full = FALSE)
  invisible()
}

# The state and first weights of the approximation started from the lasso
# fit `twin`. Its first step is the weighted lasso with the penalty's
# derivatives at the lasso coefficients; that problem is convex, so it is
# solved from the vertex of the fit `prev` (the previous start's, at the same
# lambda), usually a few moves from it, rather than from the lasso's vertex,
# which for SCAD and MCP is far from it. The lasso's active columns join prev's
# at zero first, so that each has its weight. NULL when those weights are
# prev's own (to dual.tol): prev then solves that first step, and the
# approximation from the lasso goes where it went.
lasso_start <- function(prev, twin, Z, pf, lambda, a, penalty, ctl) {
  tcols <- twin$cols[twin$cols > 0L]
  tb <- twin$v$b[twin$cols > 0L]
  add <- setdiff(tcols[tb != 0], prev$cols)
  cols <- c(prev$cols, add)
  pen <- cols > 0L
  pen[pen] <- !prev$unpen[cols[pen]]
  j <- cols[pen]
  b <- tb[match(j, tcols)]
  b[is.na(b)] <- 0
  lam <- numeric(length(cols))
  lam[pen] <- penalty_derivative(b / pf[j], lambda, a, penalty)
  own <- c(model_weights(prev, pf, lambda, a, penalty),
           rep(penalty_derivative(0, lambda, a, penalty), length(add)))
  if (all(abs(lam - own) <= ctl$dual.tol * lambda)) return(NULL)
  st <- clone_state(prev)
  st$pivots <- twin$pivots
  st$certified <- FALSE
  if (length(add)) st <- add_columns(st, Z, add)
  list(st = st, lam = lam)
}

# The restart of solve_lambda for the approximation from the lasso start:
# each step's weighted lasso is solved from whichever of the state and the
# fits `others` is lowest on the step's objective (the state unless another
# is lower by restart_margin). The others are the previous start's fit at the
# same lambda, towards which the approximation from the lasso often goes, its
# weights coming closer to that fit's at each step, and the fit of the start
# that lost at the previous lambda, whose branch the approximation from the
# lasso often follows when it ends elsewhere. When a step's weights are those
# of `fixed` (the previous start's certified fit, whose weights are their own
# fixed point; to within dual.tol * lambda, the test of convergence), that
# step is the one whose optimum `fixed` is, and the approximation ends there:
# the restart returns it as the result (`done`).
restart_nearer <- function(others, Z, tau, lambda, a, penalty, fixed = NULL, pf = NULL,
                           ctl = NULL) {
  w0 <- penalty_derivative(0, lambda, a, penalty)
  w_fixed <- if (!is.null(fixed)) model_weights(fixed, pf, lambda, a, penalty)
  # The others' fits do not change from step to step: their losses are
  # summed once.
  loss_others <- vapply(others, function(o) loss_sum(o$v$r, tau) / o$nn, 0)
  function(st, lam) {
    if (!is.null(fixed) && same_weights(st, lam, fixed, w_fixed, w0, ctl$dual.tol * lambda)) {
      # A state of its own: both starts' fits are carried on.
      fixed <- clone_state(fixed)
      fixed$pivots <- st$pivots
      return(list(st = fixed, done = TRUE))
    }
    f_best <- weighted_objective(st, lam, tau)
    f_best <- f_best - restart_margin * abs(f_best)
    best <- NULL
    for (k in seq_along(others)) {
      o <- others[[k]]
      lo <- weights_on(o, st, lam, w0)
      f <- loss_others[k] + sum(lo * abs(o$v$b))
      if (f < f_best) {
        f_best <- f
        best <- list(st = o, lam = lo)
      }
    }
    if (is.null(best)) return(without_zero_columns(st, lam, Z, w0))
    # The columns whose weight is not w0 join the other fit at zero.
    add <- setdiff(st$cols[st$cols > 0L & lam != w0], best$st$cols)
    nst <- clone_state(best$st)
    nst$pivots <- st$pivots
    nst$certified <- FALSE
    nst$limit <- NA_character_
    lo <- best$lam
    if (length(add)) {
      nst <- add_columns(nst, Z, add)
      lo <- c(lo, lam[match(add, st$cols)])
    }
    without_zero_columns(nst, lo, Z, w0)
  }
}

# The weights `lam` of the columns of state st on the columns of state o: a
# penalized column outside st is at zero there, and weighs w0.
weights_on <- function(o, st, lam, w0) {
  at <- match(o$cols, st$cols)
  lo <- lam[at]
  lo[is.na(at)] <- w0
  lo
}

# Whether the weights `lam` of st's columns are the weights `w_o` of o's
# columns, to within tol, every column outside either weighing w0.
same_weights <- function(st, lam, o, w_o, w0, tol) {
  out <- is.na(match(st$cols, o$cols))
  all(abs(lam[out] - w0) <= tol) && all(abs(weights_on(o, st, lam, w0) - w_o) <= tol)
}

# The state without its penalized columns held at zero by the basis, and the
# weights of the columns kept, once those columns are at least
# zero_share_to_drop of the model matrix. A column outside the state is at
# zero with weight w0 (see kkt_violators), so dropping columns whose weight
# at the step is w0 leaves the problem as it was, and the optimality check
# brings one back if the step needs it. A state with a column at zero of
# another weight (one that joined with a weight of its own: the first step
# from the lasso, or a restart from another fit) is left as it is. The
# approximation from the lasso start otherwise carries every column any of
# its steps used: 2-4 times as many as it has non-zero coefficients on wide
# designs, and each move costs in proportion. A few such columns are cheaper
# kept than brought back.
without_zero_columns <- function(st, lam, Z, w0) {
  cond <- st$v$cond
  held <- -cond[cond < 0]
  hc <- st$cols[held]
  pen <- hc > 0L
  pen[pen] <- !st$unpen[hc[pen]]
  held <- held[pen]
  if (length(held) < zero_share_to_drop * length(st$cols) || any(lam[held] != w0)) {
    return(list(st = st, lam = lam))
  }
  cols <- st$cols
  st <- drop_zero_columns(st, Z)
  list(st = st, lam = lam[match(st$cols, cols)])
}
zero_share_to_drop <- 0.5

# Relative margin by which another vertex must be lower on a step's objective
# for the step to start there: points that tie (the same point, or another
# optimum of the step) leave the start where it is.
restart_margin <- 1e-12

# The weighted-lasso objective of the fit in state st with weights lam (one
# per column of M, 0 for the unpenalized ones).
weighted_objective <- function(st, lam, tau) {
  loss_sum(st$v$r, tau) / st$nn + sum(lam * abs(st$v$b))
}

# Whether the lasso start's fit is kept: unless the previous fit's is lower
# by more than the tie margin, or only the previous fit is certified and
# within the size limit.
keep_lasso_start <- function(prev, alt, pf, tau, lambda, a, penalty) {
  ok <- function(s) s$certified && !isTRUE(s$v$over)
  if (ok(prev) != ok(alt)) return(ok(alt))
  f_prev <- state_objective(prev, pf, tau, lambda, a, penalty)
  f_alt <- state_objective(alt, pf, tau, lambda, a, penalty)
  !(f_prev < f_alt - start_tie_tol * abs(f_alt))
}
