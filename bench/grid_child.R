# One configuration of the grid benchmark in a fresh R process (grid.R starts
# it with OMP_NUM_THREADS=1 in its environment, or unset for conquer's own
# threads).
#   Rscript grid_child.R MODE N P PENALTY TAU NLAMBDA SEED WORKDIR
# MODE path: Tarvik's default path (nlambda lambdas) and conquer.reg on the
#   lambdas Tarvik reached, run alternately; the objectives of both at a few
#   of those lambdas; the lambdas go to WORKDIR for the threads mode.
# MODE cv: 5-fold cv.tarvik and conquer.cv.reg (5 folds) on the lambdas of
#   cv.tarvik's full fit.
# MODE threads: conquer.reg alone on the lambdas of the path mode.
# Saves one list per configuration to WORKDIR as an .rds file.
args <- commandArgs(trailingOnly = TRUE)
mode <- args[1]; n <- as.integer(args[2]); p <- as.integer(args[3]); penalty <- args[4]
tau <- as.numeric(args[5]); nlambda <- as.integer(args[6]); seed <- as.integer(args[7])
work <- args[8]
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages({
  library(Tarvik)
  library(conquer)
})
reps <- as.integer(Sys.getenv("BENCH_GRID_REPS", "5"))
budget <- as.numeric(Sys.getenv("BENCH_GRID_BUDGET", "20"))
key <- sprintf("%s-%d-%d-%s-%g", mode, n, p, penalty, tau)
lambda_file <- file.path(work, sprintf("lambda-%d-%d-%s-%g.txt", n, p, penalty, tau))
cq_penalty <- tolower(penalty)

d <- grid_data(n, p, seed)
x <- d$x
y <- d$y
rm(d)

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

# Runs the fits in turn (first, second, first, ...) until each has run reps
# times or together they have taken the budget; every fit runs at least once.
alternate <- function(fits) {
  times <- lapply(fits, function(f) numeric(0))
  repeat {
    for (k in seq_along(fits)) times[[k]] <- c(times[[k]], elapsed(fits[[k]]()))
    if (length(times[[1]]) >= reps || sum(unlist(times)) >= budget) break
  }
  times
}

# A tiny fit of each package first: the code loaded on first use (Matrix for
# Tarvik's sparse coefficients) is not the path's time.
invisible(local({
  set.seed(1)
  xs <- matrix(stats::rnorm(100), 20)
  tarvik(xs, stats::rnorm(20), penalty = penalty, nlambda = 3)
  conquer.reg(xs, stats::rnorm(20), lambda = c(0.2, 0.1), penalty = cq_penalty)
}))

res <- list(mode = mode, n = n, p = p, penalty = penalty, tau = tau, nlambda = nlambda,
            threads = Sys.getenv("OMP_NUM_THREADS", "unset"))

if (mode == "path") {
  fit_t <- NULL
  run_t <- function() fit_t <<- suppressWarnings(
    tarvik(x, y, tau = tau, penalty = penalty, nlambda = nlambda, standardize = FALSE))
  t1 <- elapsed(run_t())
  lams <- fit_t$lambda
  writeLines(format(lams, digits = 17), lambda_file)
  fit_c <- NULL
  run_c <- function() fit_c <<- conquer.reg(x, y, lambda = lams, tau = tau, penalty = cq_penalty)
  tm <- alternate(list(run_c, run_t))
  tm[[2]] <- c(t1, tm[[2]])
  # conquer sorts its lambdas ascending: its columns back in Tarvik's order.
  cc <- as.matrix(fit_c$coeff)[, order(order(lams)), drop = FALSE]
  bt <- fit_t$beta
  L <- length(lams)
  idx <- unique(round(seq(1, L, length.out = 6)))[-1]
  obj <- do.call(rbind, lapply(idx, function(k) {
    f_t <- path_objective(x, y, tau, lams[k], fit_t$a0[k], bt[, k], penalty)
    f_c <- path_objective(x, y, tau, lams[k], cc[1, k], cc[-1, k], penalty)
    # An independent exact solution where the interior-point solver is quick.
    f_q <- if (penalty == "lasso" && n <= 2000 && p <= 200) {
      ex <- exact_lasso(x, y, tau, lams[k])
      path_objective(x, y, tau, lams[k], ex$a0, ex$beta, penalty)
    } else NA_real_
    data.frame(k = k, lambda = lams[k], f_t = f_t, f_c = f_c, f_q = f_q,
               f_t_own = fit_t$objective[k], certified = fit_t$converged[k],
               df_t = sum(bt[, k] != 0), df_c = sum(abs(cc[-1, k]) > 1e-8))
  }))
  res <- c(res, list(
    time_t = stats::median(tm[[2]]), time_c = stats::median(tm[[1]]),
    runs_t = length(tm[[2]]), runs_c = length(tm[[1]]),
    L = L, lambda_max = fit_t$lambda.max, lambda_min = min(lams),
    stopped = if (is.null(fit_t$stopped)) "" else fit_t$stopped$reason,
    pivots = sum(fit_t$pivots), certified = sum(fit_t$converged), max_df = max(fit_t$df),
    objectives = obj))
} else if (mode == "cv") {
  set.seed(seed + 1L)
  foldid <- sample(rep_len(1:5, n))
  cv_t <- NULL
  run_t <- function() cv_t <<- suppressWarnings(
    cv.tarvik(x, y, tau = tau, penalty = penalty, nlambda = nlambda, standardize = FALSE,
              nfolds = 5, foldid = foldid))
  t1 <- elapsed(run_t())
  lams <- cv_t$fit$lambda
  cv_c <- NULL
  run_c <- function() {
    set.seed(seed + 2L)
    cv_c <<- conquer.cv.reg(x, y, lambdaSeq = lams, tau = tau, penalty = cq_penalty, kfolds = 5)
  }
  tm <- alternate(list(run_c, run_t))
  tm[[2]] <- c(t1, tm[[2]])
  res <- c(res, list(time_t = stats::median(tm[[2]]), time_c = stats::median(tm[[1]]),
                     runs_t = length(tm[[2]]), runs_c = length(tm[[1]]), L = length(lams),
                     L_cv = length(cv_t$lambda), lambda_min_t = cv_t$lambda.min,
                     lambda_min_c = cv_c$lambda.min, df_t = cv_t$nzero[cv_t$index[["min"]]],
                     df_c = sum(abs(cv_c$coeff.min[-1]) > 1e-8)))
} else if (mode == "threads") {
  lams <- scan(lambda_file, quiet = TRUE)
  run_c <- function() conquer.reg(x, y, lambda = lams, tau = tau, penalty = cq_penalty)
  tm <- alternate(list(run_c))
  res <- c(res, list(time_c = stats::median(tm[[1]]), runs_c = length(tm[[1]]), L = length(lams)))
} else {
  stop("grid_child: unknown mode ", mode)
}
saveRDS(res, file.path(work, paste0(key, ".rds")))
