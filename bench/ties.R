# Tied data: Tarvik's default lasso, SCAD and MCP paths on data with ties
# (rounded or integer responses, binary and 0/1/2 columns, repeated rows)
# against the same data with the response jittered by U(-1e-6, 1e-6), which
# breaks the ties of y (and of the rows) without changing the fit visibly.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages(library(Tarvik))

quick <- bench_quick()
target <- 3
cv_target <- 0.5  # cross-validation: Tarvik / conquer
seed0 <- 20261226L
reps <- if (quick) 1L else 3L
budget <- 10
workers <- as.integer(Sys.getenv("BENCH_TIES_WORKERS", "3"))
kinds <- c("rounded y (1 decimal)", "integer y", "binary columns, rounded y",
           "0/1/2 columns, integer y", "rows repeated 5 times, rounded y")
# A wide size too: there the moves pass through many degenerate bases of
# many columns, and the paths end at dfmax (n / log p) rather than at their
# last lambda.
sizes <- if (quick) data.frame(n = 500, p = 20) else data.frame(n = c(500, 5000, 200), p = c(20, 50, 2000))
taus <- if (quick) 0.5 else c(0.25, 0.5)
penalties <- c("lasso", "SCAD", "MCP")

# Four unit signals at columns 2, 5, 9, 14 and t(3) errors; the ties come
# from the kind.
tied_data <- function(kind, n, p, seed) {
  set.seed(seed)
  k <- match(kind, kinds)
  m <- if (k == 5) n / 5 else n
  x <- switch(k, ar1_design(m, p), ar1_design(m, p),
              matrix(stats::rbinom(m * p, 1, 0.3), m),
              matrix(stats::rbinom(m * p, 2, 0.3), m),
              ar1_design(m, p))
  beta <- numeric(p)
  beta[c(2, 5, 9, 14)] <- 1
  y <- drop(x %*% beta) + stats::rt(m, df = 3)
  y <- if (k %in% c(2, 4)) round(y) else round(y, 1)
  if (k == 5) {
    rows <- sample(rep(seq_len(m), 5))
    x <- x[rows, , drop = FALSE]
    y <- y[rows]
  }
  list(x = x, y = y, jitter = y + stats::runif(n, -1e-6, 1e-6))
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

configs <- expand.grid(penalty = penalties, tau = taus, size = seq_len(nrow(sizes)),
                       kind = seq_along(kinds), stringsAsFactors = FALSE)
configs <- configs[order(-sizes$n[configs$size]), ]
invisible(tarvik(matrix(stats::rnorm(60), 20), stats::rnorm(20), nlambda = 3))
one <- function(i) {
  cf <- configs[i, ]
  n <- sizes$n[cf$size]; p <- sizes$p[cf$size]
  d <- tied_data(kinds[cf$kind], n, p, seed0 + 10L * cf$kind + cf$size)
  # The tied data's default path fixes the lambdas; the jittered data are
  # fitted on the same ones, so that the two paths can be compared.
  fits <- list()
  lams <- NULL
  run <- function(which) fits[[which]] <<- suppressWarnings(
    tarvik(d$x, d[[which]], tau = cf$tau, penalty = cf$penalty, lambda = lams))
  t1 <- elapsed(run("y"))
  lams <- fits$y$lambda
  tm <- list(y = numeric(0), jitter = numeric(0))
  repeat {
    for (w in c("y", "jitter")) tm[[w]] <- c(tm[[w]], elapsed(run(w)))
    if (length(tm$y) >= reps || sum(unlist(tm)) + t1 >= budget) break
  }
  L <- min(length(fits$y$lambda), length(fits$jitter$lambda))
  # The tied responses' distinct values and repeated rows, for the table.
  data.frame(kind = kinds[cf$kind], n = n, p = p, tau = cf$tau, penalty = cf$penalty,
             distinct_y = length(unique(d$y)), distinct_rows = nrow(unique(cbind(d$x, d$y))),
             t_y = stats::median(tm$y), t_j = stats::median(tm$jitter), runs = length(tm$y),
             piv_y = sum(fits$y$pivots), piv_j = sum(fits$jitter$pivots),
             cert_y = sum(fits$y$converged), cert_j = sum(fits$jitter$converged),
             L_y = length(fits$y$lambda), L_j = length(fits$jitter$lambda),
             obj_diff = max(abs(fits$y$objective[seq_len(L)] - fits$jitter$objective[seq_len(L)])))
}
t_start <- proc.time()[["elapsed"]]
res <- do.call(rbind, parallel::mclapply(seq_len(nrow(configs)), one, mc.cores = workers,
                                         mc.preschedule = FALSE))
wall <- proc.time()[["elapsed"]] - t_start

# Cross-validation on tied data: cv.tarvik() with 5 folds against
# conquer.cv.reg() with 5 folds on the lambdas of cv.tarvik's full fit, once
# each, on the genotype-like kinds at a size between the grid's cells. (The
# grid's cross-validations are on Gaussian data.)
cv_size <- if (quick) list(n = 1000, p = 50) else list(n = 3000, p = 150)
cv_configs <- expand.grid(penalty = if (quick) c("lasso", "SCAD") else penalties,
                          tau = taus, kind = if (quick) 4L else 3:4, stringsAsFactors = FALSE)
one_cv <- function(i) {
  cf <- cv_configs[i, ]
  d <- tied_data(kinds[cf$kind], cv_size$n, cv_size$p, seed0 + 100L + cf$kind)
  set.seed(seed0 + i)
  cv <- NULL
  t_t <- elapsed(cv <- suppressWarnings(
    cv.tarvik(d$x, d$y, tau = cf$tau, penalty = cf$penalty, nfolds = 5)))
  t_c <- elapsed(conquer::conquer.cv.reg(d$x, d$y, lambda = cv$lambda, tau = cf$tau,
                                         penalty = tolower(cf$penalty), kfolds = 5))
  data.frame(kind = kinds[cf$kind], tau = cf$tau, penalty = cf$penalty, t_t = t_t, t_c = t_c,
             lambdas = length(cv$lambda), df_min = cv$nzero[cv$index[["min"]]],
             df_last = utils::tail(cv$fit$df, 1), certified = all(cv$fit$converged))
}
cv_res <- do.call(rbind, parallel::mclapply(seq_len(nrow(cv_configs)), one_cv,
                                            mc.cores = workers, mc.preschedule = FALSE))
cv_tab <- data.frame(
  data = cv_res$kind, tau = as.character(cv_res$tau), penalty = cv_res$penalty,
  lambdas = cv_res$lambdas,
  `df at lambda.min / last` = sprintf("%d / %d", cv_res$df_min, cv_res$df_last),
  `cv.tarvik, s` = fmt(cv_res$t_t), `conquer.cv.reg, s` = fmt(cv_res$t_c),
  `Tarvik / conquer` = fmt_f(cv_res$t_t / cv_res$t_c, 2),
  `<= 0.5` = ifelse(cv_res$t_t / cv_res$t_c <= cv_target, "yes", "no"),
  `full fit certified` = ifelse(cv_res$certified, "yes", "no"), check.names = FALSE)
res <- res[order(res$n, match(res$kind, kinds), -res$tau, match(res$penalty, penalties)), ]
saveRDS(list(paths = res, cv = cv_res), file.path(results_dir(), "ties-raw.rds"))

tab <- data.frame(
  data = res$kind, n = res$n, p = res$p, tau = as.character(res$tau), penalty = res$penalty,
  `distinct y / rows` = sprintf("%d / %d", res$distinct_y, res$distinct_rows),
  `tied, s` = fmt(res$t_y), `jittered, s` = fmt(res$t_j),
  `tied / jittered` = fmt_f(res$t_y / res$t_j, 2),
  `<= 3` = ifelse(res$t_y / res$t_j <= target, "yes", "no"),
  `pivots tied / jittered` = sprintf("%d / %d", res$piv_y, res$piv_j),
  `certified tied / jittered` = sprintf("%d of %d / %d of %d", res$cert_y, res$L_y, res$cert_j, res$L_j),
  `largest objective difference` = sprintf("%.1e", res$obj_diff),
  check.names = FALSE)
summ <- do.call(rbind, lapply(split(res, paste(res$n, res$p)), function(s) {
  r <- s$t_y / s$t_j
  data.frame(n = s$n[1], p = s$p[1], paths = nrow(s), `tied / jittered: median` = fmt_f(stats::median(r), 2),
             `largest` = fmt_f(max(r), 2),
             `paths above 3` = sum(r > target),
             `lambdas not certified, tied` = sum(s$L_y - s$cert_y),
             `jittered` = sum(s$L_j - s$cert_j), check.names = FALSE)
}))
intro <- c(
  "Tarvik's default path (`tarvik(x, y, tau, penalty)`: 100 lambdas, standardize = TRUE) on",
  "data with ties, against the same x with y + runif(n, -1e-6, 1e-6) fitted on the same",
  "lambdas (`lambda = ` the tied path's; the default grid would differ, since lambda_max",
  "depends on the ties of y at the quantile). Data: four unit signals",
  "(columns 2, 5, 9, 14) and t(3) errors; x is AR(0.5) Gaussian, or Bernoulli(0.3) 0/1, or",
  "Binomial(2, 0.3) 0/1/2 (genotype-like); y is rounded to one decimal or to an integer; the",
  "repeated-rows data hold n / 5 distinct rows (x and y), each 5 times, in random order.",
  "The wide paths (n = 200, p = 2000) end at Tarvik's default dfmax, floor(n / log p) = 26:",
  "the jittered path runs on the tied one's lambdas and may end at another one; the objectives",
  "are compared over the lambdas both reached.",
  "`distinct y / rows`: distinct responses and distinct rows of (x, y).",
  sprintf("Tied and jittered paths run alternately in one process, %d times each or until", reps),
  sprintf("they have taken %g s together; medians. Pivots: moves between vertices along the", budget),
  "path; certified: lambdas whose fit the dual values certify optimal. Largest objective",
  "difference: along the path, tied against jittered; for the lasso the jitter moves the",
  "optimal objective by at most max(tau, 1 - tau) 1e-6 (SCAD and MCP fits are local minima).",
  sprintf("%d paths ran %d at a time, in %.0f s.",
          nrow(configs), workers, wall),
  "",
  sprintf(paste("Cross-validation: `cv.tarvik(x, y, tau, penalty, nfolds = 5)` and",
                "`conquer.cv.reg(x, y, lambda, tau, penalty, kfolds = 5)` on the lambdas of",
                "cv.tarvik's full fit, once each, on the 0/1 and 0/1/2 kinds at n = %d, p = %d",
                "(single-threaded, %d cross-validations at a time). Target: at most %g."),
          cv_size$n, cv_size$p, workers, cv_target))
write_result("ties", "Tied data: Tarvik on ties against the same data jittered", intro,
             list("Summary (target: tied / jittered at most 3)" = summ, "Each path" = tab,
                  "Cross-validation on tied data against conquer" = cv_tab),
             seed = sprintf("set.seed(%d + 10 kind + size) per data set", seed0))
