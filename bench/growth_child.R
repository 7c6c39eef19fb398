# One fit of the growth (and dense) benchmark in a fresh R process, so that
# the peak resident memory is that of this fit alone.
#   Rscript growth_child.R PKG PENALTY N P SEED REPS NLAMBDA LAMBDA_FILE OUT_FILE
# PKG Tarvik writes its default grid of NLAMBDA lambdas to LAMBDA_FILE and
# fits that path (the default settings: standardize = TRUE); PKG conquer
# reads the lambdas Tarvik reached and fits conquer.reg on the same values.
# Appends one line to OUT_FILE: pkg, penalty, n, p, median time (s), runs,
# resident MB before the fit, peak resident MB during the first fit, whether
# the peak could be reset, the design's MB, lambdas fitted, lambdas certified.
args <- commandArgs(trailingOnly = TRUE)
pkg <- args[1]; penalty <- args[2]; n <- as.integer(args[3]); p <- as.integer(args[4])
seed <- as.integer(args[5]); reps <- as.integer(args[6]); nlambda <- as.integer(args[7])
lamfile <- args[8]; out <- args[9]
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "data.R"))
source(file.path(bd, "R", "child.R"))
suppressPackageStartupMessages(
  if (pkg == "Tarvik") library(Tarvik) else library(conquer))

d <- grid_data(n, p, seed)
x <- d$x
y <- d$y
rm(d)
# Tarvik's default grid, near enough: lambda_max down to 0.01 lambda_max
# (n > p) or 0.05 lambda_max. It is written before Tarvik's fit, so that
# conquer still gets lambdas when that fit is stopped; the lambdas the fit
# reached replace it after the fit. It is computed in a forked process: a
# fit on the whole data here would grow R's heap, and so the garbage R lets
# build up before it collects, in the process whose peak is measured (and in
# Tarvik's only, not conquer's).
if (pkg == "Tarvik") {
  parallel::mccollect(parallel::mcparallel(
    writeLines(format(default_grid(x, y, 0.5, if (n > p) 0.01 else 0.05, nlambda), digits = 17),
               lamfile)))
}
lams <- if (pkg == "conquer") scan(lamfile, quiet = TRUE) else NULL

run <- if (pkg == "Tarvik") {
  function() tarvik(x, y, tau = 0.5, penalty = penalty, nlambda = nlambda)
} else {
  function() conquer.reg(x, y, lambda = lams, tau = 0.5, penalty = tolower(penalty))
}

# A tiny fit first, so that the namespaces a fit loads on first use (Matrix
# for Tarvik's sparse coefficients, for instance) count towards the resident
# size before the fit, not towards the fit.
invisible(local({
  set.seed(1)
  xs <- matrix(stats::rnorm(60), 20)
  ys <- stats::rnorm(20)
  if (pkg == "Tarvik") {
    tarvik(xs, ys, penalty = penalty, nlambda = 3)
  } else {
    conquer.reg(xs, ys, lambda = c(0.2, 0.1), penalty = tolower(penalty))
  }
}))
invisible(gc())
# The peak read after the fit belongs to the fit.
reset <- reset_peak_memory()
base_kb <- status_kb("VmRSS")
t0 <- proc.time()[["elapsed"]]
fit <- suppressWarnings(run())
times <- proc.time()[["elapsed"]] - t0
peak_kb <- status_kb("VmHWM")
L <- certified <- NA_integer_
if (pkg == "Tarvik") {
  writeLines(format(fit$lambda, digits = 17), lamfile)
  L <- length(fit$lambda)
  certified <- sum(fit$converged)
}
# Further runs for the median, within a time budget for the slow sizes.
budget <- as.numeric(Sys.getenv("BENCH_GROWTH_BUDGET", "60"))
while (length(times) < reps && sum(times) < budget) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(run())
  times <- c(times, proc.time()[["elapsed"]] - t0)
}
cat(sprintf("%s,%s,%d,%d,%.6f,%d,%.1f,%.1f,%s,%.2f,%s,%s\n", pkg, penalty, n, p,
            stats::median(times), length(times), base_kb / 1024, peak_kb / 1024, reset,
            8 * n * p / 2^20, L, certified),
    file = out, append = TRUE)
