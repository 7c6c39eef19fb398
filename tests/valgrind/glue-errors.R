# The moves library's routines called with an argument they refuse only after
# they have read the model matrix or taken scratch memory: each raises an R
# error, which must leave no C++ memory behind. scripts/test.sh runs this
# under valgrind and fails on any loss record from the library.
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
cat("glue errors: done\n")
