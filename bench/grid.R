# The grid: Tarvik's default lasso, SCAD and MCP paths against conquer.reg on
# the same lambdas, single-threaded, over n and p; 5-fold cross-validation
# against conquer.cv.reg in a few cells; conquer on all cores at large n.
# Every configuration runs in a fresh Rscript (grid_child.R).
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))

quick <- bench_quick()
target <- 0.5
seed0 <- 20261230L
timeout_s <- as.integer(Sys.getenv("BENCH_GRID_TIMEOUT", "1200"))
workers <- as.integer(Sys.getenv("BENCH_GRID_WORKERS", if (quick) "2" else "3"))

cells <- if (quick) {
  data.frame(n = c(500, 2000, 200), p = c(20, 100, 2000))
} else {
  rbind(expand.grid(p = c(20, 100, 200), n = c(500, 2000, 2e4, 2e5))[, 2:1],
        data.frame(n = 1e6, p = 20),
        expand.grid(p = c(2000, 20000), n = c(200, 1000))[, 2:1])
}
cells$seed <- seed0 + seq_len(nrow(cells))
# Tarvik's default of 100 lambdas, 50 from n = 2e5 on to keep the run short.
cells$nlambda <- ifelse(cells$n >= 2e5, 50L, 100L)
in_cells <- function(n, p) paste(cells$n, cells$p) %in% paste(n, p)
sub_cells <- if (quick) in_cells(2000, 100) else
  in_cells(c(2000, 2e4, 2e5, 1000), c(100, 200, 20, 2000))

config <- function(mode, sel, penalty, tau) {
  if (!any(sel)) return(NULL)
  data.frame(mode = mode, cells[sel, ], penalty = penalty, tau = tau)
}
configs <- rbind(
  config("path", TRUE, "lasso", 0.5), config("path", TRUE, "SCAD", 0.5),
  config("path", sub_cells, "lasso", 0.25), config("path", sub_cells, "SCAD", 0.25),
  config("path", sub_cells, "MCP", 0.5),
  config("cv", if (quick) in_cells(500, 20) else in_cells(c(2000, 2e4, 1000), c(100, 20, 2000)),
         "lasso", 0.5),
  config("cv", in_cells(2000, 100), "SCAD", 0.5))
configs$key <- with(configs, sprintf("%s-%d-%d-%s-%g", mode, n, p, penalty, tau))
# The largest first, so that the parallel workers finish together.
configs <- configs[order(-configs$n * configs$p * ifelse(configs$penalty == "lasso", 1, 3)), ]
threads <- if (quick) NULL else
  rbind(config("threads", cells$n >= 2e5, "lasso", 0.5), config("threads", cells$n >= 2e5, "SCAD", 0.5))
if (!is.null(threads)) threads$key <- with(threads, sprintf("%s-%d-%d-%s-%g", mode, n, p, penalty, tau))

raw_file <- file.path(results_dir(), "grid-raw.rds")
# Rscript bench/grid.R --report-only: the tables and the plot again from the
# raw results of the last run.
report_only <- "--report-only" %in% commandArgs(trailingOnly = TRUE)
if (!report_only) {
work <- tempfile("grid")
dir.create(work)
run_config <- function(cf, env = character(0), unset = character(0)) {
  message(sprintf("grid: %s %s n = %d, p = %d, tau = %g", cf$mode, cf$penalty, cf$n, cf$p, cf$tau))
  t0 <- proc.time()[["elapsed"]]
  st <- run_child("grid_child.R", c(cf$mode, cf$n, cf$p, cf$penalty, cf$tau, cf$nlambda, cf$seed,
                                    work), timeout_s, env = env, unset = unset)
  list(key = cf$key, status = st, wall = proc.time()[["elapsed"]] - t0)
}
machine <- machine_lines()  # the date and load of the start
t_start <- proc.time()[["elapsed"]]
st1 <- parallel::mclapply(split(configs, seq_len(nrow(configs))), run_config,
                          env = "OMP_NUM_THREADS=1", mc.cores = workers, mc.preschedule = FALSE)
# conquer on every core: alone, one at a time, with OMP_NUM_THREADS unset.
st2 <- if (!is.null(threads)) {
  lapply(split(threads, seq_len(nrow(threads))), run_config, unset = "OMP_NUM_THREADS")
}
wall_all <- proc.time()[["elapsed"]] - t_start
status <- do.call(rbind, lapply(c(st1, st2), as.data.frame))

read_res <- function(key) {
  f <- file.path(work, paste0(key, ".rds"))
  if (file.exists(f)) readRDS(f) else NULL
}
res <- lapply(stats::setNames(c(configs$key, threads$key), c(configs$key, threads$key)), read_res)
saveRDS(list(configs = configs, threads = threads, res = res, status = status, wall = wall_all,
             workers = workers, machine = machine), raw_file)
}
raw <- readRDS(raw_file)
configs <- raw$configs
threads <- raw$threads
res <- raw$res
status <- raw$status
wall_all <- raw$wall
workers <- raw$workers
failed <- status[status$status != 0, ]

cell_label <- function(n, p) sprintf("%s x %s", format(n, big.mark = ",", scientific = FALSE, trim = TRUE),
                                     format(p, big.mark = ",", scientific = FALSE, trim = TRUE))
stopped_txt <- function(cf) {
  if (cf$status == 124) sprintf("stopped after %d s", timeout_s) else sprintf("failed (exit %d)", cf$status)
}
status_of <- function(key) status$status[match(key, status$key)]

# One row per path configuration.
paths <- configs[configs$mode == "path", ]
paths <- paths[order(paths$n >= 2e5 & paths$p < 2000, paths$p >= 2000, paths$n, paths$p,
                     match(paths$penalty, c("lasso", "SCAD", "MCP")), -paths$tau), ]
paths$ratio <- NA_real_
rows <- lapply(seq_len(nrow(paths)), function(i) {
  cf <- paths[i, ]
  r <- res[[cf$key]]
  if (is.null(r)) {
    return(data.frame(cell = cell_label(cf$n, cf$p), penalty = cf$penalty, tau = cf$tau,
                      `lambdas reached` = "-", `Tarvik, s` = stopped_txt(data.frame(status = status_of(cf$key))),
                      `conquer, s` = "-", `Tarvik / conquer` = "-", `<= 0.5` = "-", runs = "-",
                      pivots = "-", certified = "-", `largest df` = "-",
                      `conquer excess: median / max` = "-", `Tarvik vs rq.fit.lasso` = "-",
                      check.names = FALSE))
  }
  o <- r$objectives
  ex_c <- (o$f_c - o$f_t) / o$f_t
  ex_q <- (o$f_t - o$f_q) / o$f_q
  data.frame(
    cell = cell_label(cf$n, cf$p), penalty = cf$penalty, tau = format(cf$tau),
    `lambdas reached` = sprintf("%d of %d%s", r$L, r$nlambda, if (nzchar(r$stopped)) paste0(" (", r$stopped, ")") else ""),
    `Tarvik, s` = fmt(r$time_t), `conquer, s` = fmt(r$time_c),
    `Tarvik / conquer` = fmt_f(r$time_t / r$time_c, 2),
    `<= 0.5` = if (r$time_t / r$time_c <= target) "yes" else "no",
    runs = sprintf("%d / %d", r$runs_t, r$runs_c),
    pivots = r$pivots, certified = sprintf("%d / %d", r$certified, r$L), `largest df` = r$max_df,
    `conquer excess: median / max` = sprintf("%.1e / %.1e", stats::median(ex_c), max(ex_c)),
    `Tarvik vs rq.fit.lasso` = if (all(is.na(ex_q))) "-" else sprintf("%.1e", max(ex_q)),
    check.names = FALSE)
})
path_tab <- do.call(rbind, rows)
paths$ratio <- vapply(paths$key, function(k) {
  r <- res[[k]]
  if (is.null(r)) NA_real_ else r$time_t / r$time_c
}, 0)

# The ratios as a matrix: one row per cell, one column per penalty and level.
variants <- c("lasso 0.5", "SCAD 0.5", "lasso 0.25", "SCAD 0.25", "MCP 0.5")
ratio_tab <- do.call(rbind, lapply(seq_len(nrow(cells)), function(i) {
  v <- vapply(variants, function(vn) {
    s <- strsplit(vn, " ")[[1]]
    j <- which(paths$n == cells$n[i] & paths$p == cells$p[i] & paths$penalty == s[1] &
                 paths$tau == as.numeric(s[2]))
    if (!length(j)) return("")
    if (is.na(paths$ratio[j])) return(stopped_txt(data.frame(status = status_of(paths$key[j]))))
    sprintf("%s%s", fmt_f(paths$ratio[j], 2), if (paths$ratio[j] <= target) "" else " *")
  }, "")
  data.frame(cell = cell_label(cells$n[i], cells$p[i]), lambdas = cells$nlambda[i],
             t(v), check.names = FALSE)
}))
names(ratio_tab)[-(1:2)] <- paste("Tarvik / conquer,", variants)

cv_cf <- configs[configs$mode == "cv", ]
cv_cf <- cv_cf[order(cv_cf$p >= 2000, cv_cf$n, cv_cf$p, cv_cf$penalty != "lasso"), ]
cv_tab <- do.call(rbind, lapply(seq_len(nrow(cv_cf)), function(i) {
  cf <- cv_cf[i, ]
  r <- res[[cf$key]]
  if (is.null(r)) {
    return(data.frame(cell = cell_label(cf$n, cf$p), penalty = cf$penalty, tau = cf$tau,
                      lambdas = "-", `cv.tarvik, s` = stopped_txt(data.frame(status = status_of(cf$key))),
                      `conquer.cv.reg, s` = "-", `Tarvik / conquer` = "-", `<= 0.5` = "-", runs = "-",
                      `lambda.min (df): Tarvik` = "-", `conquer` = "-", check.names = FALSE))
  }
  data.frame(cell = cell_label(cf$n, cf$p), penalty = cf$penalty, tau = cf$tau,
             lambdas = sprintf("%d (%d in every fold)", r$L, r$L_cv),
             `cv.tarvik, s` = fmt(r$time_t), `conquer.cv.reg, s` = fmt(r$time_c),
             `Tarvik / conquer` = fmt_f(r$time_t / r$time_c, 2),
             `<= 0.5` = if (r$time_t / r$time_c <= target) "yes" else "no",
             runs = sprintf("%d / %d", r$runs_t, r$runs_c),
             `lambda.min (df): Tarvik` = sprintf("%s (%d)", fmt(r$lambda_min_t), r$df_t),
             conquer = sprintf("%s (%d)", fmt(r$lambda_min_c), r$df_c), check.names = FALSE)
}))

thr_tab <- if (!is.null(threads)) do.call(rbind, lapply(seq_len(nrow(threads)), function(i) {
  cf <- threads[i, ]
  r <- res[[cf$key]]
  rp <- res[[sprintf("path-%d-%d-%s-%g", cf$n, cf$p, cf$penalty, cf$tau)]]
  ok <- !is.null(r) && !is.null(rp)
  data.frame(cell = cell_label(cf$n, cf$p), penalty = cf$penalty, tau = cf$tau,
             `Tarvik, 1 thread, s` = if (is.null(rp)) "-" else fmt(rp$time_t),
             `conquer, 1 thread, s` = if (is.null(rp)) "-" else fmt(rp$time_c),
             `conquer, all cores, s` = if (is.null(r)) stopped_txt(data.frame(status = status_of(cf$key))) else fmt(r$time_c),
             `Tarvik / conquer on all cores` = if (ok) fmt_f(rp$time_t / r$time_c, 2) else "-",
             `Tarvik no slower` = if (ok) (if (rp$time_t <= r$time_c) "yes" else "no") else "-",
             check.names = FALSE)
}))

obj_tab <- do.call(rbind, lapply(seq_len(nrow(paths)), function(i) {
  r <- res[[paths$key[i]]]
  if (is.null(r)) return(NULL)
  o <- r$objectives
  data.frame(cell = cell_label(r$n, r$p), penalty = r$penalty, tau = format(r$tau),
             `lambda #` = o$k, lambda = fmt(o$lambda),
             `Tarvik objective (certified)` = sprintf("%.6f%s", o$f_t, ifelse(o$certified, "", " (not certified)")),
             `conquer excess` = sprintf("%.2e", (o$f_c - o$f_t) / o$f_t),
             `df Tarvik / conquer` = sprintf("%d / %d", o$df_t, o$df_c), check.names = FALSE)
}))
own_diff <- max(unlist(lapply(res[paths$key], function(r) {
  if (is.null(r)) NA else abs(r$objectives$f_t - r$objectives$f_t_own) / r$objectives$f_t
})), na.rm = TRUE)

intro <- c(
  "Rows N(0, Sigma) with Sigma_jk = 0.5^|j-k|, columns standardized (mean 0, sd 1), y = X_6 +",
  "X_12 + X_15 + X_20 + t(3) errors; one data set per cell (n x p). Tarvik fits its default path",
  "(`tarvik(x, y, tau, penalty, nlambda, standardize = FALSE)`: lambda_max down to 0.01",
  "lambda_max for n > p, 0.05 otherwise, and for p > n up to its default dfmax = n / log(p)),",
  "with nlambda = 100 (its default) for n <= 2e4 and 50 from n = 2e5 on;",
  "`conquer.reg(x, y, lambda, tau, penalty)` (\"lasso\", \"scad\", \"mcp\"; its defaults",
  "otherwise: Gaussian kernel, default bandwidth, a = 3.7 for SCAD and 3 for MCP, as Tarvik's)",
  "is given exactly the lambdas Tarvik reached. Both minimize (1/n) sum rho_tau + sum_j",
  "P_lambda(|beta_j|) on this scale (conquer a smoothed check loss in place of rho_tau).",
  "",
  "Each configuration (cell, penalty, tau) runs in a fresh `Rscript` whose environment has",
  "OMP_NUM_THREADS=1 before R starts; in it the two packages alternate (conquer, Tarvik,",
  "conquer, ...) until each has run 5 times or both together 20 s, and the medians of the",
  "elapsed times are compared. `runs`: Tarvik's / conquer's. Objective: at five lambdas",
  "spread over the reached path (lambda #1 is lambda_max, where both are trivially at the",
  "intercept-only fit), Tarvik's objective (certified optimal for the lasso; for SCAD and",
  "MCP the certified optimum of the last weighted lasso of the local linear approximation,",
  "a local minimum) and conquer's relative excess over it, (F_conquer - F_Tarvik) / F_Tarvik,",
  "both evaluated with the true check loss. Where the interior-point solver is quick",
  "(lasso, n <= 2000, p <= 200) Tarvik's objective is also checked against",
  "`quantreg::rq.fit.lasso` (lambda 2 n lambda): its relative excess, largest of the five.",
  sprintf("A configuration is stopped after %d s. %d configurations ran %d at a time (so that",
          timeout_s, nrow(configs), workers),
  "the run stays short; both packages of one configuration always share its process);",
  "conquer on all cores ran afterwards, alone.")
notes <- c(
  sprintf("Tarvik's own reported objective agrees with the one computed here within %.1e (relative).",
          own_diff),
  if (!is.na(wall_all)) sprintf("Whole grid: %.0f s of wall time.", wall_all),
  if (nrow(failed)) c("", "Not measured (stopped or failed):",
                      sprintf("- %s: %s", failed$key, ifelse(failed$status == 124,
                                                             sprintf("stopped after %d s", timeout_s),
                                                             sprintf("exit %d", failed$status)))))
tables <- list("Tarvik / conquer time ratio per cell (* : above the 0.5 target)" = ratio_tab,
               "Each path" = path_tab,
               "5-fold cross-validation: cv.tarvik against conquer.cv.reg on the same lambdas" = cv_tab)
if (!is.null(thr_tab)) tables[["conquer on all cores (OMP_NUM_THREADS unset), Tarvik single-threaded"]] <- thr_tab
tables[["Objectives at the compared lambdas"]] <- obj_tab
write_result("grid", "Grid: Tarvik's exact paths against conquer.reg over n and p", intro,
             tables, notes = notes,
             machine = c(raw$machine, sprintf(
               "- Seeds: set.seed(%d + cell number) for the data of each cell; cv folds set.seed(cell seed + 1)", seed0)))

# The ratios on a log axis, cells along the x axis, with the target line.
png(file.path(results_dir(), "grid.png"), width = 1400, height = 650, res = 110)
op <- par(mar = c(6.5, 4.5, 2.5, 11), xpd = FALSE)
lab <- cell_label(cells$n, cells$p)
styles <- data.frame(v = c(variants, "cv lasso 0.5", "cv SCAD 0.5"),
                     col = c("#000000", "#D55E00", "#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9"),
                     pch = c(19, 17, 1, 2, 15, 8, 4))
pts <- rbind(
  data.frame(cell = match(paste(paths$n, paths$p), paste(cells$n, cells$p)),
             v = paste(paths$penalty, paths$tau), ratio = paths$ratio),
  data.frame(cell = match(paste(cv_cf$n, cv_cf$p), paste(cells$n, cells$p)),
             v = paste("cv", cv_cf$penalty, cv_cf$tau),
             ratio = vapply(cv_cf$key, function(k) if (is.null(res[[k]])) NA_real_ else
               res[[k]]$time_t / res[[k]]$time_c, 0)))
pts <- pts[is.finite(pts$ratio), ]
yl <- range(c(pts$ratio, target, 1), na.rm = TRUE) * c(0.8, 1.25)
plot(NA, xlim = c(0.5, nrow(cells) + 0.5), ylim = yl, log = "y", xaxt = "n",
     xlab = "", ylab = "time ratio Tarvik / conquer (log scale)",
     main = "Tarvik's exact paths against conquer.reg on the same lambdas, single-threaded")
axis(1, at = seq_len(nrow(cells)), labels = lab, las = 2, cex.axis = 0.8)
abline(v = seq_len(nrow(cells)), col = "grey92")
abline(h = 1, col = "grey60", lty = 3)
abline(h = target, col = "#D55E00", lty = 2, lwd = 1.5)
off <- seq(-0.25, 0.25, length.out = nrow(styles))
for (k in seq_len(nrow(styles))) {
  s <- pts[pts$v == styles$v[k], ]
  points(s$cell + off[k], s$ratio, col = styles$col[k], pch = styles$pch[k], cex = 1.1)
}
par(xpd = TRUE)
legend(par("usr")[2] + 0.2, 10^par("usr")[4], legend = c(styles$v, "target 0.5", "equal time"),
       col = c(styles$col, "#D55E00", "grey60"), pch = c(styles$pch, NA, NA),
       lty = c(rep(NA, nrow(styles)), 2, 3), bty = "n", cex = 0.8, title = "penalty, tau")
par(op)
invisible(dev.off())
