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
  data.frame(case = label, seconds = t, rbind(setNames(round(100 * share, 1), phase_of[names(share)])),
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
write_result("phases", "Where a fit's time goes",
             paste("Share of the elapsed time of `tarvik()` (percent) in each phase, from",
                   "`Rprof` (2 ms samples), with the default settings; the moves exclude those",
                   "of the refits (counted under selection). `seconds`: one fit."),
             list(" " = rows), seed = "set.seed(1) before the data")
print(rows)
