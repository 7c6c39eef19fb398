#' Coefficients, predictions and fitted values of a penalized quantile regression fit
#'
#' `coef()` returns the intercept and coefficients (on the original scale of
#' `x`) at the requested `lambda` values; `predict()` goes through `coef()` to
#' give fitted quantiles for new data, the coefficients, or the indices of the
#' non-zero coefficients. A `lambda` between two points of the path gets the
#' coefficients interpolated linearly in `lambda` between its neighbours
#' (`exact = FALSE`, the default, as in \pkg{glmnet}), or those of a fit at
#' that `lambda` (`exact = TRUE`); a
#' `lambda` above `lambda_max` gets the fit at `lambda_max` (the intercept
#' and the unpenalized columns only) when the path starts there, as the
#' default grid does; a path on given `lambda` values below `lambda_max`
#' refuses one above them (`exact = TRUE` fits there). `fitted()` and `residuals()` give the
#' fitted quantiles of the training rows and the residuals `y - fitted`;
#' `nobs()` the number of training rows used (those of positive weight).
#'
#' For a `"cv.tarvik"` object the default `lambda` is `lambda.min`; the
#' strings `"lambda.min"`, `"lambda.1se"`, `"lambda.hbic"`, `"lambda.pivotal"`
#' and `"lambda.hbic.penalized"` may be given instead of a number. For a
#' `"tarvik"` fit the default of `coef()` and of `predict()` with `newx` is
#' the whole path, and `"lambda.hbic"`, `"lambda.pivotal"` and
#' `"lambda.hbic.penalized"` select by a rule (see the section on choosing
#' lambda of [tarvik()]); the default of `fitted()`, `residuals()` and of `predict()`
#' without `newx` is the model the object selects: `lambda.hbic` for a
#' `"tarvik"` path, `lambda.min` for a `"cv.tarvik"` fit.
#'
#' @section Between the points of the path:
#' Interpolation is quick and needs no data, but it is an approximation. The
#' lasso path is piecewise linear in `lambda` with kinks that are not the
#' points of the grid, so the interpolated coefficients are close to the fit
#' at that `lambda` but not equal to it. A SCAD or MCP path can jump between
#' two points of the grid (the penalty is not convex): the two neighbours may
#' be different models, with different non-zero coefficients, and their
#' average is neither. `coef()` says so in a message, once per session, when
#' it interpolates between two SCAD or MCP fits of different supports.
#'
#' With `exact = TRUE` the path is refitted through the requested `lambda`
#' values, as \pkg{glmnet}'s `exact = TRUE` does: from the same start, at
#' the points of the path above them and at them, with the settings of the
#' original fit. At a point of the path the result is the path's own fit.
#' This needs the training data, which the object keeps unless it was fitted
#' with `keep.data = FALSE` (an error then says so).
#'
#' As in \pkg{glmnet}, `s` is accepted as another name for `lambda` (giving
#' both is an error). Any other argument that the method does not take is an
#' error that names it, rather than being ignored.
#'
#' @section Training data:
#' [tarvik()] and [cv.tarvik()] keep the training predictors and response in
#' the object (`x`, the numeric design matrix, and `y`), which `fitted()`,
#' `residuals()`, `predict()` without `newx` and `exact = TRUE` use; this
#' costs the memory of one copy of `x` (8 bytes per entry; a sparse `x` is
#' kept sparse). To keep a large object small, fit with `keep.data = FALSE`
#' (as [stats::lm()]'s `model = FALSE`), or remove them afterwards
#' (`fit$x <- NULL; fit$y <- NULL`): everything else still works, and those
#' calls then say that the data are missing and what to give instead. For fits from the formula interface with
#' `na.action = na.exclude`, `fitted()` and `residuals()` have `NA` at the rows
#' left out, as for [stats::lm()].
#'
#' @param object A `"tarvik"` or `"cv.tarvik"` object.
#' @param newx A matrix (or data frame, or sparse matrix of package
#'   \pkg{Matrix}) with the columns of the `x` the model
#'   was fitted on; columns named as in the fit are matched by name. For fits
#'   from the formula interface, a data frame holding the variables of the
#'   formula; its rows with missing values get `NA` predictions. Without it,
#'   `type = "response"` gives the fitted values of the training rows.
#' @param lambda The penalty levels, non-negative numbers or one of the
#'   strings above.
#' @param type `"response"` for fitted quantiles at `newx`, `"coefficients"`
#'   for the coefficients, `"nonzero"` for the indices of the non-zero
#'   penalized coefficients.
#' @param drop Whether a single `lambda` gives a vector rather than a
#'   one-column matrix.
#' @param exact Whether a `lambda` that is not a point of the path gets the
#'   coefficients of a fit at that `lambda` (`TRUE`; needs the training
#'   data) rather than interpolated ones (`FALSE`); see the section on
#'   what lies between the points of the path.
#' @param relax Whether to give the unpenalized refit on the support of the
#'   fit at `lambda` (its non-zero and unpenalized columns) instead of the
#'   penalized fit; between path points the refits are interpolated as the
#'   penalized fits are. For a `"cv.tarvik"` fitted with `relax = TRUE`,
#'   `"lambda.min"` and `"lambda.1se"` are then those of the refits' curve.
#' @param ... `s`, an alias of `lambda`; for `predict()` also `newdata`, an
#'   alias of `newx` as for [stats::lm()] fits. Anything else is an error.
#' @returns `coef()`: a matrix with one column per `lambda` and one row for the
#'   intercept plus one per column of `x`, or a named vector for a single
#'   `lambda`. `predict()`: for `"response"`, a matrix with one row per row of
#'   `newx` and one column per `lambda` (a vector for a single `lambda`); for
#'   `"coefficients"`, as `coef()`; for `"nonzero"`, a list of named index
#'   vectors, one per `lambda` (a single vector for one `lambda`).
#'   `fitted()`, `residuals()`: a vector with one value per training row (a
#'   matrix with one column per `lambda` for several). `nobs()`: a number.
#' @seealso [tarvik()], [cv.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, nlambda = 30)
#' coef(fit, lambda = "lambda.hbic")
#' predict(fit, x[1:5, ], lambda = c(0.5, 0.1))
#' predict(fit, lambda = fit$lambda.hbic, type = "nonzero")
#' # Fitted median and residuals of the HBIC choice
#' head(fitted(fit))
#' mean(residuals(fit) > 0)       # about 1 - tau
#' @name predict.tarvik
#' @importFrom stats coef fitted nobs predict residuals
NULL

#' @rdname predict.tarvik
#' @export
coef.tarvik <- function(object, lambda, drop = TRUE, exact = FALSE, relax = FALSE, ...) {
  check_dots(dot_names(...), "s", c("lambda", "drop", "exact", "relax"))
  dots <- list(...)
  drop <- check_flag(drop, "drop")
  exact <- check_flag(exact, "exact")
  relax <- check_flag(relax, "relax")
  check_exact_relax(exact, relax)
  lam <- lambda_or_s(if (!missing(lambda)) lambda, !missing(lambda), dots)
  lambda <- if (is.null(lam)) object$lambda else
    resolve_lambda(object, lam$value, lam$name, relax = relax, exact = exact)
  B <- if (exact) exact_coef(object, lambda) else if (relax) {
    interpolate_coef(relaxed_path(object), lambda)
  } else {
    note_interpolation(object, lambda)
    # A path cut short by dfmax or by a fit that interpolates would be cut
    # there again; one that saturated goes on to a lambda asked for.
    has_data <- !is.null(object[["x"]])
    refit_hint <- has_data && (is.null(object$stopped) || object$stopped$reason == "saturation")
    interpolate_coef(object, lambda, refit_hint = refit_hint, above_hint = has_data)
  }
  if (drop && ncol(B) == 1L) B <- B[, 1L]
  B
}

#' @rdname predict.tarvik
#' @export
coef.cv.tarvik <- function(object, lambda = "lambda.min", drop = TRUE, exact = FALSE,
                           relax = FALSE, ...) {
  check_dots(dot_names(...), "s", c("lambda", "drop", "exact", "relax"))
  dots <- list(...)
  relax <- check_flag(relax, "relax")
  lam <- lambda_or_s(lambda, !missing(lambda), dots)
  if (is.null(lam)) lam <- list(value = "lambda.min", name = "lambda")
  coef.tarvik(object$fit, lambda = resolve_lambda(object, lam$value, lam$name, relax, exact),
              drop = drop, exact = exact, relax = relax)
}

#' @rdname predict.tarvik
#' @export
predict.tarvik <- function(object, newx, lambda,
                           type = c("response", "coefficients", "nonzero"),
                           drop = TRUE, exact = FALSE, relax = FALSE, ...) {
  check_dots(dot_names(...), c("newdata", "s"),
             c("newx", "lambda", "type", "drop", "exact", "relax"))
  dots <- list(...)
  drop <- check_flag(drop, "drop")
  exact <- check_flag(exact, "exact")
  relax <- check_flag(relax, "relax")
  type <- match_choice(type, c("response", "coefficients", "nonzero"), "type")
  has_newx <- !missing(newx) && !is.null(newx)
  if (!is.null(dots$newdata)) {
    if (has_newx) stop_arg("give 'newx' or its alias 'newdata', not both")
    newx <- dots$newdata
    has_newx <- TRUE
  }
  newx_arg <- if (is.null(dots$newdata)) "newx" else "newdata"
  lam <- lambda_or_s(if (!missing(lambda)) lambda, !missing(lambda), dots)
  if (type == "response" && !has_newx) {
    # The fitted values of the training rows, at the object's own choice
    # unless told otherwise.
    if (is.null(lam)) lam <- list(value = "lambda.hbic", name = "lambda")
    lambda <- resolve_lambda(object, lam$value, lam$name, relax = relax, exact = exact)
    P <- fitted_values(object, lambda, "predict()", drop = drop, exact = exact, relax = relax)
    return(stats::napredict(object$na.action, P))
  }
  lambda <- if (is.null(lam)) object$lambda else
    resolve_lambda(object, lam$value, lam$name, relax = relax, exact = exact)
  B <- coef.tarvik(object, lambda, drop = FALSE, exact = exact, relax = relax)
  out <- switch(type,
    coefficients = B,
    nonzero = {
      nz <- lapply(seq_len(ncol(B)), function(k) {
        idx <- which(B[-1L, k] != 0)
        stats::setNames(idx, rownames(B)[-1L][idx])
      })
      names(nz) <- colnames(B)
      if (drop && length(nz) == 1L) nz[[1L]] else nz
    },
    response = {
      X <- design_for(object, newx, newx_arg)
      P <- linear_predictor(X, B)
      dimnames(P) <- list(rownames(X), colnames(B))
      P
    })
  if (type != "nonzero" && drop && ncol(out) == 1L) out <- out[, 1L]
  out
}

#' @rdname predict.tarvik
#' @export
predict.cv.tarvik <- function(object, newx, lambda = "lambda.min",
                              type = c("response", "coefficients", "nonzero"),
                              drop = TRUE, exact = FALSE, relax = FALSE, ...) {
  check_dots(dot_names(...), c("newdata", "s"),
             c("newx", "lambda", "type", "drop", "exact", "relax"))
  dots <- list(...)
  relax <- check_flag(relax, "relax")
  lam <- lambda_or_s(lambda, !missing(lambda), dots)
  if (is.null(lam)) lam <- list(value = "lambda.min", name = "lambda")
  dots$s <- NULL
  args <- c(list(object$fit, lambda = resolve_lambda(object, lam$value, lam$name, relax, exact),
                 type = type, drop = drop, exact = exact, relax = relax), dots)
  if (!missing(newx)) args$newx <- newx
  do.call(predict.tarvik, args)
}

#' @rdname predict.tarvik
#' @export
fitted.tarvik <- function(object, lambda = "lambda.hbic", drop = TRUE, ...) {
  lam <- training_lambda(object, lambda, !missing(lambda), "lambda.hbic", ...)
  P <- fitted_values(object, lam, "fitted()", drop)
  stats::napredict(object$na.action, P)
}

#' @rdname predict.tarvik
#' @export
fitted.cv.tarvik <- function(object, lambda = "lambda.min", drop = TRUE, ...) {
  lam <- training_lambda(object, lambda, !missing(lambda), "lambda.min", ...)
  fitted.tarvik(object$fit, lam, drop = drop)
}

#' @rdname predict.tarvik
#' @export
residuals.tarvik <- function(object, lambda = "lambda.hbic", drop = TRUE, ...) {
  lam <- training_lambda(object, lambda, !missing(lambda), "lambda.hbic", ...)
  P <- fitted_values(object, lam, "residuals()", drop)
  stats::naresid(object$na.action, object$y - P)
}

#' @rdname predict.tarvik
#' @export
residuals.cv.tarvik <- function(object, lambda = "lambda.min", drop = TRUE, ...) {
  lam <- training_lambda(object, lambda, !missing(lambda), "lambda.min", ...)
  residuals.tarvik(object$fit, lam, drop = drop)
}

#' @rdname predict.tarvik
#' @export
nobs.tarvik <- function(object, ...) {
  check_dots(dot_names(...))
  object$nobs
}

#' @rdname predict.tarvik
#' @export
nobs.cv.tarvik <- function(object, ...) {
  check_dots(dot_names(...))
  object$fit$nobs
}

# The lambda a fitted() or residuals() method was asked for (glmnet's `s` is
# an alias), or the object's own choice `default`, as a number.
training_lambda <- function(object, lambda, given, default, ...) {
  check_dots(dot_names(...), "s", c("lambda", "drop"))
  lam <- lambda_or_s(lambda, given, list(...))
  if (is.null(lam)) lam <- list(value = default, name = "lambda")
  resolve_lambda(object, lam$value, lam$name)
}

# Fitted values of the training rows at `lambda`, from the x kept in the fit.
fitted_values <- function(object, lambda, what, drop = TRUE, exact = FALSE, relax = FALSE) {
  drop <- check_flag(drop, "drop")
  need_data(object, what, if (what == "predict()") "give 'newx'" else "use predict() with 'newx'")
  B <- coef.tarvik(object, lambda, drop = FALSE, exact = exact, relax = relax)
  P <- linear_predictor(object$x, B)
  dimnames(P) <- list(rownames(object$x), colnames(B))
  if (drop && ncol(P) == 1L) P <- P[, 1L]
  P
}

# Numeric lambdas from numbers or the names of the selected ones. With
# `relax`, a cross-validation's lambda.min and lambda.1se are those of the
# relaxed fits' curve when it was computed (cv.tarvik(relax = TRUE)).
resolve_lambda <- function(object, lambda, name = "lambda", relax = FALSE, exact = FALSE) {
  if (is.character(lambda)) {
    cv <- inherits(object, "cv.tarvik")
    choices <- c(if (cv) c("lambda.min", "lambda.1se"), path_rules)
    if (length(lambda) != 1L || !lambda %in% choices) {
      stop_arg("'", name, "' must be numeric or one of ",
               paste0("\"", choices, "\"", collapse = ", "))
    }
    value <- if (lambda %in% path_rules) {
      if (cv) object$fit[[lambda]] else object[[lambda]]
    } else {
      choice_curve(object, relax)[[lambda]]
    }
    if (is.na(value)) {
      stop_arg("'", name, "': ", lambda, " is not available for this fit; give a number")
    }
    if (!isTRUE(exact)) {
      check_rule_on_path(if (cv) object$fit else object, value, lambda, name, relax)
    }
    return(value)
  }
  if (!is.numeric(lambda) || !length(lambda) || any(!is.finite(lambda)) || any(lambda < 0)) {
    stop_arg("'", name, "' must be non-negative finite numbers")
  }
  as.double(lambda)
}

# A rule's lambda outside the path (the pivotal lambda of a path on given
# lambdas can lie above them) has no coefficients to interpolate: the error
# names the rule, whichever method asked, and where a fit there is made.
check_rule_on_path <- function(fit, value, rule, name, relax = FALSE) {
  side <- outside_path(fit, value)
  if (is.null(side)) return(invisible())
  above <- side == "above"
  stop_arg("'", name, "': ", rule, " (", format(signif(value, 4)), ") lies ",
           if (above) "above the largest" else "below the smallest", " lambda of the path (",
           format(signif(if (above) max(fit$lambda) else min(fit$lambda), 4)), ")",
           if (relax) {
             "; the relaxed fits are the refits of the path's own supports: fit a path through it"
           } else if (!is.null(fit[["x"]])) "; coef() and predict() with exact = TRUE fit there")
}

# Where lambdas lie for which the path `fit` has no coefficients: "below" its
# smallest lambda, "above" its largest when it does not start at lambda_max
# (above that, every fit is the first one), or NULL when every one is covered.
outside_path <- function(fit, lambda) {
  path <- fit$lambda
  if (any(lambda < min(path) * (1 - 1e-12))) return("below")
  if (any(lambda > max(path) * (1 + 1e-12)) && max(path) < fit$lambda.max) return("above")
  NULL
}

# Intercept and coefficients at arbitrary lambdas, interpolated linearly in
# lambda between the neighbouring points of the path. `refit_hint` and
# `above_hint`: whether the error for a lambda below or above the path may
# point to exact = TRUE.
interpolate_coef <- function(object, lambda, refit_hint = FALSE, above_hint = FALSE) {
  path <- object$lambda
  lo <- min(path)
  hi <- max(path)
  side <- outside_path(object, lambda)
  if (identical(side, "below")) {
    stop_arg("'lambda' must not be below the smallest lambda of the path (",
             format(signif(lo, 4)), ").",
             if (!is.null(object$stopped)) paste0(" ", stop_note(object$stopped, object$dfmax)),
             if (refit_hint) " coef() and predict() with exact = TRUE fit the path on to it.")
  }
  if (identical(side, "above")) {
    stop_arg("'lambda' must not be above the largest lambda of the path (",
             format(signif(hi, 4)), ")",
             if (above_hint) ". coef() and predict() with exact = TRUE fit there.")
  }
  # Each asked lambda as a combination of at most two fits of the path
  # (which decreases: path[i] > s > path[i + 1]); the path itself stays sparse.
  at <- lapply(lambda, function(l) {
    s <- min(max(l, lo), hi)
    j <- which(path == s)
    if (length(j)) return(list(i = j[1L], w = 1))
    if (s >= hi) return(list(i = which.max(path), w = 1))
    i <- max(which(path > s))
    t <- (path[i] - s) / (path[i] - path[i + 1L])
    list(i = c(i, i + 1L), w = c(1 - t, t))
  })
  W <- Matrix::sparseMatrix(i = unlist(lapply(at, `[[`, "i")),
                            j = rep.int(seq_along(at), vapply(at, function(a) length(a$i), 1L)),
                            x = unlist(lapply(at, `[[`, "w")), dims = c(length(path), length(lambda)))
  out <- rbind(as.vector(object$a0 %*% W), as.matrix(object$beta %*% W))
  dimnames(out) <- list(c("(Intercept)", rownames(object$beta)),
                        format_lambda(lambda))
  out
}

format_lambda <- function(lambda) paste0("lambda=", signif(lambda, 4))

# The coefficients of fits at `lambda`: the path refitted, with the settings
# of `object`, through its own points above the smallest of them and through
# them, so that each starts warm from the same fits as on the path (led to
# its first point along the same default grid).
exact_coef <- function(object, lambda) {
  need_data(object, "coef(exact = TRUE)", "fit again with keep.data = TRUE, or use exact = FALSE")
  path <- object$lambda
  grid <- sort(unique(c(path[path > min(lambda)], lambda)), decreasing = TRUE)
  refit <- tarvik_engine(object$x, object$y, tau = object$tau, penalty = object$penalty,
                         a = object$a, lambda = grid,
                         nlambda = if (is.null(object$nlambda)) 100L else object$nlambda,
                         lambda.min.ratio = object$lambda.min.ratio,
                         penalty.factor = object$penalty.factor,
                         standardize = object$standardize, intercept = object$intercept,
                         Cn = object$Cn, dfmax = object$dfmax, control = object$control,
                         weights = object$weights, keep.data = FALSE, progress = FALSE,
                         pivotal.nsim = 0L, refit = FALSE)  # only its coefficients are read
  interpolate_coef(refit, lambda)
}

# The message that coef() interpolates between two SCAD or MCP fits of
# different supports, given once per session.
note_state <- new.env(parent = emptyenv())
note_state$interpolation <- FALSE

note_interpolation <- function(object, lambda) {
  if (note_state$interpolation || object$penalty == "lasso") return(invisible())
  path <- object$lambda
  between <- lambda[lambda < max(path) & lambda > min(path) & !(lambda %in% path)]
  if (!length(between)) return(invisible())
  differ <- vapply(between, function(s) {
    i <- max(which(path > s))
    !identical(which(object$beta[, i] != 0), which(object$beta[, i + 1L] != 0))
  }, TRUE)
  if (!any(differ)) return(invisible())
  s <- between[which(differ)[1L]]
  note_state$interpolation <- TRUE
  message(sprintf(paste0(
    "lambda = %s lies between two points of the %s path whose fits select different ",
    "columns: the coefficients are interpolated between them, and may be neither model. ",
    "exact = TRUE fits at that lambda. (This message is shown once per session.)"),
    format(signif(s, 4)), object$penalty))
}

# The design matrix of new data, built the way the fit's was; `arg` names
# the argument that gave it.
design_for <- function(object, newx, arg = "newx") {
  if (!is.null(object$terms) && is.data.frame(newx)) {
    tt <- stats::delete.response(object$terms)
    mf <- tryCatch(
      stats::model.frame(tt, newx, xlev = object$xlevels, na.action = stats::na.pass),
      error = function(e) stop_arg("'", arg, "' must hold the variables of the model formula: ",
                                   conditionMessage(e)))
    # As predict.lm() does: a variable of another type than in the training
    # data (a number given as text, a factor as NA) is an error that says so.
    X <- tryCatch({
      classes <- attr(tt, "dataClasses")
      if (!is.null(classes)) stats::.checkMFClasses(classes, mf)
      stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
    }, error = function(e) stop_arg("'", arg, "': ", conditionMessage(e)))
    X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
    # As for lm(), rows with missing values get NA predictions.
    return(check_newx(X, rownames(object$beta), allow_na = TRUE, arg = arg))
  }
  check_newx(newx, rownames(object$beta), arg = arg)
}

# Predictions without the argument handling, for the fold fits.
predict_response <- function(object, newx, lambda) {
  linear_predictor(newx, rbind(object$a0, object$beta))
}

# exact = TRUE refits the path at a lambda; relax = TRUE gives the refits of
# the path's own supports: the two do not combine.
check_exact_relax <- function(exact, relax) {
  if (exact && relax) {
    stop_arg("'exact' and 'relax' cannot both be TRUE: the relaxed fits are the refits of ",
             "the path's own supports")
  }
}
