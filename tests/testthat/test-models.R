# logLik, AIC and BIC against quantreg's conventions; model.frame,
# model.matrix and terms of formula fits; the summary of several levels.

test_that("logLik is quantreg's asymmetric Laplace likelihood, with its df", {
  skip_if_not_installed("quantreg")
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  # Boston's response is rounded (ties) and chas is binary; stackloss has
  # integer responses with many ties.
  cases <- list(
    list(f = medv ~ lstat + rm + chas, data = Boston, tau = 0.3),
    list(f = medv ~ lstat + rm + chas - 1, data = Boston, tau = 0.8),
    list(f = stack.loss ~ ., data = stackloss, tau = 0.5)
  )
  for (case in cases) {
    q <- suppressWarnings(quantreg::rq(case$f, data = case$data, tau = case$tau))
    fit <- tarvik(case$f, data = case$data, tau = case$tau, lambda = 0)
    lab <- deparse(case$f)
    ll <- logLik(fit)
    # rq's and tarvik's fits may differ where the solution is not unique, with
    # the same minimum: the likelihood depends on the minimum alone.
    expect_equal(as.numeric(ll), as.numeric(logLik(q)), tolerance = 1e-8, label = lab)
    expect_equal(attr(ll, "df"), attr(logLik(q), "df"), label = lab)
    expect_equal(attr(ll, "nobs"), nrow(case$data), label = lab)
    expect_equal(AIC(fit), as.numeric(AIC(q)), tolerance = 1e-8, label = lab)
    expect_equal(BIC(fit), -2 * as.numeric(ll) + log(nrow(case$data)) * attr(ll, "df"),
                 label = lab)
  }
  # Several levels: one value and one df per level, as quantreg's logLik.rqs.
  taus <- c(0.25, 0.5, 0.75)
  qs <- suppressWarnings(quantreg::rq(medv ~ lstat + rm, data = Boston, tau = taus))
  m <- tarvik(medv ~ lstat + rm, data = Boston, tau = taus, lambda = 0)
  expect_equal(as.numeric(logLik(m)), as.numeric(logLik(qs)), tolerance = 1e-8)
  expect_equal(attr(logLik(m), "df"), rep(3, 3))
  expect_equal(unname(AIC(m)), -2 * as.numeric(logLik(qs)) + 6, tolerance = 1e-8)
  expect_output(print(logLik(m)), "tau=0.5 .*\\(df=3\\)")
})

test_that("logLik of a penalized path: df, lambda, weights and data", {
  d <- sparse_data(n = 100, p = 6, beta = c(2, -1), seed = 71)
  w <- rep(c(1, 3), 50)
  fit <- tarvik(d$x, d$y, tau = 0.4, nlambda = 10, weights = w)
  k <- match(fit$lambda.hbic, fit$lambda)
  ll <- logLik(fit)
  # The weighted mean check loss with weights summing to n: the fit's loss.
  r <- residuals(fit)
  sigma <- sum(w * rho(r, 0.4)) / sum(w)
  expect_equal(as.numeric(ll), 100 * (log(0.4 * 0.6) - 1 - log(sigma)))
  expect_equal(attr(ll, "df"), fit$df[k] + 1)
  # Only the ratios of the weights matter.
  expect_equal(logLik(tarvik(d$x, d$y, tau = 0.4, nlambda = 10, weights = 7 * w)), ll)
  expect_equal(as.numeric(logLik(fit, lambda = fit$lambda[3])),
               100 * (log(0.24) - 1 - log(fit$loss[3])))
  # Between the points of the path: from the data, or an error without them.
  s <- mean(fit$lambda[4:5])
  r <- d$y - predict(fit, d$x, lambda = s)
  expect_equal(as.numeric(logLik(fit, lambda = s)),
               100 * (log(0.24) - 1 - log(sum(w * rho(r, 0.4)) / sum(w))))
  lean <- tarvik(d$x, d$y, tau = 0.4, nlambda = 10, weights = w, keep.data = FALSE)
  expect_equal(logLik(lean), ll)
  expect_error(logLik(lean, lambda = s), "this fit does not hold its training data")
  cv <- cv.tarvik(d$x, d$y, nlambda = 8, foldid = rep_len(1:4, 100))
  expect_equal(logLik(cv), logLik(cv$fit, lambda = cv$lambda.min))
  expect_error(logLik(fit, lambda = fit$lambda[1:2]), "'lambda' must be a single value")
  expect_error(logLik(fit, REML = TRUE), "unused argument: REML")
})

test_that("model.frame, model.matrix, terms and formula of formula fits", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  b <- Boston[1:250, ]
  b$rad <- factor(b$rad)
  b$lstat[4] <- NA
  # Inside a function, as lm's frames are found: where the formula was made.
  fit_in <- function(data) tarvik(medv ~ lstat + rm + rad, data = data, subset = age > 20,
                                  tau = 0.6, nlambda = 5)
  fit <- fit_in(b)
  ref <- lm(medv ~ lstat + rm + rad, data = b, subset = age > 20)
  expect_equal(model.frame(fit), model.frame(ref), ignore_attr = TRUE)
  expect_equal(model.matrix(fit), model.matrix(ref))
  expect_equal(unname(model.matrix(fit)[, -1]), unname(fit$x))
  expect_equal(terms(fit), terms(ref), ignore_attr = TRUE)
  expect_equal(formula(fit), medv ~ lstat + rm + rad, ignore_attr = TRUE)
  multi <- tarvik(medv ~ lstat + rm, data = b, tau = c(0.2, 0.8), nlambda = 5)
  cv <- cv.tarvik(medv ~ lstat + rm, data = b, nlambda = 5, nfolds = 3)
  for (obj in list(multi, cv)) {
    expect_equal(dim(model.matrix(obj)), c(249L, 3L))
    expect_equal(nrow(model.frame(obj)), 249L)
    expect_equal(formula(obj), medv ~ lstat + rm, ignore_attr = TRUE)
  }
  # A fit from a matrix: model.matrix is x with the intercept column.
  x <- as.matrix(Boston[1:50, c("lstat", "rm")])
  fx <- tarvik(x, Boston$medv[1:50], nlambda = 4)
  expect_equal(model.matrix(fx), cbind(`(Intercept)` = 1, x))
  expect_error(model.frame(fx), "model.frame\\(\\): this fit was made from a matrix 'x'")
  expect_error(terms(fx), "terms\\(\\): this fit was made from a matrix 'x'")
  fx$x <- NULL
  expect_error(model.matrix(fx), "model.matrix\\(\\): this fit does not hold its training data")
})

test_that("the summary of several levels has one row per level", {
  d <- sparse_data(n = 100, p = 6, beta = c(2, -1), seed = 72)
  taus <- c(0.2, 0.5, 0.8)
  fits <- tarvik(d$x, d$y, tau = taus, nlambda = 10)
  s <- summary(fits)
  expect_s3_class(s, "summary.tarvik.multi")
  lv <- s$levels
  expect_equal(lv$tau, taus)
  for (k in seq_along(taus)) {
    f <- fits$fits[[k]]
    b <- coef(f, "lambda.hbic")
    expect_equal(lv$lambda[k], f$lambda.hbic)
    expect_equal(lv$df[k], f$df[match(f$lambda.hbic, f$lambda)])
    expect_equal(lv$loss[k], f$loss[match(f$lambda.hbic, f$lambda)])
    expect_equal(lv$selected[[k]], names(b)[-1][b[-1] != 0])
  }
  out <- capture.output(print(s))
  expect_match(out, "At each level's lambda.hbic", all = FALSE)
  expect_match(out, "^ +tau +lambda +Df +Loss$", all = FALSE)
  expect_match(out, sprintf("tau = 0.5: %s", paste(lv$selected[[2]], collapse = " ")),
               all = FALSE, fixed = TRUE)
  at <- summary(fits, lambda = 10 * max(sapply(fits$fits, `[[`, "lambda.max")))
  expect_equal(at$levels$df, c(0L, 0L, 0L))
  expect_match(capture.output(print(at)), "tau = 0.2: \\(none\\)", all = FALSE)
  cvs <- cv.tarvik(d$x, d$y, tau = c(0.3, 0.7), nlambda = 8, foldid = rep_len(1:4, 100))
  sc <- summary(cvs)
  expect_equal(sc$levels$lambda, c(cvs$fits[[1]]$lambda.min, cvs$fits[[2]]$lambda.min))
  expect_equal(sc$levels$cvm[2], min(cvs$fits[[2]]$cvm))
  expect_match(capture.output(print(sc)), "CV.loss", all = FALSE)
  expect_error(summary(fits, lamda = 1), "unused argument: lamda")
})
