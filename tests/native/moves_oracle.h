// Small weighted-lasso quantile problems for the compiled moves (src/moves/):
// the exact optimum by enumerating every basis, and a descent from a starting
// vertex built as the package builds it (R/path.R, R/vertex.R). Shared by the
// GoogleTest cases and the fuzz target.
//
//   F(b) = (1/nn) sum_i rho_tau(y_i - M_i b) + sum_j lam_j |b_j|
//
// is convex and piecewise linear, and it has vertices (the conditions
// b_j = 0 alone fix a point), so its minimum is attained at one: at the
// point of some set of m conditions "r_i = 0" or "b_j = 0" whose matrix is
// invertible. With n <= 8 and m <= 3 there are at most 165 such sets.
#ifndef TARVIK_MOVES_ORACLE_H
#define TARVIK_MOVES_ORACLE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "descent.h"
#include "model.h"
#include "test_rng.h"

namespace moves_check {

struct Problem {
  int n = 0, m = 0;
  std::vector<double> x;  // n x m, column-major; no column is all zero
  std::vector<double> y, lam;
  double tau = 0.5, nn = 1.0;
  bool intercept = false;  // column 0 is the intercept (of the row weights)

  double at(int i, int j) const { return x[i + static_cast<std::size_t>(n) * j]; }
};

// F at b, in long double so that the oracle's figure is not the one that
// rounds.
inline long double objective(const Problem& p, const double* b) {
  long double loss = 0.0L, pen = 0.0L;
  for (int i = 0; i < p.n; ++i) {
    long double r = p.y[i];
    for (int j = 0; j < p.m; ++j) r -= static_cast<long double>(p.at(i, j)) * b[j];
    loss += r * (p.tau - (r < 0 ? 1.0L : 0.0L));
  }
  for (int j = 0; j < p.m; ++j) pen += p.lam[j] * std::fabs(static_cast<long double>(b[j]));
  return loss / p.nn + pen;
}

// Conditions numbered as the moves number them: c > 0 is row c, c < 0 is
// coefficient -c (both from 1).
inline std::vector<long double> condition_row(const Problem& p, int c) {
  std::vector<long double> a(p.m, 0.0L);
  if (c > 0) {
    for (int j = 0; j < p.m; ++j) a[j] = p.at(c - 1, j);
  } else {
    a[-c - 1] = 1.0L;
  }
  return a;
}

// A^-1 of the conditions (column-major, as the moves keep it), by
// Gauss-Jordan elimination with partial pivoting in long double. False when
// a pivot is below 1e-12 of the largest entry: singular for the small data
// here.
inline bool basis_inverse(const Problem& p, const std::vector<int>& cond,
                          std::vector<long double>& inv) {
  const int m = p.m;
  std::vector<std::vector<long double>> a(m);
  long double big = 0.0L;
  for (int k = 0; k < m; ++k) {
    a[k] = condition_row(p, cond[k]);
    a[k].resize(2 * m, 0.0L);
    a[k][m + k] = 1.0L;
    for (int j = 0; j < m; ++j) big = std::max(big, std::fabs(a[k][j]));
  }
  for (int c = 0; c < m; ++c) {
    int piv = c;
    for (int k = c + 1; k < m; ++k) {
      if (std::fabs(a[k][c]) > std::fabs(a[piv][c])) piv = k;
    }
    if (!(std::fabs(a[piv][c]) > 1e-12L * big)) return false;
    std::swap(a[c], a[piv]);
    const long double d = a[c][c];
    for (long double& e : a[c]) e /= d;
    for (int k = 0; k < m; ++k) {
      if (k == c || a[k][c] == 0.0L) continue;
      const long double f = a[k][c];
      for (int j = 0; j < 2 * m; ++j) a[k][j] -= f * a[c][j];
    }
  }
  inv.assign(static_cast<std::size_t>(m) * m, 0.0L);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < m; ++k) inv[i + static_cast<std::size_t>(m) * k] = a[i][m + k];
  }
  return true;
}

// The point of a basis: b = A^-1 (y_i for a row, 0 for a coefficient).
inline std::vector<double> basis_point(const Problem& p, const std::vector<int>& cond,
                                       const std::vector<long double>& inv) {
  std::vector<double> b(p.m);
  for (int i = 0; i < p.m; ++i) {
    long double s = 0.0L;
    for (int k = 0; k < p.m; ++k) {
      if (cond[k] > 0) s += inv[i + static_cast<std::size_t>(p.m) * k] * p.y[cond[k] - 1];
    }
    b[i] = static_cast<double>(s);
  }
  return b;
}

struct Optimum {
  long double F = 0.0L;
  std::vector<int> best;                // a basis whose point attains F
  std::vector<std::vector<int>> bases;  // every invertible basis
};

// Every choice of m conditions among the n + m, in lexicographic order.
inline Optimum exact_optimum(const Problem& p) {
  Optimum o;
  o.F = INFINITY;
  const int total = p.n + p.m;
  std::vector<int> pick(p.m);
  for (int k = 0; k < p.m; ++k) pick[k] = k;
  for (;;) {
    std::vector<int> cond(p.m);
    for (int k = 0; k < p.m; ++k) cond[k] = pick[k] < p.n ? pick[k] + 1 : -(pick[k] - p.n) - 1;
    std::vector<long double> inv;
    if (basis_inverse(p, cond, inv)) {
      o.bases.push_back(cond);
      const std::vector<double> b = basis_point(p, cond, inv);
      const long double F = objective(p, b.data());
      if (F < o.F) {
        o.F = F;
        o.best = cond;
      }
    }
    int k = p.m - 1;
    while (k >= 0 && pick[k] == total - p.m + k) --k;
    if (k < 0) break;
    ++pick[k];
    for (int l = k + 1; l < p.m; ++l) pick[l] = pick[l - 1] + 1;
  }
  return o;
}

// The package's first vertex: with an intercept, the row of the tau-quantile
// of y / weight (R's quantile_row) fits the intercept and every other
// coefficient is zero; without one, every coefficient is zero.
inline std::vector<int> package_start(const Problem& p) {
  std::vector<int> cond(p.m);
  for (int j = 0; j < p.m; ++j) cond[j] = -(j + 1);
  if (p.intercept && p.m > 0) {
    std::vector<double> q(p.n);
    for (int i = 0; i < p.n; ++i) q[i] = p.y[i] / p.at(i, 0);
    std::vector<double> sorted = q;
    std::sort(sorted.begin(), sorted.end());
    const int k = std::max(1, static_cast<int>(std::ceil(p.n * p.tau)));
    cond[0] = static_cast<int>(std::find(q.begin(), q.end(), sorted[k - 1]) - q.begin()) + 1;
  }
  return cond;
}

// The model matrix in both forms the moves take, and the package's scales
// and tolerances for it.
struct Prepared {
  std::vector<double> cx;  // compressed columns of the non-zero entries
  std::vector<int> ci, cp;
  std::vector<double> colscale, rho;
  std::vector<int> counted;
  double rtol = 0.0;
  moves::Model dense, sparse;

  // `sparse` is set once the compressed arrays are built.
  explicit Prepared(const Problem& p)
      : dense(moves::Model::dense(p.n, p.m, p.x.data())), sparse(dense) {
    cp.push_back(0);
    for (int j = 0; j < p.m; ++j) {
      double s = 0.0;
      for (int i = 0; i < p.n; ++i) {
        if (p.at(i, j) == 0.0) continue;
        cx.push_back(p.at(i, j));
        ci.push_back(i);
        s += std::fabs(p.at(i, j));
      }
      cp.push_back(static_cast<int>(cx.size()));
      colscale.push_back(s / p.nn);
      counted.push_back(!(p.intercept && j == 0));
    }
    sparse = moves::Model::sparse(p.n, p.m, cx.data(), ci.data(), cp.data());
    rho.resize(p.n);
    dense.row_norms(units().data(), rho.data());
    double ymax = 0.0;
    for (double v : p.y) ymax = std::max(ymax, std::fabs(v));
    rtol = 1e-10 * ymax;  // tarvik.control()'s zero.tol times max |y|
  }
  // The columns' units of the moves' geometry, as R's model_row_norms takes
  // them.
  std::vector<double> units() const {
    std::vector<double> u;
    for (double c : colscale) u.push_back(moves::column_unit(c));
    return u;
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
};

struct Options {
  bool sparse = false;
  const moves::Model* model = nullptr;  // another form of the dense matrix
  // As R's vertex_descent: descend_untied, which goes on from a stall on y
  // perturbed by +-1e3 rtol (from this seed), then on y itself. Otherwise
  // the plain descent on y, with no stall limit.
  bool untied = false;
  std::uint64_t tie_seed = 1;
  std::vector<int> start;  // the starting basis; empty: package_start
  int refresh = 50;
  int budget = 10000;
  double df_cap = INFINITY;
  moves::Poll poll = nullptr;
  void* poll_data = nullptr;
  // Rounds the starting A^-1 to single precision: an inverse that has lost
  // accuracy, as many rank-one updates can leave it.
  bool float_start = false;
};

struct Result {
  moves::Outcome out;
  std::vector<int> cond;
  std::vector<double> Ainv, b, r, psi, sgn;
  std::vector<double> mu, up, dn, worst;

  moves::Vertex vertex(int n, int m) {
    moves::Vertex v;
    v.n = n;
    v.m = m;
    v.cond = cond.data();
    v.Ainv = Ainv.data();
    v.b = b.data();
    v.r = r.data();
    v.psi = psi.data();
    v.sgn = sgn.data();
    return v;
  }
};

inline moves::Problem engine_problem(const Problem& p, const Prepared& s, const moves::Model& M,
                                     const std::vector<double>& y, const Options& o) {
  moves::Problem P;
  P.M = &M;
  P.y = y.data();
  P.lam = p.lam.data();
  P.colscale = s.colscale.data();
  P.counted = s.counted.data();
  P.rho = s.rho.data();
  P.tau = p.tau;
  P.nn = p.nn;
  P.dual_tol = 1e-9;  // tarvik.control()'s default
  P.rtol = s.rtol;
  P.df_cap = o.df_cap;
  P.refresh = o.refresh;
  P.budget = o.budget;
  return P;
}

// The start vertex as R's new_vertex builds it: the point of the basis, every
// row on the side of its residual (a row at zero on the positive one) and
// every coefficient off the basis with a sign (+1 at zero). False when the
// starting basis is singular.
inline bool start_vertex(const Problem& p, const Prepared& s, const Options& o, Result& run) {
  run.cond = o.start.empty() ? package_start(p) : o.start;
  std::vector<long double> inv;
  if (!basis_inverse(p, run.cond, inv)) return false;
  run.Ainv.assign(inv.begin(), inv.end());
  if (o.float_start) {
    for (double& e : run.Ainv) e = static_cast<float>(e);
  }
  run.b.assign(p.m, 0.0);
  run.r.assign(p.n, 0.0);
  run.psi.assign(p.n, 0.0);
  run.sgn.assign(p.m, 0.0);
  const moves::Model& M = o.model ? *o.model : o.sparse ? s.sparse : s.dense;
  moves::Problem P = engine_problem(p, s, M, p.y, o);
  moves::Vertex v = run.vertex(p.n, p.m);
  moves::vertex_point(P, v);
  for (int i = 0; i < p.n; ++i) run.psi[i] = p.tau - (run.r[i] < 0 ? 1.0 : 0.0);
  for (int j = 0; j < p.m; ++j) run.sgn[j] = run.b[j] < 0 ? -1.0 : 1.0;
  for (int c : run.cond) {
    if (c < 0) run.sgn[-c - 1] = 0.0;
  }
  return true;
}

// A descent from the start vertex, as R's vertex_descent runs it when
// o.untied.
inline Result solve(const Problem& p, const Prepared& s, const Options& o) {
  Result run;
  if (!start_vertex(p, s, o, run)) {
    run.out.stop = moves::kUnbounded;  // never: every start here is a basis
    return run;
  }
  const moves::Model& M = o.model ? *o.model : o.sparse ? s.sparse : s.dense;
  const moves::Problem P = engine_problem(p, s, M, p.y, o);
  moves::Vertex v = run.vertex(p.n, p.m);
  run.mu.assign(p.m, 0.0);
  run.up.assign(p.m, 0.0);
  run.dn.assign(p.m, 0.0);
  run.worst.assign(p.m, 0.0);
  moves::DualsOut du;
  du.mu = run.mu.data();
  du.up = run.up.data();
  du.dn = run.dn.data();
  du.worst = run.worst.data();
  if (o.untied) {
    std::vector<double> tie(p.n);
    Rng rng(o.tie_seed);
    for (double& t : tie) t = 1e3 * s.rtol * (2.0 * rng.uniform() - 1.0);
    run.out = moves::descend_untied(P, tie.data(), v, du, o.poll, o.poll_data);
  } else {
    run.out = moves::descend(P, v, du, o.poll, o.poll_data);
  }
  return run;
}

// What is wrong with a descent that should have certified the optimum: an
// empty string when nothing is. Checks the reason it ended, F against the
// exact optimum, and that b, r are the point of the final basis.
inline std::string check_optimum(const Problem& p, const Prepared& s, const Result& run,
                                 const Optimum& opt) {
  std::ostringstream err;
  err.precision(17);
  if (run.out.stop != moves::kOptimal) err << "stop " << run.out.stop << "; ";
  const long double F = objective(p, run.b.data());
  // The point of the final basis carries the rounding of its updated
  // inverse, some ulps of the responses in every residual: an optimum of 0
  // (every row fitted) is met to within that, not to a fixed 1e-14.
  long double ysum = 0.0L;
  for (double yi : p.y) ysum += std::fabs(yi);
  if (!(std::fabs(F - opt.F) <= 1e-12L * std::fabs(opt.F) + 1e-14L * (1.0L + ysum))) {
    err << "F " << static_cast<double>(F) << " but the optimum is " << static_cast<double>(opt.F)
        << "; ";
  }
  for (int k = 0; k < p.m; ++k) {
    const int c = run.cond[k];
    if (c < 0 && run.b[-c - 1] != 0.0) err << "basic coefficient " << -c << " is not zero; ";
  }
  for (int i = 0; i < p.n; ++i) {
    long double fit = 0.0L, size = std::fabs(p.y[i]);
    for (int j = 0; j < p.m; ++j) {
      fit += static_cast<long double>(p.at(i, j)) * run.b[j];
      size += std::fabs(p.at(i, j) * run.b[j]);
    }
    const long double r = p.y[i] - fit;
    const bool basic = std::find(run.cond.begin(), run.cond.end(), i + 1) != run.cond.end();
    // A basic row is fitted up to rounding and its residual is zero; the
    // others carry theirs, or zero when it is within the zero tolerance.
    const bool ok = basic ? run.r[i] == 0.0 && std::fabs(r) <= 1e-12L * size
                          : std::fabs(run.r[i] - r) <= 1e-13L * size + (run.r[i] == 0.0 ? s.rtol : 0.0);
    if (!ok) {
      err << "row " << i + 1 << (basic ? " (basic)" : "") << ": r " << run.r[i] << ", y - M b "
          << static_cast<double>(r) << "; ";
    }
  }
  return err.str();
}

inline std::string describe(const Problem& p) {
  std::ostringstream s;
  s.precision(17);
  s << "n " << p.n << " m " << p.m << " tau " << p.tau << " nn " << p.nn
    << (p.intercept ? " intercept" : "") << "\n y:";
  for (double v : p.y) s << ' ' << v;
  s << "\n lam:";
  for (double v : p.lam) s << ' ' << v;
  for (int j = 0; j < p.m; ++j) {
    s << "\n x" << j + 1 << ':';
    for (int i = 0; i < p.n; ++i) s << ' ' << p.at(i, j);
  }
  return s.str();
}

}  // namespace moves_check

#endif
