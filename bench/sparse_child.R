# One fit of the sparse-design benchmark in a fresh R process, so that its
# peak resident memory is that of this fit alone.
#   Rscript sparse_child.R MODE N P DENSITY SEED WORKDIR OUT_FILE
# MODE default: Tarvik's default lasso grid (nlambda = 30) on the sparse x;
#   writes the lambdas it fitted to WORKDIR/default-lambda.txt.
# MODE grid: 30 lambdas from lambda_max down to the smallest lambda the
#   default path fitted, on the sparse x; saves the fit to WORKDIR/grid.rds.
# MODE dense: the same 30 lambdas on the columns the grid path ever used,
#   as a dense matrix; compared with WORKDIR/grid.rds.
# MODE tall, tall-dense, tall-scad: the tall design (0/1 entries, y rounded
#   to 0.1), Tarvik's default lasso path on the sparse x (saved to
#   WORKDIR/tall.rds), on the same x as a dense matrix (compared with it), and
#   the default SCAD path on the sparse x.
# Appends one line to OUT_FILE (see the header written by sparse.R).
args <- commandArgs(trailingOnly = TRUE)
mode <- args[1]; n <- as.integer(args[2]); p <- as.integer(args[3])
density <- as.numeric(args[4]); seed <- as.integer(args[5]); work <- args[6]; out <- args[7]
suppressPackageStartupMessages({
  library(Tarvik)
  library(Matrix)
})
source(file.path(Sys.getenv("BENCH_DIR", "bench"), "R", "child.R"))

tall <- startsWith(mode, "tall")
set.seed(seed)
if (tall) {
  # The tall design: indicator columns (one-hot codes, say), five of them
  # with an effect, and a response recorded to one decimal: tied.
  x <- Matrix::rsparsematrix(n, p, density = density, rand.x = function(k) rep(1, k))
  y <- round(as.vector(x[, 1:5] %*% c(2, -2, 1, 1, -1)) + stats::rt(n, df = 3), 1)
} else {
  # The wide design: entries N(0, 1) at random positions; 20 columns carry
  # the signal, with heavy-tailed noise.
  x <- Matrix::rsparsematrix(n, p, density = density)
  beta <- numeric(p)
  beta[seq_len(20)] <- 2
  y <- as.vector(x %*% beta) + stats::rt(n, df = 3)
}
sparse_mb <- as.numeric(utils::object.size(x)) / 2^20

lambda_file <- file.path(work, "default-lambda.txt")
grid_file <- file.path(work, "grid.rds")
tall_file <- file.path(work, "tall.rds")
penalty <- if (mode == "tall-scad") "SCAD" else "lasso"
if (mode %in% c("default", "tall", "tall-scad")) {
  design <- x
  lambda <- NULL
} else if (mode == "tall-dense") {
  design <- as.matrix(x)
  lambda <- NULL
} else {
  fitted <- scan(lambda_file, quiet = TRUE)
  lambda <- exp(seq(log(max(fitted)), log(min(fitted)), length.out = 30))
  if (mode == "grid") {
    design <- x
  } else {
    grid <- readRDS(grid_file)
    active <- which(Matrix::rowSums(grid$beta != 0) > 0)
    design <- as.matrix(x[, active])
    colnames(design) <- paste0("V", active)
  }
}
design_mb <- as.numeric(utils::object.size(design)) / 2^20
rm(x)

# A tiny fit first, so that the code a fit loads on first use (Matrix's
# methods for sparse products, say) counts before the fit, not in it.
invisible(local({
  set.seed(1)
  xs <- Matrix::rsparsematrix(30, 20, density = 0.3)
  tarvik(if (mode %in% c("dense", "tall-dense")) as.matrix(xs) else xs, stats::rnorm(30),
         penalty = penalty, nlambda = 3)
}))
invisible(gc())
# The peak read after the fit belongs to the fit.
reset <- reset_peak_memory()
base_kb <- status_kb("VmRSS")
t0 <- proc.time()[["elapsed"]]
fit <- suppressWarnings(if (tall) {
  tarvik(design, y, penalty = penalty)
} else if (is.null(lambda)) {
  tarvik(design, y, penalty = "lasso", nlambda = 30)
} else {
  tarvik(design, y, penalty = "lasso", lambda = lambda)
})
elapsed <- proc.time()[["elapsed"]] - t0
peak_kb <- status_kb("VmHWM")

coef_diff <- obj_diff <- NA_real_
if (mode == "default") writeLines(format(fit$lambda, digits = 17), lambda_file)
if (mode == "grid") saveRDS(list(beta = fit$beta, a0 = fit$a0, objective = fit$objective), grid_file)
if (mode == "tall") saveRDS(list(lambda = fit$lambda, objective = fit$objective), tall_file)
if (mode == "tall-dense") {
  # Tied data can have several optima (a dense design is centred, a sparse
  # one not, and their moves differ): the objectives are compared.
  sp <- readRDS(tall_file)
  if (identical(length(fit$lambda), length(sp$lambda)) && max(abs(fit$lambda / sp$lambda - 1)) < 1e-12) {
    obj_diff <- max(abs(fit$objective - sp$objective) / sp$objective)
  }
}
if (mode == "dense") {
  # The dense fit on the active columns is the sparse fit's path.
  if (length(fit$lambda) == length(grid$a0)) {
    coef_diff <- max(abs(as.matrix(fit$beta) - as.matrix(grid$beta[active, , drop = FALSE])),
                     abs(fit$a0 - grid$a0))
    obj_diff <- max(abs(fit$objective - grid$objective) / grid$objective)
  }
}
stop_txt <- if (is.null(fit$stopped)) "ran to its end" else
  sprintf("%s at lambda %d", fit$stopped$reason, length(fit$lambda) + (fit$stopped$reason == "dfmax"))
cat(sprintf("%s,%d,%d,%g,%.3f,%.3f,%d,%.3f,%.1f,%.1f,%d,%d,%s,%d,%s,%g,%g,%s\n", mode, n, p,
            density, sparse_mb, design_mb, ncol(design), elapsed, base_kb / 1024,
            peak_kb / 1024, length(fit$lambda), max(fit$df), stop_txt, sum(fit$pivots),
            reset, coef_diff, obj_diff, format(min(fit$lambda) / fit$lambda.max, digits = 4)),
    file = out, append = TRUE)
