# tidy, glance and augment in the conventions of broom's glmnet and rq tidiers.

test_that("the tidiers are registered for the generics and give broom's columns", {
  skip_if_not_installed("generics")
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 81)
  df <- data.frame(y = d$y, d$x)
  fit <- tarvik(y ~ ., data = df, tau = 0.6, nlambda = 8)
  cv <- cv.tarvik(y ~ ., data = df, nlambda = 6, foldid = rep_len(1:3, 90))
  multi <- tarvik(y ~ ., data = df, tau = c(0.3, 0.7), nlambda = 6)
  cvm <- cv.tarvik(y ~ ., data = df, tau = c(0.3, 0.7), nlambda = 6, foldid = rep_len(1:3, 90))
  cases <- list(
    list(generics::tidy(fit), c("term", "step", "estimate", "lambda", "tau", "df", "loss"), NA),
    list(generics::glance(fit), c("tau", "lambda", "df", "loss", "logLik", "AIC", "BIC",
                                  "df.residual", "nobs", "nlambda", "npivots"), 1),
    list(generics::augment(fit), c(names(df), ".fitted", ".resid", ".tau"), 90),
    list(generics::tidy(cv), c("lambda", "estimate", "std.error", "conf.low", "conf.high",
                               "nzero", "tau"), length(cv$lambda)),
    list(generics::glance(cv), c("tau", "lambda.min", "lambda.1se", "nobs"), 1),
    list(generics::augment(cv), c(names(df), ".fitted", ".resid", ".tau"), 90),
    list(generics::tidy(multi), c("term", "estimate", "tau", "lambda"), 14),
    list(generics::glance(multi), c("tau", "lambda", "df", "loss", "logLik", "AIC", "BIC",
                                    "df.residual", "nobs"), 2),
    list(generics::augment(multi), c(names(df), ".fitted", ".resid", ".tau"), 180),
    list(generics::tidy(cvm), c("lambda", "estimate", "std.error", "conf.low", "conf.high",
                                "nzero", "tau"), sum(lengths(lapply(cvm$fits, `[[`, "lambda")))),
    list(generics::glance(cvm), c("tau", "lambda.min", "lambda.1se", "nobs"), 2),
    list(generics::augment(cvm), c(names(df), ".fitted", ".resid", ".tau"), 180)
  )
  for (i in seq_along(cases)) {
    got <- cases[[i]][[1]]
    expect_s3_class(got, "data.frame")
    expect_named(got, cases[[i]][[2]], label = paste("case", i))
    if (!is.na(cases[[i]][[3]])) expect_equal(nrow(got), cases[[i]][[3]], label = paste("case", i))
  }
})

test_that("tidy, glance and augment hold the fit's numbers", {
  skip_if_not_installed("generics")
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 82)
  fit <- tarvik(d$x, d$y, tau = 0.4, penalty = "MCP", nlambda = 8)
  B <- coef(fit)
  td <- generics::tidy(fit)
  # As glmnet's tidier: the non-zero coefficients of every step.
  expect_equal(nrow(td), sum(B != 0))
  expect_equal(td$estimate, B[B != 0])
  expect_equal(td$lambda, fit$lambda[td$step])
  expect_equal(nrow(generics::tidy(fit, return_zeros = TRUE)), length(B))
  hb <- generics::tidy(fit, lambda = "lambda.hbic")
  b <- coef(fit, "lambda.hbic")
  expect_equal(hb$term, names(b)[b != 0])
  expect_equal(unique(hb$step), match(fit$lambda.hbic, fit$lambda))
  # relax = TRUE: the refits' coefficients and check loss (of a lasso path,
  # whose refits differ from its fits).
  fl <- tarvik(d$x, d$y, tau = 0.4, penalty = "lasso", nlambda = 8)
  rx <- generics::tidy(fl, lambda = "lambda.hbic", relax = TRUE)
  br <- coef(fl, "lambda.hbic", relax = TRUE)
  expect_false(isTRUE(all.equal(br, coef(fl, "lambda.hbic"))))
  expect_equal(rx$estimate, unname(br[br != 0]))
  expect_equal(unique(rx$loss), summary(fl, relax = TRUE)$loss)
  expect_lt(unique(rx$loss), summary(fl)$loss)
  expect_equal(nrow(generics::tidy(fl, relax = TRUE)), sum(coef(fl, relax = TRUE) != 0))
  m <- tarvik(d$x, d$y, tau = c(0.3, 0.6), penalty = "lasso", nlambda = 8)
  expect_equal(generics::tidy(m, relax = TRUE)$estimate, as.vector(coef(m, relax = TRUE)))
  expect_equal(generics::glance(fit, lambda = fit$lambda[3])$loss, fit$loss[3])
  gl <- generics::glance(fit)
  ll <- logLik(fit)
  expect_equal(gl$logLik, as.numeric(ll))
  expect_equal(gl$AIC, AIC(fit))
  expect_equal(gl$BIC, BIC(fit))
  expect_equal(gl$df.residual, 90L - attr(ll, "df"))
  au <- generics::augment(fit)
  expect_equal(au$.fitted, unname(fitted(fit)))
  expect_equal(au$.resid, unname(residuals(fit)))
  expect_named(au, c(colnames(d$x), ".fitted", ".resid", ".tau"))
  nd <- generics::augment(fit, newdata = d$x[1:4, ], lambda = fit$lambda[3])
  expect_equal(nd$.fitted, unname(predict(fit, d$x[1:4, ], lambda = fit$lambda[3])))
  expect_false(".resid" %in% names(nd))
  # na.exclude: the rows left out get NA when the full data are given.
  df <- data.frame(y = d$y, d$x)
  df$x2[3] <- NA
  f <- tarvik(y ~ ., data = df, nlambda = 5, na.action = na.exclude)
  expect_equal(nrow(generics::augment(f)), 89L)
  full <- generics::augment(f, data = df)
  expect_true(is.na(full$.fitted[3]))
  expect_equal(full$.resid, unname(residuals(f)))
  expect_error(generics::augment(f, data = df[1:10, ]), "'data' must have one row per row")
  # The response of newdata is read from newdata only: a variable of that
  # name elsewhere (here in the test's frame) is not it.
  y <- rep(1000, 4)
  g <- tarvik(y ~ x1 + x2, data = df, nlambda = 5)
  expect_false(".resid" %in% names(generics::augment(g, newdata = df[1:4, c("x1", "x2")])))
  with_y <- generics::augment(g, newdata = df[1:4, ])
  expect_equal(with_y$.resid, df$y[1:4] - with_y$.fitted)
  lean <- tarvik(d$x, d$y, nlambda = 5, keep.data = FALSE)
  expect_error(generics::augment(lean), "augment\\(\\): this fit does not hold its training data")
  expect_error(generics::tidy(fit, lamda = 1), "unused argument: lamda")
})

test_that("the unpenalized process: broom's rq intervals, and none after selection", {
  skip_if_not_installed("generics")
  skip_if_not_installed("quantreg")
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  taus <- c(0.25, 0.5, 0.75)
  qp <- tarvik(medv ~ lstat + rm + chas, data = Boston, tau = taus, lambda = 0)
  got <- generics::tidy(qp, conf.int = TRUE)
  # broom's tidy.rqs: rank intervals at 95% (the level broom uses).
  ref <- suppressWarnings(quantreg::rq(medv ~ lstat + rm + chas, data = Boston, tau = taus))
  for (k in seq_along(taus)) {
    s <- suppressWarnings(quantreg::summary.rq(quantreg::rq(medv ~ lstat + rm + chas,
                                                            data = Boston, tau = taus[k]),
                                               se = "rank", alpha = 0.05))$coefficients
    rows <- got$tau == taus[k]
    expect_equal(got$conf.low[rows], unname(s[, 2]), tolerance = 1e-6)
    expect_equal(got$conf.high[rows], unname(s[, 3]), tolerance = 1e-6)
  }
  expect_equal(got$estimate, as.vector(coef(ref)), tolerance = 1e-6)
  # confint() gives the same bounds, a pair of columns per level.
  ci <- confint(qp)
  expect_identical(colnames(ci)[1:4], c("tau=0.25 2.5 %", "tau=0.25 97.5 %", "tau=0.5 2.5 %",
                                        "tau=0.5 97.5 %"))
  expect_equal(unname(ci[, "tau=0.75 2.5 %"]), got$conf.low[got$tau == 0.75])
  expect_equal(unname(ci["rm", c(2, 4, 6)]), got$conf.high[got$term == "rm"])
  expect_equal(confint(qp, "lstat"), ci["lstat", , drop = FALSE])
  expect_error(confint(qp, "age"), "\\(not: age\\)")
  expect_error(confint(tarvik(medv ~ lstat + rm, data = Boston, tau = taus, nlambda = 5)),
               "'object': confidence intervals are given for unpenalized fits")
  # summary() shows each level's coefficients with quantreg's 90% intervals,
  # as summary(rq(..., tau = taus)) does.
  s <- summary(qp)
  expect_equal(s$coefficients, coef(qp))
  ci90 <- confint(qp, level = 0.9)
  expect_equal(unname(s$conf.int$lower), unname(ci90[, c(1, 3, 5)]))
  expect_equal(unname(s$conf.int$upper), unname(ci90[, c(2, 4, 6)]))
  expect_identical(s$conf.int[c("se", "level")], list(se = "rank", level = 0.9))
  shown <- capture.output(print(s))
  expect_match(shown, "^tau = 0.75:$", all = FALSE)
  expect_equal(sum(grepl("Estimate lower bd upper bd", shown)), 3L)
  expect_match(shown, "90% confidence intervals \\(quantreg's summary.rq\\(\\), se = \"rank\"\\)",
               all = FALSE)
  expect_equal(unname(summary(qp, level = 0.95)$conf.int$lower[, 2]),
               got$conf.low[got$tau == 0.5])
  pen3 <- tarvik(medv ~ lstat + rm, data = Boston, tau = taus, nlambda = 5)
  expect_null(summary(pen3)$conf.int)
  expect_error(summary(pen3, level = 0.8), "for unpenalized fits \\(lambda = 0\\) only")
  lean <- tarvik(medv ~ lstat + rm - 1, data = Boston, tau = taus, lambda = 0, keep.data = FALSE)
  expect_null(summary(lean)$conf.int)
  expect_identical(rownames(summary(lean)$coefficients), c("lstat", "rm"))
  expect_error(summary(lean, se = "iid"), "need the training data")
  # quantreg warns of "non-positive fis" (sparsity estimates) on these data.
  nid <- suppressWarnings(generics::tidy(qp, conf.int = TRUE, se.type = "nid", conf.level = 0.9))
  expect_true(all(nid$conf.low < nid$estimate & nid$estimate < nid$conf.high))
  pen <- tarvik(medv ~ lstat + rm + chas, data = Boston, tau = taus, nlambda = 10)
  expect_error(generics::tidy(pen, conf.int = TRUE), "for unpenalized fits \\(lambda = 0\\) only")
  # Zeros are kept for several levels (a coefficient against tau needs them).
  expect_equal(nrow(generics::tidy(pen)), 4 * 3)
})

test_that("summary() of an unpenalized fit has quantreg's intervals, a penalized one none", {
  skip_if_not_installed("quantreg")
  skip_if_not_installed("generics")
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  b <- Boston[1:300, ]
  f0 <- tarvik(medv ~ lstat + rm + chas, data = b, tau = 0.3, lambda = 0)
  ref <- suppressWarnings(quantreg::summary.rq(quantreg::rq(medv ~ lstat + rm + chas, data = b,
                                                            tau = 0.3)))$coefficients
  s <- summary(f0)
  # quantreg's default: rank inversion, 90%, on every coefficient.
  expect_equal(unname(s$coefficients), unname(ref[, 1]), tolerance = 1e-6)
  expect_equal(unname(s$conf.int), unname(ref[, 2:3]), tolerance = 1e-6, ignore_attr = TRUE)
  expect_identical(attributes(s$conf.int)[c("se", "level")], list(se = "rank", level = 0.9))
  shown <- capture.output(print(s))
  expect_match(shown, "no penalty \\(lambda = 0\\)", all = FALSE)
  expect_match(shown, "Estimate lower bd upper bd", all = FALSE)
  expect_match(shown, "90% confidence intervals \\(quantreg's summary.rq\\(\\), se = \"rank\"\\)",
               all = FALSE)
  expect_false(any(grepl("selected by HBIC", shown)))
  printed <- capture.output(print(f0))
  expect_match(printed, "tau = 0.3, no penalty \\(lambda = 0\\)", all = FALSE)
  expect_false(any(grepl("HBIC", printed)))
  iid <- summary(f0, se = "iid", level = 0.95)
  ref_iid <- suppressWarnings(quantreg::summary.rq(quantreg::rq(medv ~ lstat + rm + chas,
                                                                data = b, tau = 0.3),
                                                   se = "iid"))$coefficients
  expect_equal(unname(iid$conf.int[, "upper"] - iid$coefficients),
               unname(qnorm(0.975) * ref_iid[, 2]), tolerance = 1e-6)
  # confint() too, at stats' 95% by default, named as stats names them.
  ci <- confint(f0, level = 0.9)
  expect_equal(unname(ci), unname(s$conf.int), ignore_attr = TRUE)
  expect_identical(dimnames(ci), list(names(s$coefficients), c("5 %", "95 %")))
  expect_identical(colnames(confint(f0)), c("2.5 %", "97.5 %"))
  expect_equal(confint(f0, c("rm", "lstat"), level = 0.9), ci[c("rm", "lstat"), ])
  expect_equal(confint(f0, 2, level = 0.9), ci[2, , drop = FALSE])
  expect_error(confint(f0, "age"), "'parm' must be names or positions .*\\(not: age\\)")
  expect_error(confint(f0, c(TRUE, FALSE)), "'parm' must be names or positions of coefficients of the fit$")
  no_icpt <- tarvik(f0$x, f0$y, tau = 0.3, lambda = 0, intercept = FALSE)
  expect_identical(rownames(confint(no_icpt)), colnames(f0$x))
  expect_identical(rownames(summary(no_icpt)$conf.int), colnames(f0$x))
  # A column that is a combination of the others (a multiple of one, a
  # constant beside the intercept) has coefficient 0 and no interval; the
  # others have those of the model without it.
  xa <- cbind(f0$x, twice = 2 * f0$x[, "rm"], one = 1)
  fa <- tarvik(xa, f0$y, tau = 0.3, lambda = 0)
  ca <- confint(fa, level = 0.9)
  expect_true(all(is.na(ca[c("twice", "one"), ])))
  expect_equal(ca[1:4, ], ci, tolerance = 1e-6)
  expect_true(all(is.na(summary(fa)$conf.int[c("twice", "one"), ])))
  grDevices::pdf(NULL)
  expect_no_error(plot(tarvik(xa, f0$y, tau = c(0.3, 0.6), lambda = 0)))
  grDevices::dev.off()
  # tidy() gives the same intervals, at broom's 95% by default.
  td <- generics::tidy(f0, conf.int = TRUE, conf.level = 0.9)
  expect_equal(cbind(td$conf.low, td$conf.high), unname(s$conf.int), ignore_attr = TRUE)
  expect_equal(td$term, names(s$coefficients))
  pen <- tarvik(medv ~ lstat + rm + chas, data = b, tau = 0.3, nlambda = 10)
  expect_error(generics::tidy(pen, conf.int = TRUE), "for unpenalized fits \\(lambda = 0\\) only")
  expect_error(confint(pen), "'object': confidence intervals are given for unpenalized fits")
  # An s (glmnet's lambda) is not taken for se.type, which must be named in full.
  expect_error(generics::tidy(pen, s = pen$lambda[2]), "unused argument: s")
  expect_null(summary(pen)$conf.int)
  expect_error(summary(pen, se = "rank"), "for unpenalized fits \\(lambda = 0\\) only")
  expect_error(summary(f0, level = 2), "'level' must be a single number in \\(0, 1\\)")
  expect_error(summary(f0, se = "boots"), "'se' must be one of")
  lean <- tarvik(medv ~ lstat + rm, data = b, tau = 0.3, lambda = 0, keep.data = FALSE)
  expect_null(summary(lean)$conf.int)
  expect_error(summary(lean, level = 0.8), "need the training data")
  expect_error(confint(lean), "confint\\(\\): this fit does not hold its training data")
})
