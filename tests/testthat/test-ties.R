# Tied and discrete data, the normal case for real data: rounded and integer
# responses, binary and 0/1/2 columns, repeated rows. Their vertices are
# degenerate (rows off the basis fitted exactly), which once made the moves
# stall for the whole pivot budget, leave lambdas uncertified, or stop at a
# singular basis. Every lambda must be certified, and at the exact optimum.

tied_fixture <- function(kind, n = 300, seed = 106) {
  set.seed(seed)
  switch(kind,
    # Half the columns binary, the response rounded to whole numbers.
    binary = {
      x <- matrix(rnorm(n * 24), n)
      x[, 1:12] <- rbinom(n * 12, 1, 0.3)
      y <- round(2 * x[, 1] - 1.5 * x[, 2] + x[, 3] + 1.2 * x[, 5] - 0.8 * x[, 8] + rnorm(n))
      list(x = x, y = y)
    },
    # Genotype-like 0/1/2 columns and a count response.
    genotype = {
      x <- matrix(sample(0:2, n * 20, TRUE, prob = c(0.5, 0.35, 0.15)), n)
      y <- rpois(n, exp(0.5 + 0.4 * x[, 1] - 0.3 * x[, 2] + 0.2 * x[, 3]))
      list(x = x, y = y)
    },
    # Each of 0.4 n rows two or three times, the response in halves.
    repeated = {
      m <- round(0.4 * n)
      x <- matrix(rnorm(m * 10), m)
      y <- round(2 * (x[, 1] - x[, 2] + rt(m, 2))) / 2
      rows <- sort(c(rep(seq_len(m), 2), sample(m, n - 2 * m)))
      list(x = x[rows, ], y = y[rows])
    })
}

# The fit, or NULL after a failure that names the case: one case of a table
# that errors does not hide the others.
fit_or_fail <- function(label, code) {
  tryCatch(code, error = function(e) {
    fail(paste0(label, ": ", conditionMessage(e)))
    NULL
  })
}

test_that("paths on tied data are certified and exact at every lambda", {
  skip_if_not_installed("quantreg")
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    data     tau   penalty design weights
    binary   0.25  lasso   dense  no
    binary   0.5   lasso   dense  no
    binary   0.25  SCAD    dense  no
    binary   0.5   SCAD    dense  no
    binary   0.25  MCP     dense  no
    binary   0.5   MCP     dense  no
    binary   0.5   lasso   sparse no
    binary   0.25  SCAD    sparse no
    binary   0.5   MCP     sparse no
    binary   0.5   lasso   dense  yes
    binary   0.25  SCAD    dense  yes
    binary   0.25  MCP     dense  yes
    binary   0.5   MCP     sparse yes
    genotype 0.25  lasso   dense  no
    genotype 0.5   SCAD    sparse no
    genotype 0.25  MCP     dense  yes
    repeated 0.5   lasso   dense  no
    repeated 0.5   SCAD    dense  yes
    repeated 0.25  MCP     sparse yes")
  data <- lapply(c(binary = "binary", genotype = "genotype", repeated = "repeated"),
                 tied_fixture)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    d <- data[[cs$data]]
    n <- length(d$y)
    x <- if (cs$design == "sparse") Matrix::Matrix(d$x, sparse = TRUE) else d$x
    # Whole-number weights, and a weight 0 in the fixtures other than the
    # first (a row left out).
    v <- if (cs$weights == "no") rep(1, n) else
      rep(if (cs$data == "binary") 1:3 else c(1, 2, 0, 3), length.out = n)
    lab <- paste(cs, collapse = " ")
    fit <- fit_or_fail(lab, tarvik(x, d$y, tau = cs$tau, penalty = cs$penalty, nlambda = 20,
                                   weights = if (cs$weights == "yes") v))
    if (is.null(fit)) next
    expect_true(is.null(fit$stopped) || fit$stopped$reason == "saturation", label = lab)
    expect_true(all(fit$converged), label = lab)
    expect_lt(max(abs(path_excess(fit, d$x, d$y, v))), 1e-10, label = lab)
  }
})

test_that("whole-number weights and repeated rows give the same certified path", {
  skip_if_not_installed("quantreg")
  # Strongly correlated columns and heavy-tailed noise; the rows repeated as
  # their weights say (0 to 4 times) are ties of a kind the weights do not
  # have.
  set.seed(7)
  n <- 100
  p <- 30
  x <- matrix(rnorm(n * p), n)
  for (j in 2:p) x[, j] <- 0.9 * x[, j - 1] + sqrt(0.19) * x[, j]
  y <- 2 * x[, 1] - 1.5 * x[, 2] + x[, 3] + rt(n, 1.5) * (0.5 + abs(x[, 1]))
  v <- sample(0:4, n, TRUE)
  rows <- rep(seq_len(n), v)
  for (pen in c("lasso", "MCP")) {
    fw <- tarvik(x, y, tau = 0.25, penalty = pen, weights = v, nlambda = 10)
    fr <- tarvik(x[rows, ], y[rows], tau = 0.25, penalty = pen, lambda = fw$lambda)
    expect_true(all(fw$converged), label = pen)
    expect_true(all(fr$converged), label = pen)
    expect_equal(fr$objective, fw$objective, tolerance = 1e-10, label = pen)
    expect_lt(max(abs(path_excess(fr, x[rows, ], y[rows]))), 1e-10, label = pen)
    expect_lt(max(abs(path_excess(fw, x, y, v))), 1e-10, label = pen)
  }
})

test_that("without the tie-breaking perturbation the moves still end on tied data", {
  skip_if_not_installed("quantreg")
  # On the tied responses themselves the moves pass through long runs of
  # degenerate vertices. After a move that did not lower the objective the
  # leaving condition is the violated one of smallest index (Bland's rule),
  # which keeps them from cycling: on the last two paths the steepest-edge
  # choice alone cycles until the budget is spent.
  cases <- list(list(seed = 1, penalty = "MCP", tau = 0.5),
                list(seed = 40, penalty = "lasso", tau = 0.25),
                list(seed = 3, penalty = "lasso", tau = 0.5),
                list(seed = 32, penalty = "MCP", tau = 0.5))
  for (cs in cases) {
    d <- tied_fixture("binary", n = 60, seed = cs$seed)
    lab <- paste(cs, collapse = " ")
    fit <- with_package_limit("tie_break_size", 0, suppressWarnings(
      tarvik(d$x, d$y, tau = cs$tau, penalty = cs$penalty, nlambda = 10,
             control = tarvik.control(max.pivots = 2000))))
    expect_true(all(fit$converged), label = lab)
    expect_lt(max(abs(path_excess(fit, d$x, d$y))), 1e-10, label = lab)
  }
})

test_that("responses that differ in their last digits are not taken for ties", {
  skip_if_not_installed("quantreg")
  # Integer responses moved by at most 1e-8 or 1e-6 on 0/1/2 columns: rows
  # alike in the active columns have responses a few digits apart. Treated as
  # tied at some vertices and not at others (a zero tolerance wider than the
  # rounding of the fit), they made the moves cycle through moves that each
  # seemed to lower the objective, and lambdas were left uncertified.
  set.seed(1)
  n <- 1000
  x <- matrix(rbinom(n * 30, 2, 0.3), n)
  y0 <- round(x[, 2] + x[, 5] + x[, 9] + x[, 14] + rt(n, 3))
  u <- runif(n, -1, 1)
  tied <- tarvik(x, y0, penalty = "lasso", pivotal.nsim = 0)
  for (size in c(1e-8, 1e-6)) {
    y <- y0 + size * u
    fit <- tarvik(x, y, penalty = "lasso", lambda = tied$lambda,
                  control = tarvik.control(max.pivots = 2000))
    expect_true(all(fit$converged), label = format(size))
    # Moving each response by at most `size` moves the optimum by at most
    # max(tau, 1 - tau) * size.
    expect_lt(max(abs(fit$objective - tied$objective)), 0.5 * size, label = format(size))
    at <- round(seq(2, length(fit$lambda), length.out = 4))
    expect_lt(max(abs(path_excess(fit, x, y, at = at))), 1e-10, label = format(size))
    # The tied path breaks its ties once and then starts every lambda on the
    # perturbed responses, instead of running into the stall limit at each:
    # it takes about as many moves as the untied one (10 times as many when
    # it stalled at every lambda).
    expect_lt(sum(tied$pivots), 2 * sum(fit$pivots), label = format(size))
  }
})

test_that("on a wide binary design dfmax ends a path only at a fit larger than it allows", {
  # Binary columns with a whole-number response: the moves pass through
  # degenerate bases whose coefficients at zero carry rounding, and, once
  # the ties are broken, coefficients of the size of the perturbation. The
  # fits were once given up as past dfmax although they ended within it,
  # cutting the path short (or, at its first lambda, failing the fit).
  cases <- list(list(seed = 33, tau = 0.2), list(seed = 28, tau = 0.5), list(seed = 26, tau = 0.2))
  for (case in cases) {
    set.seed(case$seed)
    x <- matrix(rbinom(40 * 300, 1, 0.15), 40)
    y <- round(x[, 1] - x[, 2] + rnorm(40))
    label <- sprintf("seed %d, tau %.1f", case$seed, case$tau)
    capped <- fit_or_fail(label, tarvik(x, y, tau = case$tau, penalty = "lasso", nlambda = 30, dfmax = 6))
    open <- tarvik(x, y, tau = case$tau, penalty = "lasso", nlambda = 30, dfmax = 40)
    if (is.null(capped)) next
    # The capped path is the open one up to its first fit of more than 6 columns.
    first_over <- which(open$df > 6)[1]
    expect_length(capped$lambda, first_over - 1L)
    kept <- seq_along(capped$lambda)
    expect_equal(as.matrix(coef(capped)), as.matrix(coef(open)[, kept, drop = FALSE]), label = label)
    # The sparse design gives the same path.
    sparse <- tarvik(Matrix::Matrix(x, sparse = TRUE), y, tau = case$tau, penalty = "lasso",
                     nlambda = 30, dfmax = 6)
    expect_equal(sparse$lambda, capped$lambda, label = label)
    expect_equal(sparse$objective, capped$objective, tolerance = 1e-12, label = label)
  }
})
