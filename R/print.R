#' Print and summarize penalized quantile regression fits
#'
#' `print()` shows the call and a table of the path: the number of non-zero
#' coefficients (`Df`), the mean check loss and `lambda`, with the HBIC choice
#' marked. A long path is shown by a sample of about ten evenly spaced rows
#' plus the HBIC choice, each labelled with its position on the path;
#' `all = TRUE` prints every row. `summary()` describes the model at one
#' `lambda` (by default the HBIC choice for a path and `lambda.min` for a
#' cross-validated fit): the non-zero coefficients, the loss and the
#' convergence of the path. At `lambda = 0`, quantile regression without a
#' penalty, it adds \pkg{quantreg}'s confidence intervals, as
#' `summary(quantreg::rq(...))` gives them (when the fit holds its data).
#' Numbers are printed to `digits` significant digits each, without padding
#' to a common number of decimals.
#'
#' @param x A `"tarvik"`, `"cv.tarvik"` or summary object.
#' @param object A `"tarvik"` or `"cv.tarvik"` object.
#' @param lambda The `lambda` to summarize: a number or, as in
#'   [coef.tarvik()], one of the strings `"lambda.hbic"`, `"lambda.min"`,
#'   `"lambda.1se"`.
#' @param se,level For a fit at `lambda = 0`: the `se` of
#'   [quantreg::summary.rq()] (`"rank"`, `"iid"`, `"nid"`, `"ker"` or
#'   `"boot"`; by default `"rank"` up to 1000 rows and `"nid"` beyond, as
#'   quantreg chooses) and the intervals' level (default 0.9, quantreg's
#'   `alpha = 0.1`). Either given at another `lambda` is an error.
#' @param relax For `summary()`: whether to describe the relaxed fit, the
#'   unpenalized refit on the support selected at `lambda` (its coefficients
#'   and check loss), as `coef(relax = TRUE)` gives it. For a cross-validation
#'   run with `relax = TRUE`, `lambda.min` and `lambda.1se` are then those of
#'   the refits' curve, and the cross-validated loss is theirs.
#' @param digits Significant digits to print.
#' @param all Whether to print every row of the path rather than a sample
#'   (paths of at most 12 `lambda` values are always printed whole).
#' @param ... For `summary()`, `s`, an alias of `lambda` as in \pkg{glmnet}.
#'   Any other argument is an error, as it is for the `print()` methods.
#' @returns `print()` returns its argument invisibly. `summary()` returns an
#'   object of class `"summary.tarvik"`, a list with `call`, `tau`, `penalty`,
#'   `a`, `nobs`, `nvars`, `lambda` (the one summarized), `df`, `loss` (mean
#'   check loss at that `lambda`), `coefficients` (the intercept and the
#'   non-zero coefficients; at `lambda = 0` all of them), `nlambda`,
#'   `unpenalized` (the names of the columns with penalty factor 0),
#'   `weights`, `unconverged` (the number of path points not certified
#'   optimal), `relaxed` (whether the fit described is the refit), `conf.int` (at `lambda = 0`, a matrix of
#'   the `lower` and `upper` bounds of the coefficients shown, with attributes
#'   `se` and `level`; otherwise `NULL`) and, for a cross-validated fit, `cvm`
#'   and `cvsd` at `lambda` and the selected `lambda.min` and `lambda.1se`
#'   (with `relax = TRUE`, those of the refits' curve where the
#'   cross-validation made one: `cv.relaxed`).
#' @examples
#' data(Boston, package = "MASS")
#' fit <- tarvik(medv ~ ., data = Boston, tau = 0.1, nlambda = 20)
#' print(fit)
#' print(fit, all = TRUE)
#' summary(fit)
#' # Without a penalty: quantreg's confidence intervals too
#' summary(tarvik(medv ~ lstat + rm, data = Boston, tau = 0.1, lambda = 0))
#' @name print.tarvik
NULL

#' @rdname print.tarvik
#' @method print tarvik
#' @export
print.tarvik <- function(x, digits = max(3, getOption("digits") - 3), all = FALSE, ...) {
  check_dots(dot_names(...), formals = c("digits", "all"))
  digits <- check_digits(digits)
  all <- check_flag(all, "all")
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression, tau = %s, %s; %s, %s\n", format(x$tau),
              describe_penalty(x), plural(x$nobs, "observation"),
              plural(x$nvars, "predictor")))
  describe_extras(x)
  L <- length(x$lambda)
  # Without a penalty (lambda = 0 alone) there is no choice to mark.
  k_hbic <- if (is.na(x$lambda.hbic) || all(x$lambda == 0)) integer() else
    match(x$lambda.hbic, x$lambda)
  rows <- if (all || L <= 12L) seq_len(L) else
    sort(unique(c(round(seq(1, L, length.out = 10L)), k_hbic)))
  if (length(rows) < L) {
    cat(sprintf("Path of %d lambda values; %d rows shown (print(x, all = TRUE) shows all):\n\n",
                L, length(rows)))
  } else {
    cat(sprintf("Path of %s:\n\n", plural(L, "lambda value")))
  }
  tab <- data.frame(Df = x$df[rows], Loss = format_each(x$loss[rows], digits),
                    Lambda = format_each(x$lambda[rows], digits),
                    HBIC = ifelse(rows %in% k_hbic, "*", ""),
                    row.names = rows)
  if (!length(k_hbic)) tab$HBIC <- NULL
  print(tab)
  if (length(k_hbic)) cat("\n* the HBIC choice, lambda.hbic\n")
  if (!is.null(x$stopped)) cat("\n", stop_note(x$stopped, x$dfmax), "\n", sep = "")
  if (any(!x$converged)) {
    why <- unique(x$limit[!x$converged])
    cat(sprintf("\n%s not certified optimal (%s).\n", plural(sum(!x$converged), "lambda value"),
                if (identical(why, "coordinate.descent")) {
                  "fitted by the coordinate descent alone, which certifies nothing; see the fit's gap"
                } else if (all(why %in% c("max.pivots", "max.lla"))) {
                  "a cap of tarvik.control() ended the work"
                } else "see the fit's limit"))
  }
  invisible(x)
}

# The rules of the path that select `lambda`, for summary(): "HBIC", "the
# pivotal rule", both, or none (NULL).
selected_by <- function(object, lambda) {
  by <- c(if (identical(lambda, object$lambda.hbic)) "HBIC",
          if (identical(lambda, object$lambda.pivotal)) "the pivotal rule")
  if (length(by)) paste(by, collapse = " and ")
}

#' @rdname print.tarvik
#' @method summary tarvik
#' @export
summary.tarvik <- function(object, lambda = "lambda.hbic", ..., se = NULL, level = 0.9,
                           relax = FALSE) {
  check_dots(dot_names(...), "s", c("lambda", "se", "level", "relax"))
  dots <- list(...)
  relax <- check_flag(relax, "relax")
  lam <- lambda_or_s(lambda, !missing(lambda), dots)
  if (is.null(lam)) lam <- list(value = "lambda.hbic", name = "lambda")
  lambda <- resolve_lambda(object, lam$value, lam$name)
  if (length(lambda) != 1L) stop_arg("'", lam$name, "' must be a single value")
  # At lambda = 0 the fit is its own refit.
  relax <- relax && lambda > 0
  b <- coef.tarvik(object, lambda, relax = relax)
  # Without a penalty every coefficient is an estimate, zero or not (and a fit
  # without an intercept shows none).
  keep <- lambda == 0 | c(TRUE, b[-1L] != 0)
  if (!object$intercept) keep[1L] <- FALSE
  k <- match(lambda, object$lambda)
  out <- list(call = object$call, tau = object$tau, penalty = object$penalty,
              a = object$a, nobs = object$nobs, nvars = object$nvars,
              lambda = lambda, df = sum(b[-1L] != 0),
              loss = shown_loss(object, lambda, relax),
              hbic = if (is.na(k)) NA_real_ else object$hbic[k],
              selected = selected_by(object, lambda),
              coefficients = b[keep], nlambda = length(object$lambda),
              unpenalized = object$unpenalized, weights = object$weights,
              unconverged = sum(!object$converged), relaxed = relax)
  ci <- summary_intervals(object, lambda == 0, se, level, !missing(level), keep)
  if (!is.null(ci)) {
    out$conf.int <- structure(cbind(lower = ci$lower[, 1L], upper = ci$upper[, 1L]),
                              se = ci$se, level = level)
  }
  structure(out, class = "summary.tarvik")
}

# quantreg's confidence intervals of an unpenalized fit (lambda = 0; one
# level or several) that holds its data, as summary.rq() gives them: "rank"
# inversion up to 1000 rows, "nid" beyond, unless `se` says. The `lower`
# and `upper` bounds of the coefficients `rows` (a column per level), the
# `se` and `level`; NULL for a penalized fit or one without its data.
# Asking for them (se or level given) of a penalized fit is an error: there
# is no valid inference after selection here.
summary_intervals <- function(object, unpenalized, se, level, level_given, rows) {
  asked <- !is.null(se) || level_given
  if (!unpenalized) {
    if (asked) refuse_penalized_intervals(c("se", "level"))
    return(NULL)
  }
  if (is.null(base_fit(object)[["x"]])) {
    if (asked) {
      stop_arg("'se', 'level': confidence intervals need the training data (keep.data = TRUE)")
    }
    return(NULL)
  }
  band <- process_band(object, se, level)
  list(lower = band$lower[rows, , drop = FALSE], upper = band$upper[rows, , drop = FALSE],
       se = band$se, level = level)
}

#' @rdname print.tarvik
#' @method summary cv.tarvik
#' @export
summary.cv.tarvik <- function(object, lambda = "lambda.min", ..., relax = FALSE) {
  check_dots(dot_names(...), "s", c("lambda", "relax"))
  dots <- list(...)
  relax <- check_flag(relax, "relax")
  lam <- lambda_or_s(lambda, !missing(lambda), dots)
  if (is.null(lam)) lam <- list(value = "lambda.min", name = "lambda")
  value <- resolve_lambda(object, lam$value, lam$name, relax)
  s <- summary.tarvik(object$fit, value, relax = relax)
  k <- match(value, object$lambda)
  # The refits' own curve where the cross-validation made one.
  curve <- choice_curve(object, relax)
  s$call <- object$call
  s$cvm <- if (is.na(k)) NA_real_ else curve$cvm[k]
  s$cvsd <- if (is.na(k)) NA_real_ else curve$cvsd[k]
  s$cv.relaxed <- relax && !is.null(object$relaxed)
  s$lambda.min <- curve$lambda.min
  s$lambda.1se <- curve$lambda.1se
  s$nfolds <- max(object$foldid)
  s
}

#' @rdname print.tarvik
#' @method print summary.tarvik
#' @export
print.summary.tarvik <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  check_dots(dot_names(...), formals = "digits")
  digits <- check_digits(digits)
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression, tau = %s, %s\n", format(x$tau), describe_penalty(x)))
  cat(sprintf("%s, %s, %s on the path\n", plural(x$nobs, "observation"),
              plural(x$nvars, "predictor"), plural(x$nlambda, "lambda value")))
  describe_extras(x)
  how <- if (x$lambda == 0) {
    ""
  } else if (!is.null(x$cvm)) {
    if (isTRUE(all.equal(x$lambda, x$lambda.min))) " (lambda.min)" else
      if (isTRUE(all.equal(x$lambda, x$lambda.1se))) " (lambda.1se)" else ""
  } else if (length(x$selected)) paste0(" (selected by ", x$selected, ")") else ""
  cat(sprintf("\nAt lambda = %s%s%s: %s", format_each(x$lambda, digits), how,
              if (isTRUE(x$relaxed)) ", relaxed" else "",
              plural(x$df, "non-zero coefficient")))
  if (!is.na(x$loss)) cat(", mean check loss", format_each(x$loss, digits))
  cat("\n")
  if (isTRUE(x$relaxed)) {
    cat("(relaxed: the quantile regression without a penalty on the columns selected there)\n")
  }
  if (!is.null(x$cvm) && !is.na(x$cvm)) {
    whose <- if (!isTRUE(x$relaxed)) "" else
      if (isTRUE(x$cv.relaxed)) " of the refits" else " of the penalized fits"
    cat(sprintf("Cross-validated check loss%s (%d folds): %s (se %s)\n", whose, x$nfolds,
                format_each(x$cvm, digits), format_each(x$cvsd, digits)))
  }
  cat("\nCoefficients:\n")
  tab <- data.frame(Estimate = format_each(x$coefficients, digits),
                    row.names = names(x$coefficients))
  ci <- x$conf.int
  if (!is.null(ci)) {
    tab$`lower bd` <- format_each(ci[, "lower"], digits)
    tab$`upper bd` <- format_each(ci[, "upper"], digits)
  }
  print(tab)
  if (!is.null(ci)) {
    cat(sprintf("\n%s%% confidence intervals (quantreg's summary.rq(), se = \"%s\")\n",
                format(100 * attr(ci, "level")), attr(ci, "se")))
  }
  if (x$unconverged > 0) {
    cat(sprintf("\n%s of the path not certified optimal.\n",
                plural(x$unconverged, "lambda value")))
  }
  invisible(x)
}

#' @rdname print.tarvik
#' @method print cv.tarvik
#' @export
print.cv.tarvik <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  check_dots(dot_names(...), formals = "digits")
  digits <- check_digits(digits)
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%d-fold cross-validation of the mean check loss, tau = %s, %s; %s\n\n",
              max(x$foldid), format(x$fit$tau), describe_penalty(x$fit),
              plural(length(x$lambda), "lambda value")))
  print(cv_choice_table(x, x$nzero, digits))
  if (!is.null(x$relaxed)) {
    cat("\nRelaxed fits (the unpenalized refits of the supports):\n\n")
    print(cv_choice_table(x$relaxed, x$nzero, digits))
  }
  invisible(x)
}

# lambda.min and lambda.1se of a cross-validation curve `cv` (the penalized
# fits' or the relaxed fits'), with the sizes `nzero` of the path's fits.
cv_choice_table <- function(cv, nzero, digits) {
  data.frame(Lambda = format_each(c(cv$lambda.min, cv$lambda.1se), digits),
             Index = unname(cv$index),
             Measure = format_each(cv$cvm[cv$index], digits),
             SE = format_each(cv$cvsd[cv$index], digits),
             Nonzero = nzero[cv$index],
             row.names = c("min", "1se"))
}

# The unpenalized columns and the weights, when there are any.
describe_extras <- function(x) {
  if (length(x$unpenalized)) {
    cat(sprintf("Unpenalized (penalty.factor 0): %s\n", paste(x$unpenalized, collapse = ", ")))
  }
  if (!is.null(x$weights)) {
    # The range of the positive weights (those of the rows fitted).
    pos <- x$weights[x$weights > 0]
    zeros <- sum(x$weights == 0)
    cat(sprintf("Observation weights: %s%s\n",
                if (min(pos) == max(pos)) paste0(if (!zeros) "all ", format_each(max(pos), 3)) else
                  paste(format_each(min(pos), 3), "to", format_each(max(pos), 3)),
                if (zeros) sprintf(" (and %s of weight 0, left out)", plural(zeros, "row")) else
                  ""))
  }
}

# "SCAD penalty (a = 3.7)", "lasso penalty".
describe_penalty <- function(x, lambda = x$lambda) {
  # At lambda = 0 alone the fit is quantile regression without a penalty.
  if (length(lambda) && all(lambda == 0)) return("no penalty (lambda = 0)")
  paste0(x$penalty, " penalty",
         if (x$penalty == "lasso") "" else sprintf(" (a = %s)", format(x$a)))
}

# Each number on its own to `digits` significant digits: 23.91 stays "23.91"
# beside 0.001234, where a common format would print "23.910000".
format_each <- function(v, digits) {
  vapply(v, function(u) if (is.na(u)) "NA" else format(signif(u, digits), digits = digits), "")
}

# Why a path ended before its last lambda.
stop_note <- function(stopped, dfmax) {
  switch(stopped$reason,
    dfmax = if (isTRUE(stopped$unfinished)) {
      sprintf(paste("The path ended at lambda = %s: its fit there grew past %d non-zero",
                    "coefficients (dfmax = %d) and was given up."),
              format(signif(stopped$lambda, 4)), dfmax_unfinished(dfmax), dfmax)
    } else {
      sprintf(paste("The path ended at lambda = %s: its fit there had %d non-zero",
                    "coefficients, more than dfmax = %d, and was dropped."),
              format(signif(stopped$lambda, 4)), stopped$df, dfmax)
    },
    interpolation = sprintf(paste("The path ended at lambda = %s, where the fit (%s)",
                                  "interpolates the data."),
                            format(signif(stopped$lambda, 4)),
                            plural(stopped$df, "non-zero coefficient")),
    saturation = sprintf(paste("The path ended at lambda = %s (%s): the",
                               "columns joining it no longer lowered the loss more than noise",
                               "would (see 'saturation' in ?tarvik.control)."),
                         format(signif(stopped$lambda, 4)),
                         plural(stopped$df, "non-zero coefficient")))
}
