# conquer.reg on the lasso-path data with OpenMP's default thread count, for
# lasso_path.R's note on threads.
#   Rscript conquer_threads.R SEED TAU REPS LAMBDA_FILE
args <- commandArgs(trailingOnly = TRUE)
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages(library(conquer))
dat <- sim_lasso(300, 1000, as.integer(args[1]))
lams <- scan(args[4], quiet = TRUE)
tm <- bench::mark(conquer.reg(dat$x, dat$y, lambda = lams, tau = as.numeric(args[2]), penalty = "lasso"),
                  iterations = as.integer(args[3]), check = FALSE, memory = FALSE, filter_gc = FALSE)
cat(as.numeric(tm$median[1]), "\n")
