# A large sparse design: a lasso path on n = 1e4, p = 1e5 at 0.1% density
# (Matrix::rsparsematrix, 1e6 stored entries), its time and peak memory, and
# the same path on the columns it used, as a dense matrix. Then a tall one:
# n = 1e5, p = 500 at 1% density of 0/1 entries and a rounded response, the
# default lasso path sparse and dense and the default SCAD path sparse. Each
# fit runs in a fresh Rscript (sparse_child.R), which reports its peak
# resident memory.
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
n_tall <- if (quick) 20000L else 100000L
p_tall <- 500L
density_tall <- 0.01
run_modes <- function(modes, n, p, density) {
  for (mode in modes) {
    message(sprintf("sparse: %s, n = %d, p = %d, density = %g", mode, n, p, density))
    st <- run_child("sparse_child.R", c(mode, n, p, density, seed, work, out), timeout_s)
    if (st != 0) {
      failed <<- c(failed, sprintf("%s (exit %d%s)", mode, st,
                                   if (st == 124) sprintf(", stopped after %d s", timeout_s) else ""))
      break
    }
  }
}
run_modes(c("default", "grid", "dense"), n, p, density)
run_modes(c("tall", "tall-dense", "tall-scad"), n_tall, p_tall, density_tall)
cols <- c("mode", "n", "p", "density", "sparse_mb", "design_mb", "columns", "time", "base",
          "peak", "nlambda", "max_df", "stop", "pivots", "reset", "coef_diff", "obj_diff",
          "lambda_ratio")
rows <- if (file.exists(out)) utils::read.csv(out, header = FALSE, col.names = cols) else
  stats::setNames(data.frame(matrix(nrow = 0, ncol = length(cols))), cols)
saveRDS(rows, file.path(results_dir(), "sparse-raw.rds"))

what <- c(default = "sparse x, Tarvik's default grid (nlambda = 30)",
          grid = "sparse x, 30 lambdas down to the default path's last fit",
          dense = "dense matrix of the columns the 30-lambda path used, same 30 lambdas",
          tall = "lasso, sparse x, default path",
          `tall-dense` = "lasso, the same x as a dense matrix, default path",
          `tall-scad` = "SCAD, sparse x, default path")
wide_rows <- rows[!startsWith(rows$mode, "tall"), , drop = FALSE]
tall_rows <- rows[startsWith(rows$mode, "tall"), , drop = FALSE]
rows <- wide_rows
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

tall_tab <- data.frame(
  fit = what[tall_rows$mode],
  design = sprintf("%s x %s, %s MB", format(tall_rows$n, big.mark = ","),
                   format(tall_rows$columns, big.mark = ","), fmt(tall_rows$design_mb)),
  lambdas = tall_rows$nlambda,
  `largest df` = tall_rows$max_df,
  `path end` = tall_rows$stop,
  pivots = tall_rows$pivots,
  `time, s` = fmt(tall_rows$time),
  `peak RSS rise, MB` = fmt(tall_rows$peak - tall_rows$base),
  check.names = FALSE)

g <- function(mode, col) {
  v <- c(rows[rows$mode == mode, col], tall_rows[tall_rows$mode == mode, col])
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
  sprintf("- Tall design: the sparse lasso path takes %s of the time of the same path on the dense matrix; their objectives differ by at most %s (relative).",
          fmt_f(g("tall", "time") / g("tall-dense", "time"), 2),
          format(signif(g("tall-dense", "obj_diff"), 3))),
  if (length(failed)) sprintf("- Not completed: %s.", paste(failed, collapse = "; ")))
write_result(
  "sparse", "Large sparse design",
  c(sprintf("A lasso path (tau = 0.5) on a sparse design of n = %s rows and p = %s columns at %g%% density (Matrix::rsparsematrix, N(0, 1) entries; y from 20 columns with coefficient 2 plus t(3) noise), Tarvik's default grid and a 30-lambda grid from lambda_max down to the smallest lambda the default path fitted; then the same 30 lambdas on the columns that path used, as a dense matrix.",
            format(n, big.mark = ","), format(p, big.mark = ","), 100 * density),
    sprintf("The tall design: n = %s rows, p = %s columns at %g%% density, every stored entry 1 (indicator columns), y = 2 x_1 - 2 x_2 + x_3 + x_4 - x_5 plus t(3) noise, rounded to one decimal; Tarvik's default paths at tau = 0.5.",
            format(n_tall, big.mark = ","), p_tall, 100 * density_tall),
    "Each fit runs in a fresh Rscript; peak memory is the peak resident set size during the fit (VmHWM, reset just before it) less the resident size before it. The design is built before the reset and is not counted."),
  list("Wide design" = tab, "Tall design" = tall_tab), notes = notes, seed = seed)
