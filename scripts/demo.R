# Median regression of stack.loss on the three predictors of R's stackloss
# data, fitted by coordinate descent through the native routine.
library(Tarvik)

X0 <- as.matrix(stackloss[, c("Air.Flow", "Water.Temp", "Acid.Conc.")])
y <- stackloss$stack.loss
n <- nrow(X0)

# Coordinate descent on the check loss moves better on centred, scaled
# columns; the intercept is the last column of ones.
centre <- colMeans(X0)
scale <- apply(X0, 2, sd)
X <- cbind(sweep(sweep(X0, 2, centre), 2, scale, "/"), 1)
p <- ncol(X)

beta <- c(0, 0, 0, median(y))
fit <- drop(X %*% beta)
for (sweep_no in 1:200) {
  out <- .C("VRT", y = as.double(y), x = as.double(X), beta_ref = double(p),
            beta = as.double(beta), fit = as.double(fit), n = as.integer(n),
            p = as.integer(p), tau = 0.5, lambda = 0, a = 3.7,
            penalty = 2L, intercept = 1L, thresh = 0, maxit = 1L,
            PACKAGE = "Tarvik")
  beta <- out$beta
  fit <- drop(X %*% beta)  # the routine leaves its last step out of fit
}

slopes <- beta[1:3] / scale
coefs <- c("(Intercept)" = beta[4] - sum(slopes * centre), slopes)
cat("Median regression of stack.loss (stackloss data), coordinate descent:\n")
print(round(coefs, 4))
cat(sprintf("mean absolute residual: %.4f\n", mean(abs(y - fit))))
