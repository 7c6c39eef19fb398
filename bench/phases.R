# The share of a fit's time in each of its phases, from R's sampling
# profiler: the moves (the compiled descent and its R wrapper), the
# optimality checks of the columns outside the active set, the interior-point
# start and its crossover, the selection (pivotal lambda, refits of the
# supports), the preparation of the design, and the rest of the path's R code.
# Writes bench/results/phases.md.
source("bench/R/common.R")
suppressMessages(library(Tarvik))

phase_of <- c(vertex_descent = "moves", kkt_violators = "optimality checks",
              exact_lambda_max = "lambda_max", interior_point_start = "interior point",
              pivotal_lambda = "selection: pivotal", add_refit = "selection: refits",
              prepare_design = "design")

profile_case <- function(label, fit, reps) {
  fit()  # warm
  out <- tempfile()
  Rprof(out, interval = 0.002)
  t <- system.time(for (i in seq_len(reps)) fit())[["elapsed"]] / reps
  Rprof(NULL)
  tot <- summaryRprof(out)$by.total
  all <- tot["\"tarvik\"", "total.time"]
  share <- vapply(names(phase_of), function(f) {
    key <- sprintf("\"%s\"", f)
    if (key %in% rownames(tot)) tot[key, "total.time"] / all else 0
  }, 0)
  # Nested phases (the moves inside the refits and lambda_max) are counted
  # where they run: moves are those of the path itself.
  share["vertex_descent"] <- max(0, share["vertex_descent"] - share["add_refit"] * 0.9)
  data.frame(case = label, seconds = fmt(t), rbind(setNames(round(100 * share, 1), phase_of[names(share)])),
             other = round(100 * max(0, 1 - sum(share)), 1), check.names = FALSE)
}

set.seed(1)
mk <- function(n, p) { x <- matrix(rnorm(n * p), n); list(x = x, y = drop(x[, 1:5] %*% c(2, -1.5, 1, 1, -1)) + rt(n, 3)) }
d1 <- mk(2000, 100); d2 <- mk(20000, 100); d3 <- mk(300, 10000); d4 <- mk(3000, 600)
rows <- rbind(
  profile_case("lasso, n = 2000, p = 100", function() tarvik(d1$x, d1$y, penalty = "lasso"), 5),
  profile_case("SCAD, n = 2000, p = 100", function() tarvik(d1$x, d1$y, penalty = "SCAD"), 3),
  profile_case("lasso, n = 2e4, p = 100", function() tarvik(d2$x, d2$y, penalty = "lasso"), 1),
  profile_case("lasso, n = 300, p = 1e4", function() tarvik(d3$x, d3$y, penalty = "lasso"), 2),
  profile_case("lambda = 0, n = 3000, p = 600", function() tarvik(d4$x, d4$y, lambda = 0), 1))
# The moves of SCAD and MCP paths by start. At each lambda the local linear
# approximation runs from the previous lambda's fit and from the lasso fit at
# that lambda (the lasso path is fitted beside it), and the lower objective is
# kept. Counted by tracing the package's solve of one lambda (the moves of
# each call) and its choice between the two starts (where the approximation
# from the lasso ended: at the previous fit's point, or elsewhere, and then
# whether its fit was kept). The refits of the supports are not in these
# counts. Cells of the grid benchmark (its data and seeds: bench/R/data.R,
# seed 20261230 + cell number), Tarvik's default path with standardize =
# FALSE as there.
source(file.path(bench_dir(), "R", "data.R"))
ns <- asNamespace("Tarvik")
start_counts <- function(label, n, p, cell, penalty, tau) {
  d <- grid_data(n, p, 20261230L + cell)
  fit <- function() tarvik(d$x, d$y, tau = tau, penalty = penalty, standardize = FALSE)
  fit()
  secs <- stats::median(replicate(3, system.time(fit())[["elapsed"]]))
  calls <- list()
  ends <- list()
  entry <- 0L
  on_entry <- function(pivots) entry <<- pivots
  on_exit <- function(lambda, penalty, lam0, pivots) {
    start <- if (penalty == "lasso") "lasso path" else if (!is.null(lam0)) "from lasso" else "previous fit"
    calls[[length(calls) + 1L]] <<- data.frame(lambda = lambda, start = start, moves = pivots - entry)
  }
  on_choice <- function(lambda, fp, fa, kept) {
    end <- if (abs(fa - fp) <= 1e-12 * abs(fp)) "same" else if (kept) "kept" else "lost"
    ends[[length(ends) + 1L]] <<- data.frame(lambda = lambda, end = end)
  }
  on.exit({
    untrace("solve_lambda", where = ns)
    untrace("keep_lasso_start", where = ns)
  })
  suppressMessages({
    trace("solve_lambda", where = ns, print = FALSE, tracer = bquote(.(on_entry)(st$pivots)),
          exit = bquote(.(on_exit)(lambda, penalty, lam0, returnValue()$pivots)))
    trace("keep_lasso_start", where = ns, print = FALSE,
          exit = bquote(.(on_choice)(lambda, state_objective(prev, pf, tau, lambda, a, penalty),
                                     state_objective(alt, pf, tau, lambda, a, penalty),
                                     returnValue())))
  })
  f <- fit()
  calls <- do.call(rbind, calls)
  ends <- do.call(rbind, ends)
  alt <- merge(calls[calls$start == "from lasso", ], ends, by = "lambda")
  total <- sum(calls$moves)
  share <- function(m) round(100 * sum(m) / total, 1)
  given_up <- if (identical(f$stopped$reason, "dfmax")) calls$moves[calls$lambda == f$stopped$lambda] else 0
  data.frame(case = label, seconds = fmt(secs), lambdas = length(f$lambda), moves = total,
             "previous fit" = share(calls$moves[calls$start == "previous fit"]),
             "lasso path" = share(calls$moves[calls$start == "lasso path"]),
             "from the lasso start" = share(calls$moves[calls$start == "from lasso"]),
             "ending at the previous fit's point" = share(alt$moves[alt$end == "same"]),
             "ending elsewhere, kept" = share(alt$moves[alt$end == "kept"]),
             "ending elsewhere, lost" = share(alt$moves[alt$end == "lost"]),
             "fit given up at dfmax" = share(given_up), check.names = FALSE)
}
# (The quick run leaves out the wide paths, a minute of the run.)
starts <- rbind(
  start_counts("SCAD, tau 0.5, 500 x 20", 500, 20, 1, "SCAD", 0.5),
  start_counts("SCAD, tau 0.5, 2000 x 100", 2000, 100, 5, "SCAD", 0.5),
  start_counts("SCAD, tau 0.25, 2000 x 100", 2000, 100, 5, "SCAD", 0.25),
  if (!bench_quick()) start_counts("SCAD, tau 0.5, 1000 x 2000", 1000, 2000, 16, "SCAD", 0.5),
  if (!bench_quick()) start_counts("MCP, tau 0.5, 1000 x 2000", 1000, 2000, 16, "MCP", 0.5))

write_result("phases", "Where a fit's time goes",
             paste("Share of the elapsed time of `tarvik()` (percent) in each phase, from",
                   "`Rprof` (2 ms samples), with the default settings; the moves exclude those",
                   "of the refits (counted under selection). `seconds`: one fit."),
             list(" " = rows, "The moves of SCAD and MCP paths, by start" = starts),
             notes = paste(
               "Second table: cells of the grid benchmark (its data, seeds and settings), the moves",
               "(percent of all moves of the path's fits, the refits not counted) of the",
               "approximation from the previous lambda's fit, of the lasso path fitted beside it,",
               "and of the approximation from the lasso fit at each lambda, split by where that",
               "approximation ended: at the previous fit's point (the same objective to 1e-12), or",
               "elsewhere with its fit kept (the lower objective, or the only certified one) or",
               "lost; and the moves of the fit that went past dfmax and ended the path (not kept;",
               "they are counted by start in the columns before too).",
               "`seconds`: the median of 3 untraced fits; the counts come from one traced fit."),
             seed = "set.seed(1) before the data of the first table; the grid's seeds for the second")
print(rows)
print(starts)
