# Tarvik's path and conquer.reg on the lambdas it reached, each in a fresh
# Rscript (growth_child.R) that reports its time and peak memory: shared by
# the growth and dense benchmarks. Needs common.R.

growth_columns <- c("pkg", "penalty", "n", "p", "time", "runs", "base", "peak", "reset",
                    "design_mb", "L", "certified")

# configs: a data frame with n, p, penalty; every child single-threaded.
# Returns the children's rows and the list of fits stopped or failed.
run_pairs <- function(configs, seed, reps, nlambda, timeout_s, budget, label) {
  tmp <- tempfile(label)
  dir.create(tmp)
  out <- file.path(tmp, "rows.csv")
  failed <- character(0)
  for (i in seq_len(nrow(configs))) for (pkg in c("Tarvik", "conquer")) {
    n <- configs$n[i]; p <- configs$p[i]; pen <- configs$penalty[i]
    lamfile <- file.path(tmp, sprintf("lambda-%s-%d-%d.txt", pen, n, p))
    message(sprintf("%s: %s %s n = %d, p = %d", label, pkg, pen, n, p))
    st <- run_child("growth_child.R", c(pkg, pen, n, p, seed, reps, nlambda, lamfile, out),
                    timeout_s, env = c("OMP_NUM_THREADS=1", sprintf("BENCH_GROWTH_BUDGET=%s", budget)))
    if (st != 0) {
      failed <- c(failed, sprintf("%s %s n = %d, p = %d: %s", pkg, pen, n, p,
                                  if (st == 124) sprintf("stopped after %d s", timeout_s) else
                                    sprintf("exit %d", st)))
    }
  }
  rows <- if (file.exists(out)) utils::read.csv(out, header = FALSE, col.names = growth_columns) else
    stats::setNames(data.frame(matrix(nrow = 0, ncol = length(growth_columns))), growth_columns)
  list(rows = rows, failed = failed)
}

# One value of the children's rows, NA when that fit has none.
pair_value <- function(rows, pkg, penalty, n, p, col) {
  v <- rows[rows$pkg == pkg & rows$penalty == penalty & rows$n == n & rows$p == p, col]
  if (length(v)) v[1] else NA
}
