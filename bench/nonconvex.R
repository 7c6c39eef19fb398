# Nonconvex selection simulation: Tarvik (SCAD, MCP, lasso; lambda by HBIC on
# the penalized fits, HBIC on the refits, the pivotal rule and 5-fold CV,
# penalized and relaxed estimates) against conquer::conquer.cv.reg (SCAD, MCP,
# lasso), on the standard heteroscedastic design and on sim_spread().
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
# The designs and their cells (p, tau): the standard one at three sizes, the
# spread design at p = 600 and the quartiles.
designs <- list(
  nonconvex = list(ps = if (quick) 400 else c(400, 600, 1000), taus = c(0.3, 0.5, 0.7),
                   sim = sim_nonconvex, signals = c(6, 12, 15, 20)),
  spread = list(ps = 600, taus = c(0.25, 0.5, 0.75), sim = sim_spread, signals = c(3, 7, 11)))
if (quick) designs$spread <- NULL
reps <- as.integer(Sys.getenv("BENCH_REPS", if (quick) "5" else "50"))
workers <- as.integer(Sys.getenv("BENCH_WORKERS", parallel::detectCores()))
# conquer.cv.reg's default numLambda; half of it in quick mode, to stay short.
nlambda <- if (quick) 25 else 50
lambda_min_ratio <- 0.1
nfolds <- 5             # conquer.cv.reg's default kfolds
seed_of <- function(id, ip, it, r) 100000L * id + 10000L * ip + 1000L * it + r

# Every rule of one Tarvik path is read off that one fit, so those rules share
# its time ("path" below); a CV is one call with its own time.
path_rules <- list(
  "HBIC penalized" = list(lambda = "lambda.hbic.penalized", relax = FALSE),
  "HBIC refit" = list(lambda = "lambda.hbic", relax = FALSE),
  "HBIC refit, relaxed" = list(lambda = "lambda.hbic", relax = TRUE),
  "pivotal" = list(lambda = "lambda.pivotal", relax = FALSE),
  "pivotal, relaxed" = list(lambda = "lambda.pivotal", relax = TRUE))
tarvik_path_methods <- c(outer(names(path_rules), c("SCAD", "MCP", "lasso"),
                               function(r, pen) paste0("Tarvik ", pen, ", ", r)))
methods <- c(tarvik_path_methods,
             "Tarvik SCAD, CV", "Tarvik SCAD, CV relaxed", "Tarvik MCP, CV", "Tarvik lasso, CV",
             "conquer SCAD, CV", "conquer MCP, CV", "conquer lasso, CV")

# Share of runs finding X_1 and mean absolute error, per cell (x axis), one
# line per method of a chosen set. Also run on its own:
# Rscript bench/nonconvex.R --plot-only.
plot_nonconvex <- function(res, file) {
  shown <- c("Tarvik SCAD, HBIC penalized", "Tarvik SCAD, HBIC refit, relaxed",
             "Tarvik SCAD, pivotal, relaxed", "Tarvik MCP, HBIC refit, relaxed",
             "Tarvik SCAD, CV", "Tarvik SCAD, CV relaxed", "conquer SCAD, CV")
  shown <- intersect(shown, unique(res$method))
  res$cell <- sprintf("%s\np=%d, tau=%g", res$design, res$p, res$tau)
  cells <- unique(res$cell[order(res$design, res$p, res$tau)])
  cols <- c("grey55", "#2166AC", "#4DAF4A", "#984EA3", "grey20", "#FF7F00", "firebrick")
  png(file, width = 1500, height = 600, res = 110)
  op <- par(mfrow = c(1, 2), mar = c(6.5, 4.2, 2.5, 1), oma = c(0, 0, 0, 14))
  for (what in c("x1", "ae")) {
    agg <- sapply(shown, function(m) sapply(cells, function(cl) mean(res[[what]][res$method == m & res$cell == cl])))
    plot(NA, xlim = c(1, length(cells)), ylim = range(0, agg, if (what == "x1") 1), xaxt = "n",
         xlab = "", ylab = if (what == "x1") "share of runs selecting X_1" else "mean sum |beta_hat - beta|",
         main = if (what == "x1") "X_1 selected (at tau = 0.5 a false positive)" else "Absolute error")
    axis(1, at = seq_along(cells), labels = cells, las = 2, cex.axis = 0.7, padj = 0)
    for (k in seq_along(shown)) lines(seq_along(cells), agg[, k], type = "b", col = cols[k], pch = 19, lty = 1)
  }
  par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  plot.new()
  legend("right", legend = shown, col = cols[seq_along(shown)], lty = 1, pch = 19, bty = "n", cex = 0.75)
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
  dz <- designs[[task$design]]
  p <- dz$ps[task$ip]; tau <- dz$taus[task$it]
  seed <- seed_of(match(task$design, names(designs)), task$ip, task$it, task$r)
  d <- dz$sim(n, p, tau, seed)
  # Fold assignment for Tarvik's CV from the same seed (conquer draws its own).
  set.seed(seed + 7L)
  foldid <- sample(rep_len(seq_len(nfolds), n))
  est <- list()
  tim <- numeric(0)
  truth <- which(d$beta != 0)
  holds <- NA
  sel_time <- NA
  for (pen in c("SCAD", "MCP", "lasso")) {
    set.seed(seed + 5L)  # the pivotal simulation
    clock <- Tarvik:::selection_clock
    before <- clock$pivotal + clock$refit
    f <- suppressWarnings(elapsed(tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = nlambda,
                                         lambda.min.ratio = lambda_min_ratio)))
    for (r in names(path_rules)) {
      m <- paste0("Tarvik ", pen, ", ", r)
      est[[m]] <- as.numeric(coef(f$value, lambda = path_rules[[r]]$lambda,
                                  relax = path_rules[[r]]$relax))[-1]
      tim[m] <- f$time
    }
    if (pen == "SCAD") {
      B <- f$value$beta
      holds <- any(vapply(seq_len(ncol(B)), function(k) setequal(which(B[, k] != 0), truth), TRUE))
      sel_time <- clock$pivotal + clock$refit - before
    }
  }
  for (pen in c("SCAD", "MCP", "lasso")) {
    set.seed(seed + 5L)
    f <- suppressWarnings(elapsed(cv.tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = nlambda,
                                            lambda.min.ratio = lambda_min_ratio, foldid = foldid,
                                            relax = pen == "SCAD")))
    est[[paste0("Tarvik ", pen, ", CV")]] <- as.numeric(coef(f$value))[-1]
    tim[paste0("Tarvik ", pen, ", CV")] <- f$time
    if (pen == "SCAD") {
      est[["Tarvik SCAD, CV relaxed"]] <- as.numeric(coef(f$value, relax = TRUE))[-1]
      tim["Tarvik SCAD, CV relaxed"] <- f$time
    }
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
    data.frame(design = task$design, p = p, tau = tau, rep = task$r, method = m, time = tim[[m]],
               size = length(sel), signals = all(dz$signals %in% sel), x1 = 1 %in% sel,
               fp = sum(d$beta[sel] == 0), ae = sum(abs(b - d$beta)), holds = holds,
               selection_time = sel_time)
  }))
}

tasks <- list()
for (dn in names(designs)) for (ip in seq_along(designs[[dn]]$ps))
  for (it in seq_along(designs[[dn]]$taus)) for (r in seq_len(reps))
    tasks[[length(tasks) + 1]] <- list(design = dn, ip = ip, it = it, r = r,
                                       p = designs[[dn]]$ps[ip])
# Largest problems first, so that the last round is not one long task.
tasks <- tasks[order(-vapply(tasks, function(t) t$p, 1))]
t_start <- proc.time()[["elapsed"]]
res <- mclapply(tasks, function(t) tryCatch(one_task(t), error = function(e) conditionMessage(e)),
                mc.cores = workers, mc.preschedule = FALSE)
wall <- proc.time()[["elapsed"]] - t_start
bad <- !vapply(res, is.data.frame, TRUE)
if (any(bad)) stop("nonconvex: ", sum(bad), " tasks failed, first: ", unlist(res[bad])[1])
res <- do.call(rbind, res)
saveRDS(res, file.path(results_dir(), "nonconvex-raw.rds"))

se <- function(v) if (length(v) > 1) stats::sd(v) / sqrt(length(v)) else NA_real_
cells <- unique(res[order(res$design, res$p, res$tau), c("design", "p", "tau")])
rows <- list()
for (i in seq_len(nrow(cells))) for (m in methods) {
  cl <- cells[i, ]
  s <- res[res$design == cl$design & res$p == cl$p & res$tau == cl$tau & res$method == m, ]
  rows[[length(rows) + 1]] <- data.frame(
    design = cl$design, p = cl$p, tau = cl$tau, method = m,
    `time, s (mean)` = fmt(mean(s$time)),
    `size (mean)` = fmt_f(mean(s$size), 1),
    `all constant slopes` = fmt_f(mean(s$signals), 2),
    `X1 selected` = fmt_f(mean(s$x1), 2),
    `false positives (mean)` = fmt_f(mean(s$fp), 2),
    `abs. error (se)` = sprintf("%.3f (%.3f)", mean(s$ae), se(s$ae)),
    check.names = FALSE)
}
tab <- do.call(rbind, rows)
# Per cell: how often the SCAD path holds the true model at some lambda (what
# bounds a rule that picks a point of it), and the share of the path's time
# spent on the selection (pivotal simulation and refits).
bound_rows <- list()
for (i in seq_len(nrow(cells))) {
  cl <- cells[i, ]
  s <- res[res$design == cl$design & res$p == cl$p & res$tau == cl$tau &
             res$method == "Tarvik SCAD, HBIC refit", ]
  bound_rows[[i]] <- data.frame(
    design = cl$design, p = cl$p, tau = cl$tau,
    `SCAD path holds the true model` = fmt_f(mean(s$holds), 2),
    `SCAD path, s (mean)` = fmt(mean(s$time)),
    `of it selection, s (mean)` = fmt(mean(s$selection_time)),
    `selection / (path - selection)` = fmt_f(mean(s$selection_time) / mean(s$time - s$selection_time), 3),
    check.names = FALSE)
}
bounds <- do.call(rbind, bound_rows)
ratio_rows <- list()
for (i in seq_len(nrow(cells))) {
  cl <- cells[i, ]
  s <- res[res$design == cl$design & res$p == cl$p & res$tau == cl$tau, ]
  mt <- function(m) mean(s$time[s$method == m])
  ratio_rows[[i]] <- data.frame(
    design = cl$design, p = cl$p, tau = cl$tau,
    `SCAD: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik SCAD, CV") / mt("conquer SCAD, CV"), 1),
    `MCP: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik MCP, CV") / mt("conquer MCP, CV"), 1),
    `lasso: Tarvik CV / conquer CV` = fmt_f(mt("Tarvik lasso, CV") / mt("conquer lasso, CV"), 1),
    `SCAD: Tarvik path / conquer CV` = fmt_f(mt("Tarvik SCAD, HBIC refit") / mt("conquer SCAD, CV"), 2),
    check.names = FALSE)
}
ratios <- do.call(rbind, ratio_rows)

intro <- c(
  sprintf("n = %d, %d replications per cell%s.", n, reps,
          if (!quick && reps != 50) " (BENCH_REPS; the default full run has 50)" else ""),
  "Design `nonconvex` (p in {400, 600, 1000}, tau in {0.3, 0.5, 0.7}): rows X~ ~ N(0, Sigma),",
  "Sigma_jk = 0.5^|j-k|; X_1 = Phi(X~_1), the other columns as drawn; y = X_6 + X_12 + X_15 + X_20",
  "+ 0.7 X_1 eps, eps ~ N(0, 1). True slopes at tau: 1 on X_6, X_12, X_15, X_20 and 0.7 qnorm(tau)",
  "on X_1 (zero at tau = 0.5), zero elsewhere.",
  "Design `spread` (p = 600, tau in {0.25, 0.5, 0.75}): the same X; y = 1.2 X_3 + 0.8 X_7 - X_11",
  "+ 0.5 (0.25 + X_1) eps, eps ~ t(4); slope 0.5 q_t4(tau) on X_1 (+-0.37 at the quartiles).",
  "",
  sprintf("Tarvik: `tarvik(x, y, tau, penalty, nlambda = %d, lambda.min.ratio = %g)`, otherwise", nlambda, lambda_min_ratio),
  "defaults (standardize = TRUE, a = 3.7 SCAD / 3 MCP, the pivotal lambda added to the grid).",
  "Rules read off that one path: `HBIC penalized` (lambda.hbic.penalized: HBIC on the penalized",
  "fits' check loss, C_n = log p, the rule of earlier versions), `HBIC refit` (lambda.hbic: HBIC on",
  "the unpenalized refit of each support, C_n = 0.6 log p), `pivotal` (lambda.pivotal, c = 1.1,",
  sprintf("alpha = 0.1, %d draws); `relaxed`: the coefficients of the refit on the selected support",
          Tarvik:::pivotal_defaults$nsim),
  sprintf("(`coef(fit, lambda, relax = TRUE)`). CV: `cv.tarvik(..., foldid)` with %d folds, lambda.min;", nfolds),
  "for SCAD with relax = TRUE, whose relaxed curve gives `CV relaxed` (its lambda.min, refit).",
  "conquer: `conquer.cv.reg(x, y, tau, penalty)` with its defaults (5 folds, 50 lambdas from its",
  "pivotal rule, Gaussian kernel, default bandwidth), coeff.min.",
  "",
  "Selected: non-zero coefficient. False positives: selected columns whose true slope is 0 (at",
  "tau = 0.5 this includes X_1). Absolute error: sum over the p slopes of |beta_hat_j - beta_j|",
  "(intercept excluded); mean over replications with its standard error.",
  "Time: elapsed seconds of the one call (path, or whole CV), mean over replications; the rules",
  "of one path share its time. The replications run in parallel, one per process,",
  sprintf("%d processes on %d cores, every process single-threaded (OMP_NUM_THREADS=1); all", workers, parallel::detectCores()),
  "methods of one replication run one after the other in the same process.",
  sprintf("Whole run: %.0f s wall.", wall))
seeds <- sprintf("data of replication r at (design d, p index i, tau index j): 100000 d + 10000 i + 1000 j + r; Tarvik folds: that + 7; pivotal draws: set.seed(that + 5); conquer: set.seed(that + 11)")
write_result("nonconvex", "Nonconvex selection simulation: Tarvik's rules against conquer.cv.reg",
             intro, list("Selection and estimation" = tab,
                         "What bounds a rule on the SCAD path, and the cost of the selection" = bounds,
                         "Time ratios (mean time, same run)" = ratios),
             seed = seeds)

plot_nonconvex(res, file.path(results_dir(), "nonconvex.png"))
