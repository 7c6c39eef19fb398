# Checks the arguments, prepares the design, runs the path and puts the
# coefficients back on the scale of x. Shared by tarvik() and the fold fits of
# cv.tarvik(); it warns about nothing. One quantile level `tau`; several are
# fitted one at a time by tarvik() and cv.tarvik().
tarvik_engine <- function(x, y, tau = 0.5, penalty = c("SCAD", "MCP", "lasso"), a,
                          lambda = NULL, nlambda = 100, lambda.min.ratio,
                          penalty.factor, standardize = TRUE, intercept = TRUE,
                          Cn, dfmax, control = tarvik.control(), weights = NULL,
                          keep.data = TRUE, pivotal.c = pivotal_defaults$c,
                          pivotal.alpha = pivotal_defaults$alpha,
                          pivotal.nsim = pivotal_defaults$nsim, rng_state = NULL,
                          refit = TRUE, progress = TRUE, approach = TRUE, ...) {
  check_dots(dot_names(...), formals = user_args())
  x <- check_x(x)
  p <- ncol(x)
  y <- check_y(y, nrow(x))
  weights <- check_weights(weights, nrow(x))
  tau <- check_tau(tau)
  penalty <- match_choice(penalty, c("SCAD", "MCP", "lasso"), "penalty")
  a <- check_a(if (missing(a)) NULL else a, penalty)
  standardize <- check_flag(standardize, "standardize")
  intercept <- check_flag(intercept, "intercept")
  keep.data <- check_flag(keep.data, "keep.data")
  w <- if (missing(penalty.factor) || is.null(penalty.factor)) rep(1, p) else
    check_penalty_factor(penalty.factor, x_names(x))
  user_lambda <- !is.null(lambda)
  if (user_lambda) lambda <- check_lambda(lambda)
  # With a given lambda, the default grid still leads SCAD and MCP fits to it.
  nlambda <- check_positive_int(nlambda, "nlambda")
  ratio_given <- !missing(lambda.min.ratio) && !is.null(lambda.min.ratio)
  if (ratio_given) lambda.min.ratio <- check_lambda_min_ratio(lambda.min.ratio)
  Cn <- if (missing(Cn) || is.null(Cn)) default_Cn("refit", p) else Cn
  if (!is_number(Cn) || Cn < 0) stop_arg("'Cn' must be a single non-negative number")
  dfmax_given <- !missing(dfmax) && !is.null(dfmax)
  if (dfmax_given) dfmax <- check_positive_int(dfmax, "dfmax")
  ctl <- check_control(control)
  piv <- check_pivotal(pivotal.c, pivotal.alpha, pivotal.nsim)

  # Rows of weight 0 are left out; the others' weights are normalized to sum
  # to their number, so that the loss is the weighted mean check loss.
  used <- weights > 0
  if (!all(used)) {
    x <- x[used, , drop = FALSE]
    y <- y[used]
  }
  n <- sum(used)
  wts <- weights[used]
  wts <- weights_in_range(wts)
  wts <- if (all(wts == wts[1L])) rep(1, n) else wts * (n / sum(wts))
  if (!ratio_given) lambda.min.ratio <- if (n > p) 0.01 else 0.05

  prep <- prepare_design(x, w, intercept, standardize, wts)
  # The columns' mean absolute entries: the scales of their dual values in
  # the moves, and what the check of their sizes reads.
  colscale <- column_abs_means(prep$Z, n)
  check_column_sizes(colscale, prep, x, w, standardize)
  if (!user_lambda && !length(prep$keep)) stop_arg(constant_x_message(intercept))
  wk <- w[prep$keep]
  unpen <- wk == 0
  # Unpenalized columns counted as fit$unpenalized lists them, as the HBIC's size limit does.
  if (!dfmax_given) dfmax <- default_dfmax(n, p, sum(w == 0))
  if (!user_lambda && all(unpen)) {
    stop_arg("'penalty.factor' is 0 for every column of 'x' that ",
             if (intercept) "varies" else "is not all zero", ": nothing is ",
             "penalized, so there is no path of lambdas; give 'lambda' (lambda = 0 ",
             "for the unpenalized fit)")
  }

  # The responses of the weighted rows, made once for every step (taken
  # about their centre where it lies far from zero; see response_shift).
  prep$shift <- response_shift(y, intercept)
  yw <- (y - prep$shift) * wts
  # The check losses sum responses (and fits of their size): their sum must
  # stay finite.
  if (!is.finite(2 * sum(abs(yw)))) {
    stop_arg("'y' is too large (its largest value ", format(signif(max(abs(y)), 3)),
             ") for its check loss to be summed in double precision: rescale it")
  }
  st <- path_start(prep$Z, yw, tau, intercept, ctl, one = wts, unpen = unpen, nn = n,
                   colscale = colscale)
  top <- exact_lambda_max(st, prep$Z, yw, tau, ctl)
  lmax <- top$lambda
  st <- top$st
  if (!user_lambda) {
    if (!(lmax > 0)) stop_arg(no_path_message(any(unpen), intercept))
    lambda <- default_grid(lmax, nlambda, lambda.min.ratio)
  }
  t0 <- proc.time()[["elapsed"]]
  # A fit at lambda = 0 alone is quantile regression without a penalty: no
  # lambda to choose, so no simulation to pay for.
  lpiv <- if (all(lambda == 0)) NA_real_ else
    pivotal_lambda(prep$Z, wts, tau, unpen, n, intercept, piv$c, piv$alpha, piv$nsim, rng_state)
  selection_clock$pivotal <- selection_clock$pivotal + proc.time()[["elapsed"]] - t0
  # On a default grid the pivotal lambda is a point of the path, so that its
  # fit is exact rather than interpolated.
  if (!user_lambda) lambda <- with_pivotal(lambda, lpiv, lmax)
  # (Without a penalty the fit is convex: nothing to lead to lambda = 0.)
  lead <- if (approach && user_lambda && penalty != "lasso" && max(lambda) > 0 && lmax > 0) {
    leading_lambdas(with_pivotal(default_grid(lmax, nlambda, lambda.min.ratio), lpiv, lmax),
                    lambda)
  }

  prog <- NULL
  if (isTRUE(progress) && length(lambda) > 1L) {
    prog <- progressr::progressor(steps = length(lambda))
  }
  path <- if (ctl$approach == "coordinate.descent") {
    if (any(unpen) || !inherits(prep$Z, "dense_design")) {
      stop_arg("'control': approach = \"coordinate.descent\" needs a dense 'x' whose ",
               "columns are all penalized (no penalty.factor of 0)")
    }
    refit <- FALSE
    cd_path(prep$Z, yw, wts, wk, tau, penalty, a, lambda, intercept, dfmax, ctl,
            progress = prog)
  } else {
    # A default grid of a tall design may end where it saturates, though not
    # before the pivotal lambda, a point of it.
    saturate <- if (!user_lambda && n > p) (if (is.finite(lpiv)) lpiv else Inf)
    fit_path(st, prep$Z, yw, ifelse(unpen, 1, wk), tau, penalty, a, lambda,
             intercept, dfmax, ctl, progress = prog, saturate = saturate, refit = refit,
             approach = lead)
  }
  prep$Z <- NULL
  rm(st)

  settings <- list(dfmax = dfmax, lambda.max = lmax, nlambda = nlambda,
                   lambda.min.ratio = lambda.min.ratio, tau = tau, penalty = penalty, a = a,
                   penalty.factor = w, unpenalized = x_names(x)[w == 0],
                   standardize = standardize, intercept = intercept,
                   weights = if (!all(weights == 1)) weights, nobs = n, nvars = p, Cn = Cn,
                   control = ctl, keep.data = keep.data, call = NULL,
                   lambda.pivotal = lpiv, pivotal = piv)
  fit <- path_fit(path, prep, x_names(x), settings, refit)
  if (ctl$approach == "coordinate.descent") {
    # Uncertified fits have no refits: the criterion on their own losses.
    fit$hbic <- hbic_values(fit$loss, fit$df, n, Cn, intercept)
    fit$lambda.hbic <- if (all(is.na(fit$hbic))) NA_real_ else
      fit$lambda[first_least(fit$hbic)]
    return(fit)
  }
  # The fold fits of a cross-validation that does not need them go without
  # refits and criteria.
  if (!refit) return(fit)
  add_selection(fit)
}

# The constant taken from y before a fit with an intercept, which takes it
# back: the median of y when it lies farther from zero than
# shift_ratio times the responses' mean absolute deviation from it (and y
# is not constant), else 0.
# The tolerances of an exact fit are relative to the size of y (a residual
# within 1e-13 of it counts as zero, the tie-breaking perturbation is about
# 1e-7 of it), so on y = 1e8 plus noise of 1e-4 a quarter of the rows would
# count as fitted exactly. The subtraction keeps the responses' precision
# (it is exact for those within a factor of two of the median), and the fits
# are those of y up to its rounding.
response_shift <- function(y, intercept) {
  if (!intercept || !length(y)) return(0)
  centre <- stats::median(y)
  spread <- mean(abs(y - centre))
  if (spread > 0 && abs(centre) > shift_ratio * spread) centre else 0
}
shift_ratio <- 1e3

# The "tarvik" object of a computed path: its coefficients on the scale of
# x (sparse, one column per lambda), what the path reports of each fit, the
# settings it was fitted with and, with `refit`, the refits of its supports.
path_fit <- function(path, prep, names, settings, refit) {
  L <- length(path$lambda)
  orig <- original_scale(path$coefs, path$a0, prep, names, "s")
  fit <- c(list(a0 = orig$a0, beta = orig$beta, lambda = path$lambda,
                df = tabulate(rep.int(seq_len(L), diff(orig$beta@p)), L),
                loss = path$loss, objective = path$objective,
                pivots = path$pivots, converged = path$converged, limit = path$limit,
                gap = path$gap, stopped = path$stopped),
           settings)
  if (refit) {
    rf <- path$refits
    relaxed <- original_scale(refit_matrix(rf, length(prep$keep)), rf$a0, prep, names, "r")
    fit$refit <- list(a0 = relaxed$a0, beta = relaxed$beta, loss = rf$loss,
                      converged = rf$converged, support = rf$support)
  }
  structure(fit, class = "tarvik")
}

# Why a default grid cannot be made: the fit without the penalized columns
# is optimal at every lambda.
no_path_message <- function(unpenalized, intercept) {
  paste0(if (unpenalized) {
    paste("the fit of", if (intercept) "the intercept and", "the unpenalized columns alone",
          "is optimal at every lambda for these data (does it fit 'y' exactly, or most",
          "rows of it? Or are the penalized columns combinations of the unpenalized ones?)")
  } else if (intercept) {
    paste("the intercept-only fit is optimal at every lambda for these data (is 'y'",
          "constant, or equal to its quantile in most rows?)")
  } else {
    paste("the fit with every coefficient 0 is optimal at every lambda for these data",
          "(is 'y' 0 in most rows?)")
  }, "; supply 'lambda' to fit anyway")
}

# The default grid of lambdas: nlambda of them from lmax down to ratio * lmax,
# evenly spaced on the log scale.
default_grid <- function(lmax, nlambda, ratio) {
  if (nlambda == 1L) lmax else lmax * exp(seq(0, log(ratio), length.out = nlambda))
}

# The default path's lambdas: the default grid `grid`, with the pivotal
# lambda `lpiv` (NA when there is none) a point of it when it lies below
# lmax.
with_pivotal <- function(grid, lpiv, lmax) {
  if (!is.finite(lpiv) || !(lpiv < lmax) || lpiv %in% grid) return(grid)
  sort(c(grid, lpiv), decreasing = TRUE)
}

# The points of the default path `grid` above the given lambdas, at which a
# SCAD or MCP fit at them is led down to them. The nonconvex fit at a lambda
# depends on where it starts: a fit at the given lambdas alone would start
# from the intercept's fit, where a path of the default grid comes from the
# fits above them, and on tied data the two can settle at different models
# (the path's with the lower objective). Led along the same points, the
# pivotal lambda among them, a fit at a lambda of a default path is the
# path's fit there (given the same pivotal lambda: under the same seed), and
# a fit at a selected lambda gives the selected model.
leading_lambdas <- function(grid, lambda) grid[grid > max(lambda)]

# The engine's arguments that only the package's own callers set (the fold
# fits, coef(exact = TRUE), the levels of several taus): a user's `...` that
# names one of them is an error, as any other unknown argument is.
internal_args <- c("rng_state", "refit", "progress", "approach")

# The engine's arguments a user may give (through tarvik() and cv.tarvik()),
# the names an unknown one is compared with for a "did you mean".
user_args <- function() setdiff(names(formals(tarvik_engine)), c(internal_args, "..."))

check_user_dots <- function(nm) {
  nm <- intersect(nm, internal_args)
  if (!length(nm)) return(invisible())
  hint <- if ("approach" %in% nm) {
    " (the algorithm's approach is set by 'control': tarvik.control(approach = ...))"
  }
  stop_arg("unused argument", if (length(nm) > 1L) "s", ": ", paste(nm, collapse = ", "), hint)
}

# Coefficients on Z (a sparse q x L matrix, with intercepts a0) on the scale
# of x: a sparse p x L matrix and intercepts, the columns named prefix0,
# prefix1, ... (p x nlambda can be large: kept sparse).
original_scale <- function(cz, a0, prep, names, prefix) {
  L <- cz@Dim[2L]  # (ncol() of a Matrix goes through S4 dispatch)
  zi <- cz@i + 1L
  zj <- rep.int(seq_len(L), diff(cz@p))
  if (any(prep$centre != 0)) {
    a0 <- a0 - as.vector(Matrix::crossprod(cz, prep$centre / prep$divisor))
  }
  if (prep$shift != 0) a0 <- a0 + prep$shift
  names(a0) <- sprintf("%s%d", prefix, seq_len(L) - 1L)
  beta <- Matrix::sparseMatrix(i = prep$keep[zi], j = zj, x = cz@x / prep$divisor[zi],
                               dims = c(length(names), L), dimnames = list(names, names(a0)),
                               check = FALSE)
  list(a0 = a0, beta = Matrix::drop0(beta))
}

# The size beyond which a path is not worth following. With p >= n, sparse
# estimation can recover at most about n / log(p) non-zero coefficients (the
# rate s log(p) / n must stay small); larger fits interpolate more and more
# of the data, are never the ones HBIC or cross-validation select, and are
# the most costly to compute. The `unpen` unpenalized columns are in every
# fit and come on top: counted within that bound, a path with as many of
# them would have no fit at all.
default_dfmax <- function(n, p, unpen = 0L) {
  if (p < n) return(p)
  min(p, max(1L, as.integer(floor(n / log(p)))) + as.integer(unpen))
}

# A path whose first fit already has more than dfmax non-zero coefficients
# has no fit to show: an error for tarvik() and for cv.tarvik()'s full fit
# (a fold's path may end so; its loss is then missing at every lambda).
check_path_fitted <- function(fit) {
  if (length(fit$lambda)) return(invisible(fit))
  st <- fit$stopped
  unpen <- length(fit$unpenalized)
  stop_arg("the fit at the first lambda (", format(signif(st$lambda, 4)), ") has ",
           plural(st$df, "non-zero coefficient"), ", more than dfmax = ", fit$dfmax,
           if (unpen) sprintf(" (the non-zero coefficients of the %s count towards it)",
                              plural(unpen, "unpenalized column")),
           "; give a larger 'dfmax'", if (!unpen) " or larger lambdas")
}
