// Column statistics, products and model matrices of a dense design x (n x p,
// column-major), the scales and scaled entries of a sparse one, and the
// reductions over rows or columns that every fit of a path repeats (its check
// loss, its optimality check on the columns, the rows whose duals changed),
// which the R side would otherwise compute on copies of x or through
// temporaries of the length of the data or of the columns: that garbage is
// collected by R only later, and at the size of the design it can double the
// memory a fit needs. Each routine reads its inputs in place and allocates only
// its result (and scratch that R reclaims, see scratch()).
//
// The sums are accumulated as R's colSums(), colMeans() and sum() accumulate
// them (in long double, then rounded to double; those of a sparse design as
// Matrix's colSums() does, in double) and the products as the reference BLAS
// does (in double, row after row), so that the results are the numbers the R
// expressions they replace give, to the bit.

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dots.h"
#include "slots.h"

namespace {

// Scratch for k values of T from R_alloc: R reclaims it when the .Call
// returns or raises an error, so that no R error can jump over a C++
// destructor here (a std::vector would leak). T must need no destructor.
template <class T>
T* scratch(R_xlen_t k) {
  return k > 0 ? reinterpret_cast<T*>(R_alloc(static_cast<std::size_t>(k), sizeof(T))) : nullptr;
}

const double* column(SEXP x, int j) {
  return REAL(x) + static_cast<std::size_t>(Rf_nrows(x)) * static_cast<std::size_t>(j);
}

void check_design(SEXP x) {
  if (!Rf_isMatrix(x) || TYPEOF(x) != REALSXP) Rf_error("design: 'x' must be a double matrix");
}

// Column indices (1-based, as R gives them) checked against the columns of x.
void check_columns(SEXP cols, int p) {
  if (TYPEOF(cols) != INTSXP) Rf_error("design: column indices must be integers");
  for (R_xlen_t k = 0; k < XLENGTH(cols); ++k) {
    const int j = INTEGER(cols)[k];
    if (j < 1 || j > p) Rf_error("design: column index %d out of range", j);
  }
}

// The centres and divisors of q columns, one of each per column.
void check_scaling(SEXP centre, SEXP div, R_xlen_t q) {
  if (TYPEOF(centre) != REALSXP || XLENGTH(centre) != q || TYPEOF(div) != REALSXP ||
      XLENGTH(div) != q) {
    Rf_error("design: 'centre' and 'div' must have one value per column");
  }
}

// NULL (every weight 1) or one weight per row.
const double* row_weights(SEXP wts, int n) {
  if (Rf_isNull(wts)) return nullptr;
  if (TYPEOF(wts) != REALSXP || XLENGTH(wts) != n) Rf_error("design: 'wts' must have one value per row");
  return REAL(wts);
}

}  // namespace

// Whether each column is kept in the fit, its centre (0 without an
// intercept: the mean, weighted by `wts` of sum W when there are weights)
// and the root mean square about the centre (weighted alike). With an
// intercept a column is kept when it varies (a constant one is redundant);
// without one, when it has an entry other than zero (a constant column then
// plays the intercept's part). Columns not kept get centre and spread 0.
// Returns list(kept, centre, rms).
extern "C" SEXP tv_column_moments(SEXP x, SEXP wts, SEXP intercept, SEXP W) {
  check_design(x);
  const int n = Rf_nrows(x), p = Rf_ncols(x);
  const double* w = row_weights(wts, n);
  const bool centred = Rf_asLogical(intercept) == TRUE;
  const double total = Rf_asReal(W);
  const char* names[] = {"kept", "centre", "rms", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(LGLSXP, p));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, p));
  SET_VECTOR_ELT(res, 2, Rf_allocVector(REALSXP, p));
  int* kept = LOGICAL(VECTOR_ELT(res, 0));
  double* centre = REAL(VECTOR_ELT(res, 1));
  double* rms = REAL(VECTOR_ELT(res, 2));
  for (int j = 0; j < p; ++j) {
    const double* c = column(x, j);
    kept[j] = FALSE;
    centre[j] = rms[j] = 0.0;
    const double base = centred && n > 0 ? c[0] : 0.0;
    for (int i = 0; i < n; ++i) {
      if (c[i] != base) {
        kept[j] = TRUE;
        break;
      }
    }
    if (!kept[j]) continue;
    double ce = 0.0;
    if (centred) {
      long double s = 0.0;
      if (w) {
        for (int i = 0; i < n; ++i) s += w[i] * c[i];
        ce = static_cast<double>(s) / total;
      } else {
        for (int i = 0; i < n; ++i) s += c[i];
        s /= n;
        ce = static_cast<double>(s);
      }
    }
    long double s = 0.0;
    if (w) {
      for (int i = 0; i < n; ++i) {
        const double d = c[i] - ce;
        s += w[i] * (d * d);
      }
      rms[j] = std::sqrt(static_cast<double>(s) / total);
    } else {
      for (int i = 0; i < n; ++i) {
        const double d = c[i] - ce;
        s += d * d;
      }
      s /= n;
      rms[j] = std::sqrt(static_cast<double>(s));
    }
    centre[j] = ce;
  }
  UNPROTECT(1);
  return res;
}

// The sum of |(x_ij - centre_k) / div_k| (times wts_i when there are weights)
// over the rows, for column j = cols[k] of x.
extern "C" SEXP tv_column_abs_sums(SEXP x, SEXP cols, SEXP centre, SEXP div, SEXP wts) {
  check_design(x);
  const int n = Rf_nrows(x);
  check_columns(cols, Rf_ncols(x));
  const R_xlen_t q = XLENGTH(cols);
  check_scaling(centre, div, q);
  const double* w = row_weights(wts, n);
  SEXP res = PROTECT(Rf_allocVector(REALSXP, q));
  for (R_xlen_t k = 0; k < q; ++k) {
    const double* c = column(x, INTEGER(cols)[k] - 1);
    const double ce = REAL(centre)[k], dv = REAL(div)[k];
    long double s = 0.0;
    if (w) {
      for (int i = 0; i < n; ++i) s += std::fabs((c[i] - ce) / dv * w[i]);
    } else {
      for (int i = 0; i < n; ++i) s += std::fabs((c[i] - ce) / dv);
    }
    REAL(res)[k] = static_cast<double>(s);
  }
  UNPROTECT(1);
  return res;
}

namespace {

// (x[rows, cols]' v - centre S) / div over the len terms t of v, term t in
// row row(t): the products of column_dots_at (four columns at a time, each
// sum in the order of t), centred and divided, as a new vector.
template <class Row>
SEXP scaled_products(SEXP x, SEXP cols, SEXP centre, SEXP div, SEXP S, std::ptrdiff_t len, Row row,
                     const double* v) {
  const R_xlen_t q = XLENGTH(cols);
  check_scaling(centre, div, q);
  const double shift = Rf_asReal(S);
  SEXP res = PROTECT(Rf_allocVector(REALSXP, q));
  double* out = REAL(res);
  const int* cj = INTEGER(cols);
  moves::column_dots_at(static_cast<int>(q), [x, cj](int j) { return column(x, cj[j] - 1); }, len,
                        row, v, out);
  for (R_xlen_t j = 0; j < q; ++j) out[j] = (out[j] - REAL(centre)[j] * shift) / REAL(div)[j];
  UNPROTECT(1);
  return res;
}

}  // namespace

// (x[rows, cols]' v - centre S) / div: the product over some rows (1-based,
// v indexed like them) for the columns `cols`, centred by S times their
// centres and divided by their divisors, without the copy of those rows.
extern "C" SEXP tv_crossprod_rows(SEXP x, SEXP rows, SEXP v, SEXP cols, SEXP centre, SEXP div,
                                  SEXP S) {
  check_design(x);
  const int n = Rf_nrows(x);
  check_columns(cols, Rf_ncols(x));
  if (TYPEOF(rows) != INTSXP || TYPEOF(v) != REALSXP || XLENGTH(v) != XLENGTH(rows)) {
    Rf_error("design: 'rows' and 'v' must be as long as each other");
  }
  const R_xlen_t k = XLENGTH(rows);
  const int* at = INTEGER(rows);
  for (R_xlen_t t = 0; t < k; ++t) {
    if (at[t] < 1 || at[t] > n) Rf_error("design: row index %d out of range", at[t]);
  }
  int* r0 = scratch<int>(k);
  for (R_xlen_t t = 0; t < k; ++t) r0[t] = at[t] - 1;
  return scaled_products(x, cols, centre, div, S, k, [r0](std::ptrdiff_t t) { return r0[t]; },
                         REAL(v));
}

// (x[, cols]' v - centre S) / div: the product over every row, as the
// reference BLAS computes crossprod(x, v) (each column's sum in row order),
// for the columns `cols` only, and without the scan of x for non-finite
// values that R's crossprod() makes first.
extern "C" SEXP tv_crossprod_cols(SEXP x, SEXP v, SEXP cols, SEXP centre, SEXP div, SEXP S) {
  check_design(x);
  const int n = Rf_nrows(x);
  check_columns(cols, Rf_ncols(x));
  if (TYPEOF(v) != REALSXP || XLENGTH(v) != n) Rf_error("design: 'v' must have one value per row");
  return scaled_products(x, cols, centre, div, S, n, moves::EveryRow(), REAL(v));
}

namespace {

// Checks the columns `cols` of Z (0 for the intercept column `one`).
void check_model_columns(SEXP cols, R_xlen_t q, SEXP one, int n) {
  if (TYPEOF(cols) != INTSXP) Rf_error("design: column indices must be integers");
  for (R_xlen_t k = 0; k < XLENGTH(cols); ++k) {
    const int j = INTEGER(cols)[k];
    if (j < 0 || j > q) Rf_error("design: column index %d out of range", j);
    if (j == 0 && (TYPEOF(one) != REALSXP || XLENGTH(one) != n)) {
      Rf_error("design: the intercept column 'one' must have one value per row");
    }
  }
}

// Column j of Z (0: `one`) into out, as (x[, keep[j]] - centre[j]) / div[j] * wts.
void model_column(SEXP x, int j, SEXP keep, SEXP centre, SEXP div, const double* w, SEXP one,
                  double* out) {
  const int n = Rf_nrows(x);
  if (j == 0) {
    for (int i = 0; i < n; ++i) out[i] = REAL(one)[i];
    return;
  }
  const double* c = column(x, INTEGER(keep)[j - 1] - 1);
  const double ce = REAL(centre)[j - 1], dv = REAL(div)[j - 1];
  if (w) {
    for (int i = 0; i < n; ++i) out[i] = (c[i] - ce) / dv * w[i];
  } else {
    for (int i = 0; i < n; ++i) out[i] = (c[i] - ce) / dv;
  }
}

double* matrix_column(SEXP M, int k) {
  return REAL(M) + static_cast<std::size_t>(Rf_nrows(M)) * static_cast<std::size_t>(k);
}

}  // namespace

// The model matrix of the columns `cols` of Z: 0 stands for the intercept
// column `one` (NULL when there is none), j > 0 for column j of Z, which is
// column keep[j] of x less centre[j], divided by div[j] and, when there are
// weights, times wts. Computed from x as the R expression
// (x[, keep[j]] - centre[j]) / div[j] * wts computes it, without its
// temporaries.
extern "C" SEXP tv_model_matrix(SEXP x, SEXP cols, SEXP keep, SEXP centre, SEXP div, SEXP wts,
                                SEXP one) {
  check_design(x);
  const int n = Rf_nrows(x);
  check_columns(keep, Rf_ncols(x));
  const R_xlen_t q = XLENGTH(keep);
  check_scaling(centre, div, q);
  const double* w = row_weights(wts, n);
  const int m = Rf_length(cols);
  check_model_columns(cols, q, one, n);
  SEXP res = PROTECT(Rf_allocMatrix(REALSXP, n, m));
  for (int k = 0; k < m; ++k) {
    model_column(x, INTEGER(cols)[k], keep, centre, div, w, one, matrix_column(res, k));
  }
  UNPROTECT(1);
  return res;
}

// A column store (see tv_store_columns): an n x m double matrix left
// unwritten, so that only the columns written into it take memory.
extern "C" SEXP tv_store_new(SEXP n, SEXP m) {
  if (TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || TYPEOF(m) != INTSXP || XLENGTH(m) != 1 ||
      INTEGER(n)[0] < 0 || INTEGER(m)[0] < 0) {
    Rf_error("design: the store's dimensions must be two non-negative integers");
  }
  return Rf_allocMatrix(REALSXP, INTEGER(n)[0], INTEGER(m)[0]);
}

// The columns `cols` of Z (as tv_model_matrix computes them) written into
// the columns `slots` (1-based) of the column store X (a double matrix of n
// rows), in place: the caller's promise that X is the store itself, which
// its model matrices view (see model_source in glue.cpp), and that those slots are unused.
extern "C" SEXP tv_store_columns(SEXP X, SEXP slots, SEXP x, SEXP cols, SEXP keep,
                                 SEXP centre, SEXP div, SEXP wts, SEXP one) {
  check_design(x);
  const int n = Rf_nrows(x);
  if (!Rf_isMatrix(X) || TYPEOF(X) != REALSXP || Rf_nrows(X) != n || ALTREP(X)) {
    Rf_error("design: the column store must be a double matrix of n rows");
  }
  check_columns(keep, Rf_ncols(x));
  const R_xlen_t q = XLENGTH(keep);
  check_scaling(centre, div, q);
  const double* w = row_weights(wts, n);
  check_model_columns(cols, q, one, n);
  if (TYPEOF(slots) != INTSXP || XLENGTH(slots) != XLENGTH(cols)) {
    Rf_error("design: one integer slot per column");
  }
  for (R_xlen_t t = 0; t < XLENGTH(cols); ++t) {
    const int k = INTEGER(slots)[t];
    if (k == NA_INTEGER || k < 1 || k > Rf_ncols(X)) Rf_error("design: slot %d out of range", k);
    model_column(x, INTEGER(cols)[t], keep, centre, div, w, one, matrix_column(X, k - 1));
  }
  return R_NilValue;
}

// The positions (1-based) of the entries of `cols` (distinct columns) whose
// `keep` is TRUE, in increasing order of their column: a fit's support in
// column order, from the active set, which holds it in the order the columns
// joined. order() costs more than ten microseconds a call in its R code
// alone, at every lambda of a path.
extern "C" SEXP tv_support_order(SEXP cols, SEXP keep) {
  if (TYPEOF(cols) != INTSXP || TYPEOF(keep) != LGLSXP || XLENGTH(keep) != XLENGTH(cols)) {
    Rf_error("design: 'cols' must be integer and 'keep' logical, of the same length");
  }
  const int* c = INTEGER(cols);
  const int* k = LOGICAL(keep);
  const R_xlen_t n = XLENGTH(cols);
  R_xlen_t m = 0;
  for (R_xlen_t i = 0; i < n; ++i) m += k[i] == TRUE;
  // The positions are sorted where R keeps them: nothing of C++'s to free if
  // R's allocation fails.
  SEXP out = PROTECT(Rf_allocVector(INTSXP, m));
  int* at = INTEGER(out);
  R_xlen_t t = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (k[i] == TRUE) at[t++] = static_cast<int>(i);
  }
  std::sort(at, at + m, [c](int a, int b) { return c[a] < c[b]; });
  for (t = 0; t < m; ++t) ++at[t];
  UNPROTECT(1);
  return out;
}

// sum(check_loss(r, tau)): the sum of r_i (tau - 1{r_i < 0}), accumulated in
// long double as sum() does, without the three vectors of the R expression.
extern "C" SEXP tv_loss_sum(SEXP r, SEXP tau) {
  if (TYPEOF(r) != REALSXP) Rf_error("design: residuals must be double");
  const double t = Rf_asReal(tau);
  const double* u = REAL(r);
  long double s = 0.0;
  for (R_xlen_t i = 0; i < XLENGTH(r); ++i) s += u[i] * (t - (u[i] < 0 ? 1.0 : 0.0));
  return Rf_ScalarReal(static_cast<double>(s));
}

// The columns outside the active set that violate the optimality condition:
// those whose excess (|g_j| / nn - lambda) / colscale_j is above tol, the
// columns of the active set (1-based `active`) counting as g_j = 0. Returns
// list(cols, excess) in column order.
extern "C" SEXP tv_kkt_violators(SEXP g, SEXP nn, SEXP lambda, SEXP colscale, SEXP active,
                                 SEXP tol) {
  if (TYPEOF(g) != REALSXP || TYPEOF(colscale) != REALSXP || XLENGTH(colscale) != XLENGTH(g)) {
    Rf_error("design: 'g' and 'colscale' must be double vectors of the same length");
  }
  const R_xlen_t q = XLENGTH(g);
  check_columns(active, static_cast<int>(q));
  const double n = Rf_asReal(nn), lam = Rf_asReal(lambda), t = Rf_asReal(tol);
  char* in = scratch<char>(q);
  std::fill(in, in + q, 0);
  for (R_xlen_t k = 0; k < XLENGTH(active); ++k) in[INTEGER(active)[k] - 1] = 1;
  int* cols = scratch<int>(q);
  double* excess = scratch<double>(q);
  R_xlen_t found = 0;
  for (R_xlen_t j = 0; j < q; ++j) {
    const double s = in[j] ? 0.0 : std::fabs(REAL(g)[j]) / n;
    const double e = (s - lam) / REAL(colscale)[j];
    if (e > t) {
      cols[found] = static_cast<int>(j + 1);
      excess[found] = e;
      ++found;
    }
  }
  const char* names[] = {"cols", "excess", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(INTSXP, found));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, found));
  for (R_xlen_t k = 0; k < found; ++k) {
    INTEGER(VECTOR_ELT(res, 0))[k] = cols[k];
    REAL(VECTOR_ELT(res, 1))[k] = excess[k];
  }
  UNPROTECT(1);
  return res;
}

namespace {

// The dual values of the rows at a vertex, read in row order: psi_i off the
// basis, nn mu_k on the basic row cond_k (the expression psi[cond] <- nn * mu
// of R, to the bit), without a vector of every row for the basic ones.
class RowDuals {
 public:
  RowDuals(SEXP psi, SEXP cond, SEXP mu, SEXP nn) : psi_(REAL(psi)) {
    const R_xlen_t m = XLENGTH(cond);
    const double scale = Rf_asReal(nn);
    basic_ = scratch<Basic>(m);
    for (R_xlen_t k = 0; k < m; ++k) {
      const int c = INTEGER(cond)[k];
      if (c <= 0) continue;
      if (c > XLENGTH(psi) || TYPEOF(mu) != REALSXP || XLENGTH(mu) != m) {
        Rf_error("design: the basis and its duals do not match the rows");
      }
      basic_[size_].row = c - 1;
      basic_[size_].dual = scale * REAL(mu)[k];
      ++size_;
    }
    std::sort(basic_, basic_ + size_,
              [](const Basic& a, const Basic& b) { return a.row < b.row; });
  }
  // The dual of row i; rows are asked for in increasing order.
  double operator()(R_xlen_t i) {
    while (next_ < size_ && basic_[next_].row < i) ++next_;
    if (next_ < size_ && basic_[next_].row == i) return basic_[next_].dual;
    return psi_[i];
  }

 private:
  // A basic row and its dual value (the rows of a basis are distinct).
  struct Basic {
    R_xlen_t row;
    double dual;
  };
  const double* psi_;
  Basic* basic_ = nullptr;  // R's scratch, see scratch()
  R_xlen_t size_ = 0;
  R_xlen_t next_ = 0;
};

void check_duals(SEXP psi, SEXP cond) {
  if (TYPEOF(psi) != REALSXP || TYPEOF(cond) != INTSXP) {
    Rf_error("design: 'psi' must be double and 'cond' integer");
  }
}

}  // namespace

// The dual value of every row at the vertex (psi, cond) with basic duals mu:
// psi with nn mu on the basic rows, as a new vector.
extern "C" SEXP tv_row_duals(SEXP psi, SEXP cond, SEXP mu, SEXP nn) {
  check_duals(psi, cond);
  RowDuals dual(psi, cond, mu, nn);
  const R_xlen_t n = XLENGTH(psi);
  SEXP res = PROTECT(Rf_allocVector(REALSXP, n));
  double* out = REAL(res);
  for (R_xlen_t i = 0; i < n; ++i) out[i] = dual(i);
  UNPROTECT(1);
  return res;
}

// The rows (1-based, increasing) whose dual value at the vertex differs from
// `old` and the differences new - old; NULL when there are more than
// `limit` of them. Neither the duals of every row nor the logical
// vector of the rows that changed is built. With `update` TRUE the new values
// are written into `old` (the caller's promise that nothing else holds it).
extern "C" SEXP tv_dual_changes(SEXP psi, SEXP cond, SEXP mu, SEXP nn, SEXP old, SEXP limit,
                                SEXP update) {
  check_duals(psi, cond);
  if (TYPEOF(old) != REALSXP || XLENGTH(old) != XLENGTH(psi)) {
    Rf_error("design: 'psi' and 'old' must be double vectors of the same length");
  }
  const R_xlen_t n = XLENGTH(psi);
  const double most = Rf_asReal(limit);
  const bool write = Rf_asLogical(update) == TRUE;
  if (write && ALTREP(old)) Rf_error("design: 'old' must be a plain vector");
  const double* b = REAL(old);
  // At most `most` rows are kept (more end the call), and at most n change.
  const R_xlen_t room =
      !(most < static_cast<double>(n)) ? n : most > 0 ? static_cast<R_xlen_t>(most) : 0;
  int* rows = scratch<int>(room);
  double* value = scratch<double>(room);
  R_xlen_t k = 0;
  RowDuals dual(psi, cond, mu, nn);
  for (R_xlen_t i = 0; i < n; ++i) {
    const double a = dual(i);
    if (a != b[i]) {
      if (static_cast<double>(k) + 1 > most) return R_NilValue;
      rows[k] = static_cast<int>(i + 1);
      value[k] = a;
      ++k;
    }
  }
  const char* names[] = {"rows", "delta", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(INTSXP, k));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, k));
  for (R_xlen_t j = 0; j < k; ++j) {
    INTEGER(VECTOR_ELT(res, 0))[j] = rows[j];
    REAL(VECTOR_ELT(res, 1))[j] = value[j] - b[rows[j] - 1];
  }
  if (write) {
    for (R_xlen_t j = 0; j < k; ++j) REAL(old)[rows[j] - 1] = value[j];
  }
  UNPROTECT(1);
  return res;
}

// Whether each column of a sparse x is kept in the fit (with an intercept,
// when its smallest and largest value differ, the zeros of the rows not
// stored included; without one, when it has an entry other than zero) and,
// with
// `standardize`, its scale: the root mean square about the weighted mean
// (about 0 without an intercept), computed on the entries divided by the
// column's largest absolute value, so that no square overflows or loses
// precision, and multiplied back. The sum of squares about the mean is that
// of the stored entries plus the mean squared times the weight of the rows
// not stored. The sums run in double over the stored entries in their order,
// as Matrix's colSums() of a "dgCMatrix" accumulates them, so that the
// scales are those of the R expressions this replaces to the bit; unlike
// them, it leaves no temporary of the size of the design behind. The scale
// of a column that does not vary, or of every column without
// `standardize`, is 1. Also the weighted mean of each kept column (0
// without an intercept) and its root mean square about it, whatever
// `standardize` says. Returns list(kept, scale, centre, spread).
extern "C" SEXP tv_sparse_column_scales(SEXP Z, SEXP wts, SEXP intercept, SEXP W,
                                        SEXP standardize) {
  const moves::CscSlots s = moves::csc_slots(Z, "design: 'Z' must be a dgCMatrix");
  if (TYPEOF(wts) != REALSXP || XLENGTH(wts) != s.n) {
    Rf_error("design: 'wts' must have one value per row");
  }
  const double* w = REAL(wts);
  const bool centred = Rf_asLogical(intercept) == TRUE;
  const bool scaled = Rf_asLogical(standardize) == TRUE;
  const double total = Rf_asReal(W);
  const char* names[] = {"kept", "scale", "centre", "spread", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(LGLSXP, s.cols));
  for (int k = 1; k < 4; ++k) SET_VECTOR_ELT(res, k, Rf_allocVector(REALSXP, s.cols));
  int* kept = LOGICAL(VECTOR_ELT(res, 0));
  double* scale = REAL(VECTOR_ELT(res, 1));
  double* centre = REAL(VECTOR_ELT(res, 2));
  double* spread = REAL(VECTOR_ELT(res, 3));
  for (int j = 0; j < s.cols; ++j) {
    const int from = s.p[j], to = s.p[j + 1];
    double lo = 0.0, hi = 0.0;
    if (to > from) {
      lo = hi = s.x[from];
      for (int e = from + 1; e < to; ++e) {
        lo = std::min(lo, s.x[e]);
        hi = std::max(hi, s.x[e]);
      }
    }
    if (to - from < s.n) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, 0.0);
    }
    kept[j] = centred ? hi > lo : (lo != 0.0 || hi != 0.0);
    scale[j] = 1.0;
    centre[j] = spread[j] = 0.0;
    if (!kept[j]) continue;
    const double big = std::max(std::fabs(lo), std::fabs(hi));
    double mean = 0.0;
    if (centred) {
      double sum = 0.0;
      for (int e = from; e < to; ++e) sum += w[s.i[e]] * (s.x[e] / big);
      mean = sum / total;
    }
    double squares = 0.0, weight = 0.0;
    for (int e = from; e < to; ++e) {
      const double d = s.x[e] / big - mean;
      squares += w[s.i[e]] * (d * d);
      weight += w[s.i[e]];
    }
    // The rows not stored hold zeros, at distance mean from it; when every
    // row is stored their weight is 0, not the rounding of total - weight
    // (which, times the mean squared, swamped the spread of a column far
    // from zero).
    const double rest = to - from < s.n ? total - weight : 0.0;
    const double ss = squares + mean * mean * rest;
    centre[j] = big * mean;
    spread[j] = big * std::sqrt(std::max(ss, 0.0) / total);
    if (scaled) scale[j] = spread[j];
  }
  UNPROTECT(1);
  return res;
}

// The stored entries of the sparse Z scaled as a fit reads them: entry
// (i, j) divided by div_j and multiplied by the row's weight wts_i, as a new
// vector in Z's storage order.
extern "C" SEXP tv_sparse_scaled_entries(SEXP Z, SEXP div, SEXP wts) {
  const moves::CscSlots s = moves::csc_slots(Z, "design: 'Z' must be a dgCMatrix");
  if (TYPEOF(div) != REALSXP || XLENGTH(div) != s.cols) {
    Rf_error("design: 'div' must have one value per column");
  }
  if (TYPEOF(wts) != REALSXP || XLENGTH(wts) != s.n) {
    Rf_error("design: 'wts' must have one value per row");
  }
  const R_xlen_t entries = s.p[s.cols];
  SEXP res = PROTECT(Rf_allocVector(REALSXP, entries));
  double* out = REAL(res);
  const double* d = REAL(div);
  const double* w = REAL(wts);
  for (int j = 0; j < s.cols; ++j) {
    for (int e = s.p[j]; e < s.p[j + 1]; ++e) out[e] = s.x[e] / d[j] * w[s.i[e]];
  }
  UNPROTECT(1);
  return res;
}

// The sum of the absolute values of the stored entries of each column of the
// sparse Z, in double in their order (as Matrix's colSums() of a "dgCMatrix"
// accumulates them).
extern "C" SEXP tv_sparse_abs_sums(SEXP Z) {
  const moves::CscSlots s = moves::csc_slots(Z, "design: 'Z' must be a dgCMatrix");
  SEXP res = PROTECT(Rf_allocVector(REALSXP, s.cols));
  double* out = REAL(res);
  for (int j = 0; j < s.cols; ++j) {
    double sum = 0.0;
    for (int e = s.p[j]; e < s.p[j + 1]; ++e) sum += std::fabs(s.x[e]);
    out[j] = sum;
  }
  UNPROTECT(1);
  return res;
}
