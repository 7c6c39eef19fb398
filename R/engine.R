# Checks the arguments, prepares the design, runs the path and puts the
# coefficients back on the scale of x. Shared by tarvik() and the fold fits of
# cv.tarvik(); it warns about nothing.
tarvik_engine <- function(x, y, tau = 0.5, penalty = c("SCAD", "MCP", "lasso"), a,
                          lambda = NULL, nlambda = 100, lambda.min.ratio,
                          penalty.factor, standardize = TRUE, intercept = TRUE,
                          Cn, dfmax, control = tarvik.control(), progress = TRUE, ...) {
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
  dfmax <- if (missing(dfmax) || is.null(dfmax)) default_dfmax(n, p) else
    check_positive_int(dfmax, "dfmax")
  ctl <- check_control(control)

  prep <- prepare_design(x, w, intercept, standardize)
  if (!user_lambda && !length(prep$keep)) stop_arg(constant_x_message(intercept))
  wk <- w[prep$keep]

  st <- path_start(prep$Z, y, tau, intercept, ctl)
  lmax <- path_lambda_max(st, prep$Z)
  # A fit without penalized columns that leaves no residual (constant y) is
  # optimal at every lambda, whatever dual values the vertex happens to have.
  if (all(st$v$r == 0)) lmax <- 0
  if (!user_lambda) {
    if (!(lmax > 0)) {
      stop_arg("the intercept-only fit is optimal at every lambda for these data ",
               "(is 'y' constant?); supply 'lambda' to fit anyway")
    }
    lambda <- if (nlambda == 1L) lmax else
      lmax * exp(seq(0, log(lambda.min.ratio), length.out = nlambda))
  }

  prog <- NULL
  if (isTRUE(progress) && length(lambda) > 1L) {
    prog <- progressr::progressor(steps = length(lambda))
  }
  path <- fit_path(st, prep$Z, y, wk, tau, penalty, a, lambda, intercept, dfmax, ctl,
                   progress = prog)
  lambda <- path$lambda

  # Back to the original scale of x.
  L <- length(lambda)
  B <- matrix(0, p, L)
  if (length(prep$keep)) B[prep$keep, ] <- path$coefs / (prep$scale * wk)
  a0 <- path$a0 - drop(crossprod(B[prep$keep, , drop = FALSE], prep$centre))
  names(a0) <- paste0("s", seq_len(L) - 1L)
  beta <- Matrix::Matrix(B, sparse = TRUE)
  beta <- methods::as(beta, "CsparseMatrix")
  beta <- methods::as(beta, "generalMatrix")
  dimnames(beta) <- list(colnames(x), names(a0))
  df <- as.integer(colSums(B != 0))

  fit <- list(a0 = a0, beta = beta, lambda = lambda, df = df,
              loss = path$loss, objective = path$objective,
              pivots = path$work, converged = path$converged,
              stopped = path$stopped, dfmax = dfmax,
              lambda.max = lmax, tau = tau, penalty = penalty, a = a,
              penalty.factor = w, standardize = standardize,
              intercept = intercept, nobs = n, nvars = p, Cn = Cn,
              control = ctl, call = NULL)
  fit$hbic <- hbic_values(fit$loss, fit$df, n, Cn, intercept)
  fit$lambda.hbic <- if (all(is.na(fit$hbic))) NA_real_ else
    lambda[which.min(fit$hbic)]
  class(fit) <- "tarvik"
  fit
}

# The size beyond which a path is not worth following. With p >= n, sparse
# estimation can recover at most about n / log(p) non-zero coefficients (the
# rate s log(p) / n must stay small); larger fits interpolate more and more
# of the data, are never the ones HBIC or cross-validation select, and are
# the most costly to compute.
default_dfmax <- function(n, p) if (p >= n) max(1L, as.integer(floor(n / log(p)))) else p

# The prepared design Z of the path driver: the non-constant columns of x,
# centred when there is an intercept (the fit is unchanged and the columns
# are then orthogonal to the intercept), divided by their scale when
# standardizing and by their penalty factors. Built one column at a time so
# that no temporary of the size of x is needed, and scaled without squaring
# the entries, so that columns of any magnitude a double can hold keep their
# precision.
prepare_design <- function(x, w, intercept, standardize) {
  p <- ncol(x)
  varies <- vapply(seq_len(p), function(j) {
    r <- range(x[, j])
    r[2L] > r[1L]
  }, TRUE)
  keep <- which(varies)
  Z <- x[, keep, drop = FALSE]
  dimnames(Z) <- NULL
  centre <- scale <- numeric(length(keep))
  for (k in seq_along(keep)) {
    z <- Z[, k]
    centre[k] <- if (intercept) mean(z) else 0
    z <- z - centre[k]
    big <- max(abs(z))
    scale[k] <- if (standardize) big * sqrt(mean((z / big)^2)) else 1
    if (!is.finite(scale[k]) || !(scale[k] > 0)) {
      stop_arg("column ", colnames(x)[keep[k]], " of 'x' cannot be scaled in double ",
               "precision; rescale it")
    }
    Z[, k] <- z / (scale[k] * w[keep[k]])
  }
  list(Z = Z, keep = keep, centre = centre, scale = scale)
}
