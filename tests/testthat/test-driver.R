# The path driver: exactness against an independent solver, the certificate
# for SCAD and MCP, ties, saturation, caps and the control settings.

# The exact weighted lasso of quantreg's solver: its objective is
# sum rho_tau(r) + sum_j L_j |b_j| with the penalty entering through pseudo-
# rows weighted by tau and 1 - tau, so L_j = 2 n lam_j solves
# (1/n) sum rho_tau(r) + sum_j lam_j |b_j|.
exact_weighted_lasso <- function(x, y, tau, lam) {
  b <- quantreg::rq.fit.lasso(cbind(1, x), y, tau = tau,
                              lambda = c(0, 2 * nrow(x) * lam))$coefficients
  list(a0 = b[1], beta = b[-1])
}

weighted_lasso_objective <- function(a0, b, x, y, tau, lam) {
  mean(rho(y - a0 - drop(x %*% b), tau)) + sum(lam * abs(b))
}

relative_excess <- function(fit, k, x, y, lam) {
  ex <- exact_weighted_lasso(x, y, fit$tau, lam)
  f_ex <- weighted_lasso_objective(ex$a0, ex$beta, x, y, fit$tau, lam)
  f_t <- weighted_lasso_objective(fit$a0[k], as.vector(fit$beta[, k]), x, y, fit$tau, lam)
  (f_t - f_ex) / f_ex
}

test_that("the lasso path is the exact optimum, with n > p and with p > n", {
  skip_if_not_installed("quantreg")
  cases <- list(list(n = 80, p = 6, tau = 0.3), list(n = 40, p = 120, tau = 0.5),
                list(n = 40, p = 120, tau = 0.8))
  for (cs in cases) {
    d <- sparse_data(n = cs$n, p = cs$p, beta = c(1.5, -1, 0.5), seed = 31)
    fit <- tarvik(d$x, d$y, tau = cs$tau, penalty = "lasso", nlambda = 15,
                  standardize = FALSE)
    expect_true(all(fit$converged))
    expect_true(all(fit$df <= cs$n))
    for (k in unique(round(seq(2, length(fit$lambda), length.out = 4)))) {
      # rq.fit.lasso is an interior-point method: it reaches the optimum to
      # about 1e-8, so Tarvik's vertex may lie a little below it, never above.
      ex <- relative_excess(fit, k, d$x, d$y, rep(fit$lambda[k], cs$p))
      expect_lt(ex, 1e-8, label = sprintf("excess at n = %d, p = %d, lambda[%d]",
                                          cs$n, cs$p, k))
    }
  }
})

test_that("SCAD and MCP end at the optimum of their last weighted lasso", {
  skip_if_not_installed("quantreg")
  d <- sparse_data(n = 70, p = 8, beta = c(2, -1.5, 1), seed = 32)
  for (pen in c("SCAD", "MCP")) {
    fit <- tarvik(d$x, d$y, tau = 0.7, penalty = pen, nlambda = 12, standardize = FALSE)
    expect_true(all(fit$converged), label = pen)
    for (k in c(3, 6, 9, 12)) {
      b <- as.vector(fit$beta[, k])
      # The weights of the local linear approximation at the final estimate.
      lam <- switch(pen,
        SCAD = ifelse(abs(b) < fit$lambda[k], fit$lambda[k],
                      pmax(fit$a * fit$lambda[k] - abs(b), 0) / (fit$a - 1)),
        MCP = pmax(fit$lambda[k] - abs(b) / fit$a, 0))
      expect_lt(relative_excess(fit, k, d$x, d$y, lam), 1e-8,
                label = sprintf("%s at lambda[%d]", pen, k))
    }
  }
})

test_that("tied responses (a degenerate optimum) are solved exactly", {
  skip_if_not_installed("quantreg")
  d <- sparse_data(n = 90, p = 5, beta = c(1, -1), seed = 33)
  y <- round(d$y)            # many rows share a response
  for (tau in c(0.25, 0.5)) {
    fit <- tarvik(d$x, y, tau = tau, penalty = "lasso", nlambda = 10, standardize = FALSE)
    expect_true(all(fit$converged))
    for (k in c(4, 10)) {
      expect_lt(relative_excess(fit, k, d$x, y, rep(fit$lambda[k], 5)), 1e-8)
    }
  }
})

test_that("a saturated path ends at dfmax or where it interpolates, and says so", {
  set.seed(34)
  x <- matrix(rnorm(30 * 90), 30)
  y <- x[, 1] - x[, 2] + rnorm(30)
  fit <- tarvik(x, y, penalty = "lasso", nlambda = 60)
  # The default: floor(n / log(p)) for p >= n.
  expect_equal(fit$dfmax, 6L)
  expect_identical(fit$stopped$reason, "dfmax")
  expect_gt(fit$stopped$df, 6L)
  expect_true(all(fit$df <= 6L))
  expect_lt(length(fit$lambda), 60L)
  expect_equal(min(fit$lambda), fit$lambda[length(fit$lambda)])
  expect_match(capture.output(print(fit)), "more than dfmax = 6", all = FALSE)
  expect_error(coef(fit, lambda = fit$stopped$lambda), "The path ended at lambda")
  # Without the limit the path runs until the fit interpolates: a vertex fits
  # at most n rows, so it never has more non-zero coefficients than rows.
  open <- tarvik(x, y, penalty = "lasso", nlambda = 60, lambda.min.ratio = 1e-3, dfmax = 90)
  expect_identical(open$stopped$reason, "interpolation")
  expect_true(all(open$df <= 30L))
  expect_lt(open$loss[length(open$lambda)], 1e-10 * open$loss[1])
  # A response that is one of the columns is interpolated by a fit of one.
  exact <- tarvik(cbind(x[, 1:5], y), y, penalty = "lasso")
  expect_identical(exact$stopped[c("reason", "df")], list(reason = "interpolation", df = 1L))
  expect_match(capture.output(print(exact)), "the fit \\(1 non-zero coefficient\\) interpolates",
               all = FALSE)
  # A fit whose moves grow far past dfmax is given up before it is finished.
  jump <- tarvik(x, y, penalty = "lasso", lambda = fit$lambda.max * c(1, 0.01), dfmax = 2)
  expect_length(jump$lambda, 1L)
  expect_true(jump$stopped$unfinished)
  expect_gt(jump$stopped$df, 7L)
  expect_match(capture.output(print(jump)), "grew past 7 non-zero coefficients", all = FALSE)
  expect_false(isTRUE(fit$stopped$unfinished))
  # A SCAD fit led to its lambda along the default grid may be given up on
  # the way; it is then fitted from the intercept alone, and says what
  # dfmax allows at its own lambda.
  lam <- fit$lambda.max * c(0.5, 0.3)
  expect_error(tarvik(x, y, penalty = "SCAD", lambda = lam, dfmax = 2),
               sprintf("the fit at the first lambda \\(%s\\) has .* more than dfmax = 2",
                       format(signif(lam[1], 4))))
  # A user-given dfmax ends the path of a tall design too.
  d <- sparse_data(n = 60, p = 6, beta = c(1, -1, 1), seed = 35)
  small <- tarvik(d$x, d$y, penalty = "lasso", nlambda = 20, dfmax = 2)
  expect_true(all(small$df <= 2L))
  expect_identical(small$stopped$reason, "dfmax")
})

test_that("cross-validation uses the lambdas every fold reached", {
  set.seed(36)
  x <- matrix(rnorm(40 * 100), 40)
  y <- x[, 1] + rnorm(40)
  cv <- cv.tarvik(x, y, penalty = "lasso", nlambda = 40, foldid = rep(1:4, 10), dfmax = 20)
  expect_lte(length(cv$lambda), length(cv$fit$lambda))
  expect_equal(cv$lambda, cv$fit$lambda[seq_along(cv$lambda)])
  expect_true(all(is.finite(cv$cvm)))
  expect_true(cv$lambda.min %in% cv$lambda)
  # A curve whose minimum is its last lambda says so, and why it ends there:
  # the folds' paths went past dfmax, or their fits interpolate their rows
  # (where a larger dfmax does not take them further).
  expect_warning(cv.tarvik(x, 2 * x[, 1] + 0.01 * rnorm(40), penalty = "lasso", nlambda = 40,
                           foldid = rep(1:4, 10), dfmax = 2),
                 paste("lambda.min is the smallest lambda that the path and every fold reached",
                       "\\(a fold's path ended where a fit had more than dfmax = 2"))
  set.seed(1)
  xb <- matrix(rbinom(30 * 60, 1, 0.5), 30)
  yb <- 3 * xb[, 1] + 2 * xb[, 2] + xb[, 3] + 0.01 * rnorm(30)
  expect_warning(cv.tarvik(xb, yb, penalty = "lasso", nlambda = 40, foldid = rep(1:3, 10),
                           dfmax = 30),
                 "a fold's path ended where its fit interpolates its rows")
  # Folds whose first fit already goes past dfmax, where the full fit does
  # not: an error that says so (it was an error from Matrix's product).
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 41)
  lam <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 30)$lambda[3]
  expect_error(cv.tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = lam, dfmax = 1,
                         foldid = rep_len(1:3, 90)),
               "no lambda was fitted in every fold: a fold's fit at the first lambda .* dfmax = 1")
})

test_that("results do not depend on the units of x or y", {
  d <- sparse_data(n = 60, p = 4, beta = c(1, -1), seed = 37)
  ref <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8)
  cases <- expand.grid(sx = c(1e-200, 1e-10, 1e10, 1e200), sy = c(1e-10, 1, 1e10))
  for (i in seq_len(nrow(cases))) {
    sx <- cases$sx[i]
    sy <- cases$sy[i]
    x <- d$x
    x[, 2] <- x[, 2] * sx
    fit <- tarvik(x, d$y * sy, tau = 0.3, penalty = "lasso", nlambda = 8)
    lab <- sprintf("column 2 times %g, y times %g", sx, sy)
    expect_equal(fit$lambda, ref$lambda, tolerance = 1e-10, label = lab)
    expect_equal(fit$df, ref$df, label = lab)
    expect_equal(unname(fit$a0), unname(ref$a0) * sy, tolerance = 1e-8, label = lab)
    b <- as.matrix(fit$beta)
    b[2, ] <- b[2, ] * sx
    expect_equal(unname(b), unname(as.matrix(ref$beta)) * sy, tolerance = 1e-8, label = lab)
  }
})

test_that("one far outlier in y leaves every fit as it is", {
  # Quantile fits do not move while an outlier stays on its side of them. The
  # tolerance of an exact fit once took in the largest |y| of all rows, so
  # that with one response at 1e13 every residual below 1 counted as zero:
  # fits certified far from rq's, and from 1e15 on no lambda_max.
  set.seed(23)
  n <- 60
  x <- cbind(matrix(rnorm(n * 3), n), rbinom(n, 1, 0.4))
  y <- round(x[, 1] - x[, 4] + rt(n, 3), 1)
  y[1] <- 100
  ref <- tarvik(x, y, tau = 0.4, penalty = "lasso", nlambda = 12)
  ref0 <- tarvik(x, y, tau = 0.4, lambda = 0)
  for (big in c(1e13, 1e16, 1e100)) {
    y[1] <- big
    fit <- tarvik(x, y, tau = 0.4, penalty = "lasso", nlambda = 12)
    lab <- sprintf("y[1] = %g", big)
    expect_equal(fit$lambda, ref$lambda, tolerance = 1e-12, label = lab)
    expect_true(all(fit$converged), label = lab)
    expect_equal(as.matrix(fit$beta), as.matrix(ref$beta), tolerance = 1e-10, label = lab)
    expect_equal(coef(tarvik(x, y, tau = 0.4, lambda = 0)), coef(ref0), tolerance = 1e-10,
                 label = paste(lab, "at lambda = 0"))
  }
})

test_that("a column many orders larger than the others still gives the exact path", {
  # A tiny penalty factor, or a column in small units without standardizing,
  # makes that column of the fitted matrix 1e12 times the intercept's. The
  # moves' test of rows that do not move along an edge once took every row
  # as still there, and no lambda below the first was certified.
  skip_if_not_installed("quantreg")
  d <- sparse_data(n = 100, p = 4, beta = c(1, 0.5), seed = 2)
  pf <- c(1, 1e-12, 1, 1)
  big <- d$x
  big[, 2] <- big[, 2] * 1e12
  cases <- list(
    list(lab = "penalty factor 1e-12", x = d$x, pf = pf, s = 1),
    list(lab = "column 2 times 1e12, not standardized", x = big, pf = rep(1, 4), s = 1e12))
  for (cs in cases) {
    fit <- tarvik(cs$x, d$y, tau = 0.3, penalty = "lasso", penalty.factor = cs$pf,
                  standardize = FALSE, nlambda = 12)
    expect_true(all(fit$converged), label = cs$lab)
    # The same problem on the columns of d$x: coefficient 2 times s, its
    # penalty weight 1e-12 lambda.
    fit$beta[2, ] <- fit$beta[2, ] * cs$s
    for (k in c(2, 6, 12)) {
      ex <- relative_excess(fit, k, d$x, d$y, fit$lambda[k] * pf)
      expect_lt(ex, 1e-8, label = sprintf("%s: excess at lambda[%d]", cs$lab, k))
    }
  }
})

test_that("a column far from zero is centred without losing precision", {
  d <- sparse_data(n = 60, p = 4, beta = c(1, -1), seed = 41)
  v <- rnorm(60)
  for (off in c(1e3, 1e8, 1e12)) {
    x <- d$x
    x[, 2] <- x[, 2] + off
    # The reference sees the same rounded entries, shifted back exactly.
    xr <- x
    xr[, 2] <- x[, 2] - off
    prep <- Tarvik:::prepare_design(x, rep(1, 4), TRUE, TRUE)
    Z <- sweep(sweep(x, 2, prep$centre), 2, prep$scale, "/")
    lab <- sprintf("offset %g", off)
    expect_equal(Tarvik:::z_crossprod(prep$Z, v), unname(drop(crossprod(Z, v))),
                 tolerance = 1e-13, label = lab)
    expect_equal(Tarvik:::z_columns(prep$Z, 2:3), unname(Z[, 2:3]), tolerance = 1e-13,
                 label = lab)
    # The pivotal scores too, which the simulation sums over subsets of rows.
    set.seed(6)
    U <- matrix(runif(60 * 100), 60)
    set.seed(6)
    piv <- Tarvik:::pivotal_draws(prep$Z, rep(1, 60), 0.7, 1:4, TRUE, 100L)
    expect_equal(piv, apply(abs(crossprod(Z, 0.7 - (U <= 0.7))), 2, max), tolerance = 1e-13,
                 label = lab)
    fit <- tarvik(x, d$y, tau = 0.7, penalty = "lasso", nlambda = 8)
    ref <- tarvik(xr, d$y, tau = 0.7, penalty = "lasso", nlambda = 8)
    expect_equal(fit$df, ref$df, label = lab)
    expect_equal(as.matrix(fit$beta), as.matrix(ref$beta), tolerance = 1e-8, label = lab)
  }
})

test_that("the compiled statistics and products of a dense design are those of Z", {
  # Z built in R from its definition: the columns kept, centred (with an
  # intercept) and scaled, divided by the penalty factors, rows times their
  # weights. A constant column leaves Z with an intercept and stays without
  # one, a column of tiny entries has its spread recomputed without
  # underflow, an integer column carries ties.
  set.seed(47)
  n <- 90
  x <- cbind(matrix(rnorm(n * 5), n), 3, rnorm(n) * 1e-160, round(rnorm(n)))
  pf <- c(1, 0, 2, 1, 0.5, 1, 1, 1)
  v <- rexp(n)
  v <- v * n / sum(v)
  cases <- expand.grid(weighted = c(FALSE, TRUE), intercept = c(TRUE, FALSE),
                       standardize = c(TRUE, FALSE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lab <- paste(names(cs), unlist(cs), collapse = ", ")
    wts <- if (cs$weighted) v else rep(1, n)
    prep <- Tarvik:::prepare_design(x, pf, cs$intercept, cs$standardize, wts)
    keep <- if (cs$intercept) c(1:5, 7:8) else 1:8
    expect_identical(prep$keep, keep, label = lab)
    centre <- if (cs$intercept) colSums(wts * x[, keep]) / n else numeric(length(keep))
    scale <- if (cs$standardize) column_scales(x[, keep], wts, cs$intercept) else
      rep(1, length(keep))
    # The reference of the tiny column is computed at a scale where its
    # squares do not underflow.
    tiny <- match(7L, keep)
    if (cs$standardize) {
      scale[tiny] <- column_scales(x[, 7, drop = FALSE] * 1e160, wts, cs$intercept) * 1e-160
    }
    expect_equal(prep$centre, centre, tolerance = 1e-14, label = lab)
    expect_equal(prep$scale, scale, tolerance = 1e-14, label = lab)
    div <- scale * ifelse(pf[keep] == 0, 1, pf[keep])
    Z <- wts * sweep(sweep(x[, keep], 2, centre), 2, div, "/")
    expect_equal(Tarvik:::column_abs_means(prep$Z, n), colMeans(abs(Z)), tolerance = 1e-14,
                 label = lab)
    expect_equal(Tarvik:::dense_model_matrix(prep$Z, c(0L, 3L, 1L, 7L), wts),
                 unname(cbind(wts, Z[, c(3, 1, 7)])), tolerance = 1e-14, label = lab)
    rows <- c(2L, 9L, 10L, 40L, 88L)
    u <- rnorm(length(rows))
    expect_equal(Tarvik:::z_crossprod_rows(prep$Z, rows, u),
                 unname(drop(crossprod(Z[rows, ], u))), tolerance = 1e-12, label = lab)
  }
  r <- c(rnorm(40), 0, -0, 2, -3)
  for (tau in c(0.1, 0.5, 0.9)) expect_equal(Tarvik:::loss_sum(r, tau), sum(rho(r, tau)))
})

test_that("a clone's moves and column changes leave the state it was cloned from as it was", {
  # The moves change a state's residuals and sides, its model matrix and the
  # duals of its last optimality check in place while its line has them to
  # itself; a clone shares them until one of the two changes them.
  d <- sparse_data(n = 200, p = 10, beta = c(2, -1, 1), seed = 46)
  d$y <- round(d$y)  # ties
  ctl <- tarvik.control()
  prep <- Tarvik:::prepare_design(d$x, rep(1, 10), TRUE, TRUE)
  fit_at <- function(s, lambda) {
    Tarvik:::solve_lambda(s, prep$Z, d$y, rep(1, 10), 0.5, lambda, NULL, "lasso", ctl)
  }
  held <- function(s) {
    M <- s$model$M
    list(r = s$v$r * 1, psi = s$v$psi * 1, kkt = s$model$kkt_psi * 1, cols = s$cols,
         M = Tarvik:::model_rows(M, seq_len(200), seq_len(Tarvik:::model_ncol(M))) * 1)
  }
  st <- Tarvik:::path_start(prep$Z, d$y, 0.5, TRUE, ctl)
  lmax <- Tarvik:::path_lambda_max(st, prep$Z)
  st <- Tarvik:::drop_zero_columns(fit_at(st, lmax / 2), prep$Z)
  before <- held(st)
  for (lambda in lmax * c(0.2, 0.05, 0.3)) {
    cl <- Tarvik:::clone_state(st)
    cl <- Tarvik:::drop_zero_columns(fit_at(cl, lambda), prep$Z)
    expect_true(cl$certified)
    expect_identical(held(st), before)
    # The clone's model matrix, a view of the store both share, holds the
    # columns a matrix of its own would.
    expect_identical(held(cl)$M, Tarvik:::dense_model_matrix(prep$Z, cl$cols, st$one))
    expect_identical(cl$store, st$store)
    # And the state itself, moved on, reaches the clone's fit.
    on <- fit_at(Tarvik:::clone_state(st), lambda)
    expect_identical(on$v$b[order(on$cols)][on$v$b[order(on$cols)] != 0],
                     cl$v$b[order(cl$cols)][cl$v$b[order(cl$cols)] != 0])
    expect_identical(held(st), before)
  }
})

test_that("refactorizing the basis after every move does not change the path", {
  # The inverse of the basis is updated by rank-one changes between
  # refactorizations; a few rows of high leverage make those updates lose
  # the most. A dense and a sparse design, weights and an unpenalized column
  # exercise the other ways rows and columns enter.
  d <- sparse_data(n = 900, p = 8, beta = c(2, -1, 1), seed = 44)
  d$x[1:45, ] <- 20 * d$x[1:45, ]
  xs <- Matrix::Matrix(d$x * (abs(d$x) > 0.7), sparse = TRUE)
  cases <- list(
    list(x = d$x, penalty = "lasso", tau = 0.3),
    list(x = d$x, penalty = "SCAD", tau = 0.7),
    list(x = d$x, penalty = "MCP", weights = rep(c(0.5, 1, 2), 300),
         penalty.factor = c(0, rep(1, 7))),
    list(x = xs, penalty = "lasso", tau = 0.5))
  fits <- function(refresh) lapply(cases, function(cs) {
    do.call(tarvik, c(list(y = d$y, nlambda = 20,
                           control = tarvik.control(refresh = refresh)), cs))
  })
  plain <- fits(50L)
  fresh <- fits(1L)
  for (i in seq_along(cases)) {
    lab <- paste("case", i)
    expect_equal(fresh[[i]]$lambda, plain[[i]]$lambda, label = lab)
    expect_equal(as.matrix(fresh[[i]]$beta), as.matrix(plain[[i]]$beta), tolerance = 1e-8,
                 label = lab)
    expect_equal(fresh[[i]]$objective, plain[[i]]$objective, tolerance = 1e-10, label = lab)
    expect_true(all(fresh[[i]]$converged), label = lab)
  }
})

test_that("refactorizing after every move keeps a path exact when row weights span 12 orders", {
  skip_if_not_installed("quantreg")
  # Rows scaled by weights from 1e-6 to 1e6 (the widest span taken) make the
  # basis badly scaled, so that rank-one updates of its inverse lose
  # accuracy quickly; refresh = 1 recomputes the inverse and the vertex after
  # each move.
  d <- sparse_data(n = 300, p = 8, beta = c(2, -1, 1), seed = 47)
  set.seed(3)
  v <- 10^runif(300, -6, 6)
  fit <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 20, weights = v,
                control = tarvik.control(refresh = 1))
  expect_true(all(fit$converged))
  expect_lt(max(abs(path_excess(fit, d$x, d$y, v))), 1e-9)
})

test_that("the columns that join the active set at once are the most violating ones", {
  # At the intercept-only fit the loss gradient on a column is z_j' psi / n,
  # with psi_i = tau - 1{y_i < q} off the row fitted exactly and, on that
  # row, what makes the psi sum to zero (the intercept is optimal).
  d <- sparse_data(n = 50, p = 12, beta = c(2, -1.5, 1, 1, -1), seed = 45)
  tau <- 0.5
  z <- standardized(d$x)
  prep <- Tarvik:::prepare_design(d$x, rep(1, 12), TRUE, TRUE)
  q <- sort(d$y)[ceiling(50 * tau)]
  psi <- ifelse(d$y < q, tau - 1, tau)
  psi[d$y == q] <- 0
  psi[d$y == q] <- -sum(psi)
  grad <- abs(drop(crossprod(z, psi))) / 50
  lambda <- 0.4 * max(grad)
  excess <- (grad - lambda) / colMeans(abs(z))
  violators <- which(excess > 0)
  expect_gt(length(violators), 3L)
  for (cap in c(1L, 3L, 100L)) {
    ctl <- tarvik.control(max.enter = cap)
    st <- Tarvik:::path_start(prep$Z, d$y, tau, TRUE, ctl)
    expect_equal(Tarvik:::path_lambda_max(st, prep$Z), max(grad), tolerance = 1e-12)
    most <- head(violators[order(-excess[violators])], cap)
    expect_setequal(Tarvik:::kkt_violators(st, prep$Z, lambda, ctl), most)
  }
})

test_that("tarvik.control() checks its settings", {
  cases <- list(
    list(quote(tarvik.control(dual.tol = -1)), "'dual.tol' must be a single number in \\[0, 1\\)"),
    list(quote(tarvik.control(zero.tol = NA)), "'zero.tol' must be a single number"),
    list(quote(tarvik.control(max.pivots = 0)), "'max.pivots' must be a positive whole number"),
    list(quote(tarvik.control(refresh = 2.5)), "'refresh' must be a positive whole number"),
    list(quote(tarvik.control(max.enter = "a")), "'max.enter' must be a positive whole number"),
    list(quote(tarvik.control(max.lla = c(1, 2))), "'max.lla' must be a positive whole number")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
  ctl <- tarvik.control(max.pivots = 7)
  expect_s3_class(ctl, "tarvik.control")
  expect_equal(ctl$max.pivots, 7L)
  d <- sparse_data(n = 40, p = 3, beta = 1, seed = 38)
  fit <- tarvik(d$x, d$y, nlambda = 3, control = list(max.pivots = 50))
  expect_equal(fit$control$max.pivots, 50L)
  # An object of tarvik.control() edited afterwards is checked again.
  edits <- list(list("max.pivots", -5L, "'max.pivots' must be a positive whole number"),
                list("approach", "bogus", "'approach' must be one of"),
                list("saturation", NA, "'saturation' must be a single non-negative number"),
                list("dual.tol", NA, "'dual.tol' must be a single number"))
  for (e in edits) {
    cc <- tarvik.control()
    cc[[e[[1]]]] <- e[[2]]
    expect_error(tarvik(d$x, d$y, nlambda = 3, control = cc), e[[3]], label = e[[1]])
  }
})
