#include "basis.h"

#include <R_ext/Lapack.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace moves {

namespace {

// The matrix of the conditions, column-major m x m.
void basis_matrix(const Model& M, const int* cond, int m, double* A) {
  std::fill(A, A + static_cast<std::size_t>(m) * m, 0.0);
  std::vector<int> rows;
  std::vector<int> pos_of_row(M.rows(), -1);
  for (int k = 0; k < m; ++k) {
    if (is_row(cond[k])) {
      pos_of_row[row_of(cond[k])] = static_cast<int>(rows.size());
      rows.push_back(row_of(cond[k]));
    }
  }
  std::vector<double> R(rows.size() * static_cast<std::size_t>(m));
  M.rows_into(rows, pos_of_row, R.data(), static_cast<int>(rows.size()));
  std::size_t r = 0;
  for (int k = 0; k < m; ++k) {
    if (is_row(cond[k])) {
      for (int j = 0; j < m; ++j) A[k + static_cast<std::size_t>(m) * j] = R[r + rows.size() * j];
      ++r;
    } else {
      A[k + static_cast<std::size_t>(m) * coef_of(cond[k])] = 1.0;
    }
  }
}

}  // namespace

bool invert_basis(const Model& M, const int* cond, int m, double* Ainv) {
  if (m == 0) return true;
  std::vector<double> A(static_cast<std::size_t>(m) * m);
  basis_matrix(M, cond, m, A.data());
  std::vector<int> ipiv(m);
  int info = 0;
  F77_CALL(dgetrf)(&m, &m, A.data(), &m, ipiv.data(), &info);
  if (info != 0) return false;
  // An exactly representable but useless factorization: a pivot of rounding
  // size relative to the largest.
  double big = 0.0, small = INFINITY;
  for (int k = 0; k < m; ++k) {
    const double d = std::fabs(A[k + static_cast<std::size_t>(m) * k]);
    big = std::max(big, d);
    small = std::min(small, d);
  }
  if (!(small > 1e-14 * big)) return false;
  int lwork = -1;
  double wq = 0.0;
  F77_CALL(dgetri)(&m, A.data(), &m, ipiv.data(), &wq, &lwork, &info);
  lwork = std::max(1, static_cast<int>(wq));
  std::vector<double> work(lwork);
  F77_CALL(dgetri)(&m, A.data(), &m, ipiv.data(), work.data(), &lwork, &info);
  if (info != 0) return false;
  std::copy(A.begin(), A.end(), Ainv);
  return true;
}

double swap_inverse(const Model& M, double* Ainv, int m, int k, int enter) {
  const std::size_t mm = static_cast<std::size_t>(m);
  std::vector<double> w(m);
  if (is_row(enter)) {
    std::vector<double> a(m);
    M.row(row_of(enter), a.data());
    for (int l = 0; l < m; ++l) {
      const double* col = Ainv + mm * l;
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += a[i] * col[i];
      w[l] = s;
    }
  } else {
    const int j = coef_of(enter);
    for (int l = 0; l < m; ++l) w[l] = Ainv[j + mm * l];
  }
  const double piv = w[k];
  double wmax = 0.0;
  for (int l = 0; l < m; ++l) wmax = std::max(wmax, std::fabs(w[l]));
  w[k] -= 1.0;
  std::vector<double> ck(Ainv + mm * k, Ainv + mm * (k + 1));
  for (int i = 0; i < m; ++i) ck[i] /= piv;
  for (int l = 0; l < m; ++l) {
    const double wl = w[l];
    if (wl == 0.0) continue;
    double* col = Ainv + mm * l;
    for (int i = 0; i < m; ++i) col[i] -= ck[i] * wl;
  }
  return wmax > 0.0 ? std::fabs(piv) / wmax : 0.0;
}

namespace {

// Adds a to the orthonormal rows Q (k of them, m long) when it is
// independent of them to within a relative tolerance; Gram-Schmidt twice.
bool add_independent(std::vector<double>& Q, int& k, int m, std::vector<double> a) {
  double norm0 = 0.0;
  for (double x : a) norm0 += x * x;
  norm0 = std::sqrt(norm0);
  if (!(norm0 > 0.0)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    for (int l = 0; l < k; ++l) {
      const double* q = Q.data() + static_cast<std::size_t>(m) * l;
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += q[j] * a[j];
      for (int j = 0; j < m; ++j) a[j] -= s * q[j];
    }
  }
  double norm = 0.0;
  for (double x : a) norm += x * x;
  norm = std::sqrt(norm);
  if (!(norm > 1e-8 * norm0)) return false;
  for (int j = 0; j < m; ++j) Q[static_cast<std::size_t>(m) * k + j] = a[j] / norm;
  ++k;
  return true;
}

}  // namespace

bool crossover_basis(const Model& M, const double* r, int* cond, double* Ainv) {
  const int n = M.rows(), m = M.cols();
  if (m == 0) return true;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return std::fabs(r[a]) < std::fabs(r[b]); });
  // Usually the m rows nearest to zero are the basis.
  if (n >= m) {
    for (int k = 0; k < m; ++k) cond[k] = order[k] + 1;
    if (invert_basis(M, cond, m, Ainv)) return true;
  }
  // Otherwise the nearest independent ones, then unit rows.
  std::vector<double> Q(static_cast<std::size_t>(m) * m);
  std::vector<double> a(m);
  int k = 0;
  for (int idx = 0; idx < n && k < m; ++idx) {
    M.row(order[idx], a.data());
    if (add_independent(Q, k, m, a)) cond[k - 1] = order[idx] + 1;
  }
  for (int j = 0; j < m && k < m; ++j) {
    std::fill(a.begin(), a.end(), 0.0);
    a[j] = 1.0;
    if (add_independent(Q, k, m, a)) cond[k - 1] = -(j + 1);
  }
  return k == m && invert_basis(M, cond, m, Ainv);
}

}  // namespace moves
