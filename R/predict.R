#' Coefficients and predictions of a penalized quantile regression fit
#'
#' `coef()` returns the intercept and coefficients (on the original scale of
#' `x`) at the requested `lambda` values; `predict()` goes through `coef()` to
#' give fitted quantiles for new data, the coefficients, or the indices of the
#' non-zero coefficients. A `lambda` between two points of the path gets the
#' coefficients interpolated linearly in `lambda` between its neighbours; a
#' `lambda` above `lambda_max` gets the intercept-only fit.
#'
#' For a `"cv.tarvik"` object the default `lambda` is `lambda.min`; the
#' strings `"lambda.min"`, `"lambda.1se"` and `"lambda.hbic"` may be given
#' instead of a number. For a `"tarvik"` fit the default is the whole path,
#' and `"lambda.hbic"` selects the HBIC choice.
#'
#' @param object A `"tarvik"` or `"cv.tarvik"` object.
#' @param newx A matrix (or data frame) with the columns of the `x` the model
#'   was fitted on; columns named as in the fit are matched by name. For fits
#'   from the formula interface, a data frame holding the variables of the
#'   formula; its rows with missing values get `NA` predictions.
#' @param lambda The penalty levels, non-negative numbers or one of the
#'   strings above.
#' @param type `"response"` for fitted quantiles at `newx`, `"coefficients"`
#'   for the coefficients, `"nonzero"` for the indices of the non-zero
#'   penalized coefficients.
#' @param drop Whether a single `lambda` gives a vector rather than a
#'   one-column matrix.
#' @param ... For `predict()`, `newdata` is accepted in place of `newx`, as
#'   for [stats::lm()] fits; otherwise not used.
#' @returns `coef()`: a matrix with one column per `lambda` and one row for the
#'   intercept plus one per column of `x`, or a named vector for a single
#'   `lambda`. `predict()`: for `"response"`, a matrix with one row per row of
#'   `newx` and one column per `lambda` (a vector for a single `lambda`); for
#'   `"coefficients"`, as `coef()`; for `"nonzero"`, a list of named index
#'   vectors, one per `lambda` (a single vector for one `lambda`).
#' @seealso [tarvik()], [cv.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, nlambda = 30)
#' coef(fit, lambda = "lambda.hbic")
#' predict(fit, x[1:5, ], lambda = c(0.5, 0.1))
#' predict(fit, lambda = fit$lambda.hbic, type = "nonzero")
#' @name predict.tarvik
NULL

#' @rdname predict.tarvik
#' @export
coef.tarvik <- function(object, lambda, drop = TRUE, ...) {
  lambda <- if (missing(lambda) || is.null(lambda)) object$lambda else
    resolve_lambda(object, lambda)
  B <- interpolate_coef(object, lambda)
  if (drop && ncol(B) == 1L) B <- B[, 1L]
  B
}

#' @rdname predict.tarvik
#' @export
coef.cv.tarvik <- function(object, lambda = "lambda.min", drop = TRUE, ...) {
  coef.tarvik(object$fit, lambda = resolve_lambda(object, lambda), drop = drop)
}

#' @rdname predict.tarvik
#' @export
predict.tarvik <- function(object, newx, lambda,
                           type = c("response", "coefficients", "nonzero"),
                           drop = TRUE, ...) {
  type <- match_choice(type, c("response", "coefficients", "nonzero"), "type")
  if ((missing(newx) || is.null(newx)) && !is.null(list(...)$newdata)) {
    newx <- list(...)$newdata
  }
  lambda <- if (missing(lambda) || is.null(lambda)) object$lambda else
    resolve_lambda(object, lambda)
  B <- coef.tarvik(object, lambda, drop = FALSE)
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
      if (missing(newx) || is.null(newx)) stop_arg("'newx' is required for type = \"response\"")
      X <- design_for(object, newx)
      P <- X %*% B[-1L, , drop = FALSE] + rep(B[1L, ], each = nrow(X))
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
                              drop = TRUE, ...) {
  predict.tarvik(object$fit, newx, lambda = resolve_lambda(object, lambda),
                 type = type, drop = drop, ...)
}

# Numeric lambdas from numbers or the names of the selected ones.
resolve_lambda <- function(object, lambda) {
  if (is.character(lambda)) {
    choices <- if (inherits(object, "cv.tarvik")) c("lambda.min", "lambda.1se", "lambda.hbic") else "lambda.hbic"
    if (length(lambda) != 1L || !lambda %in% choices) {
      stop_arg("'lambda' must be numeric or one of ", paste0("\"", choices, "\"", collapse = ", "))
    }
    value <- if (lambda == "lambda.hbic") {
      if (inherits(object, "cv.tarvik")) object$fit$lambda.hbic else object$lambda.hbic
    } else {
      object[[lambda]]
    }
    if (is.na(value)) stop_arg("'lambda': ", lambda, " is not available for this fit")
    return(value)
  }
  if (!is.numeric(lambda) || !length(lambda) || any(!is.finite(lambda)) || any(lambda < 0)) {
    stop_arg("'lambda' must be non-negative finite numbers")
  }
  as.double(lambda)
}

# Intercept and coefficients at arbitrary lambdas, interpolated linearly in
# lambda between the neighbouring points of the path.
interpolate_coef <- function(object, lambda) {
  path <- object$lambda
  B <- rbind(object$a0, as.matrix(object$beta))
  lo <- min(path)
  hi <- max(path)
  if (any(lambda < lo * (1 - 1e-12))) {
    stop_arg("'lambda' must not be below the smallest lambda of the path (",
             format(signif(lo, 4)), ")")
  }
  if (any(lambda > hi * (1 + 1e-12)) && hi < object$lambda.max) {
    stop_arg("'lambda' must not be above the largest lambda of the path (",
             format(signif(hi, 4)), ")")
  }
  out <- matrix(0, nrow(B), length(lambda))
  for (k in seq_along(lambda)) {
    s <- min(max(lambda[k], lo), hi)
    j <- which(path == s)
    if (length(j)) {
      out[, k] <- B[, j[1L]]
    } else if (s >= hi) {
      out[, k] <- B[, which.max(path)]
    } else {
      # path decreases: path[i] > s > path[i + 1]
      i <- max(which(path > s))
      t <- (path[i] - s) / (path[i] - path[i + 1L])
      out[, k] <- (1 - t) * B[, i] + t * B[, i + 1L]
    }
  }
  dimnames(out) <- list(c("(Intercept)", rownames(object$beta)),
                        format_lambda(lambda))
  out
}

format_lambda <- function(lambda) paste0("lambda=", signif(lambda, 4))

# The design matrix of new data, built the way the fit's was.
design_for <- function(object, newx) {
  if (!is.null(object$terms) && is.data.frame(newx)) {
    tt <- stats::delete.response(object$terms)
    mf <- tryCatch(
      stats::model.frame(tt, newx, xlev = object$xlevels, na.action = stats::na.pass),
      error = function(e) stop_arg("'newx' must hold the variables of the model formula: ",
                                   conditionMessage(e)))
    X <- stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
    X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
    # As for lm(), rows with missing values get NA predictions.
    return(check_newx(X, rownames(object$beta), allow_na = TRUE))
  }
  check_newx(newx, rownames(object$beta))
}

# Predictions without the argument handling, for the fold fits.
predict_response <- function(object, newx, lambda) {
  B <- rbind(object$a0, as.matrix(object$beta))
  newx %*% B[-1L, , drop = FALSE] + rep(B[1L, ], each = nrow(newx))
}
