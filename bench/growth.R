# Growth: the time of a lasso path as n grows to 1e6 (p = 20), and the peak
# memory of a fit against the size of its design at n = 1e5, p = 50 and
# n = 300, p = 5e4; Tarvik against conquer.reg on the same lambdas. Every fit
# runs in a fresh Rscript (growth_child.R), which reports its peak memory.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "pairs.R"))

quick <- bench_quick()
configs <- if (quick) {
  data.frame(n = c(1e3, 1e4, 300), p = c(20, 20, 1e3), penalty = "lasso")
} else {
  rbind(data.frame(n = c(1e3, 1e4, 1e5, 1e6), p = 20, penalty = "lasso"),
        data.frame(n = rep(c(1e5, 300), each = 3), p = rep(c(50, 5e4), each = 3),
                   penalty = c("lasso", "SCAD", "MCP")))
}
configs$series <- ifelse(configs$p == 20, "time", "memory")
reps <- if (quick) 1L else 3L
budget <- if (quick) 20 else 30
nlambda <- 50L
timeout_s <- as.integer(Sys.getenv("BENCH_GROWTH_TIMEOUT", if (quick) "120" else "900"))
mem_target <- 2
seed <- 20261223L

# Time against n (log axes) and the peak memory rise over the design's size.
# Also run on its own: Rscript bench/growth.R --plot-only.
plot_growth <- function(rows, file) {
  png(file, width = 1300, height = 520, res = 110)
  op <- par(mfrow = c(1, 2), mar = c(4.5, 4.5, 2.5, 1))
  s <- rows[rows$p == 20, ]
  if (nrow(s)) {
    plot(NA, xlim = range(s$n), ylim = range(s$time), log = "xy", xlab = "n (p = 20)",
         ylab = "time of the lasso path, s", main = sprintf("Lasso path of %d lambdas, p = 20", nlambda),
         xaxt = "n", yaxt = "n")
    axis(1, at = 10^(2:7), labels = c("100", "1e3", "1e4", "1e5", "1e6", "1e7"))
    axis(2, at = 10^(-3:3), labels = c("0.001", "0.01", "0.1", "1", "10", "100", "1000"), las = 1)
    for (pkg in c("Tarvik", "conquer")) {
      z <- s[s$pkg == pkg, ]
      z <- z[order(z$n), ]
      lines(z$n, z$time, type = "b", pch = 19, col = if (pkg == "Tarvik") "black" else "#D55E00")
    }
    legend("topleft", c("Tarvik", "conquer.reg"), col = c("black", "#D55E00"), pch = 19, lty = 1, bty = "n")
  } else plot.new()
  m <- rows[rows$p != 20, ]
  if (nrow(m)) {
    m$ratio <- (m$peak - m$base) / m$design_mb
    # Short sizes (1e5, 5e4), so that six bars' labels fit side by side.
    short <- function(v) vapply(as.numeric(v), function(u) {
      e <- floor(log10(u))
      if (u >= 1e4 && u %% 10^e == 0) sprintf("%de%d", u %/% 10^e, e) else format(u)
    }, "")
    key <- function(d) sprintf("%s\n%s x %s", d$penalty, short(d$n), short(d$p))
    lab <- unique(key(m))
    v <- matrix(vapply(c("Tarvik", "conquer"), function(pkg) vapply(lab, function(l) {
      z <- m[m$pkg == pkg & key(m) == l, "ratio"]
      if (length(z)) z[1] else NA_real_
    }, 0), numeric(length(lab))), ncol = 2)
    # The labels are written by mtext, which, unlike barplot's axis, does not
    # leave out those that nearly touch.
    at <- barplot(t(v), beside = TRUE, names.arg = rep("", length(lab)), col = c("grey30", "#D55E00"),
                  ylab = "peak memory rise / design size", ylim = c(0, max(c(v, mem_target), na.rm = TRUE) * 1.15),
                  main = "Peak memory rise of one fit / design size",
                  legend.text = c("Tarvik", "conquer.reg"), args.legend = list(bty = "n", x = "topright"))
    mtext(lab, side = 1, at = colMeans(at), line = 2, cex = 0.75)
    abline(h = mem_target, lty = 2, col = "#D55E00")
  } else plot.new()
  par(op)
  invisible(dev.off())
}

if ("--plot-only" %in% commandArgs(trailingOnly = TRUE)) {
  plot_growth(readRDS(file.path(results_dir(), "growth-raw.rds"))$rows,
              file.path(results_dir(), "growth.png"))
  quit(save = "no")
}

run <- run_pairs(configs, seed, reps, nlambda, timeout_s, budget, "growth")
rows <- run$rows
saveRDS(list(configs = configs, rows = rows), file.path(results_dir(), "growth-raw.rds"))

tab <- do.call(rbind, lapply(seq_len(nrow(configs)), function(i) {
  n <- configs$n[i]; p <- configs$p[i]; pen <- configs$penalty[i]
  g <- function(pkg, col) pair_value(rows, pkg, pen, n, p, col)
  tt <- g("Tarvik", "time"); tc <- g("conquer", "time")
  design <- 8 * n * p / 2^20
  rise <- function(pkg) g(pkg, "peak") - g(pkg, "base")
  data.frame(n = format(n, big.mark = ",", scientific = FALSE), p = format(p, big.mark = ",", scientific = FALSE),
             penalty = pen,
             `lambdas (certified)` = sprintf("%s (%s)", g("Tarvik", "L"), g("Tarvik", "certified")),
             `Tarvik, s` = if (is.na(tt)) "stopped" else fmt(tt),
             `conquer, s` = if (is.na(tc)) "stopped" else fmt(tc),
             `Tarvik / conquer` = if (is.na(tt) || is.na(tc)) "-" else fmt_f(tt / tc, 2),
             `runs T / c` = sprintf("%s / %s", g("Tarvik", "runs"), g("conquer", "runs")),
             `design, MB` = fmt(design),
             `Tarvik peak rise, MB (x design)` = sprintf("%.0f (%.2f)", rise("Tarvik"), rise("Tarvik") / design),
             `conquer peak rise, MB (x design)` = sprintf("%.0f (%.2f)", rise("conquer"), rise("conquer") / design),
             check.names = FALSE)
}))

intro <- c(
  "The grid benchmark's data (AR(0.5) rows, standardized columns, y = X_6 + X_12 + X_15 + X_20",
  sprintf("+ t(3) errors), tau = 0.5. Tarvik fits its default path with nlambda = %d", nlambda),
  "(`tarvik(x, y, tau = 0.5, penalty, nlambda)`, its other defaults: lambda_max down to 0.01",
  "lambda_max for n > p and 0.05 otherwise, standardize = TRUE, dfmax = n / log(p) for p > n);",
  "`conquer.reg(x, y, lambda, tau = 0.5, penalty)` gets the lambdas Tarvik reached.",
  "",
  "Each fit runs in a fresh `Rscript` (OMP_NUM_THREADS=1) that first draws the data. Time:",
  sprintf("elapsed seconds of the whole path, median of up to %d runs (fewer once they pass %g s).", reps, budget),
  "Memory: the peak resident set size (VmHWM, reset just before the fit by writing 5 to",
  "/proc/self/clear_refs) less the resident size just before the fit, which holds R, the",
  "package and the data: native allocations count too, and R's garbage before it is",
  sprintf("collected. Target: a rise of at most %g times the design (8 n p bytes).", mem_target),
  sprintf("A fit is stopped after %d s.", timeout_s))
notes <- if (length(run$failed)) c("Not measured:", paste0("- ", run$failed))
write_result("growth", "Growth: time to n = 1e6 and peak memory against the design, Tarvik and conquer.reg",
             intro, list(" " = tab), notes = notes,
             seed = sprintf("set.seed(%d) in every child before the data are drawn", seed))

plot_growth(rows, file.path(results_dir(), "growth.png"))
