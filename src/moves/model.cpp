/*
 * Multiplies the model matrix by vectors from either side, extracts rows and computes scaled row
 * norms, for dense columns reached through pointers or for compressed sparse columns. Work that
 * runs down columns reads that storage directly. Sparse work on single rows goes through a
 * row-wise copy, built on first need and kept in the object for later calls. Results go to arrays
 * the caller supplies, whose earlier contents are not used.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace moves {

// A column with d_j = 0 is never read, so a NaN or infinity in it does not reach u. u must not
// overlap d, since it is cleared first.
void Model::product(const double* d, double* u) const {
  std::fill(u, u + n_, 0.0);
  if (!is_sparse()) {
    // The columns with d_j != 0 four at a time: each u_i still adds its
    // terms in column order (the same numbers to the bit), but is read and
    // written once per four columns.
    std::vector<int> nz;
    nz.reserve(m_);
    for (int j = 0; j < m_; ++j) {
      if (d[j] != 0.0) nz.push_back(j);
    }
    std::size_t k = 0;
    for (; k + 4 <= nz.size(); k += 4) {
      const double* c0 = col_[nz[k]];
      const double* c1 = col_[nz[k + 1]];
      const double* c2 = col_[nz[k + 2]];
      const double* c3 = col_[nz[k + 3]];
      const double d0 = d[nz[k]], d1 = d[nz[k + 1]], d2 = d[nz[k + 2]], d3 = d[nz[k + 3]];
      for (int i = 0; i < n_; ++i) {
        double s = u[i];
        s += c0[i] * d0;
        s += c1[i] * d1;
        s += c2[i] * d2;
        s += c3[i] * d3;
        u[i] = s;
      }
    }
    // The one to three columns left over: with six nonzero d_j, the loop above takes four and this
    // one two.
    for (; k < nz.size(); ++k) {
      const double* col = col_[nz[k]];
      const double dj = d[nz[k]];
      for (int i = 0; i < n_; ++i) u[i] += col[i] * dj;
    }
    return;
  }
  for (int j = 0; j < m_; ++j) {
    const double dj = d[j];
    if (dj == 0.0) continue;
    for (int k = p_[j]; k < p_[j + 1]; ++k) u[i_[k]] += x_[k] * dj;
  }
}

// Sums |M_ij| |d_j|, so nothing cancels and u_i bounds the size of entry i of product(d), up to
// rounding.
void Model::abs_product(const double* d, double* u) const {
  std::fill(u, u + n_, 0.0);
  for (int j = 0; j < m_; ++j) {
    const double dj = std::fabs(d[j]);
    if (dj == 0.0) continue;
    if (is_sparse()) {
      for (int k = p_[j]; k < p_[j + 1]; ++k) u[i_[k]] += std::fabs(x_[k]) * dj;
    } else {
      const double* col = col_[j];
      for (int i = 0; i < n_; ++i) u[i] += std::fabs(col[i]) * dj;
    }
  }
}

void Model::crossprod(const double* v, double* out) const {
  if (!is_sparse()) {
    column_dots_at(m_, [this](int k) { return col_[k]; }, n_, EveryRow(), v, out);
    return;
  }
  for (int j = 0; j < m_; ++j) {
    double s = 0.0;
    for (int k = p_[j]; k < p_[j + 1]; ++k) s += x_[k] * v[i_[k]];
    out[j] = s;
  }
}

// A counting sort of the entries by row; as columns are visited in order, each row's entries end
// up in ascending column order. It fills members from a const method, so the first call must not
// run at the same time as another use of the index.
void Model::index_rows() const {
  // Once built, rp_ has n_ + 1 elements, so it is non-empty even for a matrix with no stored
  // entries.
  if (!rp_.empty()) return;
  const int nnz = p_[m_];
  rp_.assign(static_cast<std::size_t>(n_) + 1, 0);
  // Counts go one place up so that the running sum turns them into row starts: rows 0, 2, 0 with
  // n_ = 3 give 0, 2, 0, 1, then 0, 2, 2, 3, and row 1 is empty.
  for (int k = 0; k < nnz; ++k) ++rp_[i_[k] + 1];
  for (int i = 0; i < n_; ++i) rp_[i + 1] += rp_[i];
  rj_.resize(nnz);
  rx_.resize(nnz);
  // The next free place in each row, advanced in a copy because rp_ must keep the starts.
  std::vector<int> next(rp_.begin(), rp_.end() - 1);
  for (int j = 0; j < m_; ++j) {
    for (int k = p_[j]; k < p_[j + 1]; ++k) {
      const int at = next[i_[k]]++;
      rj_[at] = j;
      rx_[at] = x_[k];
    }
  }
}

// The sparse branches below skip the terms of the entries that are not
// stored: each such term is a zero added to a sum that starts at +0, which
// leaves it as it was to the bit, so the results are those of the loops over
// every column.
void Model::crossprod_rows(const std::vector<int>& at, const std::vector<double>& v,
                           double* out) const {
  std::fill(out, out + m_, 0.0);
  if (is_sparse()) {
    index_rows();
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (v[k] == 0.0) continue;
      for (int e = rp_[at[k]]; e < rp_[at[k] + 1]; ++e) out[rj_[e]] += rx_[e] * v[k];
    }
    return;
  }
  std::vector<double> r(m_);
  for (std::size_t k = 0; k < at.size(); ++k) {
    if (v[k] == 0.0) continue;
    row(at[k], r.data());
    for (int j = 0; j < m_; ++j) out[j] += r[j] * v[k];
  }
}

void Model::row_dots(int i, const double* d, const double* b, double& du, double& db) const {
  double s = 0.0, f = 0.0;
  if (is_sparse()) {
    index_rows();
    for (int e = rp_[i]; e < rp_[i + 1]; ++e) {
      const double x = rx_[e];
      s += x * d[rj_[e]];
      f += x * b[rj_[e]];
    }
  } else {
    // Read in place, one value of each column.
    for (int j = 0; j < m_; ++j) {
      const double x = col_[j][i];
      s += x * d[j];
      f += x * b[j];
    }
  }
  du = s;
  db = f;
}

void Model::row(int i, double* out) const {
  if (is_sparse()) {
    index_rows();
    std::fill(out, out + m_, 0.0);
    for (int e = rp_[i]; e < rp_[i + 1]; ++e) out[rj_[e]] = rx_[e];
    return;
  }
  for (int j = 0; j < m_; ++j) out[j] = col_[j][i];
}

// A is column-major with lda at least at.size(). The sparse branch relies on pos_of_row[at[k]] ==
// k and a negative value for rows not wanted.
void Model::rows_into(const std::vector<int>& at, const std::vector<int>& pos_of_row,
                      double* A, int lda) const {
  if (!is_sparse()) {
    for (std::size_t k = 0; k < at.size(); ++k) {
      for (int j = 0; j < m_; ++j) {
        A[k + static_cast<std::size_t>(lda) * j] = col_[j][at[k]];
      }
    }
    return;
  }
  for (std::size_t k = 0; k < at.size(); ++k) {
    for (int j = 0; j < m_; ++j) A[k + static_cast<std::size_t>(lda) * j] = 0.0;
  }
  for (int j = 0; j < m_; ++j) {
    for (int k = p_[j]; k < p_[j + 1]; ++k) {
      const int pos = pos_of_row[i_[k]];
      if (pos >= 0) A[pos + static_cast<std::size_t>(lda) * j] = x_[k];
    }
  }
}

// The power of two nearest on the log scale, so that dividing by it normally rounds nothing: 6 has
// log2 of about 2.58 and gives 8. Zero, negative, NaN and infinite scales give 1, and the clamp
// keeps the unit and its reciprocal finite and nonzero.
double column_unit(double colscale) {
  if (!(colscale > 0.0) || !std::isfinite(colscale)) return 1.0;
  const long e = std::lround(std::log2(colscale));
  return std::ldexp(1.0, static_cast<int>(std::max(-1000L, std::min(1000L, e))));
}

// Each unit must be nonzero. A row (3, 8) with units 1 and 2 becomes (3, 4), with norm 5.
void Model::row_norms(const double* unit, double* rho) const {
  std::fill(rho, rho + n_, 0.0);
  for (int j = 0; j < m_; ++j) {
    const double u = unit[j];
    if (is_sparse()) {
      for (int k = p_[j]; k < p_[j + 1]; ++k) {
        const double x = x_[k] / u;
        rho[i_[k]] += x * x;
      }
    } else {
      const double* col = col_[j];
      for (int i = 0; i < n_; ++i) {
        const double x = col[i] / u;
        rho[i] += x * x;
      }
    }
  }
  for (int i = 0; i < n_; ++i) rho[i] = std::sqrt(rho[i]);
}

}  // namespace moves
