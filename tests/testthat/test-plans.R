# The future plan decides where folds and levels run, never what they give.

test_that("a cluster of two R processes gives the sequential results", {
  skip_if_not_installed("future")
  skip_on_cran()
  d <- sparse_data(n = 90, p = 6, beta = c(2, -1), seed = 91)
  foldid <- rep_len(1:3, 90)
  w <- rep(c(1, 2, 0.5), 30)
  # Each part with its progress updates: those of the levels and of the
  # folds come from the processes that fitted them.
  run <- function() {
    # The pivotal lambda draws from the session's generator: the same state
    # for both runs.
    set.seed(92)
    list(
      levels = progress_updates(tarvik(d$x, d$y, tau = c(0.25, 0.5, 0.75), penalty = "lasso",
                                       nlambda = 6, weights = w)),
      folds = progress_updates(cv.tarvik(d$x, d$y, penalty = "MCP", nlambda = 6,
                                         foldid = foldid, parallel = TRUE)),
      both = progress_updates(cv.tarvik(d$x, d$y, tau = c(0.3, 0.7), nlambda = 5,
                                        foldid = foldid, parallel = TRUE)))
  }
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  seq_res <- run()
  # The workers are fresh R processes that load the installed package from
  # the library this session uses.
  future::plan(future::cluster, workers = 2, rscript_libs = .libPaths())
  cl_res <- run()
  future::plan("sequential")
  expected <- list(levels = sprintf("tau = %s", c(0.25, 0.5, 0.75)),
                   folds = sprintf("fold %d of 3", 1:3), both = sprintf("tau = %s", c(0.3, 0.7)))
  for (part in names(expected)) {
    expect_identical(cl_res[[part]]$value, seq_res[[part]]$value, label = part)
    # Under the sequential plan everything runs here; under the cluster each
    # level and each fold runs in a worker.
    expect_false(any(seq_res[[part]]$remote), label = part)
    on_workers <- cl_res[[part]]$message %in% expected[[part]]
    expect_setequal(cl_res[[part]]$message[on_workers], expected[[part]])
    expect_true(all(cl_res[[part]]$remote[on_workers]), label = part)
  }
})

test_that("a batchtools plan (its local backend) gives the sequential results", {
  skip_if_not_installed("future.batchtools")
  skip_on_cran()
  d <- sparse_data(n = 60, p = 5, beta = c(2, -1), seed = 93)
  foldid <- rep_len(1:3, 60)
  run <- function() {
    list(folds = progress_updates(cv.tarvik(d$x, d$y, penalty = "lasso", nlambda = 5,
                                            foldid = foldid, parallel = TRUE)),
         levels = progress_updates(tarvik(d$x, d$y, tau = c(0.3, 0.7), nlambda = 5)))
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
  expected <- list(folds = sprintf("fold %d of 3", 1:3), levels = c("tau = 0.3", "tau = 0.7"))
  for (part in names(expected)) {
    expect_identical(bt_res[[part]]$value, seq_res[[part]]$value, label = part)
    # The jobs ran in other R processes than this one.
    in_jobs <- bt_res[[part]]$message %in% expected[[part]]
    expect_setequal(bt_res[[part]]$message[in_jobs], expected[[part]])
    expect_true(all(bt_res[[part]]$remote[in_jobs]), label = part)
  }
})
