#' Fits at several quantile levels
#'
#' With a vector `tau`, [tarvik()] fits one path per quantile level and
#' [cv.tarvik()] cross-validates one path per level (all levels on the same
#' folds). The result is one object whose methods give one column per level:
#' `coef()` the coefficients and `predict()` the predicted quantiles at the
#' `lambda` each level's fit selects (by default the HBIC choice for
#' [tarvik()], `lambda.min` for [cv.tarvik()]); `plot()` draws each selected
#' coefficient against `tau`, one panel per coefficient, the quantile-process
#' plot of quantile regression, with the zero line and, where the penalty set
#' a coefficient to zero at a level, an open vermilion circle on it. For
#' unpenalized fits (`lambda = 0` at every level) it draws, as \pkg{quantreg}'s
#' `plot(summary(rq(...)))` does, a grey confidence band for each coefficient
#' (from `quantreg::summary.rq()` with its `se` choices; \pkg{quantreg} must
#' be installed, and the training data kept) and the least-squares estimate
#' of the same model as a dashed horizontal line.
#'
#' The levels are fitted through [future.apply::future_lapply()], so the
#' [future::plan()] in effect decides where they run: one after the other
#' (the default plan, `sequential`), on local processes
#' (`future::plan("multisession", workers = 4)`) or on a cluster of R
#' processes on other hosts (`future::plan("cluster", workers = c("host1",
#' "host2"))`). Each fit is computed the same way wherever it runs, so the
#' results do not depend on the plan. Tarvik must be installed where the
#' workers run, and the data are sent to every worker: a large `x` may need
#' a larger `options(future.globals.maxSize = ...)` (under the sequential
#' plan nothing is sent).
#'
#' Fitted separately, quantile curves at different levels may cross:
#' `predict(..., rearrange = TRUE)` sorts the predicted quantiles of each row
#' across the levels (monotone rearrangement, Chernozhukov,
#' Fernandez-Val and Galichon, 2010): the sorted curves do not cross, and in
#' every Lp norm they are no further from the true (monotone) quantile
#' function than the curves before sorting.
#'
#' @param object,x A `"tarvik.multi"` fit ([tarvik()] with several `tau`) or
#'   a `"cv.tarvik.multi"` one ([cv.tarvik()] with several `tau`).
#' @param newx New data as for [predict.tarvik()] (`newdata` is an alias).
#'   Without it the fitted quantiles of the training rows are given, as by
#'   `fitted()`; `residuals()` gives `y` minus those, one column per level.
#' @param lambda The penalty level of each level's fit: one of the strings
#'   that [coef.tarvik()] (or [coef.cv.tarvik()]) takes, used at every level
#'   (default `"lambda.hbic"` for a path, `"lambda.min"` for a
#'   cross-validated fit), a single number used at every level, or one
#'   number per level of `tau`: in increasing order of `tau` (the order of
#'   the fits), or named as the levels are (`c("tau=0.25" = 0.02, ...)`).
#' @param type `"response"` for predicted quantiles, `"coefficients"` for the
#'   coefficients (as `coef()`).
#' @param exact As for [coef.tarvik()]: whether a `lambda` between the points
#'   of a level's path gets a fit at that `lambda` rather than interpolated
#'   coefficients.
#' @param relax As for [coef.tarvik()] and [coef.cv.tarvik()]: whether each
#'   level gives the unpenalized refit on the support of its selected fit
#'   (for a cross-validated fit with `relax = TRUE`, `"lambda.min"` and
#'   `"lambda.1se"` are then those of the refits' curve).
#'   For `plot()`, whether to draw those refits' coefficients.
#' @param rearrange Whether to sort the predicted quantiles of each row
#'   across the levels, so that they do not cross.
#' @param which The coefficients to draw, by name (`"(Intercept)"` for the
#'   intercept) or by position in `coef()`; by default the intercept and
#'   every coefficient that is non-zero at some level.
#' @param ci Whether to draw the confidence bands and the least-squares
#'   line: the default `NULL` draws them for unpenalized fits when
#'   \pkg{quantreg} is installed and the fit keeps its data; `TRUE` insists
#'   (an error says what is missing).
#' @param se,level The `se` method of `quantreg::summary.rq()` (`"rank"`,
#'   the default, `"iid"`, `"nid"`, `"ker"` or `"boot"`) and the level of the
#'   bands (default 0.9, `summary.rq()`'s `alpha = 0.1`).
#' @param col,main,ylim Colour of the points and lines, the overall title
#'   (default from the penalty and the choice of `lambda`), and an optional
#'   common vertical range for the panels.
#' @param digits Significant digits to print.
#' @param ... For `coef()`, `predict()`, `fitted()`, `residuals()` and
#'   `plot()`, `s`, an alias of `lambda` (glmnet's name); for `predict()` also
#'   `newdata`. For `plot()` also `lwd`, `pch`, `cex`, `cex.axis`, `cex.lab`,
#'   `cex.main`, `las`. Anything else is an error, for every method.
#' @returns `coef()`: a matrix with one row for the intercept and one per
#'   column of `x`, and one column per level (named `tau=...`). `predict()`:
#'   for `"response"`, a matrix with one row per row of `newx` (or of the
#'   training data) and one column per level; `fitted()` and `residuals()`
#'   likewise for the training rows. `nobs()`: the number of rows fitted. `plot()`: invisibly, a list
#'   with `tau`, `coefficients` (one column per panel drawn), `band` (`NULL`,
#'   or the `lower` and `upper` bounds, one column per panel, and the
#'   least-squares estimates `ls`), `lambda` (the `lambda` of each level)
#'   and `main`. `print()`: its argument, invisibly.
#'
#' A `"tarvik.multi"` object is a list with `fits`, the `"tarvik"` fit of
#' each level (with all of its methods), `tau` (sorted), and `call`; a
#' `"cv.tarvik.multi"` object has the `"cv.tarvik"` object of each level in
#' `fits`, and `foldid`, the folds all levels share.
#' @references Chernozhukov, V., Fernandez-Val, I. and Galichon, A. (2010).
#'   Quantile and probability curves without crossing. *Econometrica*, 78(3),
#'   1093--1125. \doi{10.3982/ECTA7880}
#' @seealso [tarvik()], [cv.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, c("lstat", "rm", "crim", "nox", "ptratio")])
#' taus <- c(0.1, 0.25, 0.5, 0.75, 0.9)
#'
#' # The unpenalized quantile process (lambda = 0), as quantreg's rq() fits it
#' qp <- tarvik(x, Boston$medv, tau = taus, lambda = 0)
#' coef(qp)
#' plot(qp)
#'
#' # SCAD paths at every level, each chosen by HBIC
#' fit <- tarvik(x, Boston$medv, tau = taus, nlambda = 30)
#' fit
#' predict(fit, x[1:3, ], rearrange = TRUE)
#' plot(fit)
#'
#' # The levels on two local processes give the same fits
#' \donttest{
#' if (requireNamespace("future", quietly = TRUE)) {
#'   old <- future::plan("multisession", workers = 2)
#'   fit2 <- tarvik(x, Boston$medv, tau = taus, nlambda = 30)
#'   future::plan(old)
#'   all.equal(coef(fit), coef(fit2))
#' }
#' }
#' @name tarvik.multi
NULL

# fit_one(t) for every level t, through future.apply under the user's plan.
# Under the sequential plan the levels are fitted here, with lapply: nothing
# needs sending anywhere, and future's limit on the size of the data sent
# would otherwise refuse a large x.
over_levels <- function(tau, fit_one) {
  prog <- progressr::progressor(steps = length(tau))
  run <- function(t) {
    # An error names the level it came from.
    f <- tryCatch(fit_one(t), error = function(e) {
      stop_arg("tau = ", format(t), ": ", conditionMessage(e))
    })
    prog(sprintf("tau = %s", format(t)))
    f
  }
  over_futures(tau, run)
}

over_futures <- function(X, FUN) {
  if (inherits(future::plan(), "sequential")) return(lapply(X, FUN))
  # future.seed moves the session's generator on; it is put back, so that
  # what is drawn after (the pivotal lambda of a later fit, say) is the same
  # under every plan.
  seed <- rng_state()
  on.exit(assign(".Random.seed", seed, envir = globalenv()))
  future.apply::future_lapply(X, FUN, future.seed = TRUE)
}

# The object of several levels from the fit of each: the training data are
# attached to every level's fit here (one copy, shared), not sent back from
# the workers.
multi_fit <- function(fits, tau, x, y, call, class, ...) {
  names(fits) <- tau_names(tau)
  for (k in seq_along(fits)) {
    if (inherits(fits[[k]], "cv.tarvik")) {
      fits[[k]]$fit <- attach_data(fits[[k]]$fit, x, y)
    } else {
      fits[[k]] <- attach_data(fits[[k]], x, y)
    }
  }
  obj <- structure(list(fits = fits, tau = tau, ...), class = class)
  set_call(obj, call)
}

tau_names <- function(tau) paste0("tau=", format_each(tau, 6))

# The call of a fit, and of the fits inside it (each level's with its tau).
set_call <- function(obj, call) {
  obj$call <- call
  if (inherits(obj, "tarvik.multi")) {
    for (k in seq_along(obj$fits)) {
      cl <- call
      cl$tau <- obj$tau[k]
      obj$fits[[k]] <- set_call(obj$fits[[k]], cl)
    }
  } else if (inherits(obj, "cv.tarvik")) {
    obj$fit$call <- call
  }
  obj
}

# The lambda of every level: a string or one number for all, or one number
# per level.
level_lambdas <- function(object, lambda, name = "lambda") {
  L <- length(object$fits)
  if (is.null(lambda)) lambda <- if (inherits(object, "cv.tarvik.multi")) "lambda.min" else
    "lambda.hbic"
  if (is.character(lambda) && length(lambda) == 1L) return(rep(list(lambda), L))
  if (!is.numeric(lambda) || !(length(lambda) %in% c(1L, L))) {
    stop_arg("'", name, "' must be one string such as \"lambda.hbic\", one number, or one ",
             "number per level of tau (", L, ")")
  }
  # One per level: in the levels' (increasing) order, or by their names.
  if (L > 1L && length(lambda) == L && !is.null(names(lambda))) {
    k <- match(names(object$fits), names(lambda))
    if (anyNA(k) || anyDuplicated(names(lambda))) {
      stop_arg("'", name, "' is named, but its names (", paste(names(lambda), collapse = ", "),
               ") are not those of the levels (", paste(names(object$fits), collapse = ", "), ")")
    }
    lambda <- lambda[k]
  }
  as.list(unname(rep_len(lambda, L)))
}

# The lambda asked of a method: `lambda`, or glmnet's `s` among the extras
# (list(value, name); value NULL for the default).
asked_lambda <- function(lambda, given, dots) {
  lam <- lambda_or_s(lambda, given, dots)
  if (is.null(lam)) list(value = NULL, name = "lambda") else lam
}

# Evaluates f(k) for each level k; an error names the level.
at_levels <- function(object, f) {
  lapply(seq_along(object$fits), function(k) {
    tryCatch(f(k), error = function(e) {
      stop_arg("tau = ", format(object$tau[k]), ": ", conditionMessage(e))
    })
  })
}

#' @rdname tarvik.multi
#' @export
coef.tarvik.multi <- function(object, lambda = NULL, exact = FALSE, relax = FALSE, ...) {
  check_dots(dot_names(...), "s", c("lambda", "exact", "relax"))
  dots <- list(...)
  asked <- asked_lambda(lambda, !missing(lambda), dots)
  lam <- level_lambdas(object, asked$value, asked$name)
  B <- at_levels(object, function(k) {
    coef(object$fits[[k]], lambda = lam[[k]], drop = FALSE, exact = exact, relax = relax)
  })
  B <- do.call(cbind, B)
  colnames(B) <- tau_names(object$tau)
  B
}

#' @rdname tarvik.multi
#' @export
predict.tarvik.multi <- function(object, newx, lambda = NULL,
                                 type = c("response", "coefficients"), rearrange = FALSE,
                                 exact = FALSE, relax = FALSE, ...) {
  check_dots(dot_names(...), c("newdata", "s"),
             c("newx", "lambda", "type", "rearrange", "exact", "relax"))
  dots <- list(...)
  type <- match_choice(type, c("response", "coefficients"), "type")
  rearrange <- check_flag(rearrange, "rearrange")
  asked <- asked_lambda(lambda, !missing(lambda), dots)
  if (type == "coefficients") {
    return(coef.tarvik.multi(object, asked$value, exact = exact, relax = relax))
  }
  lam <- level_lambdas(object, asked$value, asked$name)
  has_newx <- !missing(newx) && !is.null(newx)
  if (!is.null(dots$newdata)) {
    if (has_newx) stop_arg("give 'newx' or its alias 'newdata', not both")
    newx <- dots$newdata
    has_newx <- TRUE
  }
  P <- at_levels(object, function(k) {
    args <- list(object$fits[[k]], lambda = lam[[k]], drop = FALSE, exact = exact,
                 relax = relax)
    if (has_newx) args[[if (is.null(dots$newdata)) "newx" else "newdata"]] <- newx
    do.call(stats::predict, args)
  })
  P <- do.call(cbind, P)
  colnames(P) <- tau_names(object$tau)
  if (rearrange && ncol(P) > 1L) {
    ok <- stats::complete.cases(P)
    if (any(ok)) P[ok, ] <- t(apply(P[ok, , drop = FALSE], 1L, sort))
  }
  P
}

#' @rdname tarvik.multi
#' @export
fitted.tarvik.multi <- function(object, lambda = NULL, ...) {
  check_dots(dot_names(...), "s", "lambda")
  dots <- list(...)
  predict.tarvik.multi(object, lambda = asked_lambda(lambda, !missing(lambda), dots)$value)
}

#' @rdname tarvik.multi
#' @export
residuals.tarvik.multi <- function(object, lambda = NULL, ...) {
  check_dots(dot_names(...), "s", "lambda")
  dots <- list(...)
  lambda <- asked_lambda(lambda, !missing(lambda), dots)$value
  f1 <- if (inherits(object, "cv.tarvik.multi")) object$fits[[1L]]$fit else object$fits[[1L]]
  need_data(f1, "residuals()", "use predict() with 'newx'")
  # Both padded with NA at the rows na.exclude left out.
  stats::napredict(f1$na.action, f1$y) - predict.tarvik.multi(object, lambda = lambda)
}

#' @rdname tarvik.multi
#' @export
nobs.tarvik.multi <- function(object, ...) {
  check_dots(dot_names(...))
  f1 <- if (inherits(object, "cv.tarvik.multi")) object$fits[[1L]]$fit else object$fits[[1L]]
  f1$nobs
}

#' @rdname tarvik.multi
#' @method print tarvik.multi
#' @export
print.tarvik.multi <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  check_dots(dot_names(...), formals = "digits")
  digits <- check_digits(digits)
  f1 <- x$fits[[1L]]
  cv <- inherits(x, "cv.tarvik.multi")
  if (cv) f1 <- f1$fit
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression at %d levels, %s; %s, %s\n", length(x$tau),
              describe_penalty(f1), plural(f1$nobs, "observation"),
              plural(f1$nvars, "predictor")))
  describe_extras(f1)
  if (cv) {
    cat(sprintf("%d-fold cross-validation of the check loss at each level:\n\n",
                max(x$foldid)))
    tab <- data.frame(
      tau = format_each(x$tau, digits),
      lambda.min = vapply(x$fits, function(c) format_each(c$lambda.min, digits), ""),
      Measure = vapply(x$fits, function(c) format_each(c$cvm[c$index[["min"]]], digits), ""),
      Nonzero = vapply(x$fits, function(c) c$nzero[c$index[["min"]]], 0L),
      lambda.1se = vapply(x$fits, function(c) format_each(c$lambda.1se, digits), ""),
      row.names = NULL)
    # With relax = TRUE, the minimum of the relaxed fits' curve too.
    if (!is.null(x$fits[[1L]]$relaxed)) {
      tab$relaxed.min <- vapply(x$fits, function(c) format_each(c$relaxed$lambda.min, digits), "")
    }
  } else {
    cat("The HBIC choice at each level:\n\n")
    at <- function(f, v) if (is.na(f$lambda.hbic)) NA else v[match(f$lambda.hbic, f$lambda)]
    tab <- data.frame(
      tau = format_each(x$tau, digits),
      Lambdas = vapply(x$fits, function(f) length(f$lambda), 0L),
      lambda.hbic = vapply(x$fits, function(f) format_each(f$lambda.hbic, digits), ""),
      Df = vapply(x$fits, function(f) as.integer(at(f, f$df)), 0L),
      Loss = vapply(x$fits, function(f) format_each(at(f, f$loss), digits), ""),
      row.names = NULL)
  }
  print(tab, row.names = FALSE)
  invisible(x)
}

#' @rdname tarvik.multi
#' @export
plot.tarvik.multi <- function(x, lambda = NULL, which = NULL, col = "#0072B2", main = NULL,
                              ylim = NULL, ci = NULL, ..., se = "rank", level = 0.9,
                              relax = FALSE) {
  check_dots(dot_names(...), c("s", "lwd", "pch", "cex", "cex.axis", "cex.lab", "cex.main", "las"),
             c("lambda", "which", "col", "main", "ylim", "ci", "se", "level", "relax"))
  args <- list(...)
  # glmnet's s names lambda here too (se and level follow ..., so that s is
  # not taken for se).
  lambda <- asked_lambda(lambda, !missing(lambda), args)$value
  args$s <- NULL
  if (!is.null(ci)) ci <- check_flag(ci, "ci")
  relax <- check_flag(relax, "relax")
  B <- coef.tarvik.multi(x, lambda, relax = relax)
  lam <- selected_lambdas(x, lambda, relax)
  which <- panel_rows(which, B)
  if (!is.null(ylim) && (!is.numeric(ylim) || length(ylim) != 2L || any(!is.finite(ylim)))) {
    stop_arg("'ylim' must be two finite numbers")
  }
  if (is.null(main)) main <- process_title(x, lambda, lam, relax)
  unpenalized <- all(lam == 0)
  if (isTRUE(ci) && !unpenalized) {
    stop_arg("'ci': confidence bands are drawn for unpenalized fits (lambda = 0) only")
  }
  if (is.null(ci)) {
    f1 <- base_fit(x)
    ci <- unpenalized && length(x$tau) > 1L && requireNamespace("quantreg", quietly = TRUE) &&
      !is.null(f1[["x"]]) && !is.null(f1[["y"]])
  }
  band <- if (ci) process_band(x, se, level)
  k <- length(which)
  cex <- if (is.null(args$cex)) 1 else args$cex
  zero_col <- "#D55E00"
  any_zero <- any(B[which, ] == 0 & rownames(B)[which] != "(Intercept)")
  op <- graphics::par(mfrow = grDevices::n2mfrow(k), mar = c(3.2, 3.2, 2, 0.8),
                      oma = c(if (ci || any_zero) 2 else 0, 0, 2.5, 0), mgp = c(2, 0.6, 0))
  on.exit(graphics::par(op))
  for (j in which) {
    bj <- if (ci) list(lower = band$lower[j, ], upper = band$upper[j, ], ls = band$ls[[j]])
    process_panel(x$tau, B[j, ], rownames(B)[j], bj, ylim, col, zero_col, cex, args)
  }
  graphics::mtext(main, side = 3, outer = TRUE, line = 0.8, font = 2,
                  cex = if (is.null(args$cex.main)) 1.1 else args$cex.main)
  note <- c(if (ci) sprintf("grey: %s%% confidence band (quantreg, se = \"%s\"); dashed: least squares",
                            format(100 * level), se),
            if (any_zero) "open circles: set to zero by the penalty")
  if (length(note)) {
    graphics::mtext(paste(note, collapse = ";  "), side = 1, outer = TRUE, line = 0.6,
                    cex = 0.75, col = "grey25")
  }
  invisible(list(tau = x$tau, coefficients = t(B[which, , drop = FALSE]),
                 band = if (ci) list(lower = t(band$lower[which, , drop = FALSE]),
                                     upper = t(band$upper[which, , drop = FALSE]),
                                     ls = band$ls[which]),
                 lambda = stats::setNames(lam, tau_names(x$tau)), main = main))
}

# The rows of the coefficient matrix B that plot.tarvik.multi draws a panel
# for: by default the intercept and every coefficient non-zero at some
# level; else those named or numbered by `which`.
panel_rows <- function(which, B) {
  if (is.null(which)) {
    which <- c(1L, 1L + which(rowSums(B[-1L, , drop = FALSE] != 0) > 0))
  } else if (is.character(which)) {
    bad <- setdiff(which, rownames(B))
    if (length(bad)) stop_arg("'which' names coefficients not in the fit: ", name_list(bad))
    which <- match(which, rownames(B))
  } else if (!is.numeric(which) || any(!(which %in% seq_len(nrow(B))))) {
    stop_arg("'which' must be names of coefficients or positions between 1 and ", nrow(B))
  }
  if (!length(which)) stop_arg("'which' must name at least one coefficient")
  unique(as.integer(which))
}

# The default title of plot.tarvik.multi: the penalty and which lambda each
# level's fit is at (`lam`, resolved).
process_title <- function(x, lambda, lam, relax) {
  f1 <- if (inherits(x, "cv.tarvik.multi")) x$fits[[1L]]$fit else x$fits[[1L]]
  how <- if (all(lam == 0)) "unpenalized (lambda = 0)" else
    if (is.null(lambda) || is.character(lambda)) {
      sprintf("%s, %s", f1$penalty,
              if (is.null(lambda)) {
                if (inherits(x, "cv.tarvik.multi")) "lambda.min" else "lambda.hbic"
              } else lambda)
    } else sprintf("%s, lambda as given", f1$penalty)
  if (relax && !all(lam == 0)) how <- paste0(how, ", relaxed")
  sprintf("Coefficients against tau: %s", how)
}

# One panel of plot.tarvik.multi: the coefficient b against tau, with the
# band `bj` (lower, upper, ls: the least-squares slope) when there is one.
process_panel <- function(tau, b, name, bj, ylim, col, zero_col, cex, args) {
  ci <- !is.null(bj)
  lo <- bj$lower
  up <- bj$upper
  ls <- bj$ls
  if (ci) {
    # Rank intervals can be unbounded (a binary column at an extreme
    # tau): such bounds run to the panel's edge without setting its range.
    R <- diff(range(0, b, ls, na.rm = TRUE))
    near <- function(v) v[is.finite(v) & v > min(b) - 3 * R & v < max(b) + 3 * R]
    yl <- range(0, b, ls, near(lo), near(up), na.rm = TRUE)
  } else {
    yl <- range(0, b)
  }
  if (!is.null(ylim)) yl <- ylim
  base <- list(x = tau, y = b, type = "n", xlab = expression(tau), ylab = "", ylim = yl,
               main = name, cex.main = 1, cex.axis = args$cex.axis,
               cex.lab = args$cex.lab, las = args$las)
  do.call(graphics::plot, base[!vapply(base, is.null, TRUE)])
  if (ci && !anyNA(c(lo, up))) {
    usr <- graphics::par("usr")
    clip <- function(v) pmin(pmax(v, usr[3L] - diff(usr[3:4])), usr[4L] + diff(usr[3:4]))
    graphics::polygon(c(tau, rev(tau)), clip(c(lo, rev(up))), col = "grey85", border = NA)
    graphics::box()
  }
  graphics::abline(h = 0, col = "grey60")
  if (ci && is.finite(ls)) graphics::abline(h = ls, col = zero_col, lty = 2, lwd = 1.3)
  graphics::lines(tau, b, col = col, lwd = if (is.null(args$lwd)) 1.5 else args$lwd)
  # A coefficient the penalty set to zero at a level: an open circle in a
  # colour of its own, on the zero line.
  nz <- b != 0
  graphics::points(tau[nz], b[nz], col = col, pch = if (is.null(args$pch)) 20 else args$pch,
                   cex = cex)
  if (any(!nz)) {
    graphics::points(tau[!nz], b[!nz], col = zero_col, bg = "white", pch = 21, lwd = 1.5,
                     cex = 1.1 * cex)
  }
}
