#' Print and summarize penalized quantile regression fits
#'
#' `print()` shows the call and a table of the path: the number of non-zero
#' coefficients (`Df`), the mean check loss and `lambda`, with the HBIC choice
#' marked. `summary()` describes the model at one `lambda` (by default the
#' HBIC choice for a path and `lambda.min` for a cross-validated fit): the
#' non-zero coefficients, the loss and the convergence of the path.
#'
#' @param x A `"tarvik"`, `"cv.tarvik"` or summary object.
#' @param object A `"tarvik"` or `"cv.tarvik"` object.
#' @param lambda The `lambda` to summarize: a number or, as in
#'   [coef.tarvik()], one of the strings `"lambda.hbic"`, `"lambda.min"`,
#'   `"lambda.1se"`.
#' @param digits Significant digits to print.
#' @param ... Not used.
#' @returns `print()` returns its argument invisibly. `summary()` returns an
#'   object of class `"summary.tarvik"`, a list with `call`, `tau`, `penalty`,
#'   `a`, `nobs`, `nvars`, `lambda` (the one summarized), `df`, `loss` (mean
#'   check loss at that `lambda`), `coefficients` (the intercept and the
#'   non-zero coefficients), `nlambda`, `unconverged` (the number of path
#'   points that reached the sweep cap) and, for a cross-validated fit, `cvm`
#'   and `cvsd` at `lambda` and the selected `lambda.min` and `lambda.1se`.
#' @examples
#' data(Boston, package = "MASS")
#' fit <- tarvik(medv ~ ., data = Boston, tau = 0.1, nlambda = 20)
#' print(fit)
#' summary(fit)
#' @name print.tarvik
NULL

#' @rdname print.tarvik
#' @method print tarvik
#' @export
print.tarvik <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression, tau = %s, %s penalty%s; %d observations, %d predictors\n\n",
              format(x$tau), x$penalty,
              if (x$penalty == "lasso") "" else sprintf(" (a = %s)", format(x$a)),
              x$nobs, x$nvars))
  tab <- data.frame(Df = x$df, Loss = signif(x$loss, digits),
                    Lambda = signif(x$lambda, digits),
                    HBIC = ifelse(x$lambda == x$lambda.hbic & !is.na(x$lambda.hbic), "*", ""))
  print(tab, row.names = FALSE)
  if (any(!x$converged)) {
    cat(sprintf("\n%d lambda values reached the sweep cap.\n", sum(!x$converged)))
  }
  invisible(x)
}

#' @rdname print.tarvik
#' @method summary tarvik
#' @export
summary.tarvik <- function(object, lambda = "lambda.hbic", ...) {
  lambda <- resolve_lambda(object, lambda)
  if (length(lambda) != 1L) stop_arg("'lambda' must be a single value")
  b <- coef.tarvik(object, lambda)
  keep <- c(TRUE, b[-1L] != 0)
  k <- match(lambda, object$lambda)
  structure(list(call = object$call, tau = object$tau, penalty = object$penalty,
                 a = object$a, nobs = object$nobs, nvars = object$nvars,
                 lambda = lambda, df = sum(b[-1L] != 0),
                 loss = if (is.na(k)) NA_real_ else object$loss[k],
                 hbic = if (is.na(k)) NA_real_ else object$hbic[k],
                 selected = identical(lambda, object$lambda.hbic),
                 coefficients = b[keep], nlambda = length(object$lambda),
                 unconverged = sum(!object$converged)),
            class = "summary.tarvik")
}

#' @rdname print.tarvik
#' @method summary cv.tarvik
#' @export
summary.cv.tarvik <- function(object, lambda = "lambda.min", ...) {
  value <- resolve_lambda(object, lambda)
  s <- summary.tarvik(object$fit, value)
  k <- match(value, object$lambda)
  s$call <- object$call
  s$cvm <- if (is.na(k)) NA_real_ else object$cvm[k]
  s$cvsd <- if (is.na(k)) NA_real_ else object$cvsd[k]
  s$lambda.min <- object$lambda.min
  s$lambda.1se <- object$lambda.1se
  s$nfolds <- max(object$foldid)
  s
}

#' @rdname print.tarvik
#' @method print summary.tarvik
#' @export
print.summary.tarvik <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression, tau = %s, %s penalty%s\n", format(x$tau), x$penalty,
              if (x$penalty == "lasso") "" else sprintf(" (a = %s)", format(x$a))))
  cat(sprintf("%d observations, %d predictors, %d lambda values on the path\n",
              x$nobs, x$nvars, x$nlambda))
  how <- if (!is.null(x$cvm)) {
    if (isTRUE(all.equal(x$lambda, x$lambda.min))) " (lambda.min)" else
      if (isTRUE(all.equal(x$lambda, x$lambda.1se))) " (lambda.1se)" else ""
  } else if (isTRUE(x$selected)) " (selected by HBIC)" else ""
  cat(sprintf("\nAt lambda = %s%s: %d non-zero coefficient%s", fmt_num(x$lambda, digits),
              how, x$df, if (x$df == 1L) "" else "s"))
  if (!is.na(x$loss)) cat(", mean check loss", fmt_num(x$loss, digits))
  cat("\n")
  if (!is.null(x$cvm) && !is.na(x$cvm)) {
    cat(sprintf("Cross-validated check loss (%d folds): %s (se %s)\n", x$nfolds,
                fmt_num(x$cvm, digits), fmt_num(x$cvsd, digits)))
  }
  cat("\nCoefficients:\n")
  print(signif(x$coefficients, digits))
  if (x$unconverged > 0) {
    cat(sprintf("\n%d lambda values of the path reached the sweep cap.\n", x$unconverged))
  }
  invisible(x)
}

#' @rdname print.tarvik
#' @method print cv.tarvik
#' @export
print.cv.tarvik <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%d-fold cross-validation of the mean check loss, tau = %s, %s penalty\n\n",
              max(x$foldid), format(x$fit$tau), x$fit$penalty))
  tab <- data.frame(Lambda = signif(c(x$lambda.min, x$lambda.1se), digits),
                    Index = unname(x$index),
                    Measure = signif(x$cvm[x$index], digits),
                    SE = signif(x$cvsd[x$index], digits),
                    Nonzero = x$nzero[x$index],
                    row.names = c("min", "1se"))
  print(tab)
  invisible(x)
}

# A number with `digits` significant digits, trailing zeros kept.
fmt_num <- function(v, digits) formatC(v, digits = digits, format = "fg", flag = "#")
