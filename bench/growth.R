# Growth in n and in p: time and peak memory of a lasso path and a SCAD path,
# Tarvik against conquer::conquer.reg on the same lambdas. Every fit runs in a
# fresh Rscript (growth_child.R), which reports its peak resident memory.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))

quick <- bench_quick()
configs <- if (quick) {
  data.frame(dir = c("n", "p"), n = c(1e3, 300), p = c(50, 1e3))
} else {
  data.frame(dir = c("n", "n", "n", "p", "p", "p"),
             n = c(1e3, 1e4, 1e5, 300, 300, 300), p = c(50, 50, 50, 1e3, 1e4, 5e4))
}
reps <- if (quick) 1L else 3L
budget <- if (quick) 20 else 60
timeout_s <- as.integer(Sys.getenv("BENCH_GROWTH_TIMEOUT", if (quick) "120" else "1200"))
seed <- 20261223L
penalties <- if (quick) "lasso" else c("lasso", "scad")

tmp <- tempfile("growth")
dir.create(tmp)
out <- file.path(tmp, "rows.csv")
timed_out <- character(0)
skipped <- character(0)
for (i in seq_len(nrow(configs))) for (pen in penalties) for (pkg in c("Tarvik", "conquer")) {
  n <- configs$n[i]; p <- configs$p[i]
  lamfile <- file.path(tmp, sprintf("lambda-%s-%d-%d.txt", pen, n, p))
  if (pkg == "conquer" && !file.exists(lamfile)) {
    timed_out <- c(timed_out, sprintf("%s %s n=%d p=%d (no Tarvik lambdas)", pkg, pen, n, p))
    skipped <- c(skipped, paste(pen, n, p))
    next
  }
  message(sprintf("growth: %s %s n = %d, p = %d", pkg, pen, n, p))
  st <- run_child("growth_child.R", c(pkg, pen, n, p, seed, reps, lamfile, out), timeout_s,
                  env = sprintf("BENCH_GROWTH_BUDGET=%s", budget))
  if (st != 0) timed_out <- c(timed_out, sprintf("%s %s n=%d p=%d (exit %d)", pkg, pen, n, p, st))
}
rows <- utils::read.csv(out, header = FALSE,
                        col.names = c("pkg", "penalty", "n", "p", "time", "runs", "base", "peak", "reset"))
rows$dir <- ifelse(rows$p == 50, "n", "p")
saveRDS(rows, file.path(results_dir(), "growth-raw.rds"))

tab_rows <- list()
for (i in seq_len(nrow(configs))) for (pen in penalties) {
  n <- configs$n[i]; p <- configs$p[i]
  g <- function(pkg, col) {
    v <- rows[rows$pkg == pkg & rows$penalty == pen & rows$n == n & rows$p == p, col]
    if (length(v)) v[1] else NA_real_
  }
  # A fit stopped at the timeout shows as "> timeout"; conquer then had no lambdas.
  tt <- g("Tarvik", "time")
  tcq <- g("conquer", "time")
  t_txt <- if (is.na(tt)) sprintf("> %d (stopped)", timeout_s) else fmt(tt)
  c_txt <- if (is.na(tcq)) (if (paste(pen, n, p) %in% skipped) "not run" else sprintf("> %d (stopped)", timeout_s)) else fmt(tcq)
  # A stopped Tarvik fit still bounds the ratio from below.
  ratio <- if (is.na(tt) && !is.na(tcq)) sprintf("> %.1f", timeout_s / tcq) else fmt_f(tt / tcq, 2)
  tab_rows[[length(tab_rows) + 1]] <- data.frame(
    n = format(n, scientific = FALSE), p = format(p, scientific = FALSE), penalty = pen,
    `Tarvik, s` = t_txt, `conquer, s` = c_txt,
    `Tarvik / conquer` = ratio,
    `runs T / c` = sprintf("%s / %s", g("Tarvik", "runs"), g("conquer", "runs")),
    `Tarvik peak MB (+ over base)` = sprintf("%.0f (+%.0f)", g("Tarvik", "peak"), g("Tarvik", "peak") - g("Tarvik", "base")),
    `conquer peak MB (+ over base)` = sprintf("%.0f (+%.0f)", g("conquer", "peak"), g("conquer", "peak") - g("conquer", "base")),
    check.names = FALSE)
}
tab <- do.call(rbind, tab_rows)

intro <- c(
  "Growth in n at p = 50 and in p at n = 300. Rows N(0, Sigma), Sigma_jk = 0.5^|j-k|, y =",
  "X_6 + X_12 + X_15 + X_20 + N(0, 1), tau = 0.5. Tarvik fits its default path of 30 lambdas",
  "(`tarvik(x, y, tau = 0.5, penalty, nlambda = 30)`, lambda.min.ratio 0.01 for n > p and 0.05",
  "otherwise, standardize = TRUE); `conquer.reg(x, y, lambda, tau = 0.5, penalty)` (penalty",
  "\"lasso\" or \"scad\", its defaults otherwise) is given the same 30 lambdas. SCAD: a = 3.7 in both.",
  "",
  "Each fit runs in a fresh `Rscript` that first draws the data. Time: elapsed seconds of",
  sprintf("the whole path, median of up to %d runs (fewer when they exceed %g s in all).", reps, budget),
  "Memory: the process's peak resident set size (VmHWM in /proc/self/status, reset just",
  "before the fit by writing 5 to /proc/self/clear_refs) in MB, and in brackets its rise over",
  "the resident size just before the fit, which holds R, the loaded package and the data.",
  "This counts native allocations too, unlike bench::mark's mem_alloc (R's allocations only).",
  sprintf("A fit is stopped after %d s.", timeout_s))
notes <- if (length(timed_out)) c("Not measured (stopped or failed):", paste0("- ", timed_out)) else NULL
write_result("growth", "Growth in n and p: time and peak memory, Tarvik against conquer.reg",
             intro, list(" " = tab), notes = notes,
             seed = sprintf("set.seed(%d) in every child before the data are drawn", seed))

png(file.path(results_dir(), "growth.png"), width = 1300, height = 900, res = 110)
op <- par(mfrow = c(2, 2), mar = c(4.2, 4.2, 2.5, 1))
for (what in c("time", "peak")) for (d in c("n", "p")) {
  s <- rows[rows$dir == d, ]
  if (!nrow(s)) { plot.new(); next }
  xv <- if (d == "n") s$n else s$p
  plot(NA, xlim = range(xv), ylim = range(s[[what]]), log = "xy",
       xlab = if (d == "n") "n (p = 50)" else "p (n = 300)",
       ylab = if (what == "time") "time of the path, s" else "peak resident MB",
       main = sprintf("%s, growth in %s", if (what == "time") "Time" else "Peak memory", d))
  k <- 0
  for (pkg in c("Tarvik", "conquer")) for (pen in penalties) {
    k <- k + 1
    z <- s[s$pkg == pkg & s$penalty == pen, ]
    z <- z[order(if (d == "n") z$n else z$p), ]
    lines(if (d == "n") z$n else z$p, z[[what]], type = "b", col = if (pkg == "Tarvik") 1 else 2,
          lty = if (pen == "lasso") 1 else 2, pch = if (pen == "lasso") 19 else 17)
  }
  legend("topleft", bty = "n", cex = 0.8, legend = c("Tarvik lasso", "Tarvik SCAD", "conquer lasso", "conquer SCAD"),
         col = c(1, 1, 2, 2), lty = c(1, 2, 1, 2), pch = c(19, 17, 19, 17))
}
par(op)
invisible(dev.off())
