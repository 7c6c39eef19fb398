# SCAD and MCP: model selection, the penalty they minimize, penalty factors.

test_that("the HBIC choice recovers a sparse support with SCAD and MCP", {
  d <- sparse_data(n = 200, p = 50, beta = c(2, -1.5, 1, 1), seed = 4)
  for (pen in c("SCAD", "MCP")) {
    for (tau in c(0.3, 0.5)) {
      fit <- tarvik(d$x, d$y, tau = tau, penalty = pen, nlambda = 30)
      sel <- predict(fit, lambda = "lambda.hbic", type = "nonzero")
      lab <- sprintf("%s at tau = %g", pen, tau)
      expect_true(all(1:4 %in% sel), label = paste("true support selected by", lab))
      expect_lte(length(setdiff(sel, 1:4)), 2, label = paste("false positives of", lab))
    }
  }
})

test_that("the reported objective is the penalized objective of the coefficients", {
  d <- sparse_data(n = 80, p = 6, beta = c(2, -1), seed = 8)
  z <- standardized(d$x)
  pf <- c(1, 2, 0.5, 1, 1, 3)
  pen_fun <- list(
    SCAD = function(b, l, a) ifelse(b <= l, l * b, ifelse(b <= a * l,
      (2 * a * l * b - b^2 - l^2) / (2 * (a - 1)), l^2 * (a + 1) / 2)),
    MCP = function(b, l, a) ifelse(b <= a * l, l * b - b^2 / (2 * a), a * l^2 / 2),
    lasso = function(b, l, a) l * b)
  for (pen in names(pen_fun)) {
    fit <- tarvik(z, d$y, tau = 0.4, penalty = pen, nlambda = 8, penalty.factor = pf,
                  standardize = FALSE)
    for (k in seq_along(fit$lambda)) {
      b <- as.vector(fit$beta[, k])
      obj <- mean(rho(d$y - fit$a0[k] - drop(z %*% b), 0.4)) +
        sum(pf * pen_fun[[pen]](abs(b), fit$lambda[k], fit$a))
      expect_equal(fit$objective[k], obj, tolerance = 1e-10)
      expect_equal(fit$loss[k], mean(rho(d$y - fit$a0[k] - drop(z %*% b), 0.4)),
                   tolerance = 1e-12)
    }
  }
})

test_that("the penalties and their derivatives take the right piece at the breakpoints", {
  # lambda = 0.5: SCAD (a = 3.7) is linear up to 0.5, quadratic to 1.85, then
  # flat; MCP (a = 3) is quadratic up to 1.5, then flat. The breakpoints
  # themselves belong to the lower piece; signs do not matter.
  l <- 0.5
  b <- c(0, 0.2, -0.5, 0.5 + 1e-9, 1, 1.85, -1.85 - 1e-9, 1.5, 1.5 + 1e-9, 4)
  scad_val <- function(x) if (x <= l) l * x else if (x <= 3.7 * l)
    (2 * 3.7 * l * x - x^2 - l^2) / (2 * 2.7) else l^2 * 4.7 / 2
  mcp_val <- function(x) if (x <= 3 * l) l * x - x^2 / 6 else 3 * l^2 / 2
  cases <- list(
    list(pen = "SCAD", a = 3.7, val = scad_val,
         der = function(x) if (x < l) l else max(3.7 * l - x, 0) / 2.7),
    list(pen = "MCP", a = 3, val = mcp_val, der = function(x) max(l - x / 3, 0)),
    list(pen = "lasso", a = NULL, val = function(x) l * x, der = function(x) l))
  for (cs in cases) {
    expect_equal(Tarvik:::penalty_value(b, l, cs$a, cs$pen), vapply(abs(b), cs$val, 0),
                 tolerance = 1e-15, label = paste(cs$pen, "penalty"))
    expect_equal(Tarvik:::penalty_derivative(b, l, cs$a, cs$pen), vapply(abs(b), cs$der, 0),
                 tolerance = 1e-15, label = paste(cs$pen, "derivative"))
    expect_identical(Tarvik:::penalty_derivative(0, l, cs$a, cs$pen), l)
    m <- matrix(b, 2)
    expect_identical(dim(Tarvik:::penalty_value(m, l, cs$a, cs$pen)), dim(m))
  }
})

test_that("SCAD and MCP with penalty factors end at the optimum of their weighted lasso", {
  skip_if_not_installed("quantreg")
  # The penalty of column j is w_j P(|g_j|), g_j its coefficient on the
  # standardized scale: the weights of the local linear approximation are
  # w_j P'(|g_j|), at the coefficient itself and not at w_j g_j.
  d <- sparse_data(n = 80, p = 6, beta = c(2, -1, 1), seed = 8)
  pf <- c(2, 0.5, 1, 3, 0, 1)
  for (pen in c("SCAD", "MCP")) {
    for (std in c(TRUE, FALSE)) {
      lab <- sprintf("%s, standardize = %s", pen, std)
      fit <- tarvik(d$x, d$y, tau = 0.4, penalty = pen, nlambda = 12, penalty.factor = pf,
                    standardize = std)
      expect_true(all(fit$converged), label = lab)
      expect_lt(max(abs(path_excess(fit, d$x, d$y))), 1e-10, label = lab)
    }
  }
})

test_that("a lasso penalty factor is the same as scaling the column", {
  d <- sparse_data(n = 60, p = 4, beta = c(1, -1), seed = 9)
  lambda <- c(0.2, 0.1, 0.05)
  a <- tarvik(d$x, d$y, penalty = "lasso", lambda = lambda, standardize = FALSE,
              penalty.factor = c(2, 1, 1, 1))
  x2 <- d$x
  x2[, 1] <- x2[, 1] / 2
  b <- tarvik(x2, d$y, penalty = "lasso", lambda = lambda, standardize = FALSE)
  expect_equal(as.matrix(a$beta)[1, ], as.matrix(b$beta)[1, ] / 2, tolerance = 1e-10)
  expect_equal(as.matrix(a$beta)[-1, ], as.matrix(b$beta)[-1, ], tolerance = 1e-10)
  expect_equal(a$a0, b$a0, tolerance = 1e-10)
})

test_that("a larger penalty factor keeps a column out longer", {
  d <- sparse_data(n = 100, p = 3, beta = c(1, 1, 1), seed = 12)
  fit <- tarvik(d$x, d$y, penalty = "MCP", nlambda = 20, penalty.factor = c(5, 1, 1))
  first <- apply(as.matrix(fit$beta) != 0, 1, function(v) match(TRUE, v))
  expect_gt(first[1], max(first[2:3]))
})

test_that("penalty names match without regard to case", {
  d <- sparse_data(n = 40, p = 3, beta = 1, seed = 17)
  a <- tarvik(d$x, d$y, penalty = "scad", nlambda = 4)
  b <- tarvik(d$x, d$y, nlambda = 4)
  expect_equal(a$penalty, "SCAD")
  expect_equal(a$beta, b$beta)
  expect_equal(tarvik(d$x, d$y, penalty = "Lasso", nlambda = 2)$penalty, "lasso")
})

test_that("constant columns get coefficient zero", {
  d <- sparse_data(n = 50, p = 3, beta = c(1, -1), seed = 13)
  x <- cbind(d$x[, 1], const = 3, d$x[, 2:3], zero = 0)
  for (pen in c("SCAD", "lasso")) {
    fit <- tarvik(x, d$y, penalty = pen, nlambda = 10)
    expect_true(all(fit$beta[c("const", "zero"), ] == 0))
    ref <- tarvik(x[, c(1, 3, 4)], d$y, penalty = pen, lambda = fit$lambda)
    expect_equal(as.matrix(fit$beta)[c(1, 3, 4), ], as.matrix(ref$beta), tolerance = 1e-10,
                 ignore_attr = TRUE)
  }
  # Without an intercept a constant column is not redundant: unpenalized, it
  # is the intercept (standardize = FALSE keeps the penalty of the others
  # the same), and only the column of zeros stays out.
  lam <- fit$lambda[c(3, 6)]
  own <- tarvik(x, d$y, penalty = "lasso", intercept = FALSE, standardize = FALSE,
                penalty.factor = c(1, 0, 1, 1, 1), lambda = lam)
  ref <- tarvik(x[, c(1, 3, 4)], d$y, penalty = "lasso", standardize = FALSE, lambda = lam)
  expect_equal(own$objective, ref$objective, tolerance = 1e-12)
  expect_equal(3 * own$beta["const", ], ref$a0, tolerance = 1e-10, ignore_attr = TRUE)
  expect_true(all(own$beta["zero", ] == 0))
})

test_that("standardization changes the penalty, not the scale of the answer", {
  d <- sparse_data(n = 80, p = 3, beta = c(1, -1, 0.5), seed = 14)
  x <- d$x %*% diag(c(1, 10, 0.1))
  colnames(x) <- colnames(d$x)
  fit <- tarvik(x, d$y, penalty = "lasso", lambda = 0)
  ref <- tarvik(d$x, d$y, penalty = "lasso", lambda = 0)
  # Unpenalized, the fits are the same model in different units.
  expect_equal(as.vector(fit$beta) * c(1, 10, 0.1), as.vector(ref$beta), tolerance = 1e-4)
  expect_equal(fit$loss, ref$loss, tolerance = 1e-6)
})

test_that("without an intercept the fit goes through the origin", {
  d <- sparse_data(n = 60, p = 3, beta = c(2, -1), seed = 15)
  fit <- tarvik(d$x, d$y + 5, intercept = FALSE, penalty = "lasso", nlambda = 10)
  expect_true(all(fit$a0 == 0))
  expect_equal(fit$df[1], 0L)
  expect_gt(fit$df[10], 0L)
})

test_that("a cap on the work is reported in one warning and flagged, never as converged", {
  d <- sparse_data(n = 100, p = 10, beta = c(2, -1), seed = 16)
  for (case in list(list(pen = "lasso", ctl = tarvik.control(max.pivots = 1)),
                    list(pen = "SCAD", ctl = tarvik.control(max.pivots = 1)),
                    list(pen = "MCP", ctl = tarvik.control(max.lla = 1)))) {
    expect_warning(fit <- tarvik(d$x, d$y, tau = 0.3, nlambda = 10, penalty = case$pen,
                                 control = case$ctl),
                   "lambda values were not certified optimal", label = case$pen)
    expect_true(any(!fit$converged), label = case$pen)
    expect_true(all(fit$pivots <= case$ctl$max.pivots), label = case$pen)
    # lambda_max needs no move and is certified there.
    expect_true(fit$converged[1], label = case$pen)
    # Where the cap ended the work, a full run finds a lower objective.
    full <- tarvik(d$x, d$y, tau = 0.3, lambda = fit$lambda, penalty = case$pen)
    capped <- !fit$converged
    if (case$pen == "lasso") {
      expect_true(all(full$objective[capped] < fit$objective[capped] - 1e-12))
    }
  }
})
