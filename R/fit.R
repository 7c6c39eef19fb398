#' Penalized linear quantile regression paths
#'
#' Fits a linear quantile regression with a SCAD, MCP or lasso penalty along a
#' decreasing sequence of penalty levels `lambda`, by cyclic coordinate descent
#' in which every coordinate update is a weighted median.
#'
#' @section Model:
#' For a quantile level `tau` in (0, 1) the fit at each `lambda` minimizes
#' \deqn{\frac{1}{n}\sum_{i=1}^n \rho_\tau(y_i - a_0 - x_i^\top\beta) +
#'   \sum_{j=1}^p w_j P_\lambda(|\beta_j|),}{(1/n) sum_i rho_tau(y_i - a0 - x_i'beta) + sum_j w_j P(|beta_j|),}
#' with the check loss
#' \eqn{\rho_\tau(u) = u(\tau - I(u < 0))}{rho_tau(u) = u (tau - I(u < 0))} and the
#' penalty `P` one of
#' * lasso: \eqn{P_\lambda(b) = \lambda b}{P(b) = lambda b};
#' * SCAD: \eqn{\lambda b}{lambda b} for \eqn{b \le \lambda}{b <= lambda},
#'   \eqn{(2a\lambda b - b^2 - \lambda^2) / (2(a - 1))}{(2 a lambda b - b^2 - lambda^2) / (2 (a - 1))}
#'   for \eqn{\lambda < b \le a\lambda}{lambda < b <= a lambda}, and
#'   \eqn{\lambda^2(a + 1)/2}{lambda^2 (a + 1) / 2} beyond;
#' * MCP: \eqn{\lambda b - b^2/(2a)}{lambda b - b^2 / (2 a)} for
#'   \eqn{b \le a\lambda}{b <= a lambda} and \eqn{a\lambda^2/2}{a lambda^2 / 2} beyond;
#'
#' the factors \eqn{w_j} = `penalty.factor[j]` and an unpenalized intercept
#' \eqn{a_0} (left out with `intercept = FALSE`). With `standardize = TRUE` the
#' penalty applies to the coefficients of the standardized columns
#' (\eqn{\beta_j s_j}, with \eqn{s_j} the standard deviation of column j, divisor
#' n); the coefficients are always reported on the original scale of `x`.
#'
#' SCAD and MCP are fitted by the local linear approximation: each sweep of
#' coordinate descent solves a weighted lasso whose weights are the penalty's
#' derivative at the current estimate, so the estimate settles at a stationary
#' point of the nonconvex objective, reached from the warm start of the
#' previous `lambda`.
#'
#' @section Penalty factors:
#' Every `penalty.factor` must be positive. The fitting routine penalizes every
#' coefficient except the intercept, so a column cannot be left unpenalized
#' (factor 0); use a small positive factor instead. A factor \eqn{w_j}{w_j}
#' acts by scaling column j by \eqn{1/w_j}{1 / w_j} for the fit. For the lasso
#' this is exactly the weighted penalty
#' \eqn{w_j\lambda|\beta_j|}{w_j lambda |beta_j|}. For SCAD and MCP the factor
#' multiplies the whole penalty, \eqn{w_j P_\lambda(|\beta_j|)}{w_j P(|beta_j|)}:
#' the slope near zero becomes \eqn{w_j\lambda}{w_j lambda}, while the points
#' where the penalty bends and becomes flat stay where they are for a factor of
#' 1, at \eqn{|\beta_j| = \lambda}{|beta_j| = lambda} and
#' \eqn{a\lambda}{a lambda} (SCAD) or at \eqn{a\lambda}{a lambda} (MCP). (Scaling
#' the column alone would move them to \eqn{\lambda/w_j}{lambda / w_j} and
#' \eqn{a\lambda/w_j}{a lambda / w_j}; the reference values handed to the
#' routine are kept on the unscaled coefficients so that they stay put.)
#' Factors are used as given, not rescaled.
#'
#' @section The path:
#' `lambda_max` is the smallest `lambda` at which every penalized coefficient
#' is zero, computed from the subgradient of the loss at the intercept-only
#' fit. The default path falls geometrically from `lambda_max` to
#' `lambda.min.ratio * lambda_max` in `nlambda` steps, and each fit starts
#' from the previous one (warm start).
#'
#' At each `lambda`, coordinate descent sweeps an active set of columns plus
#' the intercept: the non-zero coefficients and the columns kept by the
#' sequential strong rule. Each coordinate update is the weighted median of
#' the native routine, which weighs each row by the sign of its residual
#' before the update; away from `tau = 0.5` a sweep can therefore overshoot
#' and raise the objective, so the best iterate is kept and the sweeps stop
#' when the best penalized objective has fallen by less than `eps`, relative,
#' over the last 10 sweeps. A monotone pass over single coordinates follows,
#' keeping only updates that lower the objective. Then the optimality
#' condition is checked on every column outside the active set (violators
#' join it and the descent goes on); moves that shift one coefficient together
#' with the intercept are tried to leave corners of the objective; a check
#' moves any active coordinate that can still lower the objective on its own
#' to its exact minimizer; and, while at most 100 coefficients are non-zero,
#' moves along the edges of the corner (lines that keep all but one of the
#' rows fitted exactly and coefficients at zero) change several coefficients
#' at once where that lowers the objective. A `lambda` ends after at most `max.sweeps`
#' sweeps; those that reach the cap are reported in one warning and flagged in
#' `converged`.
#'
#' Coordinate descent on the check loss can still stop at a corner of the
#' objective slightly above the optimum. For the lasso, where the optimum can
#' be computed exactly (for instance by [quantreg::rq.fit.lasso()] with its
#' `lambda` equal to `2 * n * lambda`), most points of the path reach it to
#' rounding and the rest stay typically within 1% of it; the excess grows
#' towards the small-`lambda` end when the active set is large. When `p` is not small
#' against `n`, that end of the path fits many rows exactly and the descent can
#' stop far above the optimum, with more non-zero coefficients than the
#' optimum has; there a larger `lambda.min.ratio` keeps the path where the
#' fits are reliable, and `lambda.hbic` or cross-validation usually selects
#' from the reliable part anyway.
#'
#' Columns that are constant get the coefficient 0 (with an intercept they are
#' redundant; without one they are left out as well).
#'
#' @param x A numeric matrix (or data frame of numeric columns) of predictors,
#'   one row per observation. A formula here selects the formula method.
#' @param formula A model formula such as `medv ~ .`; factors are expanded by
#'   [stats::model.matrix()] and `- 1` drops the intercept.
#' @param data A data frame holding the variables of `formula`.
#' @param subset,na.action As in [stats::lm()].
#' @param y The numeric response vector, one value per row of `x`.
#' @param tau The quantile level, a single number in (0, 1).
#' @param penalty One of `"SCAD"` (default), `"MCP"` or `"lasso"`.
#' @param a The shape parameter of SCAD (greater than 2, default 3.7) or MCP
#'   (greater than 1, default 3); ignored by the lasso.
#' @param lambda An optional user-supplied sequence of non-negative penalty
#'   levels; it is sorted in decreasing order. By default a geometric sequence
#'   from `lambda_max` is used.
#' @param nlambda The number of `lambda` values of the default sequence.
#' @param lambda.min.ratio The smallest `lambda` of the default sequence as a
#'   fraction of `lambda_max`; default 0.01 when `n > p` and 0.05 otherwise.
#' @param penalty.factor Positive factors \eqn{w_j}, one per column of `x`
#'   (default all 1); see the section on penalty factors.
#' @param standardize Whether the penalty applies to the standardized columns
#'   (`TRUE`, the default) or to the columns as given.
#' @param intercept Whether to fit an unpenalized intercept.
#' @param Cn The factor \eqn{C_n} of the high-dimensional BIC, default
#'   `log(p)`; see [hbic()].
#' @param eps The coordinate descent at one `lambda` stops when the best
#'   penalized objective has fallen by less than this fraction over the last
#'   10 sweeps.
#' @param max.sweeps The most coordinate-descent sweeps spent on one `lambda`.
#' @param ... For the formula method, arguments passed to the default method.
#'   Unused otherwise.
#'
#' @returns An object of class `"tarvik"`, a list with
#' \describe{
#'   \item{`a0`}{The intercepts, one per `lambda` (0 without an intercept).}
#'   \item{`beta`}{A sparse `p` x `nlambda` matrix ([Matrix::dgCMatrix-class])
#'     of coefficients on the original scale of `x`, rows named after its
#'     columns.}
#'   \item{`lambda`}{The penalty levels, decreasing.}
#'   \item{`df`}{The number of non-zero penalized coefficients per `lambda`.}
#'   \item{`loss`}{The mean check loss of the fit on the training data.}
#'   \item{`objective`}{The penalized objective minimized (on the standardized
#'     scale when `standardize = TRUE`).}
#'   \item{`sweeps`}{The coordinate-descent sweeps used per `lambda`.}
#'   \item{`converged`}{Whether each `lambda` stopped on the objective rule and
#'     passed the optimality check, rather than at `max.sweeps`.}
#'   \item{`hbic`, `lambda.hbic`, `Cn`}{The high-dimensional BIC of every fit,
#'     the `lambda` that minimizes it and the factor used ([hbic()]).}
#'   \item{`lambda.max`}{The smallest `lambda` at which every penalized
#'     coefficient is zero.}
#'   \item{`tau`, `penalty`, `a`, `penalty.factor`, `standardize`,
#'     `intercept`}{The settings of the fit.}
#'   \item{`nobs`, `nvars`}{The number of rows and columns of `x`.}
#'   \item{`call`}{The matched call.}
#' }
#' Fits from the formula method also hold `terms`, `xlevels` and `contrasts`.
#'
#' @seealso [cv.tarvik()] for cross-validation, [hbic()],
#'   [coef.tarvik()], [predict.tarvik()], [plot.tarvik()].
#'
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, penalty = "SCAD", nlambda = 30)
#' fit
#' coef(fit, lambda = fit$lambda.hbic)
#'
#' # The formula interface, at the 90% quantile with the lasso
#' fit90 <- tarvik(medv ~ ., data = Boston, tau = 0.9, penalty = "lasso",
#'                 nlambda = 30)
#' summary(fit90)
#' @export
tarvik <- function(x, ...) UseMethod("tarvik")

#' @rdname tarvik
#' @export
tarvik.default <- function(x, y, tau = 0.5, penalty = c("SCAD", "MCP", "lasso"),
                           a, lambda = NULL, nlambda = 100, lambda.min.ratio,
                           penalty.factor, standardize = TRUE, intercept = TRUE,
                           Cn, eps = 1e-7, max.sweeps = 1000L, ...) {
  fit <- tarvik_engine(x, y, tau = tau, penalty = penalty, a = a, lambda = lambda,
                       nlambda = nlambda, lambda.min.ratio = lambda.min.ratio,
                       penalty.factor = penalty.factor, standardize = standardize,
                       intercept = intercept, Cn = Cn, eps = eps,
                       max.sweeps = max.sweeps, ...)
  if (any(!fit$converged)) warn_unconverged(fit)
  # The training data, for fitted(), residuals() and predict() without newx.
  fit$x <- check_x(x)
  fit$y <- check_y(y, fit$nobs)
  fit$call <- match.call()
  fit$call[[1L]] <- as.name("tarvik")
  fit
}

#' @rdname tarvik
#' @export
tarvik.formula <- function(formula, data, subset, na.action, ...) {
  if ("intercept" %in% names(list(...))) {
    stop_arg("'intercept' is set by the formula; use '- 1' to drop it")
  }
  mf <- match.call(expand.dots = FALSE)
  m <- match(c("formula", "data", "subset", "na.action"), names(mf), 0L)
  mf <- mf[c(1L, m)]
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  d <- formula_design(eval(mf, parent.frame()))
  fit <- tarvik.default(d$x, d$y, intercept = d$intercept, ...)
  fit$call <- match.call()
  fit$call[[1L]] <- as.name("tarvik")
  keep_formula_terms(fit, d)
}

# The response, the predictor matrix without its intercept column, and what
# predict() needs to build the same columns from new data.
formula_design <- function(mf) {
  mt <- attr(mf, "terms")
  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop_arg("'formula' must have a response")
  x <- stats::model.matrix(mt, mf)
  check_formula_predictors(x, mt)
  list(x = x[, colnames(x) != "(Intercept)", drop = FALSE], y = y,
       intercept = attr(mt, "intercept") == 1L, terms = mt,
       na.action = attr(mf, "na.action"),
       xlevels = stats::.getXlevels(mt, mf), contrasts = attr(x, "contrasts"))
}

keep_formula_terms <- function(fit, d) {
  fit$terms <- d$terms
  fit$xlevels <- d$xlevels
  fit$contrasts <- d$contrasts
  fit$na.action <- d$na.action
  fit
}

warn_unconverged <- function(fit) {
  bad <- which(!fit$converged)
  warning(sprintf(
    "%d of %d lambda values reached the sweep cap (max.sweeps) before converging: lambda = %s",
    length(bad), length(fit$lambda),
    paste0(paste(format(signif(fit$lambda[utils::head(bad, 5)], 4)), collapse = ", "),
           if (length(bad) > 5) ", ..." else "")), call. = FALSE)
}

# Checks the arguments, prepares the design and runs the path. Shared by
# tarvik() and the fold fits of cv.tarvik(); it warns about nothing.
tarvik_engine <- function(x, y, tau = 0.5, penalty = c("SCAD", "MCP", "lasso"), a,
                          lambda = NULL, nlambda = 100, lambda.min.ratio,
                          penalty.factor, standardize = TRUE, intercept = TRUE,
                          Cn, eps = 1e-7, max.sweeps = 1000L, progress = TRUE, ...) {
  extra <- list(...)
  if (length(extra)) {
    nm <- names(extra)
    nm <- if (is.null(nm)) "" else nm[nzchar(nm)]
    stop_arg("unused argument", if (length(extra) > 1L) "s", ": ",
             paste(if (length(nm)) nm else "(unnamed)", collapse = ", "))
  }
  x <- check_x(x)
  n <- nrow(x)
  p <- ncol(x)
  y <- check_y(y, n)
  tau <- check_tau(tau)
  penalty <- match_choice(penalty, c("SCAD", "MCP", "lasso"), "penalty")
  a <- check_a(if (missing(a)) NULL else a, penalty)
  standardize <- check_flag(standardize, "standardize")
  intercept <- check_flag(intercept, "intercept")
  w <- if (missing(penalty.factor) || is.null(penalty.factor)) rep(1, p) else
    check_penalty_factor(penalty.factor, colnames(x))
  user_lambda <- !is.null(lambda)
  if (user_lambda) {
    lambda <- check_lambda(lambda)
  } else {
    nlambda <- check_nlambda(nlambda)
    lambda.min.ratio <- if (missing(lambda.min.ratio) || is.null(lambda.min.ratio)) {
      if (n > p) 0.01 else 0.05
    } else {
      check_lambda_min_ratio(lambda.min.ratio)
    }
  }
  Cn <- if (missing(Cn) || is.null(Cn)) log(p) else Cn
  if (!is_number(Cn) || Cn < 0) stop_arg("'Cn' must be a single non-negative number")
  eps <- check_eps(eps)
  max.sweeps <- check_positive_int(max.sweeps, "max.sweeps")

  # Prepare the design: drop constant columns, centre (with an intercept the
  # fit is unchanged and coordinate descent moves more freely), scale, and
  # divide by the penalty factors.
  keep <- which(apply(x, 2L, function(v) max(v) > min(v)))
  Z <- x[, keep, drop = FALSE]
  centre <- if (intercept) colMeans(Z) else rep(0, length(keep))
  if (intercept && length(keep)) Z <- sweep(Z, 2L, centre, check.margin = FALSE)
  scale <- if (standardize) sqrt(colMeans(Z^2)) else rep(1, length(keep))
  wk <- w[keep]
  Z <- sweep(Z, 2L, scale * wk, "/", check.margin = FALSE)
  storage.mode(Z) <- "double"
  dimnames(Z) <- NULL

  if (!user_lambda && !length(keep)) stop_arg(constant_x_message(intercept))
  lmax <- lambda_max(Z, y, tau, intercept)
  if (!user_lambda) {
    if (!(lmax$lambda > 0)) {
      stop_arg("the intercept-only fit is optimal at every lambda for these data ",
               "(is 'y' constant?); supply 'lambda' to fit anyway")
    }
    lambda <- if (nlambda == 1L) lmax$lambda else
      lmax$lambda * exp(seq(0, log(lambda.min.ratio), length.out = nlambda))
  }

  prog <- NULL
  if (isTRUE(progress) && length(lambda) > 1L) {
    prog <- progressr::progressor(steps = length(lambda))
  }
  path <- fit_path(Z, y, wk, tau, penalty, a, lambda, intercept, lmax,
                   eps = eps, max.sweeps = max.sweeps, progress = prog)

  # Back to the original scale of x.
  L <- length(lambda)
  B <- matrix(0, p, L)
  if (length(keep)) B[keep, ] <- path$coefs / (scale * wk)
  a0 <- path$a0 - drop(crossprod(B[keep, , drop = FALSE], centre))
  names(a0) <- paste0("s", seq_len(L) - 1L)
  beta <- Matrix::Matrix(B, sparse = TRUE)
  beta <- methods::as(beta, "CsparseMatrix")
  beta <- methods::as(beta, "generalMatrix")
  dimnames(beta) <- list(colnames(x), names(a0))
  df <- as.integer(colSums(B != 0))

  fit <- list(a0 = a0, beta = beta, lambda = lambda, df = df,
              loss = path$loss, objective = path$objective,
              sweeps = path$sweeps, converged = path$converged,
              lambda.max = lmax$lambda, tau = tau, penalty = penalty, a = a,
              penalty.factor = w, standardize = standardize,
              intercept = intercept, nobs = n, nvars = p, Cn = Cn,
              call = NULL)
  fit$hbic <- hbic_values(fit$loss, fit$df, n, Cn, intercept)
  fit$lambda.hbic <- if (all(is.na(fit$hbic))) NA_real_ else
    lambda[which.min(fit$hbic)]
  class(fit) <- "tarvik"
  fit
}
