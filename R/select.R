#' High-dimensional BIC for a penalized quantile regression path
#'
#' Computes the high-dimensional Bayesian information criterion of Lee, Noh and
#' Park (2014) at every `lambda` of a [tarvik()] path,
#' \deqn{\mathrm{HBIC}(\lambda) = \log\Big(\sum_{i=1}^n \rho_\tau(y_i - \hat a_0 -
#'   x_i^\top\hat\beta_\lambda)\Big) + |S_\lambda| \frac{\log(\log n)\, C_n}{n},}{HBIC(lambda) = log(sum_i rho_tau(r_i)) + |S_lambda| log(log n) C_n / n,}
#' where \eqn{|S_\lambda|}{|S_lambda|} is the number of non-zero penalized
#' coefficients at `lambda` and \eqn{C_n}{C_n} is a slowly diverging sequence;
#' the default \eqn{C_n = \log p}{C_n = log(p)}, with `p` the number of columns
#' of `x`, suits designs whose number of predictors grows with `n`, as in the
#' high-dimensional setting of Lee, Noh and Park (2014). The `lambda` that
#' minimizes it is stored by [tarvik()] as `lambda.hbic`.
#'
#' A fit whose check loss is zero (it interpolates the data, which happens
#' when lambda is small and `p` is not small against `n`) has no finite
#' criterion; it gets `NA` and is never selected. A check loss below
#' `sqrt(.Machine$double.eps)` times the largest on the path is rounding error
#' of such a fit and counts as zero.
#'
#' @param object A `"tarvik"` fit.
#' @param Cn The factor \eqn{C_n}, a single non-negative number; default
#'   `log(p)` with `p` the number of columns of `x`.
#' @returns A numeric vector, the criterion at each `lambda` of the path, with
#'   the attribute `"lambda.hbic"`, the `lambda` that minimizes it.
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
hbic <- function(object, Cn = log(object$nvars)) {
  if (!inherits(object, "tarvik")) stop_arg("'object' must be a \"tarvik\" fit")
  if (!is_number(Cn) || Cn < 0) stop_arg("'Cn' must be a single non-negative number")
  h <- hbic_values(object$loss, object$df, object$nobs, Cn, object$intercept)
  attr(h, "lambda.hbic") <- if (all(is.na(h))) NA_real_ else object$lambda[which.min(h)]
  h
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
#' the same `lambda` values, and the held-out check loss is averaged.
#'
#' With `parallel = TRUE` the folds are fitted through
#' [future.apply::future_lapply()], so the [future::plan()] in effect decides
#' where they run (for instance `future::plan("multisession", workers = 4)`
#' for several processes on one machine, or a cluster plan). The package must
#' be installed where the workers run. Progress over the folds and over the
#' path is reported through \pkg{progressr}; wrap the call in
#' [progressr::with_progress()] to see it.
#'
#' @param x A numeric matrix of predictors, or a model formula (then `y` is
#'   not given and `data` names the data frame).
#' @param formula,data A model formula and its data frame (formula method).
#' @param y The response vector.
#' @param ... Arguments to [tarvik()], such as `tau`, `penalty`, `lambda`,
#'   `nlambda` or `penalty.factor`.
#' @param nfolds The number of folds, at least 2 (default 10). Ignored when
#'   `foldid` is given.
#' @param foldid An optional vector assigning each row to a fold: numbers,
#'   factor levels or character strings, each distinct value a fold (the
#'   result's `foldid` numbers them in sorted order); with it the result is
#'   reproducible without setting a seed.
#' @param parallel Whether to fit the folds through \pkg{future.apply}.
#'
#' @returns An object of class `"cv.tarvik"`, a list with
#' \describe{
#'   \item{`lambda`}{The penalty levels: those of the full fit that every
#'     fold's path reached (a path ends early when it saturates; see
#'     [tarvik()]).}
#'   \item{`cvm`}{The cross-validated mean check loss at each `lambda`.}
#'   \item{`cvsd`}{Its estimated standard error (from the spread of the fold
#'     losses).}
#'   \item{`cvup`, `cvlo`}{`cvm + cvsd` and `cvm - cvsd`.}
#'   \item{`nzero`}{The number of non-zero coefficients of the full fit.}
#'   \item{`lambda.min`}{The `lambda` with the smallest `cvm`.}
#'   \item{`lambda.1se`}{The largest `lambda` whose `cvm` is within one
#'     standard error of the smallest.}
#'   \item{`index`}{The positions of `lambda.min` and `lambda.1se` in
#'     `lambda`.}
#'   \item{`fit`}{The `"tarvik"` fit on all the data.}
#'   \item{`foldid`}{The fold of each row.}
#'   \item{`call`}{The matched call.}
#' }
#' @seealso [tarvik()], [plot.cv.tarvik()], [coef.cv.tarvik()].
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' set.seed(1)
#' cv <- cv.tarvik(x, Boston$medv, tau = 0.5, penalty = "lasso", nlambda = 20,
#'                 nfolds = 5)
#' cv
#' coef(cv)                       # at lambda.min
#' coef(cv, lambda = "lambda.1se")
#' \donttest{
#' # Folds on two local processes
#' if (requireNamespace("future", quietly = TRUE)) {
#'   old <- future::plan("multisession", workers = 2)
#'   cv2 <- cv.tarvik(x, Boston$medv, penalty = "lasso", nlambda = 20,
#'                    foldid = cv$foldid, parallel = TRUE)
#'   future::plan(old)
#'   all.equal(cv$cvm, cv2$cvm)
#' }
#' }
#' @export
cv.tarvik <- function(x, ...) UseMethod("cv.tarvik")

#' @rdname cv.tarvik
#' @export
cv.tarvik.default <- function(x, y, ..., nfolds = 10, foldid = NULL, parallel = FALSE) {
  parallel <- check_flag(parallel, "parallel")
  fit <- tarvik_engine(x, y, ...)
  n <- fit$nobs
  foldid <- check_folds(nfolds, foldid, n)
  K <- max(foldid)
  x <- check_x(x)
  y <- check_y(y, n)

  # The folds are fitted at the lambdas of the full fit, with its limit on
  # the size of a fit.
  args <- list(...)
  args$lambda <- fit$lambda
  args$dfmax <- fit$dfmax
  args$nlambda <- NULL
  args$lambda.min.ratio <- NULL
  args$progress <- FALSE
  prog <- progressr::progressor(steps = K)
  one_fold <- function(k) {
    out <- foldid == k
    f <- do.call(tarvik_engine, c(list(x = x[!out, , drop = FALSE], y = y[!out]), args))
    pred <- predict_response(f, x[out, , drop = FALSE], f$lambda)
    prog(sprintf("fold %d of %d", k, K))
    loss <- rep(NA_real_, length(fit$lambda))
    loss[seq_along(f$lambda)] <- colMeans(check_loss(y[out] - pred, fit$tau))
    list(loss = loss, converged = f$converged)
  }
  folds <- if (parallel) {
    future.apply::future_lapply(seq_len(K), one_fold, future.seed = TRUE)
  } else {
    lapply(seq_len(K), one_fold)
  }

  losses <- vapply(folds, `[[`, numeric(length(fit$lambda)), "loss")
  losses <- matrix(losses, ncol = K)
  # A fold whose path ended early (saturation) has no loss below its last
  # lambda; the curve covers the lambdas that every fold reached.
  common <- which(rowSums(is.na(losses)) == 0)
  common <- seq_len(if (length(common)) max(common) else 0L)
  if (!length(common)) stop_arg("no lambda was fitted in every fold")
  losses <- losses[common, , drop = FALSE]
  sizes <- tabulate(foldid, K)
  cvm <- drop(losses %*% sizes) / n
  cvsd <- sqrt(drop(((losses - cvm)^2) %*% sizes) / n / (K - 1))
  imin <- which.min(cvm)
  i1se <- min(which(cvm <= cvm[imin] + cvsd[imin]))

  bad <- sum(!fit$converged) + sum(vapply(folds, function(f) sum(!f$converged), 0))
  if (bad > 0) {
    warning(sprintf(paste("%d fits (of lambda values in the full fit and the folds)",
                          "were not certified optimal within the limits of tarvik.control()"), bad),
            call. = FALSE)
  }
  if (imin == length(common) && (!is.null(fit$stopped) || length(common) < length(fit$lambda))) {
    warning("lambda.min is the smallest lambda the path reached before it saturated; ",
            "the minimum may lie further on (a larger 'dfmax' follows the path further)",
            call. = FALSE)
  }
  call <- match.call()
  call[[1L]] <- as.name("cv.tarvik")
  fit$call <- call
  fit$x <- x  # the training data, for fitted() and residuals()
  fit$y <- y
  structure(list(lambda = fit$lambda[common], cvm = cvm, cvsd = cvsd, cvup = cvm + cvsd,
                 cvlo = cvm - cvsd, nzero = fit$df[common],
                 lambda.min = fit$lambda[imin], lambda.1se = fit$lambda[i1se],
                 index = c(min = imin, `1se` = i1se), fit = fit, foldid = foldid,
                 call = call),
            class = "cv.tarvik")
}

#' @rdname cv.tarvik
#' @export
cv.tarvik.formula <- function(formula, data, ..., nfolds = 10, foldid = NULL,
                              parallel = FALSE) {
  if ("intercept" %in% names(list(...))) {
    stop_arg("'intercept' is set by the formula; use '- 1' to drop it")
  }
  d <- formula_design(stats::model.frame(formula, data, drop.unused.levels = TRUE))
  cv <- cv.tarvik.default(d$x, d$y, ..., intercept = d$intercept,
                          nfolds = nfolds, foldid = foldid, parallel = parallel)
  cv$fit <- keep_formula_terms(cv$fit, d)
  cv$call <- match.call()
  cv$call[[1L]] <- as.name("cv.tarvik")
  cv$fit$call <- cv$call
  cv
}
