#' Likelihood, information criteria and model frames of quantile regression fits
#'
#' `logLik()` gives the log-likelihood of a fit under the asymmetric Laplace
#' density, as \pkg{quantreg}'s `logLik.rq()` does, so that [stats::AIC()]
#' and [stats::BIC()] apply; `model.frame()`, `model.matrix()`, `terms()`
#' and `formula()` give what a fit from the formula interface was built
#' from, as for [stats::lm()] fits.
#'
#' @section The asymmetric Laplace likelihood:
#' With the scale \eqn{\sigma}{sigma} estimated by maximum likelihood, the
#' mean check loss \eqn{\hat\sigma}{sigma-hat} of the fit, the log-likelihood of
#' the `n` rows is
#' \deqn{n\,(\log(\tau(1-\tau)) - 1 - \log\hat\sigma),}{n (log(tau (1 - tau)) - 1 - log(sigma-hat)),}
#' the value of `quantreg::logLik.rq()` for an unweighted fit. Its degrees of
#' freedom (attribute `"df"`) are the number of non-zero coefficients plus
#' the intercept, as `logLik.rq()` counts them for penalized fits (and, at
#' `lambda = 0`, all of them); the attribute `"nobs"` (and quantreg's `"n"`)
#' is the number of rows of positive weight, so that `BIC()` uses it.
#'
#' With observation weights, \eqn{\hat\sigma}{sigma-hat} is the weighted mean
#' check loss that the fit minimizes, with weights that sum to `n`: only
#' their ratios matter, as everywhere in Tarvik. (`quantreg::logLik.rq()`
#' instead uses the unweighted check losses of the weighted fit's residuals.)
#'
#' `AIC(fit)` and `BIC(fit)` are those of the selected model (the HBIC choice
#' of a path, `lambda.min` of a cross-validated fit); for another `lambda`,
#' `AIC(logLik(fit, lambda = ...))`. For several levels of `tau`, `logLik()`
#' gives one value per level (with one `df` each), as quantreg's
#' `logLik.rqs()`, and `AIC()` and `BIC()` one per level.
#'
#' @param object,formula A `"tarvik"`, `"cv.tarvik"` or `"tarvik.multi"` fit
#'   (for `model.frame()`, `formula` is the fit, as the generic names it).
#' @param lambda The `lambda` of the model: a number or one of the strings
#'   of [coef.tarvik()]; by default the fit's selected one. For several
#'   levels, as in [coef.tarvik.multi()]. A `lambda` that is not a point of
#'   the path needs the training data.
#' @param x A `"tarvik"` fit (for `formula()`), or what `logLik()` gives.
#' @param ... Unused; anything given is an error.
#' @returns `logLik()`: an object of class `"logLik"`. `model.frame()`: the
#'   model frame, rebuilt from the call's data as [stats::lm()]'s method
#'   does. `model.matrix()`: the design matrix with its `"(Intercept)"`
#'   column (when the fit has an intercept); for a fit from a matrix `x`,
#'   `x` with that column, which needs the training data. `terms()`,
#'   `formula()`: those of the model formula.
#' @seealso [tarvik()], [summary.tarvik.multi()], [tidy.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' fit <- tarvik(medv ~ ., data = Boston, tau = 0.9, nlambda = 30)
#' logLik(fit)
#' AIC(fit); BIC(fit)
#' AIC(logLik(fit, lambda = fit$lambda[10]))
#' head(model.matrix(fit), 3)
#' dim(model.frame(fit))
#' # At lambda = 0 the likelihood of quantreg's rq()
#' qr0 <- tarvik(medv ~ lstat + rm, data = Boston, tau = 0.3, lambda = 0)
#' logLik(qr0)
#' @name logLik.tarvik
#' @importFrom stats logLik model.frame model.matrix terms formula
NULL

#' @rdname logLik.tarvik
#' @export
logLik.tarvik <- function(object, lambda = "lambda.hbic", ...) {
  check_dots(dot_names(...), formals = "lambda")
  lambda <- resolve_lambda(object, lambda)
  if (length(lambda) != 1L) stop_arg("'lambda' must be a single value")
  b <- coef.tarvik(object, lambda)
  df <- sum(b[-1L] != 0) + object$intercept
  laplace_loglik(path_loss(object, lambda), object$nobs, object$tau, df)
}

#' @rdname logLik.tarvik
#' @export
logLik.cv.tarvik <- function(object, lambda = "lambda.min", ...) {
  check_dots(dot_names(...), formals = "lambda")
  logLik.tarvik(object$fit, resolve_lambda(object, lambda))
}

#' @rdname logLik.tarvik
#' @export
logLik.tarvik.multi <- function(object, lambda = NULL, ...) {
  check_dots(dot_names(...), formals = "lambda")
  lam <- level_lambdas(object, lambda)
  lls <- at_levels(object, function(k) stats::logLik(object$fits[[k]], lambda = lam[[k]]))
  val <- vapply(lls, as.numeric, 0)
  names(val) <- tau_names(object$tau)
  # A class of its own only for printing: stats' print.logLik() would run the
  # degrees of freedom of the levels together.
  structure(val, df = vapply(lls, attr, 0, "df"), nobs = attr(lls[[1L]], "nobs"),
            n = attr(lls[[1L]], "n"), class = c("tarvik.logLik", "logLik"))
}

#' Confidence intervals of an unpenalized quantile regression
#'
#' For a fit at `lambda = 0` (quantile regression without a penalty, as
#' `quantreg::rq()`), the intervals of [quantreg::summary.rq()] for its
#' coefficients: rank inversion up to 1000 rows and `"nid"` beyond, as
#' quantreg chooses, unless `se` says. A penalized fit has none: there is no
#' valid inference after selection here, and asking is an error.
#'
#' @param object A `"tarvik"` fit whose path holds `lambda = 0`, or a
#'   `"tarvik.multi"` fit at `lambda = 0` (several levels of `tau`), with its
#'   training data (`keep.data = TRUE`, the default).
#' @param parm The coefficients: names or positions, by default all.
#' @param level The confidence level.
#' @param se The `se` of [quantreg::summary.rq()]: `"rank"`, `"iid"`,
#'   `"nid"`, `"ker"` or `"boot"`.
#' @param ... Unused; anything given is an error.
#' @returns A matrix with a row per coefficient (the intercept's only when the
#'   fit has one) and columns of the lower and upper bounds, named as
#'   [stats::confint()] names them (`"2.5 %"`, `"97.5 %"` at the default level).
#' @seealso [summary.tarvik()], which prints them beside the estimates.
#' @examples
#' data(Boston, package = "MASS")
#' qr0 <- tarvik(medv ~ lstat + rm, data = Boston, tau = 0.3, lambda = 0)
#' confint(qr0)
#' confint(qr0, "lstat", level = 0.9, se = "nid")
#' confint(tarvik(medv ~ lstat + rm, data = Boston, tau = c(0.1, 0.5, 0.9), lambda = 0))
#' @importFrom stats confint
#' @export
confint.tarvik <- function(object, parm, level = 0.95, se = NULL, ...) {
  check_dots(dot_names(...), formals = c("parm", "level", "se"))
  unpenalized_confint(object, any(object$lambda == 0), parm, level, se, by_level = FALSE)
}

#' @rdname confint.tarvik
#' @returns For several levels of `tau` (a `"tarvik.multi"` fit at `lambda =
#'   0`), one such pair of columns per level, named after the level
#'   (`"tau=0.25 2.5 %"`, `"tau=0.25 97.5 %"`, ...).
#' @export
confint.tarvik.multi <- function(object, parm, level = 0.95, se = NULL, ...) {
  check_dots(dot_names(...), formals = c("parm", "level", "se"))
  unpenalized <- !inherits(object, "cv.tarvik.multi") &&
    all(vapply(object$fits, function(f) any(f$lambda == 0), TRUE))
  unpenalized_confint(object, unpenalized, parm, level, se, by_level = TRUE)
}

# The intervals confint() gives of one fit or of several levels: a pair of
# columns (lower, upper) per level, named by bound, and by level too when
# `by_level`; a row per coefficient (the intercept's only when there is one).
unpenalized_confint <- function(object, unpenalized, parm, level, se, by_level) {
  if (!unpenalized) refuse_penalized_intervals("object")
  f1 <- base_fit(object)
  need_data(f1, "confint()", "fit again with keep.data = TRUE")
  band <- process_band(object, se, level)
  L <- ncol(band$lower)
  ci <- matrix(0, nrow(band$lower), 2L * L)
  ci[, 2L * seq_len(L) - 1L] <- band$lower
  ci[, 2L * seq_len(L)] <- band$upper
  bounds <- bound_names(level)
  dimnames(ci) <- list(rownames(band$lower),
                       if (by_level) paste(rep(tau_names(object$tau), each = 2L), bounds) else bounds)
  pick_parm(if (f1$intercept) ci else ci[-1L, , drop = FALSE], parm)
}

# The names stats::confint() gives the lower and upper bounds at `level`.
bound_names <- function(level) {
  alpha <- (1 - level) / 2
  paste(format(100 * c(alpha, 1 - alpha), trim = TRUE, digits = 3), "%")
}

# The rows `parm` (names or positions; all when missing) of intervals ci.
pick_parm <- function(ci, parm) {
  if (missing(parm)) return(ci)
  if (!(is.character(parm) || is.numeric(parm))) {
    stop_arg("'parm' must be names or positions of coefficients of the fit")
  }
  bad <- if (is.character(parm)) setdiff(parm, rownames(ci)) else
    parm[!(parm %in% seq_len(nrow(ci)))]
  if (length(bad)) {
    stop_arg("'parm' must be names or positions of coefficients of the fit (not: ",
             paste(bad, collapse = ", "), ")")
  }
  ci[parm, , drop = FALSE]
}

#' @rdname logLik.tarvik
#' @param digits Significant digits to print.
#' @export
print.tarvik.logLik <- function(x, digits = getOption("digits"), ...) {
  check_dots(dot_names(...), formals = "digits")
  cat(sprintf("'log Lik.' %s %s (df=%s)\n", names(x), format(c(x), digits = digits),
              attr(x, "df")), sep = "")
  invisible(x)
}

# The asymmetric Laplace log-likelihood of n rows of mean check loss `loss`,
# the scale at its maximum-likelihood estimate (quantreg's logLik.rq).
laplace_loglik <- function(loss, n, tau, df) {
  structure(n * (log(tau * (1 - tau)) - 1 - log(loss)), df = df, nobs = n, n = n,
            class = "logLik")
}

# The mean check loss at `lambda` (weighted, as the fit's `loss`) of the
# path's fit or, with `relax`, of the refit on its support: the stored one at
# a point of the path, otherwise from the training data.
path_loss <- function(object, lambda, relax = FALSE) {
  k <- match(lambda, object$lambda)
  if (!is.na(k)) {
    return(if (relax) object$refit$loss[object$refit$support[k]] else object$loss[k])
  }
  need_data(object, "the check loss at a lambda between the points of the path",
            "give a lambda of the path")
  r <- object$y - fitted_values(object, lambda, "the check loss", drop = TRUE, relax = relax)
  w <- if (is.null(object$weights)) rep(1, length(r)) else object$weights
  sum(w * r * (object$tau - (r < 0))) / sum(w)
}

# The check loss that summary() and tidy() show at `lambda`: NA only
# between the points of the path of a fit without its training data.
shown_loss <- function(object, lambda, relax = FALSE) {
  if (is.na(match(lambda, object$lambda)) && is.null(object[["x"]])) return(NA_real_)
  path_loss(object, lambda, relax)
}

# The fit that holds the formula's terms and call.
base_fit <- function(object) {
  if (inherits(object, "tarvik.multi")) object <- object$fits[[1L]]
  if (inherits(object, "cv.tarvik")) object <- object$fit
  object
}

no_formula <- function(what) {
  stop_arg(what, ": this fit was made from a matrix 'x', not from a formula, and has no ",
           "model frame or terms")
}

#' @rdname logLik.tarvik
#' @export
model.frame.tarvik <- function(formula, ...) {
  check_dots(dot_names(...))
  fit <- base_fit(formula)
  if (is.null(fit$terms)) no_formula("model.frame()")
  mf <- rebuilt_frame(fit)
  if (is.null(mf)) {
    stop_arg("model.frame(): the data this fit was made from are gone or have changed since ",
             "(the frame is rebuilt from the call); the fit keeps its design and response, ",
             "which model.matrix(), fitted() and residuals() use")
  }
  mf
}

# The model frame of a formula fit, rebuilt from its call as model.frame.lm()
# does when the fit holds no frame (the data are looked up where the formula
# was made), or NULL when that fails or, for a fit that keeps its training
# data, no longer gives them (the data frame was changed since).
rebuilt_frame <- function(fit) {
  cl <- fit$call
  m <- match(c("data", "subset", "weights", "na.action"), names(cl), 0L)
  mf <- cl[c(1L, m)]
  mf$formula <- fit$terms
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  frame <- tryCatch(eval(mf, environment(fit$terms)), error = function(e) NULL)
  if (is.null(frame) || is.null(fit[["x"]])) return(frame)
  same <- tryCatch({
    y <- stats::model.response(frame, "numeric")
    X <- stats::model.matrix(fit$terms, frame, contrasts.arg = fit$contrasts)
    X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
    length(y) == length(fit$y) && all(y == fit$y) && identical(dim(X), dim(fit$x)) &&
      all(X == fit$x)
  }, error = function(e) FALSE)
  if (same) frame
}

#' @rdname logLik.tarvik
#' @export
model.frame.tarvik.multi <- model.frame.tarvik

#' @rdname logLik.tarvik
#' @export
model.frame.cv.tarvik <- model.frame.tarvik

#' @rdname logLik.tarvik
#' @export
model.matrix.tarvik <- function(object, ...) {
  check_dots(dot_names(...))
  fit <- base_fit(object)
  # A formula fit without its data rebuilds the design from the call, as
  # model.matrix.lm() does without a model frame; with them it is the kept
  # design (the same columns, whatever the data frame holds by now).
  if (!is.null(fit$terms) && is.null(fit[["x"]])) {
    mf <- rebuilt_frame(fit)
    if (is.null(mf)) {
      stop_arg("model.matrix(): the data this fit was made from are gone, and the fit ",
               "does not keep them (keep.data = FALSE)")
    }
    return(stats::model.matrix(fit$terms, mf, contrasts.arg = fit$contrasts))
  }
  need_data(fit, "model.matrix()", "the design is the 'x' the fit was given")
  if (!is.null(fit$terms)) {
    X <- if (fit$intercept) cbind(`(Intercept)` = rep(1, nrow(fit$x)), fit$x) else fit$x
    attr(X, "assign") <- fit$model.assign
    attr(X, "contrasts") <- fit$contrasts
    return(X)
  }
  if (!fit$intercept) return(fit$x)
  X <- fit$x
  if (is.null(colnames(X))) colnames(X) <- rownames(fit$beta)
  if (inherits(X, "sparseMatrix")) cbind(`(Intercept)` = 1, X) else
    cbind(`(Intercept)` = rep(1, nrow(X)), X)
}

#' @rdname logLik.tarvik
#' @export
model.matrix.tarvik.multi <- model.matrix.tarvik

#' @rdname logLik.tarvik
#' @export
model.matrix.cv.tarvik <- model.matrix.tarvik

#' @rdname logLik.tarvik
#' @export
terms.tarvik <- function(x, ...) {
  check_dots(dot_names(...))
  fit <- base_fit(x)
  if (is.null(fit$terms)) no_formula("terms()")
  fit$terms
}

#' @rdname logLik.tarvik
#' @export
terms.tarvik.multi <- terms.tarvik

#' @rdname logLik.tarvik
#' @export
terms.cv.tarvik <- terms.tarvik

#' @rdname logLik.tarvik
#' @export
formula.tarvik <- function(x, ...) {
  check_dots(dot_names(...))
  stats::formula(terms.tarvik(x))
}

#' @rdname logLik.tarvik
#' @export
formula.tarvik.multi <- formula.tarvik

#' @rdname logLik.tarvik
#' @export
formula.cv.tarvik <- formula.tarvik

#' Summary of fits at several quantile levels
#'
#' One row per level of `tau`: the `lambda` chosen there (by default the HBIC
#' choice of each path, `lambda.min` for cross-validated fits), the number of
#' non-zero coefficients, the mean check loss on the training data (and the
#' cross-validated one, for a cross-validated fit) and the names of the
#' columns selected. For unpenalized fits (`lambda = 0` at every level), the
#' coefficients of each level with quantreg's confidence intervals, as
#' `summary(rq(y ~ x, tau = taus))` gives them.
#'
#' @param object A `"tarvik.multi"` or `"cv.tarvik.multi"` object.
#' @param x A `"summary.tarvik.multi"` object.
#' @param lambda As in [coef.tarvik.multi()].
#' @param se,level For unpenalized fits, as in [summary.tarvik()]: the `se`
#'   of [quantreg::summary.rq()] (by default `"rank"` up to 1000 rows and
#'   `"nid"` beyond) and the intervals' level (default 0.9). Either given for
#'   penalized fits is an error.
#' @param relax Whether to describe each level's relaxed fit, the unpenalized
#'   refit on the support selected there (its check loss; for a
#'   cross-validation run with `relax = TRUE`, at the minimum of the refits'
#'   curve, with their cross-validated loss), as [summary.tarvik()] does.
#' @param digits Significant digits to print.
#' @param ... For `summary()`, `s`, an alias of `lambda`; anything else is an
#'   error.
#' @returns An object of class `"summary.tarvik.multi"`: a list with `call`,
#'   `penalty`, `a`, `nobs`, `nvars`, `how` (how `lambda` was chosen),
#'   `relaxed` and `cv.relaxed` (whether the losses are the refits' and the
#'   cross-validated ones too) and
#'   `levels`, a data frame with the columns `tau`, `lambda`, `df`, `loss`,
#'   `cvm` (cross-validated fits only) and `selected` (a list of the names of
#'   the non-zero coefficients at each level); for unpenalized fits also
#'   `coefficients` (a matrix with a column per level) and `conf.int` (a list
#'   of the `lower` and `upper` bounds, matrices as `coefficients`, with `se`
#'   and `level`; `NULL` for a fit without its training data). `print()`
#'   returns its argument invisibly.
#' @seealso [tarvik.multi].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fits <- tarvik(x, Boston$medv, tau = c(0.1, 0.5, 0.9), nlambda = 30)
#' summary(fits)
#' @export
summary.tarvik.multi <- function(object, lambda = NULL, ..., se = NULL, level = 0.9,
                                 relax = FALSE) {
  check_dots(dot_names(...), "s", c("lambda", "se", "level", "relax"))
  dots <- list(...)
  relax <- check_flag(relax, "relax")
  asked <- asked_lambda(lambda, !missing(lambda), dots)
  lam <- level_lambdas(object, asked$value, asked$name)
  cv <- inherits(object, "cv.tarvik.multi")
  rows <- at_levels(object, function(k) {
    f <- object$fits[[k]]
    path <- if (cv) f$fit else f
    l <- resolve_lambda(f, lam[[k]], relax = relax)
    rl <- relax && l > 0
    b <- coef(f, lambda = l, relax = rl)
    kk <- match(l, f$lambda)
    curve <- choice_curve(f, rl)
    list(lambda = l, df = sum(b[-1L] != 0),
         loss = shown_loss(path, l, rl),
         cvm = if (cv && !is.na(kk)) curve$cvm[kk] else NA_real_,
         selected = names(b)[-1L][b[-1L] != 0])
  })
  levels <- data.frame(tau = object$tau,
                       lambda = vapply(rows, `[[`, 0, "lambda"),
                       df = vapply(rows, `[[`, 0L, "df"),
                       loss = vapply(rows, `[[`, 0, "loss"))
  if (cv) levels$cvm <- vapply(rows, `[[`, 0, "cvm")
  levels$selected <- lapply(rows, `[[`, "selected")
  f1 <- base_fit(object)
  how <- if (is.null(asked$value)) if (cv) "lambda.min" else "lambda.hbic" else
    if (is.character(asked$value)) asked$value else "lambda as given"
  relaxed <- relax && !all(levels$lambda == 0)
  if (relaxed) how <- paste0(how, ", relaxed")
  out <- list(call = object$call, penalty = f1$penalty, a = f1$a, nobs = f1$nobs,
              nvars = f1$nvars, how = how, nfolds = if (cv) max(object$foldid),
              relaxed = relaxed, cv.relaxed = relaxed && cv && !is.null(object$fits[[1L]]$relaxed),
              levels = levels)
  unpenalized <- !cv && all(levels$lambda == 0)
  rows <- NULL
  if (unpenalized) {
    # Every coefficient is an estimate, with quantreg's intervals; a fit
    # without an intercept shows none.
    B <- coef.tarvik.multi(object, lambda = levels$lambda)
    rows <- if (f1$intercept) seq_len(nrow(B)) else seq_len(nrow(B))[-1L]
    out$coefficients <- B[rows, , drop = FALSE]
  }
  out$conf.int <- summary_intervals(object, unpenalized, se, level, !missing(level), rows)
  structure(out, class = "summary.tarvik.multi")
}

#' @rdname summary.tarvik.multi
#' @export
print.summary.tarvik.multi <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  check_dots(dot_names(...), formals = "digits")
  digits <- check_digits(digits)
  cat("\nCall: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Quantile regression at %d levels, %s; %s, %s\n", nrow(x$levels),
              describe_penalty(x, x$levels$lambda), plural(x$nobs, "observation"),
              plural(x$nvars, "predictor")))
  lv <- x$levels
  unpenalized <- all(lv$lambda == 0)
  if (unpenalized) {
    cat("At each level:\n\n")
  } else {
    cat(sprintf("At each level's %s%s:\n\n", x$how,
                if (!is.null(x$nfolds)) sprintf(" (%d-fold cross-validation)", x$nfolds) else ""))
  }
  tab <- data.frame(tau = format_each(lv$tau, digits), lambda = format_each(lv$lambda, digits),
                    Df = lv$df, Loss = format_each(lv$loss, digits))
  if (!is.null(lv$cvm)) tab$CV.loss <- format_each(lv$cvm, digits)
  print(tab, row.names = FALSE)
  cat("\nLoss: mean check loss", if (isTRUE(x$relaxed)) " of the refits",
      " on the training data",
      if (!is.null(lv$cvm)) {
        paste0("; CV.loss: cross-validated",
               if (isTRUE(x$relaxed)) if (isTRUE(x$cv.relaxed)) ", of the refits" else
                 ", of the penalized fits")
      }, "\n", sep = "")
  if (!is.null(x$coefficients)) {
    print_level_coefficients(x, digits)
    return(invisible(x))
  }
  cat(if (unpenalized) "\nNon-zero:\n" else "\nSelected:\n")
  lead <- formatC(paste0("tau = ", format_each(lv$tau, digits), ":"), width = -1L)
  lead <- formatC(lead, width = -max(nchar(lead)))
  for (k in seq_len(nrow(lv))) {
    s <- lv$selected[[k]]
    text <- if (length(s)) paste(s, collapse = " ") else "(none)"
    cat(strwrap(text, width = getOption("width") - 2L, initial = paste0("  ", lead[k], " "),
                prefix = strrep(" ", nchar(lead[k]) + 3L)), sep = "\n")
  }
  invisible(x)
}

# The coefficients of each level of an unpenalized summary, with their
# intervals when it has them, one table per level as quantreg prints them.
print_level_coefficients <- function(x, digits) {
  B <- x$coefficients
  ci <- x$conf.int
  for (k in seq_len(ncol(B))) {
    cat(sprintf("\ntau = %s:\n", format_each(x$levels$tau[k], digits)))
    tab <- data.frame(Estimate = format_each(B[, k], digits), row.names = rownames(B))
    if (!is.null(ci)) {
      tab$`lower bd` <- format_each(ci$lower[, k], digits)
      tab$`upper bd` <- format_each(ci$upper[, k], digits)
    }
    print(tab)
  }
  if (!is.null(ci)) {
    cat(sprintf("\n%s%% confidence intervals (quantreg's summary.rq(), se = \"%s\")\n",
                format(100 * ci$level), ci$se))
  }
}
