# Unpenalized quantile regression (lambda = 0): Tarvik's exact vertex fit
# against quantreg's simplex ("br") and interior-point ("fn") methods, each in
# a fresh Rscript stopped after a time limit.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))

quick <- bench_quick()
shapes <- if (quick) data.frame(n = 3000, p = 100) else
  data.frame(n = c(3000, 50000, 2000), p = c(600, 200, 1000))
tau <- 0.5
seed <- 20261231L
timeout_s <- as.integer(Sys.getenv("BENCH_LAMBDA0_TIMEOUT", "120"))
methods <- c(tarvik = "Tarvik, lambda = 0", br = "rq, method = \"br\"", fn = "rq, method = \"fn\"")

work <- tempfile("lambda0")
dir.create(work)
rows <- list()
for (i in seq_len(nrow(shapes))) {
  n <- shapes$n[i]; p <- shapes$p[i]
  r <- lapply(names(methods), function(m) {
    message(sprintf("lambda0: %s, n = %d, p = %d", m, n, p))
    out <- file.path(work, sprintf("%s-%d-%d.rds", m, n, p))
    st <- run_child("lambda0_child.R", c(m, n, p, tau, seed + i, out), timeout_s,
                    env = "OMP_NUM_THREADS=1")
    if (st == 0 && file.exists(out)) c(readRDS(out), status = 0L) else
      list(method = m, n = n, p = p, time = NA_real_, loss = NA_real_, certified = NA,
           pivots = NA, status = st)
  })
  names(r) <- names(methods)
  rows[[i]] <- r
}
saveRDS(rows, file.path(results_dir(), "lambda0-raw.rds"))

shown <- function(r) {
  if (!is.na(r$time)) return(fmt(r$time))
  if (r$status == 124) sprintf("> %d (stopped)", timeout_s) else sprintf("failed (exit %d)", r$status)
}
tab <- do.call(rbind, lapply(rows, function(r) {
  t_q <- c(br = r$br$time, fn = r$fn$time)
  best <- if (all(is.na(t_q))) NA_character_ else names(which.min(t_q))
  tq <- if (is.na(best)) NA_real_ else t_q[[best]]
  loss_best <- min(r$tarvik$loss, r$br$loss, r$fn$loss, na.rm = TRUE)
  ex <- function(l) if (is.na(l)) "-" else sprintf("%.1e", (l - loss_best) / loss_best)
  ratio <- if (!is.na(r$tarvik$time) && !is.na(tq)) fmt_f(r$tarvik$time / tq, 2) else
    if (is.na(r$tarvik$time) && !is.na(tq)) sprintf("> %.1f", timeout_s / tq) else "-"
  data.frame(n = format(r$tarvik$n, big.mark = ","), p = format(r$tarvik$p, big.mark = ","),
             `Tarvik, s` = shown(r$tarvik), `rq br, s` = shown(r$br), `rq fn, s` = shown(r$fn),
             `Tarvik / fastest rq` = if (is.na(best)) ratio else sprintf("%s (%s)", ratio, best),
             `Tarvik pivots` = if (is.na(r$tarvik$pivots)) "-" else format(r$tarvik$pivots),
             `Tarvik certified` = if (is.na(r$tarvik$certified)) "-" else if (r$tarvik$certified) "yes" else "no",
             `mean check loss, Tarvik` = if (is.na(r$tarvik$loss)) "-" else sprintf("%.10f", r$tarvik$loss),
             `excess over the lowest: Tarvik / br / fn` =
               paste(ex(r$tarvik$loss), ex(r$br$loss), ex(r$fn$loss), sep = " / "),
             check.names = FALSE)
}))
intro <- c(
  "Unpenalized linear quantile regression at tau = 0.5 on the grid benchmark's data (AR(0.5)",
  "rows, standardized columns, y = X_6 + X_12 + X_15 + X_20 + t(3) errors).",
  "`tarvik(x, y, tau, lambda = 0)` (the exact vertex fit, certified by its dual values)",
  "against `quantreg::rq.fit(cbind(1, x), y, tau, method = \"br\")` (simplex) and",
  "`method = \"fn\"` (Frisch-Newton interior point); the ratio is to the faster of the two.",
  "Each fit runs once in a fresh `Rscript` with OMP_NUM_THREADS=1, the data drawn first;",
  sprintf("a fit is stopped after %d s. Check loss: (1/n) sum rho_tau of each fit's residuals;", timeout_s),
  "excess: relative to the lowest of the three.")
write_result("lambda0", "lambda = 0: Tarvik against quantreg's rq", intro, list(" " = tab),
             seed = sprintf("set.seed(%d + shape number)", seed))
