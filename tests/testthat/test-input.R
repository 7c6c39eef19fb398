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
    list(quote(tarvik(x, y, tau = 0)), "'tau' must be a single number in \\(0, 1\\)"),
    list(quote(tarvik(x, y, tau = 1)), "'tau' must be a single number in \\(0, 1\\)"),
    list(quote(tarvik(x, y, tau = c(0.2, 0.5))), "'tau' must be a single number"),
    list(quote(tarvik(x, y, tau = NA)), "'tau' must be a single number"),
    list(quote(tarvik(x, y, tau = "0.5")), "'tau' must be a single number"),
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
    list(quote(tarvik(x, y, penalty.factor = c(1, 0))),
         "'penalty.factor' must be positive: the fitting routine penalizes every coefficient except the intercept"),
    list(quote(tarvik(x, y, penalty.factor = c(1, -1))), "'penalty.factor' must be positive"),
    list(quote(tarvik(x, y, penalty.factor = 1)), "'penalty.factor' must be a numeric vector with one value per column of 'x' \\(2\\)"),
    list(quote(tarvik(x, y, penalty.factor = c(1, NA))), "'penalty.factor' must not contain NA"),
    list(quote(tarvik(x, y, standardize = NA)), "'standardize' must be TRUE or FALSE"),
    list(quote(tarvik(x, y, intercept = "yes")), "'intercept' must be TRUE or FALSE"),
    list(quote(tarvik(x, y, eps = -1)), "'eps' must be a single non-negative number"),
    list(quote(tarvik(x, y, max.sweeps = 0)), "'max.sweeps' must be a positive whole number"),
    list(quote(tarvik(x, y, Cn = -2)), "'Cn' must be a single non-negative number"),
    list(quote(tarvik(x, y, lamda = 0.1)), "unused argument: lamda"),
    list(quote(tarvik(x, rep(2, 20))), "the intercept-only fit is optimal at every lambda")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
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
    list(quote(cv.tarvik(x, y, foldid = rep(1, 30))), "'foldid' must define at least two folds"),
    list(quote(cv.tarvik(x, y, foldid = c(rep(1, 29), 2))), "every fold must leave at least two rows"),
    list(quote(cv.tarvik(x, y, foldid = c(NA, rep(1:2, length.out = 29)))), "'foldid' must not contain NA"),
    list(quote(cv.tarvik(x, y, parallel = "yes")), "'parallel' must be TRUE or FALSE"),
    list(quote(cv.tarvik(x, y, tau = 2)), "'tau' must be a single number in \\(0, 1\\)")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})
