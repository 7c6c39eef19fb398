# A large dense design: Tarvik's default lasso path (100 lambdas) at
# n = 5000, p = 2000 against conquer.reg on the lambdas it reached, each in a
# fresh Rscript (growth_child.R) stopped after a time limit.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "pairs.R"))

quick <- bench_quick()
configs <- data.frame(n = if (quick) 1000 else 5000, p = if (quick) 400 else 2000, penalty = "lasso")
nlambda <- 100L
timeout_s <- as.integer(Sys.getenv("BENCH_DENSE_TIMEOUT", if (quick) "120" else "600"))
seed <- 20261227L

run <- run_pairs(configs, seed, reps = 1L, nlambda, timeout_s, budget = 0, "dense")
rows <- run$rows
saveRDS(rows, file.path(results_dir(), "dense-raw.rds"))
n <- configs$n; p <- configs$p
g <- function(pkg, col) pair_value(rows, pkg, "lasso", n, p, col)
tt <- g("Tarvik", "time"); tc <- g("conquer", "time")
shown <- function(t) if (is.na(t)) sprintf("> %d (stopped)", timeout_s) else fmt(t)
design <- 8 * n * p / 2^20
tab <- data.frame(
  n = format(n, big.mark = ","), p = format(p, big.mark = ","),
  `lambdas reached (certified)` = if (is.na(tt)) "-" else sprintf("%s of %d (%s)", g("Tarvik", "L"), nlambda, g("Tarvik", "certified")),
  `Tarvik, s` = shown(tt), `conquer on those lambdas, s` = shown(tc),
  `Tarvik / conquer` = if (!is.na(tt) && !is.na(tc)) fmt_f(tt / tc, 2) else
    if (is.na(tt) && !is.na(tc)) sprintf("> %.2f", timeout_s / tc) else "-",
  `design, MB` = fmt(design),
  `peak rise, MB: Tarvik / conquer` = sprintf("%s / %s",
    if (is.na(tt)) "-" else sprintf("%.0f", g("Tarvik", "peak") - g("Tarvik", "base")),
    if (is.na(tc)) "-" else sprintf("%.0f", g("conquer", "peak") - g("conquer", "base"))),
  check.names = FALSE)
intro <- c(
  "The grid benchmark's data (AR(0.5) rows, standardized columns, y = X_6 + X_12 + X_15 + X_20",
  sprintf("+ t(3) errors) at n = %d, p = %d, tau = 0.5. Tarvik's default lasso path:", n, p),
  sprintf("`tarvik(x, y, tau = 0.5, penalty = \"lasso\")` (%d lambdas from lambda_max to 0.01", nlambda),
  "lambda_max, standardize = TRUE); `conquer.reg(x, y, lambda, tau = 0.5, penalty = \"lasso\")`",
  "on the lambdas Tarvik reached (on the whole grid when Tarvik's fit was stopped). Each fit",
  sprintf("runs once in a fresh `Rscript` with OMP_NUM_THREADS=1, stopped after %d s; peak", timeout_s),
  "memory as in the growth benchmark.")
notes <- if (length(run$failed)) c("Not measured:", paste0("- ", run$failed))
write_result("dense", sprintf("Dense design, n = %d, p = %d: the default lasso path", n, p),
             intro, list(" " = tab), notes = notes,
             seed = sprintf("set.seed(%d) before the data are drawn", seed))
