# Run under valgrind by scripts/test.sh, which fails on any loss record or
# memory error whose stack passes through the moves library's sources.
# First, small fits through the library's routines (dense, sparse with
# weights, tied data, lambda = 0, cross-validation); then the routines called
# with an argument they refuse only after they have read the model matrix or
# taken scratch memory, and a descent stopped as an interrupt stops it: each
# raises an R error, which must leave no C++ memory behind.
suppressPackageStartupMessages(library(Tarvik))
set.seed(2)
n <- 60
x <- cbind(matrix(rbinom(n * 6, 1, 0.4), n), matrix(rnorm(n * 4), n))
y <- round(x[, 1] - x[, 2] + 0.5 * x[, 7] + rt(n, 3))
fits <- list(
  tarvik(x, y, tau = 0.3, penalty = "lasso", nlambda = 15),
  tarvik(Matrix::Matrix(x, sparse = TRUE), y, tau = 0.5, penalty = "SCAD", nlambda = 15,
         weights = rep(1:3, 20)),
  tarvik(x, y, tau = 0.5, lambda = 0),
  cv.tarvik(x, y, tau = 0.5, penalty = "MCP", nlambda = 10, nfolds = 3)$fit)
if (!all(vapply(fits, function(f) all(f$converged), TRUE))) stop("a fit was not certified")

ns <- asNamespace("Tarvik")
refuse <- function(routine, ...) {
  res <- try(ns$moves_call(routine, ...), silent = TRUE)
  if (!inherits(res, "try-error")) stop("the call was expected to fail")
}
set.seed(1)
X <- matrix(rnorm(20 * 30), 20)
models <- list(dense = X, view = list(X, 1:30),
               sparse = methods::as(Matrix::Matrix(X, sparse = TRUE), "CsparseMatrix"))
bad_y <- numeric(3)  # 20 rows
for (M in models) {
  for (i in 1:20) {
    refuse(ns$C_tv_descend, M, bad_y, 0, 0, 0L, 0, 0, 0, 0, 0, 0, 0, TRUE, 0, 0L)
    refuse(ns$C_tv_vertex, M, bad_y, 0L, 0, 0, 0, 0, 0)
    refuse(ns$C_tv_crossover, M, bad_y)
  }
}
# A basic row beyond the data (after the duals of the rows before it are
# taken), and scaling of the wrong length (after the rows are copied).
psi <- rep(0.5, 20)
cond <- c(3L, 7L, 25L)
for (i in 1:20) {
  refuse(ns$C_tv_row_duals, psi, cond, c(0.1, 0.2, 0.3), 20)
  refuse(ns$C_tv_dual_changes, psi, cond, c(0.1, 0.2, 0.3), 20, psi + 0, 20, FALSE)
  refuse(ns$C_tv_crossprod_rows, X, 1:5, rnorm(5), 1:3, numeric(2), rep(1, 3), 0)
}
# A descent stopped by a time limit (raised where a user's interrupt is, at
# the checks between moves), on a dense and a sparse x: the jump out of the
# compiled moves must not leave the model matrix's C++ object behind (for a
# sparse x an index of all its entries). Under valgrind the one descent of
# this fit takes far longer than the limit.
set.seed(96)
x <- matrix(rnorm(1500 * 200), 1500)
y <- drop(x[, 1:5] %*% rep(1, 5)) + rt(1500, 2)
for (M in list(x, Matrix::Matrix(x, sparse = TRUE))) {
  frames <- NULL
  err <- tryCatch(withCallingHandlers({
    setTimeLimit(elapsed = 3, transient = TRUE)
    tarvik(M, y, penalty = "lasso", lambda = 1e-6, dfmax = 200,
           control = tarvik.control(max.enter = 200))
  }, error = function(e) frames <<- sys.calls()), error = identity)
  setTimeLimit(elapsed = Inf)
  called <- vapply(frames, function(f) paste(deparse(f[[1]]), collapse = ""), "")
  if (!inherits(err, "error") || !"moves_call" %in% called) {
    stop("the time limit did not stop the compiled moves")
  }
}
cat("moves under valgrind: done\n")
