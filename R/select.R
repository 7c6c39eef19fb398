#' High-dimensional BIC for a penalized quantile regression path
#'
#' Computes the high-dimensional Bayesian information criterion of Lee, Noh and
#' Park (2014) at every `lambda` of a [tarvik()] path. With `type = "refit"`
#' (the default, and the rule `lambda.hbic` of a fit) the check loss is that
#' of the unpenalized quantile regression on the support of each fit (its
#' non-zero and unpenalized columns), fitted once per distinct support by the
#' package's exact moves; among the lambdas of the selected support the one
#' whose penalized fit has the lowest loss is taken (of values that tie to
#' rounding, 1e-9 relative, the largest `lambda`). Supports of more than
#' `min(dfmax default, n / log(n))` columns, whose refits nearly interpolate,
#' are not compared. With `type = "penalized"` the loss is the penalized fit's
#' own, which shrinkage inflates for small coefficients, so that weak effects
#' are missed more often (the rule `lambda.hbic.penalized`, with
#' \eqn{C_n = \log p}{C_n = log(p)}). The criterion is
#' \deqn{\mathrm{HBIC}(\lambda) = \log\Big(\sum_{i=1}^n \rho_\tau(y_i - \hat a_0 -
#'   x_i^\top\hat\beta_\lambda)\Big) + |S_\lambda| \frac{\log(\log n)\, C_n}{n},}{HBIC(lambda) = log(sum_i rho_tau(r_i)) + |S_lambda| log(log n) C_n / n,}
#' where \eqn{|S_\lambda|}{|S_lambda|} is the number of non-zero coefficients at
#' `lambda` (the fit's `df`: unpenalized columns count, the intercept does
#' not) and \eqn{C_n}{C_n} is a slowly diverging sequence;
#' the default is \eqn{C_n = \log p}{C_n = log(p)} for the penalized loss, as in
#' the high-dimensional setting of Lee, Noh and Park (2014), and
#' \eqn{0.6 \log p}{0.6 log(p)} for the refits, whose losses are smaller. In
#' bench/'s simulation (n = 300, p = 400 to 1000) the refits' criterion found
#' a weak heteroscedastic effect at tau = 0.3 and 0.7 in 80 to 98% of the
#' runs with 0.06 to 0.20 false positives, where the penalized one found it in
#' 24 to 44%; with \eqn{\log p}{log(p)} the refits' criterion found it in 66
#' to 82%, with \eqn{0.5 \log p}{0.5 log(p)} it had 0.2 to 0.44 false
#' positives.
#'
#' With observation weights the sum of check losses is the weighted one,
#' with the weights normalized to sum to `n`, the number of rows of positive
#' weight (`nobs`): it is `n` times the fit's weighted mean check loss `loss`.
#'
#' A fit whose check loss is zero (it interpolates the data, which happens
#' when lambda is small and `p` is not small against `n`) has no finite
#' criterion; it gets `NA` and is never selected. A check loss below
#' `sqrt(.Machine$double.eps)` times the largest on the path is rounding error
#' of such a fit and counts as zero.
#'
#' @param object A `"tarvik"` fit, or a [cv.tarvik()] cross-validation (the
#'   criterion of its fit on all the data), or a fit or cross-validation at
#'   several levels of `tau`.
#' @param Cn The factor \eqn{C_n}, a single non-negative number; default
#'   the fit's own (its `Cn`, `0.6 * log(p)` unless [tarvik()] was given
#'   another) for the refits and `log(p)` for the penalized loss, with `p` the
#'   number of columns of `x`, so that `hbic(fit)` is the fit's `hbic`.
#' @param type `"refit"` or `"penalized"`: whose check loss the criterion
#'   takes.
#' @returns A numeric vector, the criterion at each `lambda` of the path, with
#'   the attribute `"lambda.hbic"`, the `lambda` that minimizes it. At several
#'   levels, a list of such vectors, one per level (named `"tau=0.25"`, ...),
#'   as each level has its own path.
#' @references Lee, E. R., Noh, H. and Park, B. U. (2014). Model selection via
#'   Bayesian information criterion for quantile regression models.
#'   *Journal of the American Statistical Association*, 109(505), 216--229.
#'   \doi{10.1080/01621459.2013.836975}
#' @seealso [tarvik()], [cv.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' fit <- tarvik(medv ~ ., data = Boston, tau = 0.5, nlambda = 30)
#' h <- hbic(fit)
#' attr(h, "lambda.hbic")
#' # A heavier penalty on model size selects a smaller model
#' h2 <- hbic(fit, Cn = 3 * log(fit$nvars))
#' fit$df[match(attr(h2, "lambda.hbic"), fit$lambda)]
#' @export
hbic <- function(object, Cn = NULL, type = c("refit", "penalized")) {
  if (inherits(object, "tarvik.multi")) {
    return(lapply(object$fits, hbic, Cn = Cn, type = type))
  }
  if (inherits(object, "cv.tarvik")) object <- object$fit
  if (!inherits(object, "tarvik")) {
    stop_arg("'object' must be a \"tarvik\" fit or a cross-validation of one")
  }
  type <- match_choice(type, c("refit", "penalized"), "type")
  # By default the factor the fit's own criterion used: its Cn for the
  # refits (the default unless the fit was given one), log(p) otherwise.
  if (is.null(Cn)) Cn <- if (type == "refit" && !is.null(object$Cn)) object$Cn else
    default_Cn(type, object$nvars)
  if (!is_number(Cn) || Cn < 0) stop_arg("'Cn' must be a single non-negative number")
  h <- hbic_of(object, Cn, type)
  attr(h, "lambda.hbic") <- hbic_choice(object, h, type)
  h
}

# The criterion at every lambda of a fit, on the refits of its supports or on
# its own (penalized) check loss.
hbic_of <- function(fit, Cn, type) {
  loss <- if (type == "refit") fit$refit$loss[fit$refit$support] else fit$loss
  h <- hbic_values(loss, fit$df, fit$nobs, Cn, fit$intercept)
  if (type == "refit") {
    h[fit$df > refit_df_limit(fit$nobs, fit$nvars, length(fit$unpenalized))] <- NA_real_
  }
  h
}

# The largest support whose refit the criterion compares. An unpenalized fit
# on a support of nearly n columns all but interpolates the data, and the
# log of its loss would win however large the factor C_n; beyond about
# n / log(n) columns (and the size sparse estimation can recover, see
# default_dfmax) a refit's loss says little about the support.
refit_df_limit <- function(n, p, unpen = 0L) {
  min(default_dfmax(n, p, unpen), floor(n / log(n)))
}

# The lambda of the smallest criterion. On the refits every lambda of one
# support has the same value; of those, the one whose penalized fit has the
# smallest check loss (the least shrunk) is taken, the largest such lambda
# where losses tie (see tie_tol): past SCAD's and MCP's flat point the fits
# of one support are one and the same.
hbic_choice <- function(fit, h, type) {
  if (all(is.na(h))) return(NA_real_)
  k <- first_least(h)
  if (type == "refit") {
    same <- which(fit$refit$support == fit$refit$support[k])
    loss <- fit$loss[same]
    k <- same[first_least(loss)]
  }
  fit$lambda[k]
}

# The first position of the least value (NA left out), values within tie_tol
# (relative) of it counted as equal. Losses and criteria of fits that are one
# and the same, along a path, differ only by rounding, which the storage of x
# (dense or sparse) changes: the first (the largest lambda) is taken,
# whatever the rounding.
first_least <- function(v) {
  least <- min(v, na.rm = TRUE)
  if (!is.finite(least)) return(which(v == least)[1L])  # a log loss of 0
  which(v <= least + tie_tol * abs(least))[1L]
}
tie_tol <- 1e-9

# The names of the selection rules a path stores, each a lambda.
path_rules <- c("lambda.hbic", "lambda.pivotal", "lambda.hbic.penalized")

# The default factor C_n of each criterion. On the penalized fits, log(p)
# as in Lee, Noh and Park (2014). On the refits, whose losses are smaller,
# the factor that measured best on bench/nonconvex.R's designs among
# 0.5 to 1 times log(p): with log(p) the refits' criterion missed the weak
# effect in 22 to 34% of the runs at p = 1000, with 0.5 log(p) it had 0.2 to
# 0.44 false positives at every p (50 replications per cell).
default_Cn <- function(type, p) if (type == "refit") refit_Cn_factor * log(p) else log(p)
refit_Cn_factor <- 0.6

# The selections stored with a path: the HBIC on the refits (hbic,
# lambda.hbic, with the fit's Cn) and on the penalized fits
# (hbic.penalized, lambda.hbic.penalized, with C_n = log(p)).
add_selection <- function(fit) {
  for (type in c("refit", "penalized")) {
    Cn <- if (type == "refit") fit$Cn else default_Cn(type, fit$nvars)
    h <- hbic_of(fit, Cn, type)
    suffix <- if (type == "refit") "" else ".penalized"
    fit[[paste0("hbic", suffix)]] <- h
    fit[[paste0("lambda.hbic", suffix)]] <- hbic_choice(fit, h, type)
  }
  fit
}

hbic_values <- function(loss, df, n, Cn, intercept) {
  total <- loss * n
  h <- log(total) + df * log(log(n)) * Cn / n
  # An interpolating fit leaves residuals of rounding size, whose log would
  # win the criterion outright.
  scale <- suppressWarnings(max(total[is.finite(total)]))
  h[!(total > sqrt(.Machine$double.eps) * scale)] <- NA_real_
  h
}

#' Cross-validation for penalized quantile regression
#'
#' Chooses `lambda` by K-fold cross-validation of the mean check loss: the
#' path is fitted on all the data, then refitted on each fold's complement at
#' the same `lambda` values, and the held-out check loss is averaged. Each
#' fold's fit is [tarvik()]'s on its rows at those values (for SCAD and MCP
#' led to the first of them along the fold's default grid, see the section on
#' two starts there). A fold whose fit at the first `lambda` already has more
#' than `dfmax` non-zero coefficients has no loss to give; when no `lambda`
#' is left that every fold reached, the error says so.
#'
#' With observation weights (argument `weights`, see [tarvik()]) the
#' weights are split with the folds: each fold's complement is fitted with
#' its own rows' weights, and the held-out loss of a fold is the weighted mean
#' check loss of its rows; `cvm` averages the folds weighted by the sum of
#' their rows' weights. Rows of weight 0 take no part, and every fold must
#' hold a row of positive weight.
#'
#' With several levels `tau`, each level is cross-validated on the same
#' folds and the result is a `"cv.tarvik.multi"` object (see [tarvik.multi]):
#' `coef()` and `predict()` give one column per level at each level's
#' `lambda.min`.
#'
#' With `parallel = TRUE` the folds are fitted through
#' [future.apply::future_lapply()], and several levels of `tau` always are,
#' so the [future::plan()] in effect decides where they run: for instance
#' `future::plan("multisession", workers = 4)` for several processes on one
#' machine, or `future::plan("cluster", workers = c("host1", "host2"))` for R
#' processes on other hosts. The result is the same under every plan. The
#' package must be installed where the workers run. Progress over the folds
#' and over the path is reported through \pkg{progressr}; wrap the call in
#' [progressr::with_progress()] to see it.
#'
#' @param x A numeric matrix of predictors, or a model formula (then `y` is
#'   not given and `data` names the data frame).
#' @param formula,data A model formula and its data frame (formula method).
#' @param y The response vector.
#' @param ... Arguments to [tarvik()], such as `tau` (one level or several),
#'   `penalty`, `lambda`, `nlambda` or `penalty.factor`.
#' @param weights Optional non-negative observation weights, one per row; for
#'   the formula method, a variable of `data` (as in [stats::lm()]).
#' @param subset,na.action As in [stats::lm()] (formula method).
#' @param nfolds The number of folds, at least 2 (default 10). Ignored when
#'   `foldid` is given.
#' @param foldid An optional vector assigning each row to a fold: numbers,
#'   factor levels or character strings, each distinct value a fold (the
#'   result's `foldid` numbers them in sorted order); with it the result is
#'   reproducible without setting a seed. For the formula method it is
#'   found in `data` first, as `weights` is, and cut with the data to the
#'   rows that `subset` and `na.action` keep.
#' @param parallel Whether to fit the folds through \pkg{future.apply}.
#' @param relax Whether to cross-validate the check loss of the refits too
#'   (the unpenalized fit on each fold fit's support): the result's `relaxed`
#'   holds that curve, and `coef()` and `predict()` with `relax = TRUE` take
#'   its `lambda.min` or `lambda.1se`; `print()` shows them too.
#'
#' @returns For a single `tau`, an object of class `"cv.tarvik"`, a list with
#' \describe{
#'   \item{`lambda`}{The penalty levels: those of the full fit that every
#'     fold's path reached (a path ends early when it saturates; see
#'     [tarvik()]).}
#'   \item{`cvm`}{The cross-validated mean check loss at each `lambda`
#'     (weighted, with observation weights).}
#'   \item{`cvsd`}{Its estimated standard error (from the spread of the fold
#'     losses).}
#'   \item{`cvup`, `cvlo`}{`cvm + cvsd` and `cvm - cvsd`.}
#'   \item{`nzero`}{The number of non-zero coefficients of the full fit.}
#'   \item{`lambda.min`}{The `lambda` with the smallest `cvm` (the largest of those whose
#'     `cvm` ties with it to rounding, 1e-9 relative).}
#'   \item{`lambda.1se`}{The largest `lambda` whose `cvm` is within one
#'     standard error of the smallest.}
#'   \item{`index`}{The positions of `lambda.min` and `lambda.1se` in
#'     `lambda`.}
#'   \item{`fit`}{The `"tarvik"` fit on all the data.}
#'   \item{`relaxed`}{With `relax = TRUE`, the curve of the refits: `cvm`,
#'     `cvsd`, `cvup`, `cvlo`, `lambda.min`, `lambda.1se`, `index`; otherwise
#'     `NULL`.}
#'   \item{`foldid`}{The fold of each row.}
#'   \item{`call`}{The matched call.}
#' }
#' For several levels of `tau`, a `"cv.tarvik.multi"` object
#' ([tarvik.multi]).
#' @seealso [tarvik()], [plot.cv.tarvik()], [coef.cv.tarvik()], [tarvik.multi].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' set.seed(1)
#' cv <- cv.tarvik(x, Boston$medv, tau = 0.5, penalty = "lasso", nlambda = 15,
#'                 nfolds = 5)
#' cv
#' coef(cv)                       # at lambda.min
#' coef(cv, lambda = "lambda.1se")
#'
#' \donttest{
#' # Weights split with the folds, and two levels on the same folds
#' cvw <- cv.tarvik(medv ~ ., data = Boston, weights = age, penalty = "lasso",
#'                  nlambda = 10, foldid = cv$foldid)
#' cv3 <- cv.tarvik(x, Boston$medv, tau = c(0.25, 0.75), penalty = "lasso",
#'                  nlambda = 10, foldid = cv$foldid)
#' coef(cv3)                      # one column per level, at lambda.min
#'
#' # Folds on two local R processes; a cluster plan spreads them over hosts,
#' # e.g. future::plan("cluster", workers = c("node1", "node2"))
#' old <- future::plan("multisession", workers = 2)
#' cv2 <- cv.tarvik(x, Boston$medv, penalty = "lasso", nlambda = 20,
#'                  foldid = cv$foldid, parallel = TRUE)
#' future::plan(old)
#' all.equal(cv$cvm, cv2$cvm)
#' }
#' @export
cv.tarvik <- function(x, ...) {
  # A formula given by name, as in the call a formula fit keeps (which
  # update() evaluates), goes to the formula method.
  if (missing(x)) {
    call <- match.call()
    if (!"formula" %in% names(call)) stop_arg("'x' must be a numeric matrix or a model formula")
    call[[1L]] <- cv.tarvik.formula
    return(eval(call, parent.frame()))
  }
  UseMethod("cv.tarvik")
}

#' @rdname cv.tarvik
#' @export
cv.tarvik.default <- function(x, y, ..., weights = NULL, nfolds = 10, foldid = NULL,
                              parallel = FALSE, relax = FALSE) {
  parallel <- check_flag(parallel, "parallel")
  relax <- check_flag(relax, "relax")
  x <- check_x(x)
  n <- nrow(x)
  y <- check_y(y, n)
  w <- check_weights(weights, n)
  nm <- dot_names(...)
  check_user_dots(nm)
  # An argument that is none of tarvik()'s (an abbreviation of one is, as R
  # matches it) is refused here, so that a misspelt one of cv.tarvik() itself
  # is named too.
  unknown <- is.na(pmatch(nm, user_args(), duplicates.ok = TRUE))
  check_dots(nm[unknown], formals = c(user_args(), "weights", "nfolds", "foldid", "parallel",
                                      "relax"))
  args <- list(...)
  tau <- check_tau(if (is.null(args$tau)) 0.5 else args$tau, several = TRUE)
  args$tau <- NULL
  # The generator as it is before the folds are drawn: the full fit's pivotal
  # lambda is that of tarvik() on the same data.
  args$rng_state <- rng_state()
  # One set of folds, drawn here, for every level.
  foldid <- check_folds(nfolds, foldid, n, w)
  call <- match.call()
  call[[1L]] <- as.name("cv.tarvik")
  if (length(tau) > 1L) {
    cvs <- over_levels(tau, function(t) {
      cv_level(x, y, w, t, args, foldid, parallel, relax, sprintf("tau = %s: ", format(t)))
    })
    return(multi_fit(cvs, tau, x, y, call, c("cv.tarvik.multi", "tarvik.multi"),
                     foldid = foldid))
  }
  cv <- cv_level(x, y, w, tau, args, foldid, parallel, relax)
  cv$fit <- attach_data(cv$fit, x, y)  # unless keep.data = FALSE
  set_call(cv, call)
}

# The curve of a cross-validation that a relaxed choice reads: the refits'
# own where the cross-validation made one (cv.tarvik(relax = TRUE)), else the
# penalized fits' (the cross-validation itself).
choice_curve <- function(cv, relax) if (relax && !is.null(cv$relaxed)) cv$relaxed else cv

# Cross-validation at one level: the full fit, then each fold's complement
# at the full fit's lambdas, with the rows of positive weight only. The loss
# of a fold is the weighted mean check loss of its rows, and the folds are
# averaged with their weights.
cv_level <- function(x, y, w, tau, args, foldid, parallel, relax = FALSE, prefix = "") {
  fit <- check_path_fitted(do.call(tarvik_engine,
                                   c(list(x = x, y = y, tau = tau, weights = w), args)))
  K <- max(foldid)
  # (For the folds' weighted losses.)
  w <- weights_in_range(w)
  pos <- w > 0
  unit <- all(w == 1)

  # The folds are fitted at the lambdas of the full fit, with its limit on
  # the size of a fit: each is tarvik() on its rows at those lambdas (SCAD
  # and MCP fits led to the first along the fold's default grid, of the
  # nlambda and lambda.min.ratio given).
  args$lambda <- fit$lambda
  args$dfmax <- fit$dfmax
  args$progress <- FALSE
  args$pivotal.nsim <- 0L
  args$refit <- relax
  prog <- progressr::progressor(steps = K)
  one_fold <- function(k) {
    out <- foldid == k
    train <- !out & pos
    test <- out & pos
    f <- do.call(tarvik_engine, c(list(x = x[train, , drop = FALSE], y = y[train],
                                       tau = tau, weights = w[train]), args))
    held_out <- function(f) {
      # A fold whose first fit went past dfmax has no fit to test.
      if (!length(f$lambda)) return(rep(NA_real_, length(fit$lambda)))
      L <- check_loss(y[test] - predict_response(f, x[test, , drop = FALSE], f$lambda), tau)
      loss <- rep(NA_real_, length(fit$lambda))
      loss[seq_along(f$lambda)] <- if (unit) colMeans(L) else colSums(w[test] * L) / sum(w[test])
      loss
    }
    prog(sprintf("fold %d of %d", k, K))
    list(loss = held_out(f), relaxed = if (relax) held_out(relaxed_path(f)),
         converged = f$converged, fitted = length(f$lambda), stopped = f$stopped)
  }
  folds <- if (parallel) over_futures(seq_len(K), one_fold) else lapply(seq_len(K), one_fold)

  fold_losses <- function(what) {
    matrix(vapply(folds, `[[`, numeric(length(fit$lambda)), what), ncol = K)
  }
  losses <- fold_losses("loss")
  # A fold whose path ended early (saturation) has no loss below its last
  # lambda; the curve covers the lambdas that every fold reached.
  common <- which(rowSums(is.na(losses)) == 0)
  common <- seq_len(if (length(common)) max(common) else 0L)
  if (!length(common)) {
    stop_arg("no lambda was fitted in every fold",
             if (any(vapply(folds, `[[`, 0L, "fitted") == 0L)) {
               sprintf(paste0(": a fold's fit at the first lambda (%s) had more than dfmax = %d ",
                              "non-zero coefficients; give a larger 'dfmax' or larger lambdas"),
                       format(signif(fit$lambda[1L], 4)), fit$dfmax)
             })
  }
  sizes <- vapply(seq_len(K), function(k) sum(w[foldid == k]), 0)
  curve <- cv_curve(losses[common, , drop = FALSE], sizes, fit$lambda[common])
  cvm <- curve$cvm
  imin <- curve$index[["min"]]

  bad <- sum(!fit$converged) + sum(vapply(folds, function(f) sum(!f$converged), 0))
  if (bad > 0) {
    warning(prefix, sprintf(paste("%d fits (of lambda values in the full fit and the folds)",
                                  "were not certified optimal within the limits of tarvik.control()"), bad),
            call. = FALSE)
  }
  if (imin == length(common) && (!is.null(fit$stopped) || length(common) < length(fit$lambda))) {
    warning(prefix, "lambda.min is the smallest lambda that the path and every fold reached (",
            curve_end_note(fit, folds, length(common)), "); the minimum may lie further on",
            call. = FALSE)
  }
  relaxed <- if (relax) cv_curve(fold_losses("relaxed")[common, , drop = FALSE], sizes,
                                 fit$lambda[common])
  structure(c(list(lambda = fit$lambda[common]), curve[names(curve) != "lambda"],
              list(nzero = fit$df[common], fit = fit, foldid = foldid, relaxed = relaxed,
                   call = NULL)),
            class = "cv.tarvik")
}

# Why the cross-validation curve ends at its L-th lambda: the full path ended
# there, or the path of a fold did (at the full fit's lambdas a fold ends at
# dfmax or where it interpolates its rows), and what would take it further.
curve_end_note <- function(fit, folds, L) {
  ended <- fit$stopped
  who <- "the path"
  if (L < length(fit$lambda)) {
    ended <- folds[[which.min(vapply(folds, `[[`, 0L, "fitted"))]]$stopped
    who <- "a fold's path"
  }
  switch(if (is.null(ended)) "" else ended$reason,
    dfmax = sprintf(paste("%s ended where a fit had more than dfmax = %d non-zero coefficients;",
                          "a larger 'dfmax' follows it further"), who, fit$dfmax),
    saturation = sprintf(paste("%s saturated; a smaller 'saturation' in tarvik.control()",
                               "follows it further"), who),
    interpolation = sprintf("%s ended where its fit interpolates its rows", who),
    sprintf("%s ended there", who))
}

# The cross-validated curve from the held-out losses (lambda x fold) and the
# folds' weights: its mean and standard error, lambda.min (the largest lambda
# of the least mean, whose ties along a path are those of one and the same
# fit, see first_least) and lambda.1se.
cv_curve <- function(losses, sizes, lambda) {
  K <- ncol(losses)
  W <- sum(sizes)
  cvm <- drop(losses %*% sizes) / W
  cvsd <- sqrt(drop(((losses - cvm)^2) %*% sizes) / W / (K - 1))
  # Losses beyond about 1e154 (a response in such units) overflow their
  # squares: those rows are taken in units of their largest deviation.
  for (i in which(!is.finite(cvsd) & is.finite(cvm))) {
    d <- losses[i, ] - cvm[i]
    big <- max(abs(d))
    cvsd[i] <- big * sqrt(sum((d / big)^2 * sizes) / W / (K - 1))
  }
  imin <- first_least(cvm)
  i1se <- min(which(cvm <= cvm[imin] + cvsd[imin]))
  list(lambda = lambda, cvm = cvm, cvsd = cvsd, cvup = cvm + cvsd, cvlo = cvm - cvsd,
       lambda.min = lambda[imin], lambda.1se = lambda[i1se],
       index = c(min = imin, `1se` = i1se))
}

#' @rdname cv.tarvik
#' @export
cv.tarvik.formula <- function(formula, data, subset, weights, na.action, ..., nfolds = 10,
                              foldid = NULL, parallel = FALSE, relax = FALSE) {
  mc <- match.call(expand.dots = FALSE)
  # A missing fold label is an error, as for the matrix method, rather than a
  # row that na.action drops from the full fit too.
  if (!is.null(mc$foldid)) {
    fid <- if (missing(data)) eval(mc$foldid, parent.frame()) else
      eval(mc$foldid, data, parent.frame())
    if (anyNA(fid)) stop_arg("'foldid' must not contain NA")
  }
  d <- formula_model(mc, parent.frame(), extras = "foldid")
  cv <- cv.tarvik.default(d$x, d$y, ..., intercept = d$intercept, weights = d$weights,
                          nfolds = nfolds, foldid = d$foldid, parallel = parallel,
                          relax = relax)
  call <- match.call()
  call[[1L]] <- as.name("cv.tarvik")
  set_call(keep_formula_terms(cv, d), call)
}
