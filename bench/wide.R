# Selection on wide discrete data, the usual shape of a genetic screen: n
# rows of binary (carrier, frequency 0.2) or 0/1/2 (genotype, allele
# frequency 0.3) columns, p >> n, and an integer response
# y = round(1.5 X_1 - 1.5 X_2 + X_3 + N(0, 1)). SCAD paths at their defaults;
# per rule, the mean number of the three effects found (TP), of other
# columns selected (FP), and how often the rule had no lambda (a path or
# cross-validation that failed, or a rule with no value). The two rules of a
# path on the dithered response (y + U(0, 1), quantreg::dither(y, "right",
# 1), the usual remedy for a response with few distinct values) stand beside
# them.
bd <- Sys.getenv("BENCH_DIR", "bench")
source(file.path(bd, "R", "common.R"))
suppressPackageStartupMessages({
  library(Tarvik)
  library(parallel)
})

quick <- bench_quick()
reps <- as.integer(Sys.getenv("BENCH_REPS", if (quick) "4" else "30"))
workers <- as.integer(Sys.getenv("BENCH_WORKERS", parallel::detectCores()))
cells <- expand.grid(tau = c(0.5, 0.25), kind = c("carrier", "genotype"), p = c(2000, 5000),
                     n = c(100, 200), stringsAsFactors = FALSE)
if (quick) cells <- cells[cells$p == 2000 & cells$tau == 0.5, ]
rules <- c("lambda.hbic", "lambda.hbic.penalized", "lambda.pivotal", "CV lambda.min",
           "CV lambda.1se", "lambda.hbic, dithered y", "lambda.pivotal, dithered y")
seed_of <- function(cell, r) 7000000L + 1000L * cell + r

wide_data <- function(n, p, kind, seed) {
  set.seed(seed)
  x <- if (kind == "carrier") matrix(rbinom(n * p, 1, 0.2), n) else matrix(rbinom(n * p, 2, 0.3), n)
  list(x = x, y = round(1.5 * x[, 1] - 1.5 * x[, 2] + x[, 3] + rnorm(n)))
}

# The selected columns of each rule on one data set (NULL: no lambda).
one_run <- function(cell, r) {
  cf <- cells[cell, ]
  d <- wide_data(cf$n, cf$p, cf$kind, seed_of(cell, r))
  chosen <- function(fit, lambda) {
    if (is.null(fit) || !is.finite(lambda)) return(NULL)
    which(coef(fit, lambda = lambda)[-1L] != 0)
  }
  t0 <- proc.time()[["elapsed"]]
  fit <- tryCatch(tarvik(d$x, d$y, tau = cf$tau, penalty = "SCAD"),
                  error = function(e) NULL)
  t_path <- proc.time()[["elapsed"]] - t0
  set.seed(seed_of(cell, r) + 1L)
  cv <- tryCatch(suppressWarnings(cv.tarvik(d$x, d$y, tau = cf$tau, penalty = "SCAD",
                                            nfolds = 5)), error = function(e) NULL)
  set.seed(seed_of(cell, r) + 2L)
  yd <- quantreg::dither(d$y, type = "right", value = 1)
  fit_d <- tryCatch(tarvik(d$x, yd, tau = cf$tau, penalty = "SCAD"), error = function(e) NULL)
  sel <- list(chosen(fit, fit$lambda.hbic), chosen(fit, fit$lambda.hbic.penalized),
              chosen(fit, fit$lambda.pivotal),
              if (!is.null(cv)) chosen(cv$fit, cv$lambda.min),
              if (!is.null(cv)) chosen(cv$fit, cv$lambda.1se),
              chosen(fit_d, fit_d$lambda.hbic), chosen(fit_d, fit_d$lambda.pivotal))
  data.frame(cell = cell, rep = r, rule = rules,
             none = vapply(sel, is.null, TRUE),
             tp = vapply(sel, function(s) sum(s %in% 1:3), 0),
             fp = vapply(sel, function(s) sum(!s %in% 1:3), 0),
             path_s = t_path, lambdas = if (is.null(fit)) 0L else length(fit$lambda),
             lambdas_d = if (is.null(fit_d)) 0L else length(fit_d$lambda))
}

# A small fit first: the code loaded on first use (the Matrix namespace, about
# 2 s here) is loaded once, before the processes fork, not in every path's time.
invisible(local({
  set.seed(1)
  xs <- matrix(rbinom(400, 1, 0.3), 40)
  cv.tarvik(xs, round(xs[, 1] + rnorm(40)), penalty = "SCAD", nlambda = 5, nfolds = 2)
}))
tasks <- expand.grid(cell = seq_len(nrow(cells)), rep = seq_len(reps))
t_start <- proc.time()[["elapsed"]]
res <- mclapply(seq_len(nrow(tasks)), function(k) one_run(tasks$cell[k], tasks$rep[k]),
                mc.cores = workers, mc.preschedule = FALSE)
bad <- !vapply(res, is.data.frame, TRUE)
if (any(bad)) stop("wide: ", sum(bad), " runs failed: ", paste(unique(unlist(res[bad])), collapse = "; "))
res <- do.call(rbind, res)
wall <- proc.time()[["elapsed"]] - t_start

cell_name <- sprintf("%d x %d %s, tau %g", cells$n, cells$p, cells$kind, cells$tau)
summ <- function(rule) {
  vapply(seq_len(nrow(cells)), function(cl) {
    s <- res[res$cell == cl & res$rule == rule, ]
    ok <- !s$none
    sprintf("%s / %s%s", fmt_f(mean(s$tp[ok])), fmt_f(mean(s$fp[ok])),
            if (any(!ok)) sprintf(" (%d none)", sum(!ok)) else "")
  }, "")
}
tab <- data.frame(cell = cell_name, check.names = FALSE)
for (rule in rules) tab[[rule]] <- summ(rule)
paths <- aggregate(cbind(path_s, lambdas, lambdas_d) ~ cell, res[res$rule == rules[1], ], median)
at <- match(seq_len(nrow(cells)), paths$cell)
tab$`path, s (median)` <- fmt(paths$path_s[at])
tab$`lambdas (median)` <- fmt(paths$lambdas[at])
tab$`lambdas, dithered y (median)` <- fmt(paths$lambdas_d[at])

write_result("wide", "Selection on wide discrete data: Tarvik's rules",
  c(sprintf(paste("n rows of binary columns (\"carrier\", frequency 0.2) or 0/1/2 columns",
                  "(\"genotype\", allele frequency 0.3), p >> n, integer y = round(1.5 X_1 -",
                  "1.5 X_2 + X_3 + N(0, 1)); %d replications per cell, SCAD at its defaults",
                  "(`tarvik(x, y, tau, penalty = \"SCAD\")`, `cv.tarvik(..., nfolds = 5)`).",
                  "Each entry: mean true effects found (of 3) / mean false positives, over the",
                  "runs where the rule had a lambda; \"none\": runs where it had none (the",
                  "cross-validation failed: no lambda that every fold reached, see",
                  "?cv.tarvik). \"dithered y\": the rule on the SCAD path of",
                  "`quantreg::dither(y, type = \"right\", value = 1)` (y + U(0, 1)).",
                  "%.0f s wall on %d processes."), reps, wall, workers)),
  list("True effects found / false positives" = tab),
  seed = paste("set.seed(7000000 + 1000 * cell + replication) per data set, + 1 for its",
               "folds, + 2 for the dithering"))
