# The future plan decides where folds and levels run, never what they give.

test_that("a cluster of two R processes gives the sequential results", {
  skip_if_not_installed("future")
  skip_on_cran()
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 91)
  foldid <- rep_len(1:3, 90)
  w <- rep(c(1, 2, 0.5), 30)
  run <- function() {
    # The pivotal lambda draws from the session's generator: the same state
    # for both runs.
    set.seed(92)
    list(
      levels = tarvik(d$x, d$y, tau = c(0.25, 0.5, 0.75), penalty = "lasso", nlambda = 6,
                      weights = w),
      folds = cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6, foldid = foldid,
                        parallel = TRUE),
      both = cv.tarvik(d$x, d$y, tau = c(0.3, 0.7), nlambda = 5, foldid = foldid,
                       parallel = TRUE))
  }
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  seq_res <- run()
  # The workers are fresh R processes that load the installed package from
  # the library this session uses.
  future::plan(future::cluster, workers = 2, rscript_libs = .libPaths())
  pids <- unique(unlist(future.apply::future_lapply(1:4, function(i) Sys.getpid())))
  expect_false(Sys.getpid() %in% pids)
  cl_res <- run()
  future::plan("sequential")
  expect_identical(cl_res$levels, seq_res$levels)
  expect_identical(cl_res$folds, seq_res$folds)
  expect_identical(cl_res$both, seq_res$both)
})

test_that("a batchtools plan (its local backend) gives the sequential results", {
  skip_if_not_installed("future.batchtools")
  skip_on_cran()
  d <- sparse_data(n = 60, p = 5, beta = c(2, -1), seed = 93)
  foldid <- rep_len(1:3, 60)
  run <- function() {
    list(folds = cv.tarvik(d$x, d$y, penalty = "lasso", nlambda = 5, foldid = foldid,
                           parallel = TRUE),
         levels = tarvik(d$x, d$y, tau = c(0.3, 0.7), nlambda = 5))
  }
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  seq_res <- run()
  # Each future is a batchtools job with its own registry, as it would be on
  # a SLURM or SGE cluster; the registries go to a temporary directory, not
  # to .future/ in the working directory.
  old_opt <- options(future.cache.path = file.path(tempdir(), "future-batchtools"))
  on.exit(options(old_opt), add = TRUE)
  future::plan(future.batchtools::batchtools_local)
  bt_res <- run()
  future::plan("sequential")
  expect_identical(bt_res$folds, seq_res$folds)
  expect_identical(bt_res$levels, seq_res$levels)
})
