# One unpenalized fit of the lambda = 0 benchmark in a fresh R process.
#   Rscript lambda0_child.R METHOD N P TAU SEED OUT_FILE
# METHOD tarvik: tarvik(x, y, tau, lambda = 0); br or fn: quantreg's rq.fit
# with that method. Saves the time, the mean check loss and, for Tarvik,
# whether the fit is certified optimal.
args <- commandArgs(trailingOnly = TRUE)
method <- args[1]; n <- as.integer(args[2]); p <- as.integer(args[3]); tau <- as.numeric(args[4])
seed <- as.integer(args[5]); out <- args[6]
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages(if (method == "tarvik") library(Tarvik) else library(quantreg))

d <- grid_data(n, p, seed)
# Each package's code loaded on first use is not the fit's time: Tarvik's
# warm-up has enough columns for its interior-point start, which loads
# quantreg (about 1.8 s here).
invisible(if (method == "tarvik") tarvik(d$x[1:200, 1:45], d$y[1:200], lambda = 0) else
  rq.fit(cbind(1, d$x[1:50, 1:3]), d$y[1:50], tau = tau, method = method))
t0 <- proc.time()[["elapsed"]]
if (method == "tarvik") {
  fit <- tarvik(d$x, d$y, tau = tau, lambda = 0)
  a0 <- fit$a0[1]
  beta <- as.vector(fit$beta[, 1])
  certified <- fit$converged[1]
  pivots <- fit$pivots[1]
} else {
  b <- rq.fit(cbind(1, d$x), d$y, tau = tau, method = method)$coefficients
  a0 <- b[1]
  beta <- b[-1]
  certified <- NA
  pivots <- NA
}
time <- proc.time()[["elapsed"]] - t0
loss <- mean(check_loss(d$y - a0 - drop(d$x %*% beta), tau))
saveRDS(list(method = method, n = n, p = p, tau = tau, time = time, loss = loss,
             certified = certified, pivots = pivots), out)
