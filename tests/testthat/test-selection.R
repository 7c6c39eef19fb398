# Selection rules: the pivotal lambda, the HBIC of the refits, relaxed fits,
# and SCAD and MCP paths from two starts.

selection_fixture <- function() {
  set.seed(71)
  n <- 120
  x <- matrix(rnorm(n * 8), n, dimnames = list(NULL, paste0("x", 1:8)))
  x[, 8] <- rbinom(n, 1, 0.4)          # a binary column
  y <- 1.5 * x[, 1] - x[, 2] + 0.8 * x[, 8] + (1 + 0.5 * abs(x[, 3])) * rnorm(n)
  list(x = x, y = y, w = rep(c(1, 2, 0.5), 40))
}

# The pivotal statistic computed directly: columns standardized with the
# normalized weights (centred with an intercept), divided by their penalty
# factors, the penalized ones in the maximum of the weighted scores.
pivotal_direct <- function(x, tau, w, pf, nsim, c = 1.1, alpha = 0.1, intercept = TRUE) {
  x <- as.matrix(x)
  n <- nrow(x)
  w <- w * n / sum(w)
  m <- if (intercept) colSums(w * x) / n else numeric(ncol(x))
  z <- sweep(x, 2, m)
  z <- sweep(z, 2, sqrt(colSums(w * z^2) / n) * ifelse(pf == 0, 1, pf), "/")
  U <- matrix(runif(n * nsim), n)
  S <- crossprod(w * z, tau - (U <= tau)) / n
  c * quantile(apply(abs(S[pf > 0, , drop = FALSE]), 2, max), 1 - alpha, names = FALSE)
}

test_that("the pivotal lambda is the simulated quantile of the largest score", {
  d <- selection_fixture()
  # A sparse copy with a binary column, exact zeros elsewhere. Each draw sums
  # over the smaller of its sets of rows (U <= tau or U > tau, so tau above
  # 0.5 takes the other), and 300 draws end in a partial block of 64. The
  # sums are taken by bits or by bins (see pivotal.cpp): by bins for tau near
  # 0.5 on columns of many entries, by bits for tau away from it.
  xs <- Matrix::Matrix(d$x * (abs(d$x) > 0.7 | col(d$x) == 8), sparse = TRUE)
  pf <- c(0, 2, 1, 1, 0.5, 1, 1, 1)
  cases <- list(list(x = d$x, tau = 0.5, w = NULL, pf = rep(1, 8)),
                list(x = d$x, tau = 0.2, w = d$w, pf = pf),
                list(x = d$x, tau = 0.6, w = d$w, pf = pf, intercept = FALSE),
                list(x = xs, tau = 0.55, w = d$w, pf = pf),
                list(x = xs, tau = 0.9, w = NULL, pf = pf, intercept = FALSE))
  for (cs in cases) {
    intercept <- if (is.null(cs$intercept)) TRUE else cs$intercept
    lab <- sprintf("tau %g, %s, intercept %s", cs$tau, class(cs$x)[1], intercept)
    set.seed(5)
    fit <- tarvik(cs$x, d$y, tau = cs$tau, penalty = "lasso", nlambda = 5, weights = cs$w,
                  penalty.factor = cs$pf, intercept = intercept, pivotal.nsim = 300)
    set.seed(5)
    ref <- pivotal_direct(cs$x, cs$tau, if (is.null(cs$w)) rep(1, 120) else cs$w, cs$pf, 300,
                          intercept = intercept)
    expect_equal(fit$lambda.pivotal, ref, tolerance = 1e-12, label = lab)
    # On the default grid (above lambda_max the fit is that at lambda_max), and
    # the fit there is a fit at that lambda.
    expect_true(fit$lambda.pivotal %in% fit$lambda || fit$lambda.pivotal > fit$lambda.max,
                label = lab)
    one <- tarvik(cs$x, d$y, tau = cs$tau, penalty = "lasso", weights = cs$w,
                  penalty.factor = cs$pf, intercept = intercept, lambda = fit$lambda.pivotal)
    expect_equal(coef(fit, lambda = "lambda.pivotal"), coef(one), tolerance = 1e-8,
                 ignore_attr = TRUE, label = lab)
  }
  # The same statistic as quantreg's LassoLambdaHat() on standardized columns,
  # whose scale is that of the sum of check losses: n times ours.
  skip_if_not_installed("quantreg")
  z <- standardized(d$x)
  set.seed(9)
  fit <- tarvik(z, d$y, tau = 0.3, nlambda = 3, pivotal.nsim = 200, pivotal.c = 1)
  set.seed(9)
  lh <- quantreg::LassoLambdaHat(z, R = 200, tau = 0.3, C = 1, alpha = 0.1)
  expect_equal(fit$lambda.pivotal, lh[1] / nrow(z), tolerance = 1e-10)
})

test_that("the pivotal lambda is reproducible and leaves the generator alone", {
  d <- selection_fixture()
  set.seed(3)
  a <- tarvik(d$x, d$y, nlambda = 5)
  after <- runif(1)
  set.seed(3)
  b <- tarvik(d$x, d$y, nlambda = 5)
  expect_identical(a$lambda.pivotal, b$lambda.pivotal)
  set.seed(3)
  expect_identical(runif(1), after)
  # A larger constant, a larger lambda; a fit without it has none to select.
  set.seed(3)
  big <- tarvik(d$x, d$y, nlambda = 5, pivotal.c = 2.2)
  expect_equal(big$lambda.pivotal, 2 * a$lambda.pivotal)
  none <- tarvik(d$x, d$y, nlambda = 5, pivotal.nsim = 0)
  expect_true(is.na(none$lambda.pivotal))
  expect_length(none$lambda, 5)
  expect_error(coef(none, lambda = "lambda.pivotal"), "lambda.pivotal is not available")
  # Nor has a fit at lambda = 0 alone (quantile regression without penalty).
  expect_true(is.na(tarvik(d$x, d$y, lambda = 0)$lambda.pivotal))
  bad <- list(list(pivotal.c = 0, "'pivotal.c' must be a single positive number"),
              list(pivotal.alpha = 1, "'pivotal.alpha' must be a single number in \\(0, 1\\)"),
              list(pivotal.nsim = 2.5, "'pivotal.nsim' must be a single non-negative whole"),
              list(pivotal.nsim = 1e12, "'pivotal.nsim' must be .* of at most 2147483647"))
  for (cs in bad) {
    expect_error(do.call(tarvik, c(list(d$x, d$y), cs[1])), cs[[2]])
  }
})

test_that("the refits are quantreg's rq() on each support, weights and unpenalized columns included", {
  skip_if_not_installed("quantreg")
  d <- selection_fixture()
  # Responses rounded to halves: tied residuals, as in real data. (n tau is
  # not a whole number, so that the intercept-only refit is unique.)
  # Each refit starts from the one before; on a column that is nearly the
  # sum of two others, the lasso path lets go of a column of the refit
  # before (held at zero in the next one).
  set.seed(3)
  near_sum <- cbind(d$x[, 1:3], d$x[, 1] + d$x[, 2] + 0.3 * rnorm(120))
  y_sum <- 2 * d$x[, 1] + 2 * d$x[, 2] - d$x[, 3] + rnorm(120)
  # Genotype columns and an integer response: the basic rows of a vertex
  # often fix an active coefficient at exactly zero, and the refit is still
  # on the non-zero ones alone.
  set.seed(3)
  geno <- matrix(rbinom(120 * 10, 2, 0.3), 120)
  y_geno <- round(geno[, 1] - geno[, 2] + rnorm(120))
  cases <- list(list(pen = "SCAD", w = NULL, pf = rep(1, 8), x = d$x, y = d$y),
                list(pen = "lasso", w = d$w, pf = c(1, 1, 1, 1, 1, 1, 1, 0), x = d$x, y = d$y),
                list(pen = "MCP", w = NULL, pf = rep(1, 8), x = d$x, y = round(2 * d$y) / 2),
                list(pen = "lasso", w = NULL, pf = rep(1, 4), x = near_sum, y = y_sum),
                list(pen = "lasso", w = NULL, pf = rep(1, 10), x = geno, y = y_geno),
                list(pen = "SCAD", w = NULL, pf = rep(1, 10), x = geno, y = y_geno))
  for (cs in cases) {
    lab <- cs$pen
    fit <- tarvik(cs$x, cs$y, tau = 0.33, penalty = cs$pen, nlambda = 12, weights = cs$w,
                  penalty.factor = cs$pf)
    w <- if (is.null(cs$w)) rep(1, 120) else cs$w
    rf <- fit$refit
    expect_true(all(rf$converged), label = lab)
    for (s in unique(rf$support)) {
      k <- match(s, rf$support)
      S <- which(fit$beta[, k] != 0 | cs$pf == 0)
      xs <- cs$x[, S, drop = FALSE]
      ref <- if (length(S)) quantreg::rq(cs$y ~ xs, tau = 0.33, weights = w) else
        quantreg::rq(cs$y ~ 1, tau = 0.33, weights = w)
      r <- cs$y - fitted(ref)
      expect_equal(rf$loss[s], sum(w * rho(r, 0.33)) / sum(w), tolerance = 1e-9, label = lab)
      relaxed <- coef(fit, lambda = fit$lambda[k], relax = TRUE)
      expect_true(all(relaxed[-1][-S] == 0), label = lab)
      # With tied responses the optimum need not be unique: the loss is.
      fitted_relaxed <- drop(cbind(1, cs$x) %*% relaxed)
      expect_equal(sum(w * rho(cs$y - fitted_relaxed, 0.33)) / sum(w), rf$loss[s],
                   tolerance = 1e-9, label = lab)
      if (!anyDuplicated(cs$y)) {
        expect_equal(unname(relaxed[c(1, S + 1)]), unname(coef(ref)), tolerance = 1e-7,
                     label = lab)
      }
    }
    # The HBIC of the refits by its formula, and the choice among the lambdas
    # of its support is the least shrunk (the largest lambda of a tie).
    n <- fit$nobs
    p <- ncol(cs$x)
    h <- log(n * rf$loss[rf$support]) + fit$df * log(log(n)) * 0.6 * log(p) / n
    expect_equal(fit$hbic, h, label = lab)
    same <- which(rf$support == rf$support[which.min(h)])
    least <- fit$loss[same] <= min(fit$loss[same]) * (1 + 1e-9)
    expect_equal(fit$lambda.hbic, fit$lambda[same][which(least)[1]], label = lab)
    expect_equal(fit$hbic.penalized,
                 log(n * fit$loss) + fit$df * log(log(n)) * log(p) / n, label = lab)
    expect_equal(as.vector(hbic(fit, type = "penalized")), fit$hbic.penalized)
  }
})

test_that("the HBIC choice does not depend on how x is stored", {
  # Binary columns, whole-number responses: past SCAD's flat point the fits
  # of one support are the same, their losses equal but for rounding, which
  # differs between the dense and sparse products. The choice among them
  # went with the rounding (lambda 21 of 25 dense, 2 sparse, in one case).
  # The penalized criterion likewise repeats along the lambdas of one fit.
  for (seed in c(3, 5, 7, 8, 9)) {
    set.seed(seed)
    x <- matrix(rbinom(150 * 5, 1, 0.3), 150)
    y <- round(x[, 1] - x[, 2] + 0.5 * x[, 3] + 0.5 * rnorm(150))
    fd <- tarvik(x, y, penalty = "SCAD", nlambda = 25)
    fs <- tarvik(Matrix::Matrix(x, sparse = TRUE), y, penalty = "SCAD", nlambda = 25)
    k <- match(fd$lambda.hbic, fd$lambda)
    expect_identical(match(fs$lambda.hbic, fs$lambda), k, label = seed)
    expect_identical(k, match(fd$refit$support[k], fd$refit$support), label = seed)
    expect_identical(match(fs$lambda.hbic.penalized, fs$lambda),
                     match(fd$lambda.hbic.penalized, fd$lambda), label = seed)
  }
})

test_that("relaxed predictions and cross-validation use the refits", {
  d <- selection_fixture()
  set.seed(11)
  cv <- cv.tarvik(d$x, d$y, tau = 0.7, nlambda = 10, nfolds = 4, relax = TRUE)
  fit <- cv$fit
  # The relaxed curve is the held-out loss of each fold's refits.
  L <- length(cv$lambda)
  held <- sapply(1:4, function(k) {
    out <- cv$foldid == k
    fk <- tarvik(d$x[!out, ], d$y[!out], tau = 0.7, lambda = fit$lambda)
    P <- predict(fk, d$x[out, ], relax = TRUE)
    colSums(rho(d$y[out] - P, 0.7))[seq_len(L)]
  })
  expect_equal(unname(cv$relaxed$cvm), unname(rowSums(held)) / 120, tolerance = 1e-10)
  expect_equal(cv$relaxed$lambda.min, cv$lambda[which.min(cv$relaxed$cvm)])
  expect_equal(coef(cv, relax = TRUE), coef(fit, lambda = cv$relaxed$lambda.min, relax = TRUE))
  expect_equal(predict(cv, d$x[1:4, ], relax = TRUE),
               drop(cbind(1, d$x[1:4, ]) %*% coef(cv, relax = TRUE)), ignore_attr = TRUE)
  expect_equal(fitted(fit), predict(fit, relax = FALSE))
  expect_error(coef(fit, relax = NA), "'relax' must be TRUE or FALSE")
  # plot(relax = TRUE) draws the relaxed curve and its choices.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  drawn <- plot(cv, relax = TRUE)
  expect_equal(drawn$cvm, cv$relaxed$cvm)
  expect_equal(drawn$vlines$lambda, c(cv$relaxed$lambda.min, cv$relaxed$lambda.1se))
  expect_match(drawn$main, "relaxed fits$")
  expect_equal(plot(cv)$cvm, cv$cvm)
  # print() shows the relaxed curve's choices beside the penalized ones.
  out <- capture.output(print(cv))
  at <- grep("^Relaxed fits", out)
  expect_length(at, 1L)
  expect_match(out[at + 3L], sprintf("^min +%s +%d ", format(signif(cv$relaxed$lambda.min, 4)),
                                     cv$relaxed$index[["min"]]))
  expect_error(coef(fit, lambda = "lambda.min"), "one of \"lambda.hbic\", \"lambda.pivotal\"")
})

test_that("summary() and plot() with relax = TRUE describe the refits: coefficients, loss, CV loss", {
  d <- selection_fixture()
  set.seed(11)
  cv <- cv.tarvik(d$x, d$y, tau = 0.7, penalty = "lasso", nlambda = 10, nfolds = 4,
                  relax = TRUE)
  fit <- cv$fit
  k <- match(fit$lambda.hbic, fit$lambda)
  s <- summary(fit, relax = TRUE)
  b <- coef(fit, lambda = "lambda.hbic", relax = TRUE)
  expect_equal(s$coefficients, b[c(TRUE, b[-1L] != 0)])
  expect_equal(s$loss, fit$refit$loss[fit$refit$support[k]])
  expect_false(isTRUE(all.equal(s$loss, summary(fit)$loss)))
  expect_true(s$relaxed)
  expect_output(print(s), "\\(selected by HBIC\\), relaxed: ")
  # The relaxed cross-validation's own choice and loss, and without a relaxed
  # curve the penalized fits' loss, said to be theirs.
  sc <- summary(cv, relax = TRUE)
  j <- cv$relaxed$index[["min"]]
  expect_equal(sc$lambda, cv$relaxed$lambda.min)
  expect_equal(c(sc$cvm, sc$cvsd), c(cv$relaxed$cvm[j], cv$relaxed$cvsd[j]))
  expect_output(print(sc), "\\(lambda.min\\), relaxed: .*check loss of the refits")
  plain <- cv
  plain$relaxed <- NULL
  sp <- summary(plain, relax = TRUE)
  expect_equal(sp$cvm, cv$cvm[cv$index[["min"]]])
  expect_output(print(sp), "check loss of the penalized fits")
  # Several levels: each level's refit loss.
  m <- tarvik(d$x, d$y, tau = c(0.3, 0.7), penalty = "lasso", nlambda = 10)
  sm <- summary(m, relax = TRUE)
  expect_equal(sm$levels$loss,
               vapply(m$fits, function(f) summary(f, relax = TRUE)$loss, 0), ignore_attr = TRUE)
  expect_output(print(sm), "lambda.hbic, relaxed:.*mean check loss of the refits")
  # At lambda = 0 the fit is its own refit.
  u <- tarvik(d$x, d$y, tau = 0.7, lambda = 0)
  expect_equal(summary(u, relax = TRUE), summary(u))
  expect_error(summary(fit, relax = NA), "'relax' must be TRUE or FALSE")
  # plot(relax = TRUE) of a path draws the refits' coefficients.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  drawn <- plot(fit, relax = TRUE)
  R <- t(as.matrix(coef(fit, relax = TRUE))[-1L, , drop = FALSE])
  expect_equal(drawn$coefficients, R[, colnames(drawn$coefficients), drop = FALSE],
               ignore_attr = TRUE)
  expect_false(isTRUE(all.equal(drawn$coefficients, plot(fit)$coefficients)))
  expect_match(drawn$main, "relaxed fits$")
  # A path of the coordinate descent alone has no refits to show.
  cd <- suppressWarnings(tarvik(d$x, d$y, tau = 0.7, penalty = "lasso", nlambda = 5,
                                control = tarvik.control(approach = "coordinate.descent")))
  for (call in list(quote(coef(cd, lambda = cd$lambda[2], relax = TRUE)),
                    quote(summary(cd, lambda = cd$lambda[2], relax = TRUE)),
                    quote(plot(cd, relax = TRUE)))) {
    expect_error(eval(call), "'relax': this fit has no refits", label = deparse(call))
  }
})

test_that("a SCAD or MCP path point is never worse than a single fit at its lambda", {
  skip_if_not_installed("MASS")
  x <- as.matrix(MASS::Boston[, -14])
  y <- MASS::Boston$medv            # rounded to 0.1, with ties
  for (pen in c("SCAD", "MCP")) {
    # The pivotal lambda is a point of the path, and of the lead of a fit
    # at a lambda below it (the same under the same seed).
    set.seed(29)
    fit <- tarvik(x, y, tau = 0.3, penalty = pen, nlambda = 20)
    expect_true(fit$lambda.pivotal %in% fit$lambda)
    for (k in seq(2, length(fit$lambda), by = 3)) {
      lab <- paste(pen, "at lambda", k)
      # Fitted from the intercept alone (not led along the grid): the lasso
      # start, which the path tries too.
      alone <- Tarvik:::tarvik_engine(x, y, tau = 0.3, penalty = pen, lambda = fit$lambda[k],
                                      approach = FALSE)
      expect_lte(fit$objective[k], alone$objective * (1 + 1e-9), label = lab)
      # Led along the path's points, it is the path's fit.
      set.seed(29)
      one <- tarvik(x, y, tau = 0.3, penalty = pen, lambda = fit$lambda[k], nlambda = 20)
      expect_identical(one$beta[, 1], fit$beta[, k], label = lab)
      expect_identical(one$objective, fit$objective[k], label = lab)
    }
  }
  # The case of a path that used to stay on a small model: at the tenth of
  # 40 lambdas the previous fit alone gave an objective of 1.649 with one
  # variable, where a fit at that lambda finds 1.480.
  fit <- tarvik(x, y, tau = 0.3, penalty = "SCAD", nlambda = 40, pivotal.nsim = 0)
  one <- tarvik(x, y, tau = 0.3, penalty = "SCAD", lambda = fit$lambda[10])
  expect_equal(fit$objective[10], one$objective, tolerance = 1e-10)
  expect_equal(fit$df[10], one$df)
})

test_that("every rule selects the model a fresh fit at its lambda gives", {
  d <- selection_fixture()
  for (pen in c("SCAD", "MCP", "lasso")) {
    set.seed(21)
    cv <- cv.tarvik(d$x, d$y, tau = 0.25, penalty = pen, nlambda = 15, nfolds = 4,
                    weights = d$w, penalty.factor = c(1, 1, 1, 1, 1, 1, 1, 0), relax = TRUE)
    fit <- cv$fit
    rules <- list(fit$lambda.hbic, fit$lambda.pivotal, fit$lambda.hbic.penalized,
                  cv$lambda.min, cv$lambda.1se, cv$relaxed$lambda.min)
    for (lam in rules) {
      if (lam > fit$lambda.max) next
      one <- tarvik(d$x, d$y, tau = 0.25, penalty = pen, lambda = lam, weights = d$w,
                    penalty.factor = c(1, 1, 1, 1, 1, 1, 1, 0), nlambda = 15)
      lab <- paste(pen, "at", signif(lam, 4))
      # The same model and refit (led along the path's points, with a pivotal
      # lambda of its own simulation among them: equal to rounding; the
      # coefficient of the unpenalized binary column need not be unique).
      k <- match(lam, fit$lambda)
      expect_equal(which(fit$beta[, k] != 0), which(one$beta[, 1] != 0), label = lab)
      expect_equal(one$beta[1:7, 1], fit$beta[1:7, k], tolerance = 1e-10, label = lab)
      expect_equal(one$objective, fit$objective[k], tolerance = 1e-10, label = lab)
      # The refit's loss (with the binary column its coefficients need not be
      # unique).
      expect_equal(fit$refit$loss[fit$refit$support[k]], one$refit$loss[one$refit$support],
                   tolerance = 1e-10, label = paste(lab, "relaxed"))
    }
  }
})

test_that("a fit at a selected lambda of tied wide data is the selected model", {
  # 0/1 and 0/1/2 columns, a rounded response and 30 repeated rows: fitted
  # from the intercept alone, the fits at lambda.hbic settled at larger,
  # worse models than the path's (MCP), or went past dfmax (SCAD).
  tied_wide <- function(seed) {
    set.seed(seed)
    n <- 150
    x <- cbind(matrix(rbinom(n * 200, 1, 0.3), n), matrix(rbinom(n * 200, 2, 0.4), n))
    y <- round(1.5 * x[, 1] - x[, 2] + x[, 201] + (0.5 + x[, 3]) * rnorm(n))
    rows <- c(seq_len(n), sample(n, 30))
    list(x = x[rows, ], y = y[rows])
  }
  for (case in list(list(pen = "MCP", seed = 4), list(pen = "SCAD", seed = 5))) {
    d <- tied_wide(case$seed)
    fit <- tarvik(d$x, d$y, tau = 0.25, penalty = case$pen)
    k <- match(fit$lambda.hbic, fit$lambda)
    one <- tarvik(d$x, d$y, tau = 0.25, penalty = case$pen, lambda = fit$lambda.hbic)
    expect_equal(which(one$beta[, 1] != 0), which(fit$beta[, k] != 0), label = case$pen)
    expect_equal(one$beta[, 1], fit$beta[, k], tolerance = 1e-10, label = case$pen)
    expect_equal(one$objective, fit$objective[k], tolerance = 1e-12, label = case$pen)
  }
})
