# Bad input gets a clear error naming the argument, before any native call.

test_that("bad arguments to tarvik() are refused with a message naming them", {
  set.seed(1)
  x <- matrix(rnorm(40), 20, 2)
  y <- rnorm(20)
  xna <- x
  xna[3, 1] <- NA
  xinf <- x
  xinf[2, 2] <- Inf
  cases <- list(
    list(quote(tarvik(letters[1:20], y)), "'x' must be a numeric matrix"),
    list(quote(tarvik(data.frame(a = letters[1:20], b = 1:20), y)), "'x' must be numeric; column\\(s\\) a"),
    list(quote(tarvik(xna, y)), "'x' must not contain NA"),
    list(quote(tarvik(xinf, y)), "'x' must not contain NA, NaN or infinite"),
    list(quote(tarvik(x[1, , drop = FALSE], y[1])), "'x' must have at least two rows"),
    list(quote(tarvik(x[, 0], y)), "'x' must have at least one column"),
    list(quote(tarvik(x, as.character(y))), "'y' must be a numeric vector"),
    list(quote(tarvik(x, y[-1])), "'y' has length 19 but 'x' has 20 rows"),
    list(quote(tarvik(x, replace(y, 4, NaN))), "'y' must not contain NA, NaN or infinite"),
    list(quote(tarvik(x, y / max(abs(y)) * 5e307)), "'y' is too large .* for its check loss to be summed"),
    list(quote(tarvik(x %*% diag(c(1e-310, 1)), y)), "column V1 of 'x' cannot be scaled in double precision"),
    list(quote(tarvik(x, y, tau = 0)), "'tau' must be a number in \\(0, 1\\) or a vector of distinct such numbers"),
    list(quote(tarvik(x, y, tau = 1)), "'tau' must be a number in \\(0, 1\\)"),
    list(quote(tarvik(x, y, tau = c(0.2, 1.5))), "'tau' must be a number in \\(0, 1\\)"),
    list(quote(tarvik(x, y, tau = c(0.2, 0.5, 0.2))), "'tau' must not contain repeated values"),
    list(quote(tarvik(x, y, tau = numeric(0))), "'tau' must be a number"),
    list(quote(tarvik(x, y, tau = NA)), "'tau' must be a number"),
    list(quote(tarvik(x, y, tau = "0.5")), "'tau' must be a number"),
    list(quote(tarvik(x, y, penalty = "ridge")), "'penalty' must be one of \"SCAD\", \"MCP\", \"lasso\""),
    list(quote(tarvik(x, y, penalty = 1)), "'penalty' must be one of"),
    list(quote(tarvik(x, y, penalty = c("MCP", "lasso"))), "'penalty' must be one of"),
    list(quote(tarvik(x, y, penalty = "SCAD", a = 2)), "'a' must be greater than 2 for the SCAD penalty"),
    list(quote(tarvik(x, y, penalty = "MCP", a = 1)), "'a' must be greater than 1 for the MCP penalty"),
    list(quote(tarvik(x, y, a = Inf)), "'a' must be a single finite number"),
    list(quote(tarvik(x, y, lambda = -0.1)), "'lambda' must be non-negative"),
    list(quote(tarvik(x, y, lambda = c(0.1, Inf))), "'lambda' must not contain NA, NaN or infinite"),
    list(quote(tarvik(x, y, lambda = c(0.1, 0.1))), "'lambda' must not contain repeated values"),
    list(quote(tarvik(x, y, lambda = "big")), "'lambda' must be a numeric vector"),
    list(quote(tarvik(x, y, nlambda = 0)), "'nlambda' must be a positive whole number"),
    list(quote(tarvik(x, y, lambda.min.ratio = 1)), "'lambda.min.ratio' must be a single number in \\(0, 1\\)"),
    list(quote(tarvik(x, y, penalty.factor = c(0, 0))),
         "'penalty.factor' is 0 for every column of 'x' that varies: nothing is penalized"),
    list(quote(tarvik(x, y, penalty.factor = c(1, -1))), "'penalty.factor' must be non-negative"),
    list(quote(tarvik(cbind(a = x[, 1], a = x[, 2]), y, penalty.factor = c(a = 0))),
         "'penalty.factor' names 'a', which names more than one column of 'x'"),
    list(quote(tarvik(cbind(x, 1), y, penalty.factor = c(0, 0, 1))), "'penalty.factor' is 0 for every column"),
    list(quote(tarvik(x, y, weights = c(1, -1, rep(1, 18)))), "'weights' must be non-negative"),
    list(quote(tarvik(x, y, weights = c(NA, rep(1, 19)))), "'weights' must not contain NA"),
    list(quote(tarvik(x, y, weights = c(Inf, rep(1, 19)))), "'weights' must be finite"),
    list(quote(tarvik(x, y, weights = rep(1, 19))), "'weights' has length 19 but 'x' has 20 rows"),
    list(quote(tarvik(x, y, weights = as.character(1:20))), "'weights' must be a numeric vector with one value per row of 'x', not of type character"),
    list(quote(tarvik(x, y, weights = c(1, rep(0, 19)))), "'weights' must be positive for at least two rows"),
    list(quote(tarvik(x, y, weights = c(1e-13, rep(1, 19)))),
         "'weights' span more than 1e\\+12 \\(from 1e-13 to 1\\).*give the rows of negligible weight the weight 0"),
    list(quote(tarvik(x, y, weights = matrix(1, 20, 2))), "'weights' must be a numeric vector"),
    list(quote(tarvik(y ~ x, data.frame(y = y, x = x[, 1], w = -1), weights = w)), "'weights' must be non-negative"),
    list(quote(tarvik(x, y, penalty.factor = 1)), "'penalty.factor' must be a numeric vector with one value per column of 'x' \\(2\\)"),
    list(quote(tarvik(x, y, penalty.factor = c(1, NA))), "'penalty.factor' must not contain NA"),
    list(quote(tarvik(x, y, penalty.factor = c(1, 1e-14))),
         "'penalty.factor' of column V2 \\(1e-14\\) makes it .* times the size of a standardized column in the fit; exact fits need at most 1e\\+12"),
    list(quote(tarvik(cbind(x[, 1], x[, 2] * 1e14), y, standardize = FALSE)),
         "column V2 of 'x' is .* times the size of a standardized column in the fit \\(with standardize = FALSE"),
    list(quote(tarvik(x, y, standardize = NA)), "'standardize' must be TRUE or FALSE"),
    list(quote(tarvik(x, y, intercept = "yes")), "'intercept' must be TRUE or FALSE"),
    list(quote(tarvik(x, y, dfmax = 0)), "'dfmax' must be a positive whole number"),
    list(quote(tarvik(x, y, dfmax = 1e10)), "'dfmax' must be a positive whole number of at most 2147483647"),
    list(quote(tarvik(x, y, control = list(max.pivot = 5))), "unknown setting 'max.pivot'"),
    list(quote(tarvik(x, y, control = 3)), "'control' must be a list"),
    list(quote(tarvik(x, y, Cn = -2)), "'Cn' must be a single non-negative number"),
    list(quote(tarvik(x, y, lamda = 0.1)), "unused argument: lamda \\(did you mean 'lambda'\\?\\)"),
    list(quote(tarvik(x, y, maxit = 10)), "unused argument: maxit$"),
    list(quote(cv.tarvik(x, y, nfold = 4)), "unused argument: nfold \\(did you mean 'nfolds'\\?\\)"),
    list(quote(cv.tarvik(x, y, type.measure = "mae")), "unused argument: type.measure$"),
    list(quote(cv.tarvik(x, y, 0.25)), "unused argument: an unnamed argument"),
    # Named before their values are looked for (lm()'s offset is a column of
    # the data, unknown outside it).
    list(quote(tarvik(x, y, lamda = not_a_variable)),
         "unused argument: lamda \\(did you mean 'lambda'\\?\\)"),
    list(quote(cv.tarvik(x, y, type.measure = not_a_variable)), "unused argument: type.measure$"),
    list(quote(tarvik(y ~ x, data.frame(y = y, x = x[, 1], z = 1), offset = z)),
         "'offset': Tarvik fits no offset; subtract it from the response"),
    list(quote(cv.tarvik(y ~ x, data.frame(y = y, x = x[, 1], z = 1), offset = z)),
         "'offset': Tarvik fits no offset"),
    # The engine's own arguments are not the user's.
    list(quote(tarvik(x, y, approach = "moves")),
         "unused argument: approach \\(the algorithm's approach is set by 'control'"),
    list(quote(tarvik(x, y, refit = FALSE, progress = FALSE)), "unused arguments: refit, progress"),
    list(quote(cv.tarvik(x, y, rng_state = NULL)), "unused argument: rng_state"),
    list(quote(tarvik(x, rep(2, 20))), "the intercept-only fit is optimal at every lambda"),
    list(quote(tarvik(cbind(x, 3), 1 + 2 * x[, 1], penalty.factor = c(0, 1, 1))),
         "the fit of the intercept and the unpenalized columns alone is optimal at every lambda .*does it fit 'y' exactly"),
    list(quote(tarvik(cbind(x, x[, 1] - x[, 2]), y, penalty.factor = c(0, 0, 1))),
         "are the penalized columns combinations of the unpenalized ones"),
    list(quote(tarvik(cbind(a = rep(1, 20), b = rep(3, 20)), y)), "the columns of 'x' are all constant"),
    list(quote(tarvik(cbind(a = rep(0, 20)), y, intercept = FALSE)), "the columns of 'x' are all zero"),
    list(quote(tarvik(cbind(a = rep(1, 20)), rep(c(-1, 1), 10), intercept = FALSE)),
         "the fit with every coefficient 0 is optimal at every lambda"),
    list(quote(tarvik(y ~ 1, data.frame(y = y))), "'formula' has no predictors"),
    list(quote(tarvik(y ~ 0, data.frame(y = y, z = x[, 1]))), "'formula' has no predictors"),
    list(quote(cv.tarvik(y ~ 1, data.frame(y = y))), "'formula' has no predictors")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
  # An abbreviation of one of tarvik()'s arguments is taken as R takes it, by
  # cv.tarvik() as by tarvik().
  expect_false(cv.tarvik(x, y, stand = FALSE, nfolds = 3, nlambda = 4)$fit$standardize)
})

test_that("bad arguments to cv.tarvik() are refused", {
  set.seed(2)
  x <- matrix(rnorm(60), 30, 2)
  y <- rnorm(30)
  cases <- list(
    list(quote(cv.tarvik(x, y, nfolds = 1)), "'nfolds' must be a whole number of at least 2"),
    list(quote(cv.tarvik(x, y, nfolds = 2.5)), "'nfolds' must be a whole number"),
    list(quote(cv.tarvik(x, y, nfolds = 31)), "'nfolds' must not exceed the number of rows \\(30\\)"),
    list(quote(cv.tarvik(x, y, foldid = rep(1:3, 5))), "'foldid' must be a vector of fold labels, one for each row of 'x' \\(30\\)"),
    list(quote(cv.tarvik(x, y, foldid = rep(c("a", "b"), 5))), "'foldid' must be a vector of fold labels, one for each row of 'x' \\(30\\), not 10"),
    list(quote(cv.tarvik(x, y, foldid = as.list(rep(1:3, 10)))), "'foldid' must be a numeric, factor or character vector of fold labels, not of type list"),
    list(quote(cv.tarvik(x, y, foldid = rep(c(TRUE, FALSE), 15))), "'foldid' must be a numeric, factor or character vector of fold labels, not of type logical"),
    list(quote(cv.tarvik(x, y, foldid = rep("a", 30))), "'foldid' must define at least two folds"),
    list(quote(cv.tarvik(x, y, foldid = rep(1, 30))), "'foldid' must define at least two folds"),
    list(quote(cv.tarvik(x, y, foldid = c(rep(1, 29), 2))), "every fold must leave at least two rows"),
    list(quote(cv.tarvik(x, y, foldid = c(NA, rep(1:2, length.out = 29)))), "'foldid' must not contain NA"),
    list(quote(cv.tarvik(x, y, parallel = "yes")), "'parallel' must be TRUE or FALSE"),
    list(quote(cv.tarvik(x, y, tau = 2)), "'tau' must be a number in \\(0, 1\\)"),
    list(quote(cv.tarvik(x, y, tau = c(0.5, 0.5))), "'tau' must not contain repeated values"),
    list(quote(cv.tarvik(x, y, weights = -(1:30))), "'weights' must be non-negative"),
    list(quote(cv.tarvik(x, y, weights = 1:29)), "'weights' has length 29 but 'x' has 30 rows"),
    list(quote(cv.tarvik(x, y, weights = rep(0:1, c(27, 3)), nfolds = 5)),
         "'nfolds' must not exceed the number of rows of positive weight \\(3\\)"),
    list(quote(cv.tarvik(x, y, weights = rep(0:1, each = 15), foldid = rep(1:3, each = 10))),
         "'foldid': fold 1 holds no row of positive weight")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("a named penalty.factor is matched to the columns of x by name", {
  set.seed(3)
  x <- matrix(rnorm(240), 60, 4, dimnames = list(NULL, paste0("x", 1:4)))
  y <- x[, 1] - x[, 2] + rnorm(60)
  # In the order of the columns and in reverse order: the same fit. The heavy
  # factor on x1 keeps it out of the path's first steps, which an unmatched
  # (positional) reading would put on x4 instead.
  ordered <- tarvik(x, y, penalty = "lasso", nlambda = 8, penalty.factor = c(100, 1, 1, 1))
  named <- tarvik(x, y, penalty = "lasso", nlambda = 8,
                  penalty.factor = c(x4 = 1, x3 = 1, x2 = 1, x1 = 100))
  expect_equal(named$penalty.factor, c(100, 1, 1, 1))
  expect_equal(as.matrix(named$beta), as.matrix(ordered$beta))
  expect_equal(unname(ordered$beta["x1", 2]), 0)
  cases <- list(
    list(c(x4 = 1, x3 = 1, x2 = 1, x5 = 100), "'penalty.factor' names 1 column not in 'x': 'x5'"),
    list(c(a = 1, b = 1, x2 = 1, x1 = 1), "'penalty.factor' names 2 columns not in 'x': 'a', 'b'"),
    list(c(x1 = 1, x2 = 1, x2 = 1, x4 = 1), "'penalty.factor' names 'x2' more than once"),
    list(stats::setNames(c(1, 1, 1, 1), c("x1", "", "x3", "x4")), "'penalty.factor' must name every value or none"),
    list(c(x1 = 1, x2 = -1, x3 = 1, x4 = 1), "'penalty.factor' must be non-negative")
  )
  for (case in cases) {
    expect_error(tarvik(x, y, nlambda = 3, penalty.factor = case[[1]]), case[[2]],
                 label = deparse(case[[1]]))
  }
  # A subset of the columns named: the others keep the factor 1, as in glmnet.
  subset_cases <- list(
    list(pf = c(x1 = 100), want = c(100, 1, 1, 1)),
    list(pf = c(x3 = 0, x1 = 100), want = c(100, 1, 0, 1)),
    list(pf = c(x4 = 2, x3 = 1, x2 = 1, x1 = 100), want = c(100, 1, 1, 2))
  )
  for (case in subset_cases) {
    f <- tarvik(x, y, penalty = "lasso", nlambda = 8, penalty.factor = case$pf)
    expect_equal(f$penalty.factor, case$want, label = deparse(case$pf))
    expect_equal(f$beta, tarvik(x, y, penalty = "lasso", nlambda = 8,
                                penalty.factor = case$want)$beta, label = deparse(case$pf))
  }
  expect_equal(tarvik(x, y, penalty = "lasso", nlambda = 8, penalty.factor = c(x3 = 0))$unpenalized,
               "x3")
  # Without column names the columns are V1, V2, ...
  unnamed <- unname(x)
  expect_equal(tarvik(unnamed, y, penalty = "lasso", nlambda = 8,
                      penalty.factor = c(V4 = 1, V3 = 1, V2 = 1, V1 = 100))$beta@x,
               ordered$beta@x)
})

test_that("character fold labels are accepted like a factor", {
  set.seed(4)
  x <- matrix(rnorm(90), 30, 3)
  y <- x[, 1] + rnorm(30)
  ids <- rep_len(1:3, 30)
  by_number <- cv.tarvik(x, y, nlambda = 5, foldid = ids)
  by_name <- cv.tarvik(x, y, nlambda = 5, foldid = c("a", "b", "c")[ids])
  by_factor <- cv.tarvik(x, y, nlambda = 5, foldid = factor(c("a", "b", "c")[ids]))
  expect_identical(by_name$cvm, by_number$cvm)
  expect_identical(by_factor$cvm, by_number$cvm)
  expect_identical(by_name$foldid, ids)
})
