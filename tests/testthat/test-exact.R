# coef(exact = TRUE) between the points of a path, the note on interpolating
# nonconvex paths, and fits that do not keep their training data.

exact_fixture <- function() sparse_data(n = 120, p = 8, beta = c(2, -1.5, 1), seed = 57)

test_that("exact = TRUE is the fit through the requested lambda, and the path at its points", {
  d <- exact_fixture()
  for (pen in c("SCAD", "MCP", "lasso")) {
    fit <- tarvik(d$x, d$y, tau = 0.7, penalty = pen, nlambda = 12)
    L <- fit$lambda
    s <- c((L[5] + L[6]) / 2, L[8] - (L[8] - L[9]) / 4)
    # The fit along the path's points above s and at s: the same warm starts.
    by_hand <- tarvik(d$x, d$y, tau = 0.7, penalty = pen,
                      lambda = sort(c(L[L > min(s)], s), decreasing = TRUE))
    got <- coef(fit, s, exact = TRUE)
    expect_equal(unname(got), unname(coef(by_hand, s)), tolerance = 0, label = pen)
    # At a point of the path: the path's own fit, bit for bit.
    expect_identical(coef(fit, L[7], exact = TRUE), coef(fit, L[7]), label = pen)
    # predict() and the cv object pass exact on.
    expect_equal(predict(fit, d$x[1:4, ], lambda = s[1], exact = TRUE),
                 drop(cbind(1, d$x[1:4, ]) %*% got[, 1]), ignore_attr = TRUE, label = pen)
  }
  # Given lambdas below lambda_max, a SCAD fit is led to them along its
  # default grid: the path's fits there, bit for bit, and exact = TRUE leads
  # its refit along the same grid (not along that of nlambda = 100).
  full <- tarvik(d$x, d$y, tau = 0.7, penalty = "SCAD", nlambda = 12, pivotal.nsim = 0)
  L <- full$lambda
  part <- tarvik(d$x, d$y, tau = 0.7, penalty = "SCAD", nlambda = 12, lambda = L[4:9])
  expect_identical(unname(coef(part)), unname(coef(full)[, 4:9]))
  expect_identical(coef(part, L[6], exact = TRUE), coef(part, L[6]))
  # For the lasso (convex) the exact coefficients reach the optimum of a
  # fit at that lambda alone; interpolation does not in general.
  fit <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", nlambda = 8, standardize = FALSE)
  s <- (fit$lambda[3] + fit$lambda[4]) / 2
  alone <- tarvik(d$x, d$y, tau = 0.3, penalty = "lasso", lambda = s, standardize = FALSE)
  obj <- function(b) lasso_objective(b[1], b[-1], d$x, d$y, 0.3, s)
  expect_equal(obj(coef(fit, s, exact = TRUE)), obj(coef(alone)), tolerance = 1e-10)
  expect_gte(obj(coef(fit, s)), obj(coef(alone)) - 1e-12)
  # An object saved before fits kept their default grid's settings.
  saved <- fit
  saved$nlambda <- saved$lambda.min.ratio <- NULL
  expect_identical(coef(saved, s, exact = TRUE), coef(fit, s, exact = TRUE))
  cv <- cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 8, foldid = rep_len(1:3, 120))
  s <- (cv$lambda[3] + cv$lambda[4]) / 2
  expect_identical(coef(cv, s, exact = TRUE), coef(cv$fit, s, exact = TRUE))
  expect_identical(predict(cv, d$x[1:2, ], lambda = s, exact = TRUE),
                   predict(cv$fit, d$x[1:2, ], lambda = s, exact = TRUE))
  multi <- tarvik(d$x, d$y, tau = c(0.3, 0.6), nlambda = 8)
  s <- c(mean(multi$fits[[1]]$lambda[3:4]), mean(multi$fits[[2]]$lambda[3:4]))
  expect_equal(coef(multi, lambda = s, exact = TRUE)[, 2],
               coef(multi$fits[[2]], s[2], exact = TRUE))
  expect_error(coef(fit, s, exact = NA), "'exact' must be TRUE or FALSE")
})

test_that("interpolating between two SCAD fits of different supports says so once", {
  d <- exact_fixture()
  fit <- tarvik(d$x, d$y, tau = 0.5, penalty = "SCAD", nlambda = 12)
  nz <- as.matrix(fit$beta != 0)
  k <- which(colSums(nz[, -1] != nz[, -12]) > 0)[1]
  same <- which(colSums(nz[, -1] != nz[, -12]) == 0)
  ns <- asNamespace("Tarvik")$note_state
  old <- ns$interpolation
  on.exit(ns$interpolation <- old)
  ns$interpolation <- FALSE
  # Between two fits of the same support, at a point, or with exact = TRUE:
  # nothing to say.
  expect_silent(coef(fit, mean(fit$lambda[same[1] + 0:1])))
  expect_silent(coef(fit, fit$lambda[k]))
  expect_silent(coef(fit, mean(fit$lambda[k + 0:1]), exact = TRUE))
  expect_message(coef(fit, mean(fit$lambda[k + 0:1])),
                 "between two points of the SCAD path whose fits select different columns")
  expect_silent(coef(fit, mean(fit$lambda[k + 0:1])))
  ns$interpolation <- FALSE
  lasso <- tarvik(d$x, d$y, penalty = "lasso", nlambda = 12)
  expect_silent(coef(lasso, mean(lasso$lambda[2:3])))
})

test_that("keep.data = FALSE drops x and y, and what needs them says so", {
  d <- exact_fixture()
  full <- tarvik(d$x, d$y, nlambda = 8)
  lean <- tarvik(d$x, d$y, nlambda = 8, keep.data = FALSE)
  expect_null(lean$x)
  expect_null(lean$y)
  expect_false(lean$keep.data)
  expect_lt(as.numeric(object.size(lean)), as.numeric(object.size(full)) - 8 * length(d$x))
  # Everything that does not need the data is unchanged.
  expect_identical(coef(lean), coef(full))
  expect_identical(predict(lean, d$x), predict(full, d$x))
  s <- mean(full$lambda[3:4])
  cv <- cv.tarvik(d$x, d$y, nlambda = 6, foldid = rep_len(1:3, 120), keep.data = FALSE)
  multi <- tarvik(d$x, d$y, tau = c(0.25, 0.75), nlambda = 6, keep.data = FALSE)
  df <- data.frame(y = d$y, d$x)
  form <- tarvik(y ~ ., data = df, nlambda = 6, keep.data = FALSE)
  expect_null(cv$fit$x)
  expect_null(multi$fits[[2]]$x)
  expect_null(form[["x"]])
  expect_false(is.null(form$xlevels))
  held <- "this fit does not hold its training data \\(it was fitted with keep.data = FALSE\\)"
  cases <- list(
    list(quote(fitted(lean)), "^fitted\\(\\): ", "use predict\\(\\) with 'newx'"),
    list(quote(residuals(lean)), "^residuals\\(\\): ", "use predict\\(\\) with 'newx'"),
    list(quote(predict(lean)), "^predict\\(\\): ", "give 'newx'"),
    list(quote(coef(lean, s, exact = TRUE)), "^coef\\(exact = TRUE\\): ", "keep.data = TRUE"),
    list(quote(predict(lean, d$x, lambda = s, exact = TRUE)), "^coef\\(exact = TRUE\\): ", ""),
    list(quote(fitted(cv)), "^fitted\\(\\): ", ""),
    list(quote(residuals(multi)), "^residuals\\(\\): ", ""),
    list(quote(fitted(multi)), "fitted\\(\\)|predict\\(\\)", ""),
    list(quote(residuals(form)), "^residuals\\(\\): ", "")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = conditionMessage)
    expect_match(err, case[[2]], label = deparse(case[[1]]))
    expect_match(err, held, label = deparse(case[[1]]))
    expect_match(err, case[[3]], label = deparse(case[[1]]))
  }
  # Data removed by hand are reported as such.
  full$x <- NULL
  expect_error(fitted(full), "x and y were removed from it")
  expect_error(tarvik(d$x, d$y, keep.data = NA), "'keep.data' must be TRUE or FALSE")
})
