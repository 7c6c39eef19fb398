// The model matrix of the active columns (n x m), dense (each column n
// contiguous values, anywhere: the columns of a column-major matrix, or
// columns of a store shared by several model matrices) or sparse in
// compressed-column form (a "dgCMatrix"), and the few operations the moves
// need on it. A view only: the arrays belong to the caller.
#ifndef TARVIK_MOVES_MODEL_H
#define TARVIK_MOVES_MODEL_H

#include <cstddef>
#include <utility>
#include <vector>

#include "dots.h"

namespace moves {

// out[k] = sum_i A[i + lda k] v[i] for the columns k < cols of A (n rows,
// leading dimension lda), see column_dots_at.
inline void column_dots(const double* A, std::size_t lda, int n, int cols, const double* v,
                        double* out) {
  column_dots_at(cols, [A, lda](int k) { return A + lda * k; }, n, EveryRow(), v, out);
}

// The unit in which column j of M is measured for the moves' geometry (row
// norms, lengths of steps, the rows screened): its mean absolute entry
// rounded to a power of two, so that dividing by it is exact, and 1 for
// columns of about unit size (a standardized column, the intercept). The
// tests that a row does not move along an edge, the quality of a pivot and
// the screen's bounds all rest on Cauchy-Schwarz, |M_i d| <= |M_i| |d|,
// which bounds nothing useful when one column is many orders of magnitude
// larger than the others (a tiny penalty factor, a column in small units
// without standardizing): in these units every column is of about unit size.
double column_unit(double colscale);

class Model {
 public:
  static Model dense(int n, int m, const double* x) {
    Model M(n, m);
    M.col_.resize(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) M.col_[j] = x + static_cast<std::size_t>(n) * j;
    return M;
  }
  // Column j at cols[j].
  static Model dense_columns(int n, std::vector<const double*> cols) {
    Model M(n, static_cast<int>(cols.size()));
    M.col_ = std::move(cols);
    return M;
  }
  static Model sparse(int n, int m, const double* x, const int* i, const int* p) {
    Model M(n, m);
    M.x_ = x;
    M.i_ = i;
    M.p_ = p;
    return M;
  }

  int rows() const { return n_; }
  int cols() const { return m_; }

  // u = M d.
  void product(const double* d, double* u) const;
  // u = |M| |d|: the size of the terms of each entry of M d.
  void abs_product(const double* d, double* u) const;
  // out = M' v.
  void crossprod(const double* v, double* out) const;
  // out = M' v over the rows `at` only (v indexed like `at`).
  void crossprod_rows(const std::vector<int>& at, const std::vector<double>& v,
                      double* out) const;
  // M_i d and M_i b, each summed over the columns in order.
  void row_dots(int i, const double* d, const double* b, double& du, double& db) const;
  // Row i of M into out (m values).
  void row(int i, double* out) const;
  // The rows `at` into the leading rows of the k x m matrix A (leading
  // dimension lda), row at[k] into row k.
  void rows_into(const std::vector<int>& at, const std::vector<int>& pos_of_row,
                 double* A, int lda) const;
  // Euclidean norm of every row, column j divided by unit[j] (see
  // column_unit).
  void row_norms(const double* unit, double* rho) const;

 private:
  Model(int n, int m) : n_(n), m_(m) {}
  bool is_sparse() const { return p_ != nullptr; }
  // A sparse matrix's entries by row (row i at rp_[i], its columns in
  // order), built the first time a row is read: the walks of a descent read
  // rows one at a time, and a row read from the columns costs a search in
  // each of them.
  void index_rows() const;
  int n_, m_;
  std::vector<const double*> col_;  // dense: the columns
  const double* x_ = nullptr;       // sparse: the values
  const int* i_ = nullptr;
  const int* p_ = nullptr;
  mutable std::vector<int> rp_, rj_;
  mutable std::vector<double> rx_;
};

}  // namespace moves

#endif
