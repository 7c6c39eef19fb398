# Where the time of a Tarvik path goes: R's sampling profiler on one path of
# each shape, the share of each part of the path driver. Which part to make
# faster next is read off this table.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
source(file.path(bd, "R", "data.R"))
suppressPackageStartupMessages(library(Tarvik))

# Parts of the path driver. A profiler sample counts towards the first part
# in this order whose function is on the stack.
parts <- c("walk along an edge (M d, kinks, sort)" = "edge_move",
           "basis update (rank one)" = "swap_inverse",
           "move bookkeeping (sides, residuals)" = "move_changes",
           "dual values" = "vertex_duals",
           "choice of the leaving condition" = "steepest_edge",
           "loss gradient update" = "update_loss_gradient",
           "vertex recomputed from its basis" = "vertex_point",
           "row screening refreshed" = "row_screen",
           "optimality check of other columns" = "kkt_violators",
           "model matrix when columns join or leave" = "set_model_matrix",
           "columns joining the active set (basis)" = "add_columns",
           "preparing the design" = "prepare_design")

growth_data <- function(n, p, seed) {
  set.seed(seed)
  x <- ar1_design(n, p)
  beta <- numeric(p)
  beta[c(6, 12, 15, 20)] <- 1
  list(x = x, y = drop(x %*% beta) + stats::rnorm(n))
}

cases <- list(
  list(label = "n = 10000, p = 50, lasso, tau = 0.5, 30 lambdas (growth data)",
       data = function() growth_data(10000, 50, 20261223L),
       fit = function(d) tarvik(d$x, d$y, tau = 0.5, penalty = "lasso", nlambda = 30)),
  list(label = "n = 300, p = 1000, lasso, tau = 0.5, 30 lambdas (growth data)",
       data = function() growth_data(300, 1000, 20261223L),
       fit = function(d) tarvik(d$x, d$y, tau = 0.5, penalty = "lasso", nlambda = 30)),
  list(label = "n = 300, p = 1000, SCAD, tau = 0.3, 50 lambdas to 0.1 (simulation data)",
       data = function() sim_nonconvex(300, 1000, 0.3, 131001L),
       fit = function(d) tarvik(d$x, d$y, tau = 0.3, penalty = "SCAD", nlambda = 50,
                                lambda.min.ratio = 0.1)))
if (bench_quick()) cases <- cases[2]

profile_case <- function(case) {
  d <- case$data()
  # The garbage of the case before is collected first, not charged to this one.
  invisible(gc())
  prof <- tempfile(fileext = ".out")
  t0 <- proc.time()[["elapsed"]]
  utils::Rprof(prof, interval = 0.005)
  fit <- suppressWarnings(case$fit(d))
  utils::Rprof(NULL)
  wall <- proc.time()[["elapsed"]] - t0
  stacks <- readLines(prof)[-1L]
  stacks <- stacks[grepl("\"tarvik\"", stacks, fixed = TRUE)]
  part <- vapply(stacks, function(st) {
    hit <- which(vapply(parts, function(f) grepl(paste0("\"", f, "\""), st, fixed = TRUE), TRUE))
    if (length(hit)) hit[1L] else 0L
  }, 0L, USE.NAMES = FALSE)
  share <- tabulate(part, nbins = length(parts)) / length(stacks)
  names(share) <- names(parts)
  list(label = case$label, wall = wall, pivots = sum(fit$pivots), share = c(share, "rest" = 1 - sum(share)))
}

# A tiny fit first: the first fit of a session loads Matrix (for the sparse
# coefficients), which is not the driver's time.
invisible(tarvik(matrix(stats::rnorm(60), 20), stats::rnorm(20), nlambda = 3))
res <- lapply(cases, profile_case)
tab <- do.call(rbind, lapply(res, function(r) {
  data.frame(path = r$label, `time, s` = fmt(r$wall), pivots = r$pivots,
             t(setNames(sprintf("%.0f%%", 100 * r$share), names(r$share))), check.names = FALSE)
}))
intro <- c(
  "One path of each shape under R's sampling profiler (Rprof, 5 ms interval); each part is the",
  "share of the profiler's samples of the fit that fall in one function of the path driver",
  "(callees included; a sample counts for the first part of the list whose function is on the",
  "stack). 'rest': the driver's own bookkeeping and the sparse result. Time: elapsed seconds",
  "of the profiled fit; pivots: moves between vertices along the path.")
write_result("profile", "Where the time of a Tarvik path goes", intro, list(" " = tab),
             seed = "growth data: set.seed(20261223); simulation data: replication seed 131001")

png(file.path(results_dir(), "profile.png"), width = 1250, height = 520, res = 110)
op <- par(mar = c(4.2, 2.5, 2.5, 1), oma = c(0, 0, 0, 0))
layout(matrix(1:2, 1), widths = c(1, 1))
m <- sapply(res, `[[`, "share")
# Distinct colours for the many parts (a sequential palette repeats its hues).
cols <- grDevices::palette.colors(nrow(m), "Polychrome 36")
barplot(100 * m[, rev(seq_along(res)), drop = FALSE], horiz = TRUE, col = cols,
        names.arg = rev(seq_along(res)), las = 1, xlab = "share of the path's time, %",
        main = "Where the time of a path goes")
plot.new()
legend("topleft", legend = rownames(m), fill = cols, bty = "n", cex = 0.8)
legend("bottomleft", legend = paste(seq_along(res), vapply(res, `[[`, "", "label")), bty = "n", cex = 0.65)
par(op)
invisible(dev.off())
