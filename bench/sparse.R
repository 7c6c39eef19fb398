# A large sparse design: a lasso path on n = 1e4, p = 1e5 at 0.1% density
# (Matrix::rsparsematrix, 1e6 stored entries), its time and peak memory, and
# the same path on the columns it used, as a dense matrix. Each fit runs in a
# fresh Rscript (sparse_child.R), which reports its peak resident memory.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))

quick <- bench_quick()
n <- if (quick) 2000L else 10000L
p <- if (quick) 20000L else 100000L
density <- if (quick) 0.005 else 0.001
seed <- 20261224L
timeout_s <- as.integer(Sys.getenv("BENCH_SPARSE_TIMEOUT", if (quick) "600" else "3600"))

work <- tempfile("sparse")
dir.create(work)
out <- file.path(work, "rows.csv")
failed <- character(0)
for (mode in c("default", "grid", "dense")) {
  message(sprintf("sparse: %s, n = %d, p = %d, density = %g", mode, n, p, density))
  st <- run_child("sparse_child.R", c(mode, n, p, density, seed, work, out), timeout_s)
  if (st != 0) {
    failed <- c(failed, sprintf("%s (exit %d%s)", mode, st,
                                if (st == 124) sprintf(", stopped after %d s", timeout_s) else ""))
    break
  }
}
cols <- c("mode", "n", "p", "density", "sparse_mb", "design_mb", "columns", "time", "base",
          "peak", "nlambda", "max_df", "stop", "pivots", "reset", "coef_diff", "obj_diff",
          "lambda_ratio")
rows <- if (file.exists(out)) utils::read.csv(out, header = FALSE, col.names = cols) else
  stats::setNames(data.frame(matrix(nrow = 0, ncol = length(cols))), cols)
saveRDS(rows, file.path(results_dir(), "sparse-raw.rds"))

what <- c(default = "sparse x, Tarvik's default grid (nlambda = 30)",
          grid = "sparse x, 30 lambdas down to the default path's last fit",
          dense = "dense matrix of the columns the 30-lambda path used, same 30 lambdas")
tab <- data.frame(
  fit = what[rows$mode],
  design = sprintf("%s x %s, %s MB", format(rows$n, big.mark = ","),
                   format(rows$columns, big.mark = ","), fmt(rows$design_mb)),
  lambdas = rows$nlambda,
  `smallest lambda / lambda_max` = rows$lambda_ratio,
  `largest df` = rows$max_df,
  `path end` = rows$stop,
  pivots = rows$pivots,
  `time, s` = fmt(rows$time),
  `peak RSS rise, MB` = fmt(rows$peak - rows$base),
  `rise / sparse x` = fmt_f((rows$peak - rows$base) / rows$sparse_mb, 1),
  check.names = FALSE)

g <- function(mode, col) {
  v <- rows[rows$mode == mode, col]
  if (length(v)) v[1] else NA_real_
}
sparse_mb <- g("default", "sparse_mb")
notes <- c(
  "## Against the goals",
  "",
  sprintf("- Sparse x: %s stored entries, %s MB as a dgCMatrix (the same matrix dense: %s MB).",
          format(round(n * p * density), big.mark = ","), fmt(sparse_mb),
          fmt(n * p * 8 / 2^20)),
  sprintf("- Peak resident memory rise of the 30-lambda sparse path: %s MB, %s times the sparse x (goal: under 10); of the default grid: %s MB, %s times.",
          fmt(g("grid", "peak") - g("grid", "base")),
          fmt_f((g("grid", "peak") - g("grid", "base")) / sparse_mb, 1),
          fmt(g("default", "peak") - g("default", "base")),
          fmt_f((g("default", "peak") - g("default", "base")) / sparse_mb, 1)),
  sprintf("- Time of the 30-lambda sparse path over the same path on the dense active columns: %s (goal: within 2).",
          fmt_f(g("grid", "time") / g("dense", "time"), 2)),
  sprintf("- The dense path equals the sparse one: largest coefficient difference %s, largest relative objective difference %s.",
          format(signif(g("dense", "coef_diff"), 3)), format(signif(g("dense", "obj_diff"), 3))),
  if (length(failed)) sprintf("- Not completed: %s.", paste(failed, collapse = "; ")))
write_result(
  "sparse", "Large sparse design",
  c(sprintf("A lasso path (tau = 0.5) on a sparse design of n = %s rows and p = %s columns at %g%% density (Matrix::rsparsematrix, N(0, 1) entries; y from 20 columns with coefficient 2 plus t(3) noise), Tarvik's default grid and a 30-lambda grid from lambda_max down to the smallest lambda the default path fitted; then the same 30 lambdas on the columns that path used, as a dense matrix.",
            format(n, big.mark = ","), format(p, big.mark = ","), 100 * density),
    "Each fit runs in a fresh Rscript; peak memory is the peak resident set size during the fit (VmHWM, reset just before it) less the resident size before it. The design is built before the reset and is not counted."),
  list(" " = tab), notes = notes, seed = seed)
