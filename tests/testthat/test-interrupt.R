# A user interrupt (or a time limit, which R raises at the same checks)
# stops the compiled moves between two of them and leaves nothing behind.

test_that("a time limit stops a long descent, and the package works as before after it", {
  skip_on_cran()
  small <- sparse_data(n = 60, p = 5, beta = c(1, -1), seed = 95)
  refit <- function() {
    set.seed(97)  # the pivotal lambda draws from the generator
    list(tarvik(small$x, round(small$y), tau = 0.3, penalty = "SCAD", nlambda = 8),
         tarvik(Matrix::Matrix(small$x, sparse = TRUE), small$y, penalty = "lasso", nlambda = 8))
  }
  before <- refit()
  # One lambda far below lambda_max, all columns joining at once: a single
  # descent of a few thousand moves that takes seconds, against a limit of
  # two seconds; the data are prepared in a small part of that.
  set.seed(96)
  x <- matrix(rnorm(3000 * 600), 3000)
  y <- drop(x[, 1:5] %*% rep(1, 5)) + rt(3000, 2)
  seed <- .Random.seed
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  frames <- NULL
  err <- tryCatch(withCallingHandlers({
    setTimeLimit(elapsed = 2, transient = TRUE)
    tarvik(x, y, penalty = "lasso", lambda = 1e-6, dfmax = 600,
           control = tarvik.control(max.enter = 600))
  }, error = function(e) frames <<- sys.calls()), error = identity)
  setTimeLimit(elapsed = Inf)
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "elapsed time limit")
  # Raised inside the compiled moves (below the R function that calls them).
  called <- vapply(frames, function(f) paste(deparse(f[[1]]), collapse = ""), "")
  expect_true("moves_call" %in% called)
  # The user's random numbers are untouched, and the same fits come out.
  expect_identical(.Random.seed, seed)
  expect_identical(refit(), before)
})
