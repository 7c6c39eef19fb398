# A short session with Tarvik on the Boston housing data (MASS): penalized
# quantile regression paths of the median home value at the 10%, 50% and 90%
# quantiles, the model chosen by the high-dimensional BIC and by 10-fold
# cross-validation, and the path and CV plots written as PNG files.
library(Tarvik)

data(Boston, package = "MASS")
x <- as.matrix(Boston[, names(Boston) != "medv"])
y <- Boston$medv
out <- "demo-output"
dir.create(out, showWarnings = FALSE)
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
  cat(sprintf("Path: %d lambda values from %.4g down to %.4g in %.2f s (%d sweeps)\n",
              length(fit$lambda), max(fit$lambda), min(fit$lambda), t_path, sum(fit$sweeps)))

  b_hbic <- coef(fit, lambda = "lambda.hbic")
  cat(sprintf("HBIC: lambda = %.4g, %d variables: %s\n", fit$lambda.hbic,
              sum(b_hbic[-1] != 0), selected(b_hbic)))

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
  print(round(cbind(HBIC = b_hbic, CV.min = b_min, CV.1se = b_1se), 4))

  # The fitted quantiles of the training tracts: about a fraction tau of the
  # residuals is negative.
  cat(sprintf("Residuals below zero at the HBIC choice: %.1f%% (tau = %.0f%%)\n",
              100 * mean(residuals(fit) < 0), 100 * tau))

  tag <- sprintf("tau%02d", round(100 * tau))
  grDevices::png(file.path(out, sprintf("path-%s.png", tag)), width = 900, height = 600,
                 res = 100)
  plot(fit)
  grDevices::dev.off()
  grDevices::png(file.path(out, sprintf("cv-%s.png", tag)), width = 900, height = 600,
                 res = 100)
  plot(cv)
  grDevices::dev.off()
  if (tau == 0.5) {
    grDevices::png(file.path(out, sprintf("norm-%s.png", tag)), width = 900, height = 600,
                   res = 100)
    plot(fit, xvar = "norm")
    grDevices::dev.off()
  }
}

# The formula interface and predictions: a lasso path at the median, and the
# three quantiles predicted for the first tracts from the HBIC choices.
cat("\n==== Predicted quantiles of medv for the first five tracts (HBIC models) ====\n")
pred <- sapply(c(q10 = 0.1, q50 = 0.5, q90 = 0.9), function(tau) {
  fit <- tarvik(medv ~ ., data = Boston, tau = tau, penalty = "MCP")
  predict(fit, Boston[1:5, ], lambda = "lambda.hbic")
})
print(round(cbind(pred, observed = Boston$medv[1:5]), 2))

future::plan("sequential")
cat("\nPlots written to", normalizePath(out), ":\n")
cat(paste0("  ", list.files(out, pattern = "\\.png$"), collapse = "\n"), "\n")
