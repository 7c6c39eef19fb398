# Turns the Google Benchmark JSON of core_bench into a Markdown table and a
# plot: median time per row and visit of one sweep and of one plain pass, and
# their ratio.
args <- commandArgs(trailingOnly = TRUE)
json <- args[1]; out <- args[2]; label <- args[3]; rev <- args[4]
flags <- args[5]; reps <- args[6]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
Sys.setenv(BENCH_RESULTS = dirname(out))
source(file.path(here, "..", "R", "common.R"))

js <- jsonlite::fromJSON(json)
b <- js$benchmarks
b <- b[b$run_type == "aggregate", ]
parts <- do.call(rbind, strsplit(b$run_name, "/"))
b$kind <- sub("^BM_", "", parts[, 1])
b$n <- as.integer(parts[, 2])
b$p <- as.integer(parts[, 3])
get <- function(kind, agg, col) {
  s <- b[b$kind == kind & b$aggregate_name == agg, ]
  s[order(s$n, s$p), col]
}
key <- unique(b[b$kind == "Sweep", c("n", "p")])
key <- key[order(key$n, key$p), ]
sweep_ns <- get("Sweep", "median", "ns_per_row_visit") * 1e9
pass_ns <- get("Pass", "median", "ns_per_row_visit") * 1e9
sweep_ms <- get("Sweep", "median", "real_time") / 1e3  # reported in microseconds
sweep_cv <- get("Sweep", "cv", "real_time")
pass_cv <- get("Pass", "cv", "real_time")
tab <- data.frame(
  n = key$n, `p (with intercept)` = key$p,
  `sweep, ms` = fmt(sweep_ms, 3),
  `sweep, ns per row and visit` = fmt(sweep_ns, 3),
  `pass, ns per row and visit` = fmt(pass_ns, 3),
  `sweep / pass` = fmt_f(sweep_ns / pass_ns, 1),
  `cv sweep / pass` = sprintf("%.1f%% / %.1f%%", 100 * sweep_cv, 100 * pass_cv),
  check.names = FALSE)

intro <- c(
  if (identical(rev, "unknown")) sprintf("Native sources: %s.", label) else
    sprintf("Native sources: %s (git: commit %s).", label, rev),
  "",
  "One full sweep of `VRT` with `maxit` = 1 (p + 1 visits: coordinates 0..p-1, then 0",
  "again), lasso penalty, lambda = 0.05, tau = 0.5, thresh = 1e-8, intercept column of",
  "ones last, every sweep from beta = 0 and fit = 0 on a dense N(0, 1) design (fixed",
  "seed). Times are divided by n x (p + 1) row visits. The pass is the floor: the same",
  "p + 1 column visits, each reading the column, y and fit once per row into one running",
  "sum in row order (an exact sweep must sum the row weights in that order too).",
  sprintf("Medians of %s repetitions (Google Benchmark, wall clock); cv = coefficient of", reps),
  "variation of those repetitions. Sweep and pass are measured in the same run.",
  "",
  sprintf("Compiled as the package is: `%s`.", flags))
write_result(basename(out), "Core: one VRT sweep against one plain pass", intro,
             list(" " = tab), seed = "design seed 20261222 + 1009 n + p (std::mt19937_64)")

png(paste0(out, ".png"), width = 900, height = 600, res = 110)
ps <- sort(unique(key$p))
cols <- seq_along(ps)
yl <- range(c(sweep_ns, pass_ns))
plot(NA, xlim = range(key$n), ylim = yl, log = "xy", xlab = "n (rows)",
     ylab = "ns per row and visit (median)",
     main = sprintf("One VRT sweep vs one plain pass (%s)", if (identical(rev, "unknown")) label else rev))
for (k in seq_along(ps)) {
  s <- key$p == ps[k]
  lines(key$n[s], sweep_ns[s], type = "b", pch = 19, col = cols[k])
  lines(key$n[s], pass_ns[s], type = "b", pch = 1, lty = 2, col = cols[k])
}
legend("right", bty = "n", cex = 0.85, inset = 0.02,
       legend = c(paste0("sweep, p = ", ps), paste0("pass, p = ", ps)),
       col = c(cols, cols), pch = c(rep(19, length(ps)), rep(1, length(ps))),
       lty = c(rep(1, length(ps)), rep(2, length(ps))))
invisible(dev.off())
