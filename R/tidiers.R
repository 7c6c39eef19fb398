#' Tidy data frames of penalized quantile regression fits (broom methods)
#'
#' Methods for the `tidy()`, `glance()` and `augment()` generics of package
#' \pkg{generics} (those that \pkg{broom} exports), in the columns of
#' \pkg{broom}'s tidiers for `glmnet` paths (`term`, `step`, `estimate`,
#' `lambda`) and for `quantreg`'s `rq` fits (`tau`, `conf.low`,
#' `conf.high`, `.fitted`, `.resid`, `.tau`). They are registered when
#' \pkg{generics} is loaded (loading \pkg{broom} loads it); Tarvik does not
#' depend on either. They return tibbles when \pkg{tibble} is installed and
#' data frames otherwise.
#'
#' * `tidy()` of a path: one row per non-zero coefficient (`return_zeros =
#'   TRUE` for all) and `lambda` of the path, as for `glmnet`, with the
#'   `step` (position on the path), `tau`, `df` (non-zero coefficients) and
#'   `loss` (mean check loss) of that `lambda`; `lambda = "lambda.hbic"`
#'   (or numbers) for those `lambda` only; at `lambda = 0`, `conf.int = TRUE`
#'   adds `quantreg`'s confidence intervals. Of a cross-validated fit: the
#'   curve, one row per `lambda` (`estimate` the cross-validated check loss,
#'   `std.error`, `conf.low`, `conf.high` one standard error either side,
#'   `nzero`). Of several levels: every coefficient at each level's selected
#'   `lambda`, zeros included (the coefficient-against-`tau` plot of
#'   `ggplot2` needs them), one row per term and level as for `quantreg`'s
#'   `rqs` fits; for unpenalized fits (`lambda = 0`) `conf.int = TRUE` adds
#'   `quantreg`'s confidence intervals (see [plot.tarvik.multi()]).
#' * `glance()`: one row (one per level for several levels) with `tau`,
#'   `lambda` (the selected one), `df`, `loss`, `logLik`, `AIC`, `BIC`
#'   ([logLik.tarvik()]), `df.residual`, `nobs`, and for a path `nlambda`
#'   and `npivots` (moves between vertices, as `glmnet`'s `npasses`); for a
#'   cross-validated fit `lambda.min`, `lambda.1se` and `nobs`.
#' * `augment()`: the data with `.fitted`, `.resid` and `.tau` added, at the
#'   selected `lambda` (one block of rows per level for several levels, as
#'   for `rqs`). Without `data` the training data are used: the model frame
#'   of a formula fit (rebuilt from its call while that still gives the
#'   training rows; otherwise the kept response and design), or the columns
#'   of `x`. With `newdata`, predictions for it (and residuals when it holds
#'   the response of a formula fit: every variable of the response's
#'   expression a column of `newdata`).
#'
#' @param x A `"tarvik"`, `"cv.tarvik"`, `"tarvik.multi"` or
#'   `"cv.tarvik.multi"` object.
#' @param lambda For `tidy()` of a path, `NULL` (every `lambda`) or the
#'   `lambda` values to show; elsewhere the `lambda` of the model, as in
#'   [coef.tarvik()] or [coef.tarvik.multi()] (default: the selected one).
#' @param return_zeros Whether to keep the coefficients that are zero.
#' @param conf.int,conf.level,se.type For fits at `lambda = 0` (one level
#'   or several): whether to add confidence intervals (`conf.low`,
#'   `conf.high`; every coefficient is then shown, zero or not), their level,
#'   and the `se` of `quantreg::summary.rq()` (defaults 0.95 and `"rank"`, as
#'   for \pkg{broom}'s `rq` tidier).
#' @param relax For `tidy()` of a path or of several levels: whether to show
#'   the relaxed fits, the unpenalized refits on the supports (their
#'   coefficients and, for a path, their `loss`), as `coef(relax = TRUE)`
#'   gives them.
#' @param data A data frame with one row per training row, to which the
#'   columns are added.
#' @param newdata New data, as for [predict.tarvik()].
#' @param ... Unused; anything given is an error.
#' @returns A tibble (or data frame) as described above.
#' @seealso [tarvik()], [cv.tarvik()], [tarvik.multi], [logLik.tarvik()].
#' @examples
#' if (requireNamespace("generics", quietly = TRUE)) {
#'   data(Boston, package = "MASS")
#'   fit <- tarvik(medv ~ ., data = Boston, tau = 0.9, nlambda = 30)
#'   head(generics::tidy(fit))
#'   generics::tidy(fit, lambda = "lambda.hbic")
#'   generics::glance(fit)
#'   head(generics::augment(fit))
#'   qp <- tarvik(medv ~ lstat + rm, data = Boston, tau = c(0.25, 0.5, 0.75),
#'                lambda = 0)
#'   if (requireNamespace("quantreg", quietly = TRUE)) {
#'     generics::tidy(qp, conf.int = TRUE)
#'   }
#'   generics::glance(qp)
#' }
#' @name tidy.tarvik
NULL

# A tibble when the package is there (broom's tidiers return them), a data
# frame otherwise.
tidy_frame <- function(df) {
  rownames(df) <- NULL
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(df) else df
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::tidy
tidy.tarvik <- function(x, lambda = NULL, return_zeros = FALSE, conf.int = FALSE,
                        conf.level = 0.95, ..., se.type = "rank", relax = FALSE) {
  check_dots(dot_names(...), formals = c("lambda", "return_zeros", "conf.int", "conf.level",
                                    "se.type", "relax"))
  return_zeros <- check_flag(return_zeros, "return_zeros")
  conf.int <- check_flag(conf.int, "conf.int")
  relax <- check_flag(relax, "relax")
  lam <- if (is.null(lambda)) x$lambda else resolve_lambda(x, lambda)
  B <- coef.tarvik(x, lam, drop = FALSE, relax = relax)
  step <- match(lam, x$lambda)
  loss <- vapply(seq_along(lam), function(j) shown_loss(x, lam[j], relax), 0)
  out <- data.frame(term = rep(rownames(B), ncol(B)), step = rep(step, each = nrow(B)),
                    estimate = as.vector(B), lambda = rep(lam, each = nrow(B)),
                    tau = x$tau,
                    df = rep(as.integer(colSums(B[-1L, , drop = FALSE] != 0)), each = nrow(B)),
                    loss = rep(loss, each = nrow(B)), stringsAsFactors = FALSE)
  if (conf.int) {
    if (any(lam != 0)) refuse_penalized_intervals("conf.int")
    band <- process_band(x, se.type, conf.level, c(se = "se.type", level = "conf.level"))
    out$conf.low <- rep(band$lower[, 1L], ncol(B))
    out$conf.high <- rep(band$upper[, 1L], ncol(B))
    # (At lambda = 0 every coefficient is an estimate, zero or not.)
    return_zeros <- TRUE
  }
  if (!return_zeros) out <- out[out$estimate != 0, , drop = FALSE]
  tidy_frame(out)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::glance
glance.tarvik <- function(x, lambda = "lambda.hbic", ...) {
  check_dots(dot_names(...), formals = "lambda")
  lam <- resolve_lambda(x, lambda)
  if (length(lam) != 1L) stop_arg("'lambda' must be a single value")
  tidy_frame(cbind(glance_level(x, lam),
                   data.frame(nlambda = length(x$lambda), npivots = sum(x$pivots))))
}

# The one-row glance of a path at `lambda`.
glance_level <- function(fit, lambda) {
  ll <- logLik.tarvik(fit, lambda)
  df <- attr(ll, "df")
  data.frame(tau = fit$tau, lambda = lambda, df = df - fit$intercept,
             loss = path_loss(fit, lambda), logLik = as.numeric(ll),
             AIC = -2 * as.numeric(ll) + 2 * df,
             BIC = -2 * as.numeric(ll) + log(fit$nobs) * df,
             df.residual = as.integer(fit$nobs - df), nobs = fit$nobs)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::augment
augment.tarvik <- function(x, data = NULL, newdata = NULL, lambda = "lambda.hbic", ...) {
  check_dots(dot_names(...), formals = c("data", "newdata", "lambda"))
  lam <- resolve_lambda(x, lambda)
  fit <- if (inherits(x, "cv.tarvik")) x$fit else x
  if (length(lam) != 1L) stop_arg("'lambda' must be a single value")
  augment_level(fit, lam, data, newdata)
}

# The data with .fitted, .resid and .tau of one level's fit at `lambda`.
augment_level <- function(fit, lambda, data, newdata) {
  if (!is.null(newdata)) {
    out <- as.data.frame(newdata)
    out$.fitted <- unname(predict.tarvik(fit, newdata = newdata, lambda = lambda))
    y <- new_response(fit, newdata)
    if (!is.null(y)) out$.resid <- y - out$.fitted
  } else {
    need_data(fit, "augment()", "give 'newdata'")
    f <- unname(fitted_values(fit, lambda, "augment()"))
    out <- if (!is.null(data)) as.data.frame(data) else training_frame(fit)
    if (nrow(out) != length(f)) {
      # The rows that na.exclude left out are padded with NA.
      f <- stats::napredict(fit$na.action, f)
      if (nrow(out) != length(f)) {
        stop_arg("'data' must have one row per row of the training data (", length(f), ")")
      }
      out$.fitted <- f
      out$.resid <- stats::napredict(fit$na.action, fit$y) - f
    } else {
      out$.fitted <- f
      out$.resid <- fit$y - f
    }
  }
  out$.tau <- fit$tau
  tidy_frame(out)
}

# The training data that augment() adds its columns to: for a formula fit
# its model frame, rebuilt from the call, as long as that still gives the
# training rows (the same response and design); otherwise, and for a matrix
# fit, the kept response and design.
training_frame <- function(fit) {
  if (!is.null(fit$terms)) {
    mf <- rebuilt_frame(fit)
    if (!is.null(mf)) return(mf)
    out <- as.data.frame(as.matrix(fit$x))
    out <- cbind(stats::setNames(data.frame(fit$y), deparse(fit$terms[[2L]])), out)
    return(out)
  }
  as.data.frame(as.matrix(fit$x))
}

# The response in new data for a formula fit, or NULL when it is not there:
# every variable of the response's expression must be a column of newdata
# (not one found elsewhere, say a variable of that name in the workspace).
new_response <- function(fit, newdata) {
  if (is.null(fit$terms) || !is.data.frame(newdata)) return(NULL)
  lhs <- fit$terms[[2L]]
  if (!all(all.vars(lhs) %in% names(newdata))) return(NULL)
  y <- tryCatch(eval(lhs, newdata, environment(fit$terms)), error = function(e) NULL)
  if (is.numeric(y) && length(y) == nrow(newdata)) as.vector(y) else NULL
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::tidy
tidy.cv.tarvik <- function(x, ...) {
  check_dots(dot_names(...))
  tidy_frame(cv_tidy_curve(x))
}

cv_tidy_curve <- function(x) {
  data.frame(lambda = x$lambda, estimate = x$cvm, std.error = x$cvsd, conf.low = x$cvlo,
             conf.high = x$cvup, nzero = x$nzero, tau = x$fit$tau)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::glance
glance.cv.tarvik <- function(x, ...) {
  check_dots(dot_names(...))
  tidy_frame(cv_glance(x))
}

cv_glance <- function(x) {
  data.frame(tau = x$fit$tau, lambda.min = x$lambda.min, lambda.1se = x$lambda.1se,
             nobs = x$fit$nobs)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::augment
augment.cv.tarvik <- function(x, data = NULL, newdata = NULL, lambda = "lambda.min", ...) {
  augment.tarvik(x, data = data, newdata = newdata, lambda = lambda, ...)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::tidy
tidy.tarvik.multi <- function(x, lambda = NULL, return_zeros = TRUE, conf.int = FALSE,
                              conf.level = 0.95, ..., se.type = "rank", relax = FALSE) {
  check_dots(dot_names(...), formals = c("lambda", "return_zeros", "conf.int", "conf.level",
                                    "se.type", "relax"))
  return_zeros <- check_flag(return_zeros, "return_zeros")
  conf.int <- check_flag(conf.int, "conf.int")
  relax <- check_flag(relax, "relax")
  B <- coef.tarvik.multi(x, lambda, relax = relax)
  lam <- selected_lambdas(x, lambda)
  out <- data.frame(term = rep(rownames(B), ncol(B)), estimate = as.vector(B),
                    tau = rep(x$tau, each = nrow(B)), lambda = rep(lam, each = nrow(B)),
                    stringsAsFactors = FALSE)
  if (conf.int) {
    if (any(lam != 0)) refuse_penalized_intervals("conf.int")
    band <- process_band(x, se.type, conf.level, c(se = "se.type", level = "conf.level"))
    out$conf.low <- as.vector(band$lower)
    out$conf.high <- as.vector(band$upper)
  }
  if (!return_zeros) out <- out[out$estimate != 0, , drop = FALSE]
  tidy_frame(out)
}

# The numeric lambda of every level of several.
selected_lambdas <- function(x, lambda, relax = FALSE) {
  L <- level_lambdas(x, lambda)
  vapply(seq_along(x$fits), function(k) resolve_lambda(x$fits[[k]], L[[k]], relax = relax), 0)
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::glance
glance.tarvik.multi <- function(x, lambda = NULL, ...) {
  check_dots(dot_names(...), formals = "lambda")
  lam <- selected_lambdas(x, lambda)
  rows <- at_levels(x, function(k) glance_level(x$fits[[k]], lam[k]))
  tidy_frame(do.call(rbind, rows))
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::augment
augment.tarvik.multi <- function(x, data = NULL, newdata = NULL, lambda = NULL, ...) {
  check_dots(dot_names(...), formals = c("data", "newdata", "lambda"))
  lam <- selected_lambdas(x, lambda)
  rows <- at_levels(x, function(k) {
    fit <- x$fits[[k]]
    if (inherits(fit, "cv.tarvik")) fit <- fit$fit
    as.data.frame(augment_level(fit, lam[k], data, newdata))
  })
  tidy_frame(do.call(rbind, rows))
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::tidy
tidy.cv.tarvik.multi <- function(x, ...) {
  check_dots(dot_names(...))
  tidy_frame(do.call(rbind, lapply(x$fits, cv_tidy_curve)))
}

#' @rdname tidy.tarvik
#' @exportS3Method generics::glance
glance.cv.tarvik.multi <- function(x, ...) {
  check_dots(dot_names(...))
  tidy_frame(do.call(rbind, lapply(x$fits, cv_glance)))
}

# quantreg's confidence intervals of the unpenalized fit at every level:
# matrices `lower` and `upper`, one row per coefficient of coef() and one
# column per level, and the least-squares estimates `ls` of the same model
# (the reference line of quantreg's plot of summary(rq(...))), and the `se`
# used. `names`: the arguments that gave `se` and `level`, for the errors.
process_band <- function(x, se, level, names = c(se = "se", level = "level")) {
  if (!requireNamespace("quantreg", quietly = TRUE)) {
    stop_arg("confidence intervals need package quantreg: install it (Debian: r-cran-quantreg)")
  }
  if (!is_number(level) || level <= 0 || level >= 1) {
    stop_arg("'", names[["level"]], "' must be a single number in (0, 1)")
  }
  f1 <- base_fit(x)
  # NULL: summary.rq()'s own choice, rank inversion up to 1000 rows.
  if (is.null(se)) se <- if (f1$nobs <= 1000) "rank" else "nid"
  se <- match_choice(se, c("rank", "iid", "nid", "ker", "boot"), names[["se"]])
  need_data(f1, "confidence intervals", "fit again with keep.data = TRUE")
  w <- if (is.null(f1$weights)) rep(1, nrow(f1$x)) else f1$weights
  use <- w > 0
  X <- as.matrix(f1$x)[use, , drop = FALSE]
  y <- f1$y[use]
  w <- w[use]
  names_b <- c("(Intercept)", rownames(f1$beta))
  p <- length(names_b)
  # Columns that are combinations of the others (a constant one with an
  # intercept, a duplicated or collinear one) have coefficient 0 in the fit
  # and no interval of their own, as lm() leaves aliased coefficients NA:
  # quantreg's intervals are those of the model on the other columns.
  M <- if (f1$intercept) cbind(1, X) else X
  qx <- qr(M)
  cols <- sort(qx$pivot[seq_len(qx$rank)])
  M <- M[, cols, drop = FALSE]
  X <- if (f1$intercept) M[, -1L, drop = FALSE] else M
  keep <- if (f1$intercept) cols else cols + 1L
  # rq() warns that a solution "may be nonunique" when the data have ties;
  # that is about the estimate, not the intervals.
  quiet <- function(expr) withCallingHandlers(expr, warning = function(w) {
    if (grepl("nonunique", conditionMessage(w))) invokeRestart("muffleWarning")
  })
  lower <- upper <- matrix(NA_real_, p, length(x$tau), dimnames = list(names_b, tau_names(x$tau)))
  for (k in seq_along(x$tau)) {
    s <- tryCatch(quiet({
      q <- if (f1$intercept) quantreg::rq(y ~ X, tau = x$tau[k], weights = w) else
        quantreg::rq(y ~ X - 1, tau = x$tau[k], weights = w)
      quantreg::summary.rq(q, se = se, alpha = 1 - level)$coefficients
    }), error = function(e) {
      stop_arg("confidence intervals: quantreg's summary.rq() failed at tau = ",
               format(x$tau[k]), ": ", conditionMessage(e))
    })
    if (se == "rank") {
      lower[keep, k] <- s[, 2L]
      upper[keep, k] <- s[, 3L]
    } else {
      z <- stats::qnorm(1 - (1 - level) / 2)
      lower[keep, k] <- s[, 1L] - z * s[, 2L]
      upper[keep, k] <- s[, 1L] + z * s[, 2L]
    }
  }
  ls <- rep(NA_real_, p)
  ls[keep] <- stats::coef(stats::lm.wfit(M, y, w))
  if (!f1$intercept) ls[1L] <- 0
  list(lower = lower, upper = upper, ls = stats::setNames(ls, names_b), se = se)
}

# The error for confidence intervals asked (by the arguments `args`) of a
# penalized fit.
refuse_penalized_intervals <- function(args) {
  stop_arg(paste0("'", args, "'", collapse = ", "), ": confidence intervals are given for ",
           "unpenalized fits (lambda = 0) only; there is no valid inference after selection here")
}
