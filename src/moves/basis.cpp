#include "basis.h"

#include <R_ext/Lapack.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace moves {

namespace {

// Whether the pivots of an LU factorization (the diagonal of the r x r
// matrix LU) are usable: none of rounding size relative to the largest entry
// of its column of the matrix factorized (`colmax`). A pivot scales with its
// column, so a column in other units than the rest (many orders larger, say)
// is judged in its own. An exactly representable but useless factorization
// is refused.
bool usable_pivots(const std::vector<double>& LU, const std::vector<double>& colmax, int r) {
  for (int k = 0; k < r; ++k) {
    const double d = std::fabs(LU[k + static_cast<std::size_t>(r) * k]);
    if (!(d > 1e-14 * colmax[k])) return false;
  }
  return true;
}

}  // namespace

// A coefficient condition fixes its coefficient outright, so only the block
// B = M[basic rows, free columns] (the columns not held at zero by a
// condition) needs a factorization. With C = M[basic rows, held columns],
// the column of A^-1 of the row condition at position p among the rows is
// B^-1 e_p on the free columns (0 on the held ones), and that of the
// condition holding column j is e_j on the held columns and -B^-1 C_j on the
// free ones. Along a path of SCAD or MCP fits half the columns can be held
// at zero, and the factorization then costs a few times less than that of
// the whole of A.
bool invert_basis(const Model& M, const int* cond, int m, double* Ainv) {
  if (m == 0) return true;
  const std::size_t mm = static_cast<std::size_t>(m);
  std::vector<int> rows, row_cond;
  std::vector<int> held_by(m, -1);  // the condition holding each column, or -1
  std::vector<int> pos_of_row(M.rows(), -1);
  for (int k = 0; k < m; ++k) {
    if (is_row(cond[k])) {
      pos_of_row[row_of(cond[k])] = static_cast<int>(rows.size());
      rows.push_back(row_of(cond[k]));
      row_cond.push_back(k);
    } else {
      const int j = coef_of(cond[k]);
      if (held_by[j] >= 0) return false;  // two conditions on one coefficient
      held_by[j] = k;
    }
  }
  const int r = static_cast<int>(rows.size());
  std::vector<int> free_cols, held_cols;
  for (int j = 0; j < m; ++j) (held_by[j] < 0 ? free_cols : held_cols).push_back(j);
  if (static_cast<int>(free_cols.size()) != r) return false;
  const std::size_t rr = static_cast<std::size_t>(r);
  std::vector<double> R(rr * mm);
  M.rows_into(rows, pos_of_row, R.data(), r);
  std::vector<double> Binv(rr * rr);
  for (int q = 0; q < r; ++q) {
    std::copy(R.begin() + rr * free_cols[q], R.begin() + rr * (free_cols[q] + 1),
              Binv.begin() + rr * q);
  }
  if (r > 0) {
    std::vector<double> colmax(r, 0.0);
    for (int q = 0; q < r; ++q) {
      for (int i = 0; i < r; ++i) colmax[q] = std::max(colmax[q], std::fabs(Binv[i + rr * q]));
    }
    std::vector<int> ipiv(r);
    int info = 0;
    F77_CALL(dgetrf)(&r, &r, Binv.data(), &r, ipiv.data(), &info);
    if (info != 0 || !usable_pivots(Binv, colmax, r)) return false;
    int lwork = -1;
    double wq = 0.0;
    F77_CALL(dgetri)(&r, Binv.data(), &r, ipiv.data(), &wq, &lwork, &info);
    lwork = std::max(1, static_cast<int>(wq));
    std::vector<double> work(lwork);
    F77_CALL(dgetri)(&r, Binv.data(), &r, ipiv.data(), work.data(), &lwork, &info);
    if (info != 0) return false;
  }
  std::fill(Ainv, Ainv + mm * mm, 0.0);
  for (int p = 0; p < r; ++p) {
    double* out = Ainv + mm * row_cond[p];
    const double* col = Binv.data() + rr * p;
    for (int q = 0; q < r; ++q) out[free_cols[q]] = col[q];
  }
  std::vector<double> x(r);
  for (int j : held_cols) {
    double* out = Ainv + mm * held_by[j];
    out[j] = 1.0;
    std::fill(x.begin(), x.end(), 0.0);
    const double* c = R.data() + rr * j;
    for (int p = 0; p < r; ++p) {
      const double cp = c[p];
      if (cp == 0.0) continue;
      const double* col = Binv.data() + rr * p;
      for (int q = 0; q < r; ++q) x[q] -= col[q] * cp;
    }
    for (int q = 0; q < r; ++q) out[free_cols[q]] = x[q];
  }
  return true;
}

double swap_inverse(const Model& M, double* Ainv, int m, int k, int enter) {
  const std::size_t mm = static_cast<std::size_t>(m);
  std::vector<double> w(m);
  if (is_row(enter)) {
    std::vector<double> a(m);
    M.row(row_of(enter), a.data());
    column_dots(Ainv, mm, m, m, a.data(), w.data());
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
