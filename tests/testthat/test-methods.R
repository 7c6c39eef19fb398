# coef, predict, the formula interface, print, summary and plot.

methods_fixture <- function() sparse_data(n = 80, p = 5, beta = c(1.5, -1), seed = 31)

test_that("coef and predict agree with each other and with the path", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, tau = 0.7, nlambda = 15)
  B <- coef(fit)
  # The default grid of 15 with the pivotal lambda among them.
  L <- length(fit$lambda)
  expect_equal(L, 16L)
  expect_true(fit$lambda.pivotal %in% fit$lambda)
  expect_equal(dim(B), c(6L, L))
  expect_equal(unname(B[1, ]), unname(fit$a0))
  expect_equal(unname(B[-1, ]), unname(as.matrix(fit$beta)))
  expect_equal(rownames(B), c("(Intercept)", colnames(d$x)))
  expect_s4_class(fit$beta, "dgCMatrix")
  P <- predict(fit, d$x)
  expect_equal(unname(P), unname(cbind(1, d$x) %*% B))
  # The residuals of the predictions give the reported loss.
  expect_equal(colMeans(rho(d$y - P, 0.7)), fit$loss, ignore_attr = TRUE)
  k <- 7
  expect_equal(predict(fit, d$x[1:3, ], lambda = fit$lambda[k]),
               drop(cbind(1, d$x[1:3, ]) %*% B[, k]), ignore_attr = TRUE)
  expect_equal(predict(fit, lambda = fit$lambda[k], type = "coefficients"), B[, k],
               ignore_attr = TRUE)
  nz <- predict(fit, lambda = fit$lambda[k], type = "nonzero")
  expect_equal(unname(nz), unname(which(B[-1, k] != 0)))
  expect_equal(names(nz), colnames(d$x)[B[-1, k] != 0])
  expect_length(predict(fit, type = "nonzero"), L)
  # A wide dense design, where the product takes only the columns in use when
  # they are few, and all of them otherwise.
  set.seed(5)
  xw <- matrix(rnorm(60 * 300), 60)
  wide <- tarvik(xw, xw[, 1] - xw[, 2] + rnorm(60), penalty = "lasso", nlambda = 10,
                 dfmax = 50)
  Bw <- coef(wide)
  expect_lt(sum(Bw[-1, 2] != 0), 30)
  expect_gt(sum(Matrix::rowSums(Bw[-1, ] != 0) > 0), 30)
  expect_equal(predict(wide, xw, lambda = wide$lambda[2]), drop(cbind(1, xw) %*% Bw[, 2]),
               ignore_attr = TRUE)
  expect_equal(unname(predict(wide, xw)), unname(cbind(1, xw) %*% Bw))
})

test_that("coef interpolates between path points and handles the ends", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, nlambda = 10)
  lam <- fit$lambda
  mid <- (lam[4] + lam[5]) / 2
  expect_equal(coef(fit, mid), (coef(fit, lam[4]) + coef(fit, lam[5])) / 2)
  third <- lam[4] - (lam[4] - lam[5]) / 3
  expect_equal(coef(fit, third), 2 / 3 * coef(fit, lam[4]) + 1 / 3 * coef(fit, lam[5]))
  # Above lambda_max every penalized coefficient is zero.
  expect_equal(coef(fit, 10 * lam[1]), coef(fit, lam[1]))
  expect_error(coef(fit, lam[10] / 2), "must not be below the smallest lambda.*with exact = TRUE fit")
  expect_equal(coef(fit, lam[10] / 2, exact = TRUE),
               coef(tarvik(d$x, d$y, lambda = c(lam, lam[10] / 2)), lam[10] / 2))
  # A path ended by dfmax would end there again: no such advice.
  capped <- tarvik(d$x, d$y, nlambda = 10, dfmax = 1)
  expect_identical(capped$stopped$reason, "dfmax")
  err <- tryCatch(coef(capped, min(capped$lambda) / 2), error = conditionMessage)
  expect_match(err, "dfmax = 1")
  expect_no_match(err, "exact = TRUE")
  expect_error(coef(fit, -1), "'lambda' must be non-negative")
  expect_error(coef(fit, "lambda.min"), "'lambda' must be numeric or one of")
  expect_equal(coef(fit, "lambda.hbic"), coef(fit, fit$lambda.hbic))
  expect_equal(dim(coef(fit, lam[2:3])), c(6L, 2L))
  expect_null(dim(coef(fit, lam[2])))
})

test_that("a lambda above the path is refused unless the path starts at lambda_max", {
  d <- methods_fixture()
  lmax <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 1)$lambda.max
  # A path that starts below lambda_max knows no fit above its first lambda.
  low <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = lmax * c(0.5, 0.2))
  for (s in lmax * c(0.6, 0.99)) {
    expect_error(coef(low, lambda = s),
                 "'lambda' must not be above the largest lambda of the path .*with exact = TRUE fit there")
    expect_error(predict(low, d$x[1:3, ], lambda = s), "'lambda' must not be above the largest")
    # A fit at that lambda is computed with exact = TRUE.
    expect_equal(coef(low, lambda = s, exact = TRUE),
                 coef(tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = s)))
  }
  # Without its data, or for the refits, the fit cannot be computed there.
  bare <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = lmax * c(0.5, 0.2),
                 keep.data = FALSE)
  expect_error(coef(bare, lambda = lmax * 0.6), "largest lambda of the path \\([^)]*\\)$")
  expect_error(coef(low, lambda = lmax * 0.6, relax = TRUE),
               "largest lambda of the path \\([^)]*\\)$")
  # A rule whose value lies above the given lambdas is named in the error,
  # whichever method asked.
  tiny <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = lmax * c(0.02, 0.01))
  expect_gt(tiny$lambda.pivotal, max(tiny$lambda))
  for (call in list(quote(coef(tiny, lambda = "lambda.pivotal")),
                    quote(summary(tiny, lambda = "lambda.pivotal")),
                    quote(logLik(tiny, lambda = "lambda.pivotal")))) {
    expect_error(eval(call), paste0("'lambda': lambda.pivotal \\([0-9.e-]+\\) lies above the ",
                                    "largest lambda .*coef\\(\\) and predict\\(\\) with exact"),
                 label = deparse(call))
  }
  expect_error(coef(tiny, lambda = "lambda.pivotal", relax = TRUE),
               "lies above the largest lambda .*the relaxed fits are the refits of the path's own")
  expect_equal(coef(tiny, lambda = "lambda.pivotal", exact = TRUE),
               coef(tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = tiny$lambda.pivotal)))
  # A path that starts at or above lambda_max gives its first fit (the
  # intercept alone, at the tau-quantile of y) above it.
  q <- unname(quantile(d$y, 0.3, type = 1))
  for (start in c(1, 2)) {
    fit <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = lmax * c(start, 0.5))
    b <- coef(fit, lambda = 3 * lmax)
    expect_equal(b, coef(fit, lambda = fit$lambda[1]))
    expect_equal(unname(b), c(q, numeric(ncol(d$x))))
  }
})

test_that("the formula and matrix interfaces agree", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  b <- Boston[1:200, ]
  b$chas <- factor(b$chas)
  f1 <- tarvik(medv ~ crim + rm + lstat + chas, data = b, tau = 0.3, nlambda = 10)
  x <- model.matrix(~ crim + rm + lstat + chas, b)[, -1]
  f2 <- tarvik(x, b$medv, tau = 0.3, nlambda = 10)
  expect_equal(as.matrix(f1$beta), as.matrix(f2$beta))
  expect_equal(f1$a0, f2$a0)
  expect_equal(rownames(f1$beta), c("crim", "rm", "lstat", "chas1"))
  new <- Boston[201:205, ]
  new$chas <- factor(new$chas, levels = c(0, 1))
  expect_equal(predict(f1, new, lambda = f1$lambda[5]),
               predict(f2, x[1:5, ] * 0 + model.matrix(~ crim + rm + lstat + chas, new)[, -1],
                       lambda = f1$lambda[5]), ignore_attr = TRUE)
  expect_identical(predict(f1, newdata = new, lambda = f1$lambda[5]),
                   predict(f1, new, lambda = f1$lambda[5]))
  # No intercept with - 1.
  f3 <- tarvik(medv ~ rm + lstat - 1, data = b, nlambda = 5)
  expect_false(f3$intercept)
  expect_true(all(f3$a0 == 0))
  expect_error(tarvik(medv ~ rm, data = b, intercept = FALSE), "'intercept' is set by the formula")
  expect_error(tarvik(medv ~ lstat + offset(rm), data = b), "'formula' has an offset")
  expect_error(cv.tarvik(medv ~ lstat + offset(rm), data = b), "'formula' has an offset")
  expect_error(predict(f1, Boston[1:3, c("crim", "rm")]), "'newx' must hold the variables of the model formula")
  # The error names the argument as the caller gave it.
  expect_error(predict(f1, newdata = Boston[1:3, c("crim", "rm")]),
               "'newdata' must hold the variables of the model formula")
  expect_error(generics::augment(f1, newdata = Boston[1:3, c("crim", "rm")]), "'newdata' must hold")
  expect_error(predict(f1, newdata = as.matrix(new[, 1:2])), "'newdata' has 2 columns")
  # A variable of another type than in the training data is named, as
  # predict.lm() names it.
  wrong <- list(list(transform(new, rm = as.character(rm)), "variable 'rm' was fitted with type \"numeric\""),
                list(transform(new, chas = NA), "variable 'chas' was fitted with type \"factor\""))
  for (case in wrong) {
    expect_error(suppressWarnings(predict(f1, newdata = case[[1]])),
                 paste0("'newdata': ", case[[2]]))
  }
  # With its data kept, the model matrix is the training design, whatever
  # the data frame holds by now; without them it is rebuilt from the call.
  mm <- model.matrix(f1)
  expect_equal(mm, model.matrix(lm(medv ~ crim + rm + lstat + chas, data = b)))
  b_now <- b
  b <- b[1:20, ]
  expect_identical(model.matrix(f1), mm)
  expect_equal(nrow(generics::augment(f1)), 200L)
  # The frame, rebuilt from the call, is refused once it no longer gives the
  # training rows; augment() then takes the kept design, not changed values.
  expect_error(model.frame(f1), "model.frame\\(\\): the data this fit was made from are gone")
  b <- transform(b_now, rm = rm + 1)
  expect_equal(generics::augment(f1)$rm, unname(f1$x[, "rm"]))
  b <- b_now
  expect_equal(nrow(model.frame(f1)), 200L)
  # Rows with missing values are dropped by the formula's na.action, and
  # predicted as NA.
  b$rm[3] <- NA
  f4 <- tarvik(medv ~ rm + lstat, data = b, nlambda = 5)
  expect_equal(f4$nobs, 199L)
  p4 <- predict(f4, b[1:4, ], lambda = f4$lambda[3])
  expect_true(is.na(p4[3]))
  expect_false(anyNA(p4[-3]))
  # Also where the column that holds it has no non-zero coefficient.
  p1 <- predict(f4, b[1:4, ], lambda = f4$lambda[1])
  expect_true(all(coef(f4, lambda = f4$lambda[1])[-1] == 0))
  expect_identical(is.na(p1), c(FALSE, FALSE, TRUE, FALSE), ignore_attr = TRUE)
})

test_that("update() refits formula fits from their call, and formula may be named", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  b <- Boston[1:200, ]
  # The call a formula fit keeps names its formula.
  f <- tarvik(medv ~ crim + rm + lstat, data = b, tau = 0.3, nlambda = 8)
  expect_identical(names(f$call)[2L], "formula")
  g <- update(f, tau = 0.7)
  expect_equal(g$beta, tarvik(medv ~ crim + rm + lstat, data = b, tau = 0.7, nlambda = 8)$beta)
  expect_identical(rownames(update(f, . ~ . - crim)$beta), c("rm", "lstat"))
  expect_equal(tarvik(formula = medv ~ rm, data = b, lambda = 0)$beta,
               tarvik(medv ~ rm, data = b, lambda = 0)$beta)
  m <- tarvik(medv ~ rm + lstat, data = b, tau = c(0.25, 0.75), nlambda = 8)
  expect_identical(update(m, tau = c(0.1, 0.9))$tau, c(0.1, 0.9))
  expect_identical(update(m$fits[[2]], nlambda = 5)$tau, 0.75)
  cv <- cv.tarvik(medv ~ rm + lstat, data = b, nlambda = 8, nfolds = 3)
  expect_identical(update(cv, tau = 0.3)$fit$tau, 0.3)
  expect_error(cv.tarvik(data = b), "'x' must be a numeric matrix or a model formula")
})

test_that("newx columns are matched by name and checked", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, nlambda = 5)
  rev_x <- d$x[, 5:1]
  expect_equal(predict(fit, rev_x), predict(fit, d$x))
  expect_error(predict(fit, d$x[, 1:4]), "'newx' has 4 columns but the model was fitted on 5")
  bad <- d$x
  colnames(bad)[2] <- "other"
  expect_error(predict(fit, bad), "do not match those the model was fitted on")
  # Without newx: the fitted values, until the training data are removed.
  expect_equal(predict(fit), fitted(fit))
  fit$x <- NULL
  expect_error(predict(fit), "does not hold its training data .*give 'newx'")
  expect_error(predict(fit, d$x, type = "link"), "'type' must be one of \"response\", \"coefficients\", \"nonzero\"")
  na <- d$x
  na[1, 1] <- NA
  expect_error(predict(fit, na), "'newx' must not contain NA")
  na[1, 1] <- -Inf
  expect_error(predict(fit, na), "'newx' must not contain NA, NaN or infinite values")
  expect_error(predict(fit, "a"), "'newx' must be a numeric matrix")
  # No rows, integer or logical entries: predictions as for doubles.
  expect_identical(dim(predict(fit, d$x[0, , drop = FALSE], lambda = fit$lambda[1:2])), c(0L, 2L))
  ints <- round(d$x)
  storage.mode(ints) <- "integer"
  expect_equal(predict(fit, ints), predict(fit, round(d$x)))
  expect_equal(predict(fit, d$x > 0), predict(fit, (d$x > 0) + 0))
})

test_that("fitted, residuals, predict without newx and nobs use the training data", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, tau = 0.7, nlambda = 12)
  B <- coef(fit)
  k_hbic <- match(fit$lambda.hbic, fit$lambda)
  by_hand <- drop(cbind(1, d$x) %*% B[, k_hbic])
  expect_equal(nobs(fit), 80L)
  # The default is the HBIC choice, not the first or last lambda of the path.
  expect_false(k_hbic %in% c(1L, 12L))
  expect_equal(fitted(fit), by_hand, ignore_attr = TRUE)
  expect_equal(residuals(fit), d$y - by_hand, ignore_attr = TRUE)
  expect_equal(predict(fit), fitted(fit))
  expect_equal(fitted(fit, lambda = fit$lambda[3]),
               drop(cbind(1, d$x) %*% B[, 3]), ignore_attr = TRUE)
  expect_equal(fitted(fit, s = fit$lambda[3]), fitted(fit, lambda = fit$lambda[3]))
  expect_equal(dim(residuals(fit, lambda = fit$lambda[2:4])), c(80L, 3L))
  expect_equal(colMeans(rho(residuals(fit, lambda = fit$lambda), 0.7)), fit$loss,
               ignore_attr = TRUE)
  # A cv.tarvik object defaults to lambda.min.
  cv <- cv.tarvik(d$x, d$y, tau = 0.7, nlambda = 12, foldid = rep_len(1:3, 80))
  expect_equal(nobs(cv), 80L)
  expect_equal(fitted(cv), drop(cbind(1, d$x) %*% coef(cv)), ignore_attr = TRUE)
  expect_equal(predict(cv), fitted(cv))
  expect_equal(residuals(cv, lambda = "lambda.1se"), d$y - predict(cv, d$x, lambda = "lambda.1se"),
               ignore_attr = TRUE)
  # A formula fit with na.exclude pads the rows left out with NA.
  df <- data.frame(y = d$y, d$x)
  df$x1[c(2, 5)] <- NA
  f <- tarvik(y ~ ., data = df, nlambda = 6, na.action = na.exclude)
  expect_equal(nobs(f), 78L)
  expect_length(fitted(f), 80L)
  expect_equal(unname(which(is.na(residuals(f)))), c(2L, 5L))
  expect_equal(residuals(f)[-c(2, 5)], df$y[-c(2, 5)] - fitted(f)[-c(2, 5)], ignore_attr = TRUE)
  expect_length(fitted(tarvik(y ~ ., data = df, nlambda = 6)), 78L)
  # Removing the training data keeps the object small; these calls then say so.
  fit$x <- NULL
  expect_error(fitted(fit), "fitted\\(\\): this fit does not hold its training data")
  expect_error(residuals(fit), "residuals\\(\\): this fit does not hold its training data")
})

test_that("the methods refuse arguments they do not take, and accept s for lambda", {
  # Data on which lambda.1se and lambda.min select different models.
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 41)
  fit <- tarvik(d$x, d$y, nlambda = 8)
  cv <- cv.tarvik(d$x, d$y, nlambda = 8, foldid = rep_len(1:3, 90))
  s <- summary(fit)
  # glmnet's s names lambda; on a cv object it must not fall back on lambda.min.
  expect_false(isTRUE(all.equal(coef(cv, lambda = "lambda.1se"), coef(cv))))
  expect_equal(predict(cv, d$x, s = "lambda.1se"), predict(cv, d$x, lambda = "lambda.1se"))
  expect_equal(coef(cv, s = "lambda.1se"), coef(cv, lambda = "lambda.1se"))
  expect_equal(coef(fit, s = fit$lambda[4]), coef(fit, fit$lambda[4]))
  expect_equal(predict(fit, d$x[1:3, ], s = fit$lambda[4]),
               predict(fit, d$x[1:3, ], lambda = fit$lambda[4]))
  expect_equal(summary(cv, s = "lambda.1se")$lambda, cv$lambda.1se)
  # (s is not taken for summary()'s se, which must be named in full.)
  expect_equal(summary(fit, s = fit$lambda[4]), summary(fit, lambda = fit$lambda[4]))
  expect_equal(predict(cv, newdata = d$x[1:3, ], s = "lambda.1se"),
               predict(cv, d$x[1:3, ], lambda = "lambda.1se"))
  cases <- list(
    list(quote(predict(fit, d$x, lamda = 0.1)), "unused argument: lamda \\(did you mean 'lambda'\\?\\)"),
    list(quote(predict(cv, d$x, exact = "yes")), "'exact' must be TRUE or FALSE"),
    list(quote(coef(fit, lambda = fit$lambda[2], drop = NA)), "'drop' must be TRUE or FALSE"),
    list(quote(predict(cv, d$x, drop = "no")), "'drop' must be TRUE or FALSE"),
    list(quote(fitted(fit, drop = c(TRUE, FALSE))), "'drop' must be TRUE or FALSE"),
    list(quote(print(fit, digits = NA)), "'digits' must be a whole number from 1 to 22"),
    list(quote(print(cv, digits = "4")), "'digits' must be a whole number from 1 to 22"),
    list(quote(print(s, digits = 0)), "'digits' must be a whole number from 1 to 22"),
    list(quote(predict(cv, d$x, exakt = TRUE)), "unused argument: exakt \\(did you mean 'exact'\\?\\)"),
    list(quote(generics::augment(cv, newx = d$x)), "unused argument: newx \\(did you mean 'newdata'\\?\\)"),
    list(quote(predict(cv, d$x, lambda = "lambda.1se", s = "lambda.1se")), "give 'lambda' or its alias 's', not both"),
    list(quote(predict(fit, d$x, newdata = d$x)), "give 'newx' or its alias 'newdata', not both"),
    list(quote(predict(fit, d$x, s = "lambda.min")), "'s' must be numeric or one of \"lambda.hbic\""),
    list(quote(coef(fit, lambda = 0.1, s = 0.1)), "give 'lambda' or its alias 's', not both"),
    list(quote(coef(fit, mode = "lambda", exact = FALSE)), "unused argument: mode"),
    list(quote(coef(fit, mode = "lambda", type = 1)), "unused arguments: mode, type"),
    list(quote(coef(cv, s = "lambda.1se", lambda = "lambda.min")), "not both"),
    list(quote(fitted(fit, type = "link")), "unused argument: type"),
    list(quote(fitted(fit, type = not_a_variable)), "unused argument: type"),
    list(quote(coef(cv, lamda = not_a_variable)), "unused argument: lamda \\(did you mean 'lambda'\\?\\)"),
    list(quote(residuals(cv, type = "pearson")), "unused argument: type"),
    list(quote(nobs(fit, use.fallback = TRUE)), "unused argument: use.fallback"),
    list(quote(print(fit, row.names = FALSE)), "unused argument: row.names"),
    list(quote(print(fit, Digits = 3)), "unused argument: Digits \\(did you mean 'digits'\\?\\)"),
    list(quote(print(cv, 3, TRUE)), "unused argument: an unnamed argument"),
    list(quote(print(s, foo = 1)), "unused argument: foo"),
    list(quote(summary(fit, lamda = 0.1)), "unused argument: lamda"),
    list(quote(summary(cv, s = "lambda.1se", lambda = "lambda.min")), "not both"),
    list(quote(plot(fit, lable = TRUE)), "unused argument: lable \\(did you mean 'label'\\?\\)"),
    list(quote(plot(cv, sign.lambda = -1)), "unused argument: sign.lambda"),
    list(quote(plot(fit, xvar = "dev")), "'xvar' must be one of \"lambda\", \"norm\""),
    list(quote(plot(tarvik(d$x, d$y, lambda = 0))), "unpenalized \\(lambda = 0\\); summary\\(\\) and confint\\(\\)")
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("print, summary and plot describe the fit", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, tau = 0.25, penalty = "MCP", nlambda = 8)
  out <- capture.output(print(fit))
  expect_true(any(grepl("tau = 0.25, MCP penalty \\(a = 3\\)", out)))
  expect_true(any(grepl("Df +Loss +Lambda", out)))
  expect_length(grep("^ *[0-9]+ +[0-9]+ ", out), length(fit$lambda))
  s <- summary(fit)
  expect_s3_class(s, "summary.tarvik")
  expect_equal(s$lambda, fit$lambda.hbic)
  expect_equal(s$coefficients, coef(fit, fit$lambda.hbic)[c(TRUE, coef(fit, fit$lambda.hbic)[-1] != 0)])
  expect_output(print(s), "selected by HBIC")
  expect_output(print(summary(fit, lambda = "lambda.pivotal")), "selected by (HBIC and )?the pivotal rule")
  # Between the points of the path its check loss is computed from the data.
  mid <- mean(fit$lambda[3:4])
  expect_equal(summary(fit, lambda = mid)$loss,
               mean(rho(d$y - predict(fit, d$x, lambda = mid), 0.25)))
  # Without an intercept there is no intercept to show.
  expect_false("(Intercept)" %in% names(summary(tarvik(d$x, d$y, nlambda = 5,
                                                       intercept = FALSE))$coefficients))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(fit, label = TRUE))
  drawn <- plot(fit, label = TRUE)
  # Every path that leaves zero is drawn and labelled with its column name.
  nonzero <- colnames(d$x)[rowSums(as.matrix(fit$beta) != 0) > 0]
  expect_setequal(colnames(drawn$coefficients), nonzero)
  expect_setequal(drawn$labels$name, nonzero)
  expect_equal(drawn$main, "MCP path, tau = 0.25")
})

test_that("a long path is printed as a sample of rows with the HBIC choice marked", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, nlambda = 40)
  L <- length(fit$lambda)  # 40 and the pivotal lambda
  k <- match(fit$lambda.hbic, fit$lambda)
  out <- capture.output(print(fit))
  rows <- grep("^ *[0-9]+ +[0-9]+ ", out, value = TRUE)
  index <- as.integer(sub("^ *([0-9]+) .*", "\\1", rows))
  # About ten evenly spaced rows, both ends of the path and the HBIC choice.
  expect_true(length(index) >= 10 && length(index) <= 11)
  expect_true(all(c(1L, L, k) %in% index))
  expect_match(rows[index == k], "\\*$")
  expect_length(grep("\\*$", rows), 1)
  expect_true(any(grepl("Path of 41 lambda values; 1[012] rows shown \\(print\\(x, all = TRUE\\)", out)))
  # The row of a lambda shows its own Df and lambda.
  j <- index[5]
  expect_match(rows[5], sprintf("^ *%d +%d ", j, fit$df[j]))
  expect_match(rows[5], format(signif(fit$lambda[j], 4)), fixed = TRUE)
  all_rows <- grep("^ *[0-9]+ +[0-9]+ ", capture.output(print(fit, all = TRUE)))
  expect_length(all_rows, L)
  expect_error(print(fit, all = NA), "'all' must be TRUE or FALSE")
})

test_that("print and summary use singular and plural and no false precision", {
  set.seed(8)
  x1 <- matrix(rnorm(30), 30, 1, dimnames = list(NULL, "z"))
  y1 <- 23.91 + 2 * x1[, 1] + rnorm(30)
  one <- tarvik(x1, y1, nlambda = 5)
  single <- tarvik(x1, y1, lambda = one$lambda[5])
  d <- methods_fixture()
  many <- tarvik(d$x, d$y, nlambda = 5)
  cases <- list(
    list(one, "30 observations, 1 predictor$"),
    list(many, "80 observations, 5 predictors$"),
    list(single, "^Path of 1 lambda value:"),
    list(summary(one, lambda = one$lambda[5]), "1 non-zero coefficient,"),
    list(summary(many, lambda = many$lambda[1]), "0 non-zero coefficients,"),
    list(summary(many, lambda = many$lambda[5]), "[2-5] non-zero coefficients,"),
    list(summary(single, lambda = single$lambda), "1 predictor, 1 lambda value on the path")
  )
  for (case in cases) {
    expect_match(capture.output(print(case[[1]])), case[[2]], all = FALSE,
                 label = case[[2]])
  }
  # Each number has at most `digits` significant digits and no trailing
  # zeros: an intercept near 24 beside small slopes must not read 23.91000.
  data(Boston, package = "MASS")
  b <- tarvik(medv ~ ., data = Boston, nlambda = 10)
  for (obj in list(b, summary(b), summary(b, lambda = b$lambda[10]))) {
    out <- capture.output(print(obj, digits = 4))
    body <- out[-grep("Call:|tarvik\\(", out)]
    nums <- unlist(regmatches(body, gregexpr("-?[0-9]+\\.[0-9]+(e-?[0-9]+)?", body)))
    expect_false(any(grepl("\\.[0-9]*0$", nums)), label = paste(nums, collapse = " "))
    digits <- nchar(gsub("^-?0*\\.?0*|\\.|e.*$", "", nums))
    expect_true(all(digits <= 4), label = paste(nums, collapse = " "))
  }
})

test_that("path plots: distinct colours, labels apart, legends, xvar and defaults", {
  skip_if_not_installed("MASS")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  data(Boston, package = "MASS")
  x <- as.matrix(Boston[, names(Boston) != "medv"])
  fit <- tarvik(x, Boston$medv, tau = 0.9, nlambda = 30)
  drawn <- plot(fit)
  k <- ncol(drawn$coefficients)
  expect_gt(k, 8)
  # Okabe-Ito colours; no two paths share both colour and line type.
  expect_true(all(drawn$col %in% grDevices::palette.colors(9, "Okabe-Ito")))
  expect_false(anyDuplicated(paste(drawn$col, drawn$lty)) > 0)
  # Labels by default for up to 20 paths; none overlaps another.
  expect_equal(nrow(drawn$labels), k)
  gap <- graphics::strheight("Mg", units = "user", cex = 0.8)
  expect_true(all(diff(sort(drawn$labels$at)) >= gap))
  usr <- graphics::par("usr")
  expect_true(all(drawn$labels$at >= usr[3] & drawn$labels$at <= usr[4]))
  # Labels keep the order of the paths' ends.
  expect_equal(order(drawn$labels$at), order(drawn$labels$y, seq_len(k)))
  expect_equal(drawn$labels$y, unname(as.matrix(fit$beta)[drawn$labels$name, 30]))
  expect_equal(drawn$vlines$name, "lambda.hbic")
  expect_equal(drawn$vlines$x, log(fit$lambda.hbic))
  expect_equal(drawn$legend[1], "HBIC choice")
  expect_match(drawn$legend[2], sprintf("^lambda = .* \\(%d non-zero\\)$",
                                        fit$df[match(fit$lambda.hbic, fit$lambda)]))
  expect_equal(drawn$main, "SCAD path, tau = 0.9")
  expect_equal(drawn$x, log(fit$lambda))
  # The L1 norm on the horizontal axis.
  norm <- plot(fit, xvar = "norm", label = FALSE, main = "by norm")
  expect_equal(norm$x, unname(colSums(abs(as.matrix(fit$beta)))))
  expect_null(norm$labels)
  expect_equal(norm$main, "by norm")
  expect_equal(norm$vlines$x, norm$x[match(fit$lambda.hbic, fit$lambda)])
  # Graphical settings go where they belong, without warnings.
  expect_no_warning(plot(fit, lwd = 2, lty = 2, cex = 1.1, xlab = "penalty", ylab = "b",
                         cex.axis = 0.9, las = 1, ylim = c(-25, 15), col = "black"))
  # Many paths: names only for those that end away from zero, as many as fit.
  set.seed(5)
  wide <- matrix(rnorm(120 * 25), 120, 25)
  many <- tarvik(wide, wide %*% c(rep(3, 4), rep(0, 21)) + rnorm(120), penalty = "lasso",
                 nlambda = 10)
  m <- plot(many)
  expect_gt(ncol(m$coefficients), 20)
  expect_true(all(paste0("V", 1:4) %in% m$labels$name))
  expect_lt(nrow(m$labels), ncol(m$coefficients) / 2)
  expect_false(anyDuplicated(paste(m$col, m$lty)) > 0)
  labelled <- plot(many, label = TRUE)
  expect_true(all(diff(sort(labelled$labels$at)) > 0))
  expect_null(plot(many, label = FALSE)$labels)
  # An x axis the other way round puts the largest lambda, where every path
  # is at zero, at the right edge: no names there, and no error.
  flipped <- plot(many, xlim = range(log(many$lambda)))
  expect_equal(nrow(flipped$labels), 0L)
  expect_equal(nrow(plot(many, xvar = "norm", xlim = c(max(colSums(abs(as.matrix(many$beta)))), 0))$labels), 0L)
})

test_that("spread_labels keeps labels a gap apart, in range and near their values", {
  spread <- Tarvik:::spread_labels
  cases <- list(
    # well apart: unchanged
    list(y = c(3, 1, 5), gap = 0.5, range = c(0, 6), want = c(3, 1, 5)),
    # two close values pushed apart symmetrically about their mean
    list(y = c(2, 2.1, 5), gap = 1, range = c(0, 6), want = c(1.55, 2.55, 5)),
    # a tie
    list(y = c(1, 1), gap = 0.4, range = c(0, 6), want = c(0.8, 1.2)),
    # crowded at the top: pushed down into range
    list(y = c(6, 6, 6), gap = 1, range = c(0, 6), want = c(4, 5, 6)),
    # too many for the range: the gap shrinks to fit
    list(y = c(0, 0, 0, 0, 0), gap = 1, range = c(-1, 1), want = c(-1, -0.5, 0, 0.5, 1))
  )
  for (case in cases) {
    got <- spread(case$y, case$gap, case$range)
    expect_equal(got, case$want, tolerance = 1e-12, label = deparse(case$y))
  }
  expect_equal(spread(numeric(), 1, c(0, 1)), numeric())
})


test_that("hbic follows its formula and its factor Cn", {
  d <- methods_fixture()
  fit <- tarvik(d$x, d$y, nlambda = 10)
  n <- nrow(d$x)
  # On the penalized fits' loss (C_n = log p), and on the refits' (by
  # default 0.6 log p; test-selection.R checks the refits).
  h <- log(n * fit$loss) + fit$df * log(log(n)) * log(5) / n
  expect_equal(fit$hbic.penalized, h)
  expect_equal(fit$lambda.hbic.penalized, fit$lambda[which.min(h)])
  expect_equal(as.vector(hbic(fit, type = "penalized")), h)
  hr <- log(n * fit$refit$loss[fit$refit$support]) + fit$df * log(log(n)) * 0.6 * log(5) / n
  expect_equal(fit$hbic, hr)
  h2 <- hbic(fit, Cn = 50, type = "penalized")
  expect_equal(as.vector(h2), log(n * fit$loss) + fit$df * log(log(n)) * 50 / n)
  expect_lte(fit$df[match(attr(hbic(fit, Cn = 50), "lambda.hbic"), fit$lambda)],
             fit$df[match(fit$lambda.hbic, fit$lambda)])
  # df counts the non-zero coefficients of coef() at every lambda.
  expect_equal(fit$df, unname(colSums(coef(fit)[-1, ] != 0)))
  expect_lte(fit$df[match(attr(h2, "lambda.hbic"), fit$lambda)],
             fit$df[match(fit$lambda.hbic.penalized, fit$lambda)])
  expect_error(hbic(fit, Cn = -1), "'Cn' must be a single non-negative number")
  # By default the factor of the fit's own criterion.
  own <- tarvik(d$x, d$y, nlambda = 10, Cn = 0.1)
  expect_equal(as.vector(hbic(own)), own$hbic)
  expect_equal(attr(hbic(own), "lambda.hbic"), own$lambda.hbic)
  # p > n: the end of the path interpolates the data, with a check loss of
  # rounding size that must not win the criterion.
  set.seed(1)
  x <- matrix(rnorm(40 * 200), 40)
  y <- 2 * x[, 1] + rnorm(40)
  wide <- tarvik(x, y, nlambda = 50, dfmax = 200)
  expect_identical(wide$stopped$reason, "interpolation")
  tiny <- wide$loss < 1e-8 * wide$loss[1]
  expect_true(any(tiny))
  expect_true(all(is.na(wide$hbic[tiny])))
  expect_lt(wide$df[match(wide$lambda.hbic, wide$lambda)], 10)
  expect_error(hbic(list()), "'object' must be a \"tarvik\" fit")
  # A cross-validation gives its full fit's criterion; several levels, one
  # criterion per level's path.
  cv <- cv.tarvik(d$x, d$y, nlambda = 10, nfolds = 3)
  expect_identical(hbic(cv, Cn = 2), hbic(cv$fit, Cn = 2))
  m <- tarvik(d$x, d$y, tau = c(0.3, 0.6), nlambda = 10)
  hm <- hbic(m, type = "penalized")
  expect_named(hm, c("tau=0.3", "tau=0.6"))
  expect_identical(hm[[2]], hbic(m$fits[[2]], type = "penalized"))
})

test_that("plots: legends off the paths, grey leaders, bands of the unpenalized process", {
  skip_if_not_installed("MASS")
  data(Boston, package = "MASS")
  x <- as.matrix(Boston[, names(Boston) != "medv"])
  fit <- tarvik(x, Boston$medv, tau = 0.9, nlambda = 40)
  for (size in list(c(480, 480), c(900, 600))) {
    f <- tempfile(fileext = ".png")
    grDevices::png(f, size[1], size[2], res = 100)
    drawn <- plot(fit)
    # The legend's box covers no stretch of any path.
    args <- list(legend = drawn$legend[2], title = drawn$legend[1], lty = 2, cex = 0.8)
    spot <- Tarvik:::find_legend_spot(args, rev(range(drawn$x)), graphics::par("usr")[3:4],
                                      drawn$x, cbind(drawn$coefficients, 0), fixed_ylim = TRUE)
    r <- do.call(graphics::legend, c(list(spot$where, inset = 0.02, plot = FALSE), args))$rect
    seg <- Tarvik:::path_segments(drawn$x, cbind(drawn$coefficients, 0))
    expect_equal(Tarvik:::lines_in_rect(seg, r$left, r$left + r$w, r$top - r$h, r$top), 0,
                 label = paste(size, collapse = "x"))
    grDevices::dev.off()
    unlink(f)
  }
  skip_if_not_installed("quantreg")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  taus <- c(0.25, 0.5, 0.75)
  qp <- tarvik(medv ~ lstat + rm + chas, data = Boston, tau = taus, lambda = 0)
  drawn <- plot(qp)
  band <- Tarvik:::process_band(qp, "rank", 0.9)
  expect_equal(drawn$band$lower, t(band$lower))
  expect_equal(unname(drawn$band$ls), unname(coef(lm(medv ~ lstat + rm + chas, data = Boston))))
  expect_true(all(drawn$band$lower <= drawn$coefficients + 1e-8 &
                    drawn$coefficients <= drawn$band$upper + 1e-8))
  expect_null(plot(qp, ci = FALSE)$band)
  pen <- tarvik(medv ~ lstat + rm + chas, data = Boston, tau = taus, nlambda = 10)
  expect_null(plot(pen)$band)
  expect_error(plot(pen, ci = TRUE), "'ci': confidence bands are drawn for unpenalized fits")
  lean <- tarvik(medv ~ lstat + rm, data = Boston, tau = taus, lambda = 0, keep.data = FALSE)
  expect_null(plot(lean)$band)
  expect_error(plot(lean, ci = TRUE), "confidence intervals: this fit does not hold its training data")
})
