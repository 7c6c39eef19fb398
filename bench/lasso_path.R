# Lasso path, high-dimensional: Tarvik against conquer::conquer.reg on the same
# lambdas, with quantreg::rq.fit.lasso as the exact optimum on a subset of them.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages({
  library(Tarvik)
  library(conquer)
  library(quantreg)
})

quick <- bench_quick()
seed_data <- 20261222L
seed_check <- 7L
n <- 300
p <- 1000
nlambda <- 30
taus <- if (quick) 0.5 else c(0.3, 0.5, 0.7)
reps <- if (quick) 2 else 5
# Lambdas of the path compared with the exact optimum.
exact_idx <- if (quick) c(5, 20) else seq(3, 30, by = 3)
tol_nz <- 1e-6

dat <- sim_lasso(n, p, seed_data)
x <- dat$x
y <- dat$y

scaling <- lasso_scaling_check(seed_check)

time_rows <- list()
acc_rows <- list()
for (tau in taus) {
  # Tarvik's default grid (lambda.min.ratio 0.05, its default for n < p) fixes
  # the lambdas; both packages are then timed on exactly these values.
  lams <- default_grid(x, y, tau, 0.05, nlambda, standardize = FALSE)
  # Tarvik's path ends early once a fit passes dfmax (n / 2 here); conquer is
  # timed on the lambdas Tarvik fitted and on the whole grid.
  fit_t <- tarvik(x, y, tau = tau, penalty = "lasso", lambda = lams, standardize = FALSE)
  lams_t <- fit_t$lambda
  fit_c <- NULL
  tm <- bench::mark(
    Tarvik = { fit_t <- tarvik(x, y, tau = tau, penalty = "lasso", lambda = lams,
                               standardize = FALSE) },
    conquer = { conquer.reg(x, y, lambda = lams_t, tau = tau, penalty = "lasso") },
    conquer_all = { fit_c <- conquer.reg(x, y, lambda = lams, tau = tau, penalty = "lasso") },
    iterations = reps, check = FALSE, memory = FALSE, filter_gc = FALSE)
  # conquer sorts the lambdas in ascending order; put its columns back in the
  # order of lams.
  cc <- as.matrix(fit_c$coeff)[, order(order(lams)), drop = FALSE]
  t_t <- as.numeric(tm$median[1])
  t_c <- as.numeric(tm$median[2])
  t_c_all <- as.numeric(tm$median[3])

  bt <- as.matrix(fit_t$beta)
  ex_time <- numeric(0)
  for (k in exact_idx[exact_idx <= length(lams_t)]) {
    lam <- lams[k]
    t0 <- proc.time()[["elapsed"]]
    ex <- exact_lasso(x, y, tau, lam)
    ex_time <- c(ex_time, proc.time()[["elapsed"]] - t0)
    f_ex <- lasso_objective(x, y, tau, lam, ex$a0, ex$beta)
    f_t <- lasso_objective(x, y, tau, lam, fit_t$a0[k], bt[, k])
    f_c <- lasso_objective(x, y, tau, lam, cc[1, k], cc[-1, k])
    acc_rows[[length(acc_rows) + 1]] <- data.frame(
      tau = tau, k = k, lambda = lam, f_ex = f_ex,
      ex_t = (f_t - f_ex) / f_ex, ex_c = (f_c - f_ex) / f_ex,
      nz_ex = sum(abs(ex$beta) > tol_nz), nz_t = sum(abs(bt[, k]) > tol_nz),
      nz_c = sum(abs(cc[-1, k]) > tol_nz))
  }
  time_rows[[length(time_rows) + 1]] <- data.frame(
    tau = tau, t_t = t_t, t_c = t_c, t_c_all = t_c_all, t_ex = stats::median(ex_time),
    lmax = lams[1], lmin = lams[nlambda], L_t = length(lams_t),
    df_max = max(fit_t$df), certified = sum(fit_t$converged),
    stop = if (is.null(fit_t$stopped)) "-" else
      sprintf("%s at lambda #%d (df %d)", fit_t$stopped$reason,
              match(fit_t$stopped$lambda, lams), fit_t$stopped$df))
}
tr <- do.call(rbind, time_rows)

# conquer with OpenMP's default thread count (every core), in a child process
# whose environment leaves OMP_NUM_THREADS unset, against the single-threaded
# time above.
tau_thr <- 0.5
lamfile <- tempfile("lambda")
writeLines(format(default_grid(x, y, tau_thr, 0.05, nlambda, standardize = FALSE), digits = 17),
           lamfile)
thr <- if (quick) NA_real_ else tryCatch({
  outp <- system2("env", c("-u", "OMP_NUM_THREADS", file.path(R.home("bin"), "Rscript"),
                           file.path(bd, "conquer_threads.R"), seed_data, tau_thr, reps, lamfile),
                  stdout = TRUE)
  as.numeric(outp[length(outp)])
}, error = function(e) NA_real_)
thr_note <- if (quick) "conquer's threads: not measured in quick mode." else sprintf(paste(
  "conquer's threads: with OMP_NUM_THREADS unset (OpenMP's default, %d threads) the tau = %.1f",
  "path took %.3g s (median of %d, child process), against %.3g s single-threaded above."),
  parallel::detectCores(), tau_thr, thr, reps, tr$t_c_all[tr$tau == tau_thr])
ar <- do.call(rbind, acc_rows)
saveRDS(list(time = tr, accuracy = ar), file.path(results_dir(), "lasso-path-raw.rds"))

time_tab <- data.frame(
  tau = tr$tau,
  `lambda range` = sprintf("%s .. %s", fmt(tr$lmax), fmt(tr$lmin)),
  `Tarvik: lambdas fitted (why it ended)` = sprintf("%d (%s)", tr$L_t, tr$stop),
  `Tarvik: certified / largest df` = sprintf("%d / %d", tr$certified, tr$df_max),
  `Tarvik path, s` = fmt(tr$t_t),
  `conquer.reg on Tarvik's lambdas, s` = fmt(tr$t_c),
  `Tarvik / conquer` = fmt_f(tr$t_t / tr$t_c, 2),
  `conquer.reg on all 30, s` = fmt(tr$t_c_all),
  `rq.fit.lasso, s per lambda (median)` = fmt(tr$t_ex),
  check.names = FALSE)
acc_tab <- data.frame(
  tau = ar$tau, `lambda #` = ar$k, lambda = fmt(ar$lambda),
  `exact objective` = sprintf("%.5f", ar$f_ex),
  `Tarvik excess` = sprintf("%.2e", ar$ex_t),
  `conquer excess` = sprintf("%.2e", ar$ex_c),
  `non-zeros exact / Tarvik / conquer` = sprintf("%d / %d / %d", ar$nz_ex, ar$nz_t, ar$nz_c),
  check.names = FALSE)
summ <- do.call(rbind, lapply(taus, function(tt) {
  s <- ar[ar$tau == tt, ]
  data.frame(tau = tt,
             `Tarvik excess: median / max` = sprintf("%.1e / %.1e", stats::median(s$ex_t), max(s$ex_t)),
             `conquer excess: median / max` = sprintf("%.1e / %.1e", stats::median(s$ex_c), max(s$ex_c)),
             `lambdas where Tarvik is above conquer` = sum(s$ex_t > s$ex_c),
             `Tarvik's largest excess where the exact fit has <= n/10 non-zeros` =
               sprintf("%.1e", max(c(-Inf, s$ex_t[s$nz_ex <= n / 10]))),
             check.names = FALSE)
}))

intro <- c(
  sprintf("n = %d, p = %d, rows N(0, Sigma) with Sigma_jk = 0.5^|j-k|, columns standardized", n, p),
  "(mean 0, sd 1), y = X_6 + X_12 + X_15 + X_20 + N(0, 1). One data set for every tau.",
  sprintf("A %d-lambda path: Tarvik's lambda_max and its default geometric grid down to", nlambda),
  "0.05 lambda_max. Tarvik's path ends early, by its default dfmax = n / 2, once a fit has",
  "more than 150 non-zero coefficients; conquer is timed on the lambdas Tarvik fitted (the",
  "ratio) and on the whole grid:",
  "`tarvik(x, y, tau, penalty = \"lasso\", lambda = lams, standardize = FALSE)` (the design is",
  "already standardized, so the fit minimizes (1/n) sum rho_tau + lambda sum |beta_j| on this",
  "scale exactly) and `conquer.reg(x, y, lambda = lams, tau, penalty = \"lasso\")` with its",
  "defaults (Gaussian kernel, default bandwidth; conquer minimizes a smoothed check loss).",
  sprintf("Wall times are medians of %d runs of the whole path (bench::mark), in the same process.", reps),
  "",
  "Exact optimum: `quantreg::rq.fit.lasso` with lambda = 2 n lambda on the slopes and 0 on the",
  sprintf("intercept, on lambdas #%s of the path that Tarvik fitted; one run per lambda.",
          paste(exact_idx, collapse = ", ")),
  "Excess = (F - F*) / F*, with F the objective above evaluated at each package's coefficients",
  sprintf("and F* at the exact ones. Non-zeros: |beta_j| > %g.", tol_nz))
notes <- c(
  "The scaling check solves a small problem (n = 40, p = 5) exactly by the simplex method on",
  "data augmented with the rows +-n lambda e_j, which add n lambda |beta_j| to the summed check",
  "loss for every tau: rq.fit.lasso agrees with it at 2 n lambda and not at n lambda.",
  "", thr_note)
write_result("lasso-path", "Lasso path, n = 300, p = 1000: Tarvik, conquer and the exact optimum",
             intro,
             list("Wall time of the whole path" = time_tab,
                  "Objective excess over the exact optimum, summary" = summ,
                  "At each compared lambda" = acc_tab,
                  "Scaling check: rq.fit.lasso's lambda for Tarvik's objective" = scaling),
             notes = notes,
             seed = sprintf("data %d (set.seed), scaling check %d", seed_data, seed_check))

png(file.path(results_dir(), "lasso-path.png"), width = 1200, height = 450, res = 110)
op <- par(mfrow = c(1, 3), mar = c(4.2, 4.2, 2.5, 1))
floor_v <- 1e-7
for (tt in taus) {
  s <- ar[ar$tau == tt, ]
  yy <- pmax(cbind(s$ex_t, s$ex_c), floor_v)
  matplot(s$lambda, yy, log = "xy", type = "b", pch = c(19, 17), lty = 1, col = c(1, 2),
          xlab = "lambda", ylab = sprintf("relative objective excess (below %g drawn at %g)", floor_v, floor_v),
          ylim = c(floor_v, max(1, yy)),
          main = sprintf("tau = %.1f (time: Tarvik %.2fs, conquer %.2fs)", tt,
                         tr$t_t[tr$tau == tt], tr$t_c[tr$tau == tt]), cex.main = 0.9)
  legend("topright", c("Tarvik", "conquer.reg"), col = 1:2, pch = c(19, 17), bty = "n")
}
par(op)
invisible(dev.off())
