#' Settings of the path algorithm
#'
#' The limits and tolerances of the algorithm that fits a [tarvik()] path, in
#' the manner of [stats::glm.control()]: they decide how the optimum at each
#' `lambda` is found and certified, not which model is fitted. The defaults
#' suit most problems; each argument is checked.
#'
#' At each `lambda` the fit moves between vertices of the objective (points
#' fixed by rows fitted exactly and coefficients held at zero) until the dual
#' values of the vertex certify the optimum: every row fitted exactly has its
#' dual value in `[tau - 1, tau]` and every coefficient at zero has a loss
#' gradient no larger than its penalty weight, both to within `dual.tol`.
#' Columns outside the active set join it when they fail the same test.
#'
#' The moves are compiled code (the package's `TarvikMoves` library). Tied
#' data (rounded or integer responses, binary columns, repeated rows) make
#' many vertices degenerate; when the moves stall at such a point they go on
#' from there on responses perturbed by about a thousand times `zero.tol`,
#' then finish, and certify the optimum, on the data themselves.
#'
#' @param dual.tol How far a dual value may lie outside its allowed range
#'   before the fit moves on: in units of the quantile weights for rows, and
#'   relative to the column's mean absolute entry for coefficients. For SCAD
#'   and MCP it is also the stopping rule of the local linear approximation:
#'   its weights have settled once none changes by more than
#'   `dual.tol * lambda`.
#' @param zero.tol A residual counts as zero (a row fitted exactly) when it is
#'   within rounding of the terms of its fit (1e-13 of their size) and at most
#'   `zero.tol * max(abs(y))` (with `y` taken about its median where that lies
#'   far from zero; see the section on the scale of y in [tarvik()]):
#'   responses that differ by rounding are tied, responses that differ in
#'   their last digits are not. A path whose mean check loss falls below
#'   `zero.tol` times that of the intercept-only fit interpolates the data and
#'   ends there.
#' @param max.pivots The most moves between vertices spent on one `lambda`
#'   (and on the intercept-only start). A `lambda` that reaches it is flagged
#'   in `converged`.
#' @param refresh Moves between refactorizations of the basis matrix (and
#'   recomputations of the vertex from it), which keep rounding from
#'   accumulating in the rank-one updates between them; an update that loses
#'   accuracy is followed by a refactorization at once.
#' @param max.enter The most columns that join the active set after one
#'   optimality check.
#' @param max.lla For SCAD and MCP, the most weighted-lasso steps of the local
#'   linear approximation at one `lambda`; a `lambda` that reaches it is
#'   flagged in `converged`. Near `dfmax` the steps can go on lowering the
#'   objective for more than 50 rounds (MCP at 1000 x 2000, and at 800 x 3000
#'   with tau = 0.9, needed more than 50 and at most 100).
#' @param approach How an unpenalized fit of many columns (`lambda = 0`, or
#'   the start of a path with many unpenalized columns) gets near its optimum
#'   before the moves certify it: `"auto"` (quantreg's interior point,
#'   [quantreg::rq.fit.fnb()], for a dense design from 40 columns on, the moves
#'   alone otherwise), `"interior.point"` (always, for a dense design) or
#'   `"moves"` (the moves alone). The fit is the same certified optimum either
#'   way; only the time differs. `"coordinate.descent"` fits the whole path by
#'   the package's native coordinate descent alone (`cd.passes` passes per
#'   `lambda` from the previous fit; a dense design with every column
#'   penalized): nothing certifies those fits, `converged` is `FALSE`, and the
#'   fit's `gap` holds the duality gap of each, a bound on how far its
#'   objective lies above the optimum. Each step of the descent weighs a row
#'   by the side of its current residual (a zero residual counting as
#'   negative), so on tied data it can stop far from the optimum: on eight
#'   lasso paths of integer responses and binary columns, the worst fit of
#'   each lay up to 99% above it.
#' @param cd.passes Passes of the coordinate descent per `lambda` (and per
#'   round of the local linear approximation) with
#'   `approach = "coordinate.descent"`.
#' @param saturation With more rows than columns, a path on the default grid
#'   of `lambda` ends once it saturates: when over 5 consecutive `lambda`
#'   values at least 5 columns joined the fit and the check loss fell by less
#'   than `saturation` times `loss / n` per column joined (about what columns
#'   of pure noise give a linear-programming fit), in the manner of glmnet's
#'   stop when the deviance no longer changes. Those fits are the costliest
#'   of the path; `print()` says where the path ended. `0` turns the rule
#'   off; a `lambda` given by the user is always fitted in full, and a path
#'   with at least as many columns as rows ends at `dfmax` instead.
#' @returns A list of the settings, with class `"tarvik.control"`.
#' @seealso [tarvik()].
#' @examples
#' tarvik.control()
#' tarvik.control(max.pivots = 500)
#' @export tarvik.control
tarvik.control <- function(dual.tol = 1e-9, zero.tol = 1e-10, max.pivots = 10000L,
                           refresh = 50L, max.enter = 100L, max.lla = 100L,
                           approach = c("auto", "interior.point", "moves", "coordinate.descent"),
                           cd.passes = 5L, saturation = 1) {
  ctl <- list(dual.tol = check_tolerance(dual.tol, "dual.tol"),
              zero.tol = check_tolerance(zero.tol, "zero.tol"),
              max.pivots = check_positive_int(max.pivots, "max.pivots"),
              refresh = check_positive_int(refresh, "refresh"),
              max.enter = check_positive_int(max.enter, "max.enter"),
              max.lla = check_positive_int(max.lla, "max.lla"),
              approach = match_choice(approach, c("auto", "interior.point", "moves",
                                                  "coordinate.descent"), "approach"),
              cd.passes = check_positive_int(cd.passes, "cd.passes"),
              saturation = check_saturation(saturation))
  structure(ctl, class = "tarvik.control")
}

check_saturation <- function(v) {
  if (!is_number(v) || v < 0) stop_arg("'saturation' must be a single non-negative number")
  as.double(v)
}

check_tolerance <- function(v, name) {
  if (!is_number(v) || v < 0 || v >= 1) {
    stop_arg("'", name, "' must be a single number in [0, 1)")
  }
  as.double(v)
}

# A control list from tarvik.control() or a plain list of its arguments,
# checked again either way (an object of tarvik.control() may have been
# edited since, as cc$max.pivots <- -5).
check_control <- function(control) {
  if (inherits(control, "tarvik.control")) control <- unclass(control)
  if (!is.list(control)) stop_arg("'control' must be a list made by tarvik.control()")
  bad <- setdiff(names(control), names(formals(tarvik.control)))
  if (length(bad) || (length(control) && is.null(names(control)))) {
    stop_arg("'control': unknown setting", if (length(bad) > 1L) "s", " ",
             paste0("'", bad, "'", collapse = ", "))
  }
  do.call(tarvik.control, control)
}
