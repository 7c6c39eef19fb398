# Nonconvex selection simulation: Tarvik (SCAD, MCP, lasso; lambda by HBIC and
# by 5-fold CV) against conquer::conquer.cv.reg (SCAD, MCP, lasso).
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages({
  library(Tarvik)
  library(conquer)
  library(parallel)
})

quick <- bench_quick()
n <- 300
ps <- if (quick) 400 else c(400, 600, 1000)
taus <- c(0.3, 0.5, 0.7)
reps <- as.integer(Sys.getenv("BENCH_REPS", if (quick) "5" else "50"))
workers <- as.integer(Sys.getenv("BENCH_WORKERS", parallel::detectCores()))
# conquer.cv.reg's default numLambda; half of it in quick mode, to stay short.
nlambda <- if (quick) 25 else 50
lambda_min_ratio <- 0.1
nfolds <- 5             # conquer.cv.reg's default kfolds
truth <- c(6, 12, 15, 20)
seed_of <- function(ip, it, r) 100000L + 10000L * ip + 1000L * it + r

methods <- c("Tarvik SCAD, HBIC", "Tarvik MCP, HBIC", "Tarvik lasso, HBIC",
             "Tarvik SCAD, CV", "Tarvik MCP, CV", "Tarvik lasso, CV",
             "conquer SCAD, CV", "conquer MCP, CV", "conquer lasso, CV")

# Mean time and mean absolute error against p, one line per method (averaged
# over tau). Also run on its own: Rscript bench/nonconvex.R --plot-only.
plot_nonconvex <- function(res, file) {
  png(file, width = 1300, height = 550, res = 110)
  op <- par(mfrow = c(1, 2), mar = c(4.2, 4.2, 2.5, 1), oma = c(0, 0, 0, 11))
  pv <- sort(unique(res$p))
  style <- function(m) list(col = if (grepl("^conquer", m)) "firebrick" else "grey20",
                            lty = if (grepl("SCAD", m)) 1 else if (grepl("MCP", m)) 2 else 3,
                            pch = if (grepl("HBIC", m)) 1 else 19)
  for (what in c("time", "ae")) {
    agg <- sapply(methods, function(m) sapply(pv, function(p) mean(res[[what]][res$method == m & res$p == p])))
    agg <- matrix(agg, nrow = length(pv))
    plot(NA, xlim = range(pv), ylim = range(agg), log = if (what == "time") "xy" else "x",
         xlab = "p (n = 300)", ylab = if (what == "time") "mean time, s (log)" else "mean sum |beta_hat - beta|",
         main = if (what == "time") "Time per fit (mean over tau)" else "Absolute error (mean over tau)")
    for (k in seq_along(methods)) {
      st <- style(methods[k])
      lines(pv, agg[, k], type = "b", col = st$col, lty = st$lty, pch = st$pch)
    }
  }
  par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  plot.new()
  st <- lapply(methods, style)
  legend("right", legend = methods, col = sapply(st, `[[`, "col"), lty = sapply(st, `[[`, "lty"),
         pch = sapply(st, `[[`, "pch"), bty = "n", cex = 0.8)
  par(op)
  invisible(dev.off())
}

if ("--plot-only" %in% commandArgs(trailingOnly = TRUE)) {
  plot_nonconvex(readRDS(file.path(results_dir(), "nonconvex-raw.rds")),
                 file.path(results_dir(), "nonconvex.png"))
  quit(save = "no")
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  v <- force(expr)
  list(value = v, time = proc.time()[["elapsed"]] - t0)
}

one_task <- function(task) {
  ip <- task$ip; it <- task$it; r <- task$r
  p <- ps[ip]; tau <- taus[it]
  seed <- seed_of(ip, it, r)
  d <- sim_nonconvex(n, p, tau, seed)
  # Fold assignment for Tarvik's CV from the same seed (conquer draws its own).
  set.seed(seed + 7L)
  foldid <- sample(rep_len(seq_len(nfolds), n))
  est <- list()
  tim <- numeric(0)
  for (pen in c("SCAD", "MCP", "lasso")) {
    f <- suppressWarnings(elapsed(tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = nlambda,
                                         lambda.min.ratio = lambda_min_ratio)))
    est[[paste0("Tarvik ", pen, ", HBIC")]] <- as.numeric(coef(f$value, lambda = f$value$lambda.hbic))[-1]
    tim[paste0("Tarvik ", pen, ", HBIC")] <- f$time
  }
  for (pen in c("SCAD", "MCP", "lasso")) {
    f <- suppressWarnings(elapsed(cv.tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = nlambda,
                                            lambda.min.ratio = lambda_min_ratio, foldid = foldid)))
    est[[paste0("Tarvik ", pen, ", CV")]] <- as.numeric(coef(f$value))[-1]
    tim[paste0("Tarvik ", pen, ", CV")] <- f$time
  }
  set.seed(seed + 11L)
  for (pen in c("scad", "mcp", "lasso")) {
    f <- elapsed(conquer.cv.reg(d$x, d$y, tau = tau, penalty = pen))
    nm <- paste0("conquer ", if (pen == "lasso") "lasso" else toupper(pen), ", CV")
    est[[nm]] <- as.numeric(f$value$coeff.min)[-1]
    tim[nm] <- f$time
  }
  do.call(rbind, lapply(methods, function(m) {
    b <- est[[m]]
    sel <- which(b != 0)
    data.frame(p = p, tau = tau, rep = r, method = m, time = tim[[m]],
               size = length(sel), all4 = all(truth %in% sel), x1 = 1 %in% sel,
               fp = sum(d$beta[sel] == 0), ae = sum(abs(b - d$beta)))
  }))
}

tasks <- list()
for (ip in seq_along(ps)) for (it in seq_along(taus)) for (r in seq_len(reps))
  tasks[[length(tasks) + 1]] <- list(ip = ip, it = it, r = r)
# Largest problems first, so that the last round is not one long task.
tasks <- tasks[order(-vapply(tasks, function(t) t$ip, 1))]
t_start <- proc.time()[["elapsed"]]
res <- mclapply(tasks, function(t) tryCatch(one_task(t), error = function(e) conditionMessage(e)),
                mc.cores = workers, mc.preschedule = FALSE)
wall <- proc.time()[["elapsed"]] - t_start
bad <- !vapply(res, is.data.frame, TRUE)
if (any(bad)) stop("nonconvex: ", sum(bad), " tasks failed, first: ", unlist(res[bad])[1])
res <- do.call(rbind, res)
saveRDS(res, file.path(results_dir(), "nonconvex-raw.rds"))

se <- function(v) if (length(v) > 1) stats::sd(v) / sqrt(length(v)) else NA_real_
rows <- list()
for (p in ps) for (tau in taus) for (m in methods) {
  s <- res[res$p == p & res$tau == tau & res$method == m, ]
  rows[[length(rows) + 1]] <- data.frame(
    p = p, tau = tau, method = m,
    `time, s (mean)` = fmt(mean(s$time)),
    `size (mean)` = fmt_f(mean(s$size), 1),
    `all of X6, X12, X15, X20` = fmt_f(mean(s$all4), 2),
    `X1 selected` = fmt_f(mean(s$x1), 2),
    `false positives (mean)` = fmt_f(mean(s$fp), 2),
    `abs. error (se)` = sprintf("%.3f (%.3f)", mean(s$ae), se(s$ae)),
    check.names = FALSE)
}
tab <- do.call(rbind, rows)
# Time ratios per configuration: Tarvik's mean time over conquer's, same penalty.
ratio_rows <- list()
for (p in ps) for (tau in taus) {
  s <- res[res$p == p & res$tau == tau, ]
  mt <- function(m) mean(s$time[s$method == m])
  ratio_rows[[length(ratio_rows) + 1]] <- data.frame(
    p = p, tau = tau,
    `SCAD: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik SCAD, CV") / mt("conquer SCAD, CV"), 1),
    `MCP: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik MCP, CV") / mt("conquer MCP, CV"), 1),
    `lasso: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik lasso, CV") / mt("conquer lasso, CV"), 1),
    `SCAD: Tarvik HBIC / conquer CV` = fmt_f(mt("Tarvik SCAD, HBIC") / mt("conquer SCAD, CV"), 1),
    check.names = FALSE)
}
ratios <- do.call(rbind, ratio_rows)

intro <- c(
  sprintf("n = %d, p in {%s}, tau in {0.3, 0.5, 0.7}, %d replications per (p, tau)%s.", n,
          paste(ps, collapse = ", "), reps,
          if (!quick && reps != 50) " (BENCH_REPS; the default full run has 50)" else ""),
  "Rows X~ ~ N(0, Sigma), Sigma_jk = 0.5^|j-k|; X_1 = Phi(X~_1), the other columns as drawn;",
  "y = X_6 + X_12 + X_15 + X_20 + 0.7 X_1 eps, eps ~ N(0, 1). True slopes at tau: 1 on X_6, X_12,",
  "X_15, X_20 and 0.7 qnorm(tau) on X_1 (zero at tau = 0.5), zero elsewhere.",
  "",
  sprintf("Tarvik: `tarvik(x, y, tau, penalty, nlambda = %d, lambda.min.ratio = %g)`, otherwise", nlambda, lambda_min_ratio),
  "defaults (standardize = TRUE, a = 3.7 SCAD / 3 MCP), lambda at `lambda.hbic` (C_n = log p), and",
  sprintf("`cv.tarvik(..., foldid)` with %d folds, lambda.min. The path is shortened to", nfolds),
  sprintf("lambda.min.ratio = %g (default 0.05 for n < p) because below it the fits", lambda_min_ratio),
  "have hundreds of non-zeros and cost most of the time without being selected.",
  "conquer: `conquer.cv.reg(x, y, tau, penalty)` with its defaults (5 folds, 50 lambdas from its",
  "pivotal rule, Gaussian kernel, default bandwidth), coeff.min.",
  "",
  "Selected: non-zero coefficient. False positives: selected columns whose true slope is 0 (at",
  "tau = 0.5 this includes X_1). Absolute error: sum over the p slopes of |beta_hat_j - beta_j|",
  "(intercept excluded); mean over replications with its standard error.",
  sprintf("Time: elapsed seconds of the one call (path, or whole CV), mean over replications. The"),
  sprintf("replications run in parallel, one per process, %d processes on %d cores, every process", workers, parallel::detectCores()),
  "single-threaded (OMP_NUM_THREADS=1); all methods of one replication run one after the",
  "other in the same process, so their time ratios are measured under the same load.",
  sprintf("Whole run: %.0f s wall.", wall))
seeds <- sprintf("data of replication r at (p index i, tau index j): %d + 10000 i + 1000 j + r; Tarvik folds: that + 7; conquer: set.seed(that + 11)",
                 100000L)
write_result("nonconvex", "Nonconvex selection simulation: Tarvik against conquer.cv.reg",
             intro, list("Selection and estimation" = tab, "Time ratios (mean CV time, same run)" = ratios),
             seed = seeds)

plot_nonconvex(res, file.path(results_dir(), "nonconvex.png"))
