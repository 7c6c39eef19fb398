# Several quantile levels at once: one fit per level, combined by level in
# coef and predict; monotone rearrangement; the coefficient-against-tau plot.

levels_fixture <- function() sparse_data(n = 80, p = 5, beta = c(1.5, -1), seed = 81)

test_that("several levels give the single-level fits, one column per level", {
  d <- levels_fixture()
  taus <- c(0.7, 0.2, 0.5)
  m <- tarvik(d$x, d$y, tau = taus, penalty = "MCP", nlambda = 8)
  expect_s3_class(m, "tarvik.multi")
  expect_equal(m$tau, sort(taus))
  singles <- lapply(sort(taus), function(t) tarvik(d$x, d$y, tau = t, penalty = "MCP", nlambda = 8))
  for (k in 1:3) {
    expect_equal(m$fits[[k]][c("beta", "a0", "lambda", "loss", "hbic")],
                 singles[[k]][c("beta", "a0", "lambda", "loss", "hbic")])
    expect_equal(m$fits[[k]]$call$tau, sort(taus)[k])
  }
  B <- coef(m)
  expect_equal(colnames(B), c("tau=0.2", "tau=0.5", "tau=0.7"))
  expect_equal(unname(B), unname(sapply(singles, coef, lambda = "lambda.hbic")))
  # One lambda for all levels, or one per level.
  expect_equal(unname(coef(m, lambda = 0.05)), unname(sapply(singles, coef, lambda = 0.05)))
  lam <- vapply(singles, function(f) f$lambda[4], 0)
  expect_equal(unname(coef(m, lambda = lam)[, 2]), unname(coef(singles[[2]], lam[2])))
  # The check loss between the points of a level's path, as for one level.
  expect_equal(summary(m, lambda = 0.05)$levels$loss,
               unname(vapply(singles, function(f) summary(f, lambda = 0.05)$loss, 0)))
  # Named as the levels are, in any order.
  named <- stats::setNames(lam, names(m$fits))
  expect_equal(coef(m, lambda = rev(named)), coef(m, lambda = lam))
  P <- predict(m, d$x[1:6, ])
  expect_equal(unname(P), unname(sapply(singles, predict, newx = d$x[1:6, ],
                                        lambda = "lambda.hbic")))
  expect_equal(predict(m), predict(m, d$x), ignore_attr = TRUE)
  expect_equal(fitted(m), predict(m))
  expect_equal(residuals(m), d$y - predict(m))
  expect_equal(predict(m, newdata = d$x[1:6, ]), P)
  expect_equal(nobs(m), 80)
  expect_equal(predict(m, type = "coefficients"), B)
  # glmnet's `s` stands for `lambda` here too.
  lam <- vapply(m$fits, function(f) f$lambda[3], 0)
  expect_equal(coef(m, s = lam), coef(m, lambda = lam))
  expect_equal(predict(m, d$x[1:6, ], s = "lambda.pivotal"),
               predict(m, d$x[1:6, ], lambda = "lambda.pivotal"))
  expect_equal(predict(m, type = "coefficients", s = lam), coef(m, lambda = lam))
  expect_equal(fitted(m, s = lam), fitted(m, lambda = lam))
  expect_equal(residuals(m, s = lam), residuals(m, lambda = lam))
  expect_equal(summary(m, s = lam), summary(m, lambda = lam))
  grDevices::pdf(NULL)
  expect_equal(plot(m, s = lam)$lambda, plot(m, lambda = lam)$lambda)
  expect_equal(unname(plot(m, s = lam)$lambda), unname(lam))
  expect_error(plot(m, s = lam, lambda = lam), "give 'lambda' or its alias 's', not both")
  grDevices::dev.off()
  # The relaxed fits of each level's selection.
  expect_equal(unname(coef(m, relax = TRUE)),
               unname(sapply(singles, coef, lambda = "lambda.hbic", relax = TRUE)))
  expect_equal(unname(predict(m, d$x[1:6, ], relax = TRUE)),
               unname(sapply(singles, predict, newx = d$x[1:6, ], lambda = "lambda.hbic",
                             relax = TRUE)))
  cases <- list(
    list(quote(coef(m, lambda = "lambda.min")), "tau = 0.2: 'lambda' must be numeric or one of \"lambda.hbic\""),
    list(quote(coef(m, lambda = c(0.1, 0.2))), "one number per level of tau \\(3\\)"),
    list(quote(coef(m, lambda = c(a = 0.1, b = 0.2, c = 0.3))),
         "'lambda' is named, but its names \\(a, b, c\\) are not those of the levels \\(tau=0.2, tau=0.5, tau=0.7\\)"),
    list(quote(tarvik(d$x, rep(c(0, 1), c(70, 10)), tau = c(0.5, 0.95))),
         "^tau = 0.5: the intercept-only fit is optimal at every lambda"),
    list(quote(coef(m, lambdas = 0.1)), "unused argument: lambdas \\(did you mean 'lambda'\\?\\)"),
    list(quote(coef(m, lambda = 0.1, s = 0.1)), "give 'lambda' or its alias 's', not both"),
    list(quote(predict(m, d$x, s = c(0.1, 0.2))), "'s' must be one string"),
    list(quote(predict(m, d$x, rearrange = NA)), "'rearrange' must be TRUE or FALSE"),
    list(quote(predict(m, d$x, type = "nonzero")), "'type' must be one of"),
    list(quote(predict(m, d$x, newdata = d$x)), "give 'newx' or its alias 'newdata', not both"),
    list(quote(predict(m, newdata = d$x[, 1:2])), "tau = 0.2: 'newdata' has 2 columns"),
    list(quote(fitted(m, t = 1)), "unused argument: t"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))
  # Each level's call refits that level, whichever way the arguments came.
  m2 <- tarvik(d$x, d$y, c(0.2, 0.5), "MCP", nlambda = 8)
  expect_equal(eval(m2$fits[[2]]$call)$beta, singles[[2]]$beta)
  expect_output(print(m), "Quantile regression at 3 levels, MCP penalty")
  expect_output(print(m), "lambda.hbic")
})

test_that("several levels report their progress, one update per level", {
  d <- levels_fixture()
  up <- progress_updates(tarvik(d$x, d$y, tau = c(0.7, 0.2, 0.5), nlambda = 4))
  expect_equal(up$message, c("tau = 0.2", "tau = 0.5", "tau = 0.7"))
  expect_false(any(up$remote))
})

test_that("cross-validation at several levels uses one set of folds", {
  d <- levels_fixture()
  foldid <- rep_len(1:3, 80)
  cvm <- cv.tarvik(d$x, d$y, tau = c(0.3, 0.6), penalty = "lasso", nlambda = 6,
                   foldid = foldid)
  expect_s3_class(cvm, "cv.tarvik.multi")
  for (k in 1:2) {
    one <- cv.tarvik(d$x, d$y, tau = cvm$tau[k], penalty = "lasso", nlambda = 6, foldid = foldid)
    expect_equal(cvm$fits[[k]]$cvm, one$cvm)
    expect_equal(coef(cvm)[, k], coef(one))
  }
  # Drawn folds are drawn once, for every level.
  set.seed(82)
  drawn <- cv.tarvik(d$x, d$y, tau = c(0.3, 0.6), penalty = "lasso", nlambda = 4, nfolds = 4)
  expect_identical(drawn$fits[[1]]$foldid, drawn$fits[[2]]$foldid)
  expect_identical(drawn$foldid, drawn$fits[[1]]$foldid)
  expect_equal(coef(cvm, lambda = "lambda.1se")[, 2],
               coef(cvm$fits[[2]], lambda = "lambda.1se"))
  # With relax = TRUE, each level's relaxed fit at the minimum of the refits' curve.
  cvr <- cv.tarvik(d$x, d$y, tau = c(0.3, 0.6), penalty = "SCAD", nlambda = 6,
                   foldid = foldid, relax = TRUE)
  for (k in 1:2) {
    expect_equal(coef(cvr, relax = TRUE)[, k], coef(cvr$fits[[k]], relax = TRUE))
    expect_equal(predict(cvr, d$x[1:4, ], relax = TRUE)[, k],
                 predict(cvr$fits[[k]], d$x[1:4, ], relax = TRUE))
  }
  shown <- capture.output(print(cvr))
  expect_match(shown, "relaxed.min", all = FALSE)
  expect_match(shown[grep("relaxed.min", shown) + 2L],
               paste0(format(signif(cvr$fits[[2]]$relaxed$lambda.min, 4)), "$"))
  expect_false(any(grepl("relaxed", capture.output(print(cvm)))))
  # plot(relax = TRUE) draws those refits, each at the minimum of its own
  # curve (on these folds the lasso's curves have other minima than its
  # refits' at both levels).
  cvl <- cv.tarvik(d$x, d$y, tau = c(0.3, 0.6), penalty = "lasso", nlambda = 6,
                   foldid = foldid, relax = TRUE)
  relaxed_min <- unname(vapply(cvl$fits, function(f) f$relaxed$lambda.min, 0))
  expect_true(all(relaxed_min != vapply(cvl$fits, function(f) f$lambda.min, 0)))
  grDevices::pdf(NULL)
  drawn <- plot(cvl, relax = TRUE)
  grDevices::dev.off()
  expect_equal(unname(drawn$lambda), relaxed_min)
  B <- coef(cvl, relax = TRUE)
  expect_equal(t(drawn$coefficients), B[rownames(t(drawn$coefficients)), ])
  expect_match(drawn$main, "lambda.min, relaxed")
  expect_output(print(cvm), "3-fold cross-validation of the check loss at each level")
})

test_that("the formula interface fits several levels with weights from the data", {
  d <- levels_fixture()
  df <- data.frame(y = d$y, d$x[, 1:3], wt = rep(c(1, 3), 40))
  m <- tarvik(y ~ x1 + x2 + x3, data = df, weights = wt, tau = c(0.25, 0.75), nlambda = 6)
  one <- tarvik(y ~ x1 + x2 + x3, data = df, weights = wt, tau = 0.75, nlambda = 6)
  expect_equal(predict(m, df[1:4, ])[, 2], predict(one, df[1:4, ], lambda = "lambda.hbic"))
  expect_equal(m$fits[[2]]$beta, one$beta)
})

test_that("rearranged quantiles do not cross and keep each row's values", {
  set.seed(83)
  n <- 40
  x <- cbind(x = runif(n))
  y <- 1 + x[, 1] + (0.5 + x[, 1]) * rnorm(n)
  m <- tarvik(x, y, tau = c(0.3, 0.35, 0.4, 0.45), lambda = 0)
  newx <- cbind(x = c(-6, -2, 0.5, 3, 8))
  P <- predict(m, newx)
  R <- predict(m, newx, rearrange = TRUE)
  # The fixture's curves cross somewhere, so the sorting has work to do.
  expect_true(any(apply(P, 1, is.unsorted)))
  expect_false(any(apply(R, 1, is.unsorted)))
  expect_equal(t(apply(P, 1, sort)), R, ignore_attr = TRUE)
  expect_equal(dimnames(R), dimnames(P))
})

test_that("the plot draws each selected coefficient against tau", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  x <- as.matrix(Boston[1:200, c("lstat", "rm", "crim", "nox")])
  y <- Boston$medv[1:200]
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  op <- graphics::par("mfrow")
  # Unpenalized: the quantile process, one panel per coefficient.
  qp <- tarvik(x, y, tau = c(0.1, 0.3, 0.5, 0.7, 0.9), lambda = 0)
  drawn <- plot(qp)
  expect_equal(colnames(drawn$coefficients), c("(Intercept)", colnames(x)))
  expect_equal(drawn$coefficients, t(coef(qp)))
  expect_equal(drawn$tau, qp$tau)
  expect_match(drawn$main, "unpenalized \\(lambda = 0\\)")
  expect_identical(graphics::par("mfrow"), op)
  # Penalized: the intercept and the coefficients non-zero at some level.
  fit <- tarvik(x, y, tau = c(0.25, 0.5, 0.75), penalty = "lasso", nlambda = 10,
                lambda.min.ratio = 0.3)
  B <- coef(fit)
  drawn <- plot(fit)
  expect_equal(colnames(drawn$coefficients),
               c("(Intercept)", rownames(B)[-1][rowSums(B[-1, ] != 0) > 0]))
  expect_equal(drawn$lambda, vapply(fit$fits, `[[`, 0, "lambda.hbic"), ignore_attr = TRUE)
  expect_match(drawn$main, "lasso, lambda.hbic")
  expect_equal(colnames(plot(fit, which = "rm")$coefficients), "rm")
  expect_equal(colnames(plot(fit, which = 2:3)$coefficients), c("lstat", "rm"))
  expect_error(plot(fit, which = "age"), "'which' names coefficients not in the fit: 'age'")
  expect_error(plot(fit, xvar = "norm"), "unused argument: xvar")
  expect_no_warning(plot(fit, lambda = 0.5, col = "red", pch = 1, ylim = c(-5, 5)))
})
