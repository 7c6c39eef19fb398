# A short session with Tarvik on the Boston housing data (MASS): penalized
# quantile regression paths of the median home value at the 10%, 50% and 90%
# quantiles, the model chosen by the high-dimensional BIC and by 10-fold
# cross-validation, the quantile process (every coefficient against tau, at
# 19 levels), and the path, CV and process plots written as PNG files.
library(Tarvik)

data(Boston, package = "MASS")
x <- as.matrix(Boston[, names(Boston) != "medv"])
y <- Boston$medv
out <- "demo-output"
dir.create(out, showWarnings = FALSE)
# Two of the plots are also the README's figures.
figures <- file.path("man", "figures")
dir.create(figures, showWarnings = FALSE, recursive = TRUE)
# Each plot at 900 x 600 and at 480 x 480 (a small figure in a paper).
both_sizes <- function(name, draw) {
  for (s in list(c(900, 600, 100), c(480, 480, 72))) {
    grDevices::png(file.path(out, sprintf("%s-%dx%d.png", name, s[1], s[2])), width = s[1],
                   height = s[2], res = s[3])
    draw()
    grDevices::dev.off()
  }
}
cat(sprintf("Boston data: %d tracts, %d predictors, response medv (median home value, $1000s)\n",
            nrow(x), ncol(x)))

selected <- function(b) {
  nz <- names(b)[-1][b[-1] != 0]
  if (length(nz)) paste(nz, collapse = ", ") else "(none)"
}

# The cross-validation folds run on local worker processes through the
# future framework; any other future plan (e.g. a cluster) works the same way.
workers <- max(1L, min(4L, parallel::detectCores() - 1L))
future::plan("multisession", workers = workers)
cat(sprintf("Cross-validation folds run on %d local worker processes\n", workers))

set.seed(2024)
foldid <- sample(rep_len(1:10, nrow(x)))
for (tau in c(0.1, 0.5, 0.9)) {
  cat(sprintf("\n==== tau = %.1f, SCAD penalty ====\n", tau))
  t0 <- proc.time()[["elapsed"]]
  fit <- tarvik(x, y, tau = tau, penalty = "SCAD")
  t_path <- proc.time()[["elapsed"]] - t0
  cat(sprintf("Path: %d lambda values from %.4g down to %.4g in %.2f s (%d moves between vertices)\n",
              length(fit$lambda), max(fit$lambda), min(fit$lambda), t_path, sum(fit$pivots)))

  b_hbic <- coef(fit, lambda = "lambda.hbic")
  cat(sprintf("HBIC of the refits: lambda = %.4g, %d variables: %s\n", fit$lambda.hbic,
              sum(b_hbic[-1] != 0), selected(b_hbic)))
  b_piv <- coef(fit, lambda = "lambda.pivotal")
  cat(sprintf("Pivotal rule: lambda = %.4g, %d variables: %s\n", fit$lambda.pivotal,
              sum(b_piv[-1] != 0), selected(b_piv)))
  b_relax <- coef(fit, lambda = "lambda.hbic", relax = TRUE)

  t0 <- proc.time()[["elapsed"]]
  cv <- cv.tarvik(x, y, tau = tau, penalty = "SCAD", foldid = foldid, parallel = TRUE)
  t_cv <- proc.time()[["elapsed"]] - t0
  b_min <- coef(cv)
  b_1se <- coef(cv, lambda = "lambda.1se")
  cat(sprintf("10-fold CV (%.2f s): lambda.min = %.4g, CV check loss %.4f (se %.4f)\n", t_cv,
              cv$lambda.min, cv$cvm[cv$index[["min"]]], cv$cvsd[cv$index[["min"]]]))
  cat(sprintf("  lambda.min, %d variables: %s\n", sum(b_min[-1] != 0), selected(b_min)))
  cat(sprintf("  lambda.1se = %.4g, %d variables: %s\n", cv$lambda.1se, sum(b_1se[-1] != 0),
              selected(b_1se)))
  cat("Coefficients (original units):\n")
  print(round(cbind(HBIC = b_hbic, HBIC.relaxed = b_relax, pivotal = b_piv, CV.min = b_min,
                    CV.1se = b_1se), 4))

  # The fitted quantiles of the training tracts: about a fraction tau of the
  # residuals is negative.
  cat(sprintf("Residuals below zero at the HBIC choice: %.1f%% (tau = %.0f%%)\n",
              100 * mean(residuals(fit) < 0), 100 * tau))

  tag <- sprintf("tau%02d", round(100 * tau))
  both_sizes(sprintf("path-%s", tag), function() plot(fit))
  both_sizes(sprintf("cv-%s", tag), function() plot(cv))
  if (tau == 0.5) both_sizes(sprintf("norm-%s", tag), function() plot(fit, xvar = "norm"))
  if (tau == 0.9) {
    grDevices::png(file.path(figures, "path-tau90.png"), width = 900, height = 600, res = 100)
    plot(fit)
    grDevices::dev.off()
  }
  # The likelihood and information criteria of the HBIC choice, as quantreg's.
  cat(sprintf("HBIC choice: logLik %.1f (df %d), AIC %.1f, BIC %.1f\n", as.numeric(logLik(fit)),
              attr(logLik(fit), "df"), AIC(fit), BIC(fit)))
}

# The formula interface and predictions: a lasso path at the median, and the
# three quantiles predicted for the first tracts from the HBIC choices.
cat("\n==== Predicted quantiles of medv for the first five tracts (HBIC models) ====\n")
pred <- sapply(c(q10 = 0.1, q50 = 0.5, q90 = 0.9), function(tau) {
  fit <- tarvik(medv ~ ., data = Boston, tau = tau, penalty = "MCP")
  predict(fit, Boston[1:5, ], lambda = "lambda.hbic")
})
print(round(cbind(pred, observed = Boston$medv[1:5]), 2))

# The quantile process: every coefficient against tau. Unpenalized
# (lambda = 0, as quantreg's rq() fits it) at 19 levels, then SCAD at the
# same levels with each level's HBIC choice, where a coefficient that is not
# selected sits on the zero line. The levels run on the worker processes.
taus <- seq(0.05, 0.95, by = 0.05)
cat("\n==== The quantile process, tau = 0.05, 0.10, ..., 0.95 ====\n")
t0 <- proc.time()[["elapsed"]]
qp <- tarvik(x, y, tau = taus, lambda = 0)
cat(sprintf("Unpenalized fits at %d levels in %.2f s\n", length(taus),
            proc.time()[["elapsed"]] - t0))
if (requireNamespace("quantreg", quietly = TRUE)) {
  ref <- suppressWarnings(quantreg::rq(medv ~ ., data = Boston, tau = taus))  # "nonunique"
  obj <- function(B) vapply(seq_along(taus), function(k) {
    r <- y - cbind(1, x) %*% B[, k]
    sum(r * (taus[k] - (r < 0)))
  }, 0)
  cat(sprintf("Largest relative difference from quantreg::rq()'s objective: %.2g\n",
              max(abs(obj(coef(qp)) - obj(coef(ref))) / obj(coef(ref)))))
}
print(round(coef(qp)[, c("tau=0.1", "tau=0.25", "tau=0.5", "tau=0.75", "tau=0.9")], 3))
# With quantreg's 90% confidence bands and the least-squares line.
for (dir in c(out, figures)) {
  grDevices::png(file.path(dir, "process-tau.png"), width = 1200, height = 900, res = 100)
  plot(qp)
  invisible(grDevices::dev.off())
}

t0 <- proc.time()[["elapsed"]]
sp <- tarvik(x, y, tau = taus, penalty = "SCAD")
cat(sprintf("SCAD paths at %d levels in %.2f s; variables selected by HBIC at each level:\n",
            length(taus), proc.time()[["elapsed"]] - t0))
print(colSums(coef(sp)[-1, ] != 0))
# Fitted separately, the quantile curves may cross; rearranged, they do not.
P <- predict(sp, x)
cat(sprintf("Tracts whose predicted quantiles cross somewhere: %d of %d; after rearrangement: %d\n",
            sum(apply(P, 1, is.unsorted)), nrow(x),
            sum(apply(predict(sp, x, rearrange = TRUE), 1, is.unsorted))))
grDevices::png(file.path(out, "process-scad.png"), width = 1200, height = 900, res = 100)
plot(sp)
invisible(grDevices::dev.off())
cat("\nOne row per level (summary):\n")
print(summary(sp))
if (requireNamespace("generics", quietly = TRUE)) {
  cat("\nglance() of each level, as broom gives it:\n")
  print(as.data.frame(generics::glance(sp))[c(1, 5, 10, 15, 19), ], digits = 4)
}

future::plan("sequential")
cat("\nPlots written to", normalizePath(out), ":\n")
cat(paste0("  ", list.files(out, pattern = "\\.png$"), collapse = "\n"), "\n")
