# How a fit gets near its optimum (interior point, coordinate descent), the
# exact lambda_max on tied data, the saturation stop and the caps a warning
# names.

tied_design <- function(n, p, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n)
  x[, seq_len(p %/% 2)] <- rbinom(n * (p %/% 2), 1, 0.3)
  list(x = x, y = round(2 * x[, 1] - 1.5 * x[, 2] + x[, p] + rnorm(n)))
}

test_that("lambda_max is the smallest lambda that keeps every coefficient at zero", {
  # With tied responses one vertex's duals only bound lambda_max from above:
  # the path then began with lambdas that fit nothing.
  cases <- list(
    list(d = tied_design(200, 10, 61), tau = 0.25, weights = NULL),
    list(d = tied_design(200, 10, 62), tau = 0.5, weights = NULL),
    list(d = tied_design(150, 8, 63), tau = 0.5, weights = rep(1:3, 50)),
    list(d = sparse_data(120, 6, c(1, -1), 64), tau = 0.3, weights = NULL),
    # Wide and binary: at lambda_max, within the search's precision of where
    # the coefficients leave zero, the moves from another vertex can end at
    # an optimum off zero; the path's first fit must still be at zero.
    list(d = local({
      set.seed(1)
      x <- matrix(rbinom(200 * 2000, 1, 0.3), 200)
      list(x = x, y = round(x[, 2] + x[, 5] - x[, 9] + rt(200, 3)))
    }), tau = 0.2, weights = NULL))
  for (cs in cases) {
    path <- tarvik(cs$d$x, cs$d$y, tau = cs$tau, penalty = "lasso", nlambda = 3,
                   weights = cs$weights)
    lmax <- path$lambda.max
    expect_equal(path$df[1], 0)
    at <- function(l) tarvik(cs$d$x, cs$d$y, tau = cs$tau, penalty = "lasso", lambda = l,
                             weights = cs$weights)$df
    expect_equal(at(lmax * (1 + 1e-5)), 0)
    expect_gt(at(lmax * (1 - 1e-4)), 0)
  }
  # Half the responses at the median: lambda_max lies far below the bound
  # (0.030 against 0.10 here), past where the search once stopped looking;
  # with a few more rows at zero no column lowers the loss (quantreg's rq()
  # fit has the intercept-only loss), and a default grid is refused.
  zeros <- function(nz, seed) {
    set.seed(seed)
    x <- matrix(rnorm(60 * 5), 60)
    list(x = x, y = c(rep(0, nz), round(2 * x[(nz + 1):60, 1] + rnorm(60 - nz))))
  }
  d <- zeros(30, 3)
  lmax <- tarvik(d$x, d$y, penalty = "lasso", nlambda = 2)$lambda.max
  expect_equal(tarvik(d$x, d$y, penalty = "lasso", lambda = lmax * (1 + 1e-5))$df, 0)
  expect_gt(tarvik(d$x, d$y, penalty = "lasso", lambda = lmax * (1 - 1e-4))$df, 0)
  d <- zeros(36, 1)
  expect_error(tarvik(d$x, d$y, penalty = "lasso"),
               "the intercept-only fit is optimal at every lambda .* equal to its quantile in most rows")
})

test_that("the interior-point start gives the moves' certified optimum", {
  set.seed(65)
  n <- 300
  x <- matrix(rnorm(n * 45), n)
  y <- x[, 1] - x[, 2] + rt(n, 3)
  cases <- list(
    list(x = x, y = y, tau = 0.5),
    list(x = x, y = round(y), tau = 0.25),                 # tied responses
    list(x = cbind(x, x[, 1]), y = y, tau = 0.5),          # a repeated column
    list(x = x[rep(1:150, 2), ], y = y[rep(1:150, 2)], tau = 0.7))  # repeated rows
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    fits <- lapply(c("moves", "interior.point"), function(a) {
      tarvik(cs$x, cs$y, tau = cs$tau, lambda = 0, control = tarvik.control(approach = a))
    })
    for (f in fits) expect_true(f$converged, label = paste("case", i))
    expect_equal(fits[[2]]$objective, fits[[1]]$objective, tolerance = 1e-12,
                 label = paste("case", i))
  }
  # Many unpenalized columns at the start of a path.
  pf <- c(rep(0, 42), rep(1, 3))
  paths <- lapply(c("moves", "interior.point"), function(a) {
    tarvik(x, y, penalty = "lasso", penalty.factor = pf, nlambda = 5,
           control = tarvik.control(approach = a))
  })
  expect_equal(paths[[2]]$lambda.max, paths[[1]]$lambda.max, tolerance = 1e-10)
  expect_equal(paths[[2]]$objective, paths[[1]]$objective, tolerance = 1e-12)
  expect_true(all(paths[[2]]$converged))
})

test_that("the interior point gets as near the optimum whatever the units of y", {
  # Its test of convergence once depended on the scale of y: on y / 1e6 it
  # stopped far from the optimum and the moves took 63 steps from there (and
  # hundreds on larger designs), on y itself none.
  set.seed(99)
  x <- matrix(rnorm(200 * 60), 200)
  y <- x[, 1] - x[, 2] + rt(200, 3)
  fits <- lapply(c(1, 1e-6, 1e6), function(k) tarvik(x, y * k, lambda = 0))
  expect_equal(fits[[1]]$pivots, 0L)
  for (k in 2:3) {
    expect_identical(fits[[k]]$pivots, fits[[1]]$pivots)
    expect_true(fits[[k]]$converged)
  }
  expect_equal(as.vector(coef(fits[[2]], lambda = 0)) * 1e6,
               as.vector(coef(fits[[1]], lambda = 0)), tolerance = 1e-10)
})

test_that("a fit by coordinate descent alone reports a duality gap that bounds its excess", {
  d <- sparse_data(400, 8, c(2, -1.5, 1), 66)
  exact <- tarvik(d$x, d$y, penalty = "lasso", nlambda = 10)
  cd <- suppressWarnings(tarvik(d$x, d$y, penalty = "lasso", lambda = exact$lambda,
                                control = tarvik.control(approach = "coordinate.descent")))
  expect_false(any(cd$converged))
  expect_true(all(cd$limit == "coordinate.descent"))
  expect_output(print(cd), "not certified optimal \\(fitted by the coordinate descent alone")
  expect_true(all(cd$gap >= cd$objective - exact$objective - 1e-12))
  expect_true(all(cd$objective >= exact$objective - 1e-12))
  expect_error(tarvik(d$x, d$y, penalty.factor = c(0, rep(1, 7)),
                      control = tarvik.control(approach = "coordinate.descent")),
               "'control': approach = \"coordinate.descent\" needs")
  expect_error(tarvik.control(approach = "simplex"), "'approach'")
})

test_that("an n > p path ends where the columns joining it lower the loss no more than noise", {
  set.seed(67)
  n <- 400
  x <- matrix(rnorm(n * 50), n)
  y <- x[, 1] + rt(n, 3)
  full <- tarvik(x, y, penalty = "lasso", nlambda = 40, control = tarvik.control(saturation = 0))
  fit <- tarvik(x, y, penalty = "lasso", nlambda = 40)
  expect_identical(fit$stopped$reason, "saturation")
  expect_lt(length(fit$lambda), length(full$lambda))
  # Not before the pivotal lambda, a point of the default grid.
  expect_lte(min(fit$lambda), fit$lambda.pivotal)
  expect_match(paste(capture.output(print(fit)), collapse = " "), "no longer lowered the loss")
  expect_equal(full$objective[seq_along(fit$lambda)], fit$objective)
  # Lambdas given by the user are all fitted.
  expect_length(tarvik(x, y, penalty = "lasso", lambda = full$lambda)$lambda,
                length(full$lambda))
  expect_error(tarvik.control(saturation = -1), "'saturation'")
})

test_that("a warning names each limit that ended a fit, and fit$limit records it", {
  d <- sparse_data(200, 10, c(2, -1.5, 1), 68)
  cases <- list(
    list(control = tarvik.control(max.pivots = 2), penalty = "lasso",
         limit = "max.pivots", text = "max.pivots = 2"),
    list(control = tarvik.control(max.lla = 1), penalty = "SCAD",
         limit = "max.lla", text = "max.lla = 1"))
  for (cs in cases) {
    expect_warning(fit <- tarvik(d$x, d$y, penalty = cs$penalty, nlambda = 10,
                                 control = cs$control), cs$text, fixed = TRUE)
    expect_true(all(fit$limit[!fit$converged] == cs$limit))
    expect_true(all(is.na(fit$limit[fit$converged])))
  }
})

test_that("a constant response at lambda = 0 gives exact zeros without a warning", {
  # The start fits every row and is optimal as it is. The moves from it passed
  # through the bases of that degenerate point: at p = 60, 292 of them on
  # y = 3 and 1394 on y = 0 (and, with the interior point left out there,
  # every one allowed on y = 0).
  set.seed(69)
  for (p in c(3, 60)) for (value in c(3, 0)) {
    x <- matrix(rnorm(100 * p), 100)
    expect_silent(fit <- tarvik(x, rep(value, 100), lambda = 0))
    expect_identical(fit$pivots, 0L)
    expect_identical(unname(coef(fit))[-1], rep(0, p))
    expect_equal(unname(coef(fit))[1], value, tolerance = 1e-14)
  }
})

test_that("a response far from zero against its spread is fitted about its centre", {
  # The zero tolerance and the tie-breaking perturbation are relative to the
  # size of y: on 1e8 plus noise of 1e-4, a quarter of the rows counted as
  # fitted exactly, and the certified fit lay 0.8% above rq's loss.
  set.seed(70)
  n <- 300
  x <- matrix(rnorm(n * 4), n)
  y0 <- 1e-4 * (x[, 1] - x[, 2] + rt(n, 3))
  y <- y0 + 1e8
  fit <- tarvik(x, y, lambda = 0)
  fit0 <- tarvik(x, y0, lambda = 0)
  expect_true(fit$converged)
  # Equal to the precision y keeps (its entries are 1.5e-8 apart), within a
  # thousandth of the noise.
  shifted <- unname(coef(fit)) - c(1e8, 0, 0, 0, 0)
  expect_lt(max(abs(shifted - unname(coef(fit0)))), 1e-3 * 1e-4)
  lasso <- tarvik(x, y, penalty = "lasso", nlambda = 8)
  lasso0 <- tarvik(x, y0, penalty = "lasso", nlambda = 8)
  expect_equal(lasso$lambda, lasso0$lambda, tolerance = 1e-6)
  expect_identical(lasso$df, lasso0$df)
})
