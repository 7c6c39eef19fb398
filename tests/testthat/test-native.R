# The native routine as the R host sees it: the registered routine table and
# .C calls with correctly typed vectors.

vrt <- function(y, x, beta, fit = rep(0, length(y)), beta_ref = rep(0, length(beta)),
                tau = 0.5, lambda = 0, a = 3.7, penalty = 2L, intercept = 0L,
                thresh = 0, maxit = 1L, n = length(y), p = length(beta)) {
  .C("VRT", as.double(y), as.double(x), as.double(beta_ref),
     beta = as.double(beta), fit = as.double(fit), as.integer(n), as.integer(p),
     as.double(tau), as.double(lambda), as.double(a), as.integer(penalty),
     as.integer(intercept), as.double(thresh), as.integer(maxit),
     NAOK = TRUE, PACKAGE = "Tarvik")[c("beta", "fit")]
}

is_negative_zero <- function(v) v == 0 & 1 / v < 0

test_that("VRT is the only routine callable by name, with 14 arguments", {
  routines <- getDLLRegisteredRoutines("Tarvik")
  expect_identical(names(routines$.C), "VRT")
  expect_identical(routines$.C$VRT$numParameters, 14L)
  expect_length(routines$.Call, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)
})

test_that("unregistered native symbols cannot be looked up by name", {
  for (name in c("xssort_", "quicksort", "R_init_Tarvik")) {
    expect_false(is.loaded(name, PACKAGE = "Tarvik"))
    expect_error(getNativeSymbolInfo(name, PACKAGE = "Tarvik"))
  }
  x <- c(2, 1)
  expect_error(.C("quicksort", x, c(0, 1), 2L, PACKAGE = "Tarvik"))
  expect_error(.C("xssort_", x, c(0, 1), 2L, 2L, PACKAGE = "Tarvik"))
})

test_that("one pass with an intercept visits 0, 1, 2 and 0 again", {
  # Worked by hand: rows 0 and 1 each load on one slope, the intercept moves
  # to 1, and the second visit of coordinate 0 takes it from 5 to 4. fit holds
  # every step but that last one.
  x <- c(1, 0, 0, 0, 0,  0, 1, 0, 0, 0,  1, 1, 1, 1, 1)
  out <- vrt(y = c(5, 7, 1, 1, 1), x = x, beta = c(0, 0, 0), intercept = 1L)
  expect_identical(out$beta, c(4, 7, 1))
  expect_identical(out$fit, c(6, 8, 1, 1, 1))
})

test_that("intercept-only fits reach the sample quantile", {
  y <- c(1, 2, 3, 4, 10)
  cases <- list(list(tau = 0.2, want = 2), list(tau = 0.5, want = 3))
  for (k in cases) {
    out <- vrt(y = y, x = rep(1, 5), beta = 0, tau = k$tau, lambda = 100,
               intercept = 1L, maxit = 3L)
    expect_identical(out$beta, k$want)
    expect_identical(out$fit, rep(k$want, 5))
  }
})

test_that("a large L1 weight keeps a coefficient at zero with its own sign", {
  out <- vrt(y = c(1, 2, 3), x = c(1, 1, 1), beta = 0, lambda = 10)
  expect_identical(out$beta, 0)
  expect_false(is_negative_zero(out$beta))
  # A coefficient that stays at zero yields the step -0.0; the pending step is
  # folded into fit only by a later visit, so fit keeps its +0.0 here.
  expect_false(any(is_negative_zero(out$fit)))
})

test_that("NaN data pass through .C: a NaN weight sets the coefficient to +0", {
  # A NaN x, tau or L1 lambda makes a weight NaN, so the total and its half
  # are NaN: no running sum exceeds that half, the weighted median is 0 and
  # the coefficient is set to +0.0. Its step reaches fit at the next visit: a
  # row with a NaN x gets NaN (NaN times the step), the others follow beta.
  cases <- list(
    list(what = "NaN y and x", y = c(1, NaN, 3), x = c(1, 1, NaN), beta = 0,
         fit = c(0, 0, 0), tau = 0.5, lambda = 0, want = c(0, 0, NaN)),
    list(what = "NaN tau", y = c(1, 2, 3), x = c(1, 1, 1), beta = 5,
         fit = c(5, 5, 5), tau = NaN, lambda = 0, want = c(0, 0, 0)),
    list(what = "NaN lambda", y = c(1, 2, 3), x = c(1, 1, 1), beta = 5,
         fit = c(5, 5, 5), tau = 0.5, lambda = NaN, want = c(0, 0, 0))
  )
  for (k in cases) {
    out <- vrt(y = k$y, x = k$x, beta = k$beta, fit = k$fit, tau = k$tau,
               lambda = k$lambda, maxit = 2L)
    expect_identical(out$beta, 0, label = k$what)
    expect_false(is_negative_zero(out$beta), label = k$what)
    expect_identical(out$fit, k$want, label = k$what)
    expect_false(any(is_negative_zero(out$fit), na.rm = TRUE), label = k$what)
  }
})

test_that("calls that cannot be fitted leave beta and fit as they came", {
  y <- c(1, 2, 3)
  cases <- list(
    list(what = "p = 0", p = 0L, penalty = 2L, n = 3L),
    list(what = "n < 0", p = 1L, penalty = 2L, n = -1L),
    list(what = "unknown penalty", p = 1L, penalty = 7L, n = 3L),
    list(what = "no pass budget", p = 1L, penalty = 2L, n = 3L, maxit = 0L)
  )
  for (k in cases) {
    out <- vrt(y = y, x = c(1, 1, 1), beta = 5, fit = c(9, 9, 9),
               p = k$p, n = k$n, penalty = k$penalty,
               maxit = if (is.null(k$maxit)) 1L else k$maxit)
    expect_identical(out$beta, 5, label = k$what)
    expect_identical(out$fit, c(9, 9, 9), label = k$what)
  }
})
