#include "descent.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "basis.h"

namespace moves {

namespace {

// A row whose change along an edge is below this fraction of |M_i| |d| does
// not move (its change is rounding), and a condition enters the basis with
// a pivot of at least kPivotTol in the same units when any of those reached
// at the step has one.
constexpr double kStillTol = 1e-11;
constexpr double kPivotTol = 1e-9;
// An update whose pivot is this small relative to its row calls for a
// refactorization at once.
constexpr double kUpdateTol = 1e-9;
// A slope along an edge this small relative to the terms summed into it is
// zero: the minimum of F on the edge starts there. Rounding would otherwise
// leave it a little below zero and send the move along a flat segment, a
// move of positive length that lowers nothing.
constexpr double kSlopeTol = 1e-12;
// Moves between checks for a user interrupt.
constexpr int kPollEvery = 16;

std::size_t at(int i, int j, int m) { return static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * j; }

double sign_of(double x) { return (x > 0) - (x < 0); }

// Gradient of the loss part of F: -M' psi / nn over the rows off the basis.
void loss_gradient(const Problem& P, const Vertex& v, std::vector<double>& g) {
  std::vector<double> psi(v.psi, v.psi + v.n);
  for (int k = 0; k < v.m; ++k) {
    if (is_row(v.cond[k])) psi[row_of(v.cond[k])] = 0.0;
  }
  P.M->crossprod(psi.data(), g.data());
  for (double& gj : g) gj = -gj / P.nn;
}

// Dual values of the basic conditions and their slacks: how far inside its
// range each lies, in units that do not depend on the scale of the data
// (for rows, of psi; for coefficients, relative to the column's mean
// absolute entry).
void vertex_duals(const Problem& P, const Vertex& v, const std::vector<double>& g,
                  DualsOut du) {
  const int m = v.m;
  std::vector<double> h(m);
  for (int j = 0; j < m; ++j) h[j] = g[j] + P.lam[j] * v.sgn[j];
  for (int k = 0; k < m; ++k) {
    const double* col = v.Ainv + at(0, k, m);
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += col[i] * h[i];
    du.mu[k] = s;
    const int c = v.cond[k];
    if (is_row(c)) {
      const double vi = P.nn * s;
      du.up[k] = vi - (P.tau - 1.0);
      du.dn[k] = P.tau - vi;
    } else {
      const int j = coef_of(c);
      du.up[k] = (P.lam[j] + s) / P.colscale[j];
      du.dn[k] = (P.lam[j] - s) / P.colscale[j];
    }
    du.worst[k] = du.dn[k] < du.up[k] ? du.dn[k] : du.up[k];
  }
}

// The violated condition whose edge lowers F fastest per unit length of the
// move in b (steepest edge); after a degenerate move, the violated one of
// smallest index (Bland's rule), in the order the kinks are taken: rows,
// then coefficients. (By |cond| alone row j and coefficient j would tie, and
// with two orders Bland's rule no longer rules out cycling.)
int leaving_condition(const Problem& P, const Vertex& v, const std::vector<int>& bad,
                      const double* worst, bool degenerate) {
  const int m = v.m;
  if (degenerate) {
    auto index = [&](int c) { return is_row(c) ? row_of(c) : v.n + coef_of(c); };
    int best = bad[0];
    for (int k : bad) {
      if (index(v.cond[k]) < index(v.cond[best])) best = k;
    }
    return best;
  }
  int best = -1;
  double best_rate = 0.0;
  for (int k : bad) {
    const int c = v.cond[k];
    double rate = worst[k];
    rate = is_row(c) ? rate / P.nn : rate * P.colscale[coef_of(c)];
    const double* col = v.Ainv + at(0, k, m);
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += col[i] * col[i];
    rate /= std::sqrt(s);
    if (best < 0 || rate < best_rate) {
      best = k;
      best_rate = rate;
    }
  }
  return best;
}

// A kink of F along the edge: a row crossing zero (id < n) or a coefficient
// (id - n) crossing zero, at step t. Ties are taken rows first, then
// coefficients, each in index order.
struct Kink {
  double t;
  int id;
};
bool later(const Kink& a, const Kink& b) { return a.t > b.t || (a.t == b.t && a.id > b.id); }

// The minimum of F along the edge: where the slope, negative at t = 0,
// turns non-negative as the kinks are passed in order.
struct EdgeMove {
  bool found = false;
  double t = 0.0;
  int enter = 0;                 // the condition that enters (numbered as cond)
  std::vector<int> crossed;      // kink ids passed before the step
  std::vector<int> reached;      // other kink ids at the step
};

int kink_condition(int id, int n) { return id < n ? id + 1 : -(id - n) - 1; }

EdgeMove edge_minimum(const Problem& P, const Vertex& v, const std::vector<double>& u,
                      const std::vector<double>& d, const std::vector<double>& rho, double D,
                      const std::vector<char>& basic_row, double slope) {
  const int n = v.n, m = v.m;
  std::vector<Kink> kinks;
  for (int i = 0; i < n; ++i) {
    if (basic_row[i] || u[i] == 0.0) continue;
    const double t = v.r[i] / u[i];
    if (t > 0.0) {
      if (t < INFINITY) kinks.push_back({t, i});
    } else if (v.r[i] == 0.0 && ((u[i] > 0.0) == (v.psi[i] >= 0.0))) {
      // r - t u leaves zero to the negative side when u > 0: a kink at 0
      // when the row's side is the positive one, and the other way round.
      kinks.push_back({0.0, i});
    }
  }
  for (int j = 0; j < m; ++j) {
    if (!(P.lam[j] > 0.0) || d[j] == 0.0 || v.sgn[j] == 0.0) continue;
    if (v.b[j] == 0.0) {
      if (sign_of(d[j]) != v.sgn[j]) kinks.push_back({0.0, n + j});
    } else {
      const double t = -v.b[j] / d[j];
      if (t >= 0.0 && t < INFINITY) kinks.push_back({t, n + j});
    }
  }
  auto jump = [&](int id) {
    return id < n ? std::fabs(u[id]) / P.nn : 2.0 * P.lam[id - n] * std::fabs(d[id - n]);
  };
  auto quality = [&](int id) {
    return id < n ? (rho[id] > 0 ? std::fabs(u[id]) / (rho[id] * D) : 0.0)
                  : std::fabs(d[id - n]) / D;
  };
  EdgeMove mv;
  std::vector<Kink> heap = kinks;
  std::make_heap(heap.begin(), heap.end(), later);
  double s = slope, size = std::fabs(slope);
  int enter_id = -1;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const Kink k = heap.back();
    heap.pop_back();
    const double step = jump(k.id);
    s += step;
    size += step;
    if (s >= -kSlopeTol * size) {
      enter_id = k.id;
      mv.t = k.t;
      break;
    }
    mv.crossed.push_back(k.id);
  }
  if (enter_id < 0) return mv;  // F falls without end along the edge
  mv.found = true;
  for (const Kink& k : kinks) {
    if (k.t == mv.t && k.id != enter_id) mv.reached.push_back(k.id);
  }
  std::sort(mv.reached.begin(), mv.reached.end());
  // A condition that would enter with a pivot of rounding size is replaced
  // by the best-conditioned one that reaches zero at the same point.
  if (quality(enter_id) < kPivotTol) {
    int best = enter_id;
    for (int id : mv.reached) {
      if (quality(id) > quality(best)) best = id;
    }
    if (best != enter_id) {
      mv.reached.erase(std::find(mv.reached.begin(), mv.reached.end(), best));
      mv.reached.push_back(enter_id);
      auto c = std::find(mv.crossed.begin(), mv.crossed.end(), best);
      if (c != mv.crossed.end()) mv.crossed.erase(c);
      enter_id = best;
    }
  }
  mv.enter = kink_condition(enter_id, n);
  return mv;
}

// Applies the move by mv.t along d to the vertex, condition k leaving for
// mv.enter: what was crossed changes side, what reached zero keeps its side
// and is set to exactly zero, what left the basis takes the side it moved to.
// Returns the rows whose weight in the loss gradient changed, with the
// change.
void apply_move(const Problem& P, Vertex& v, int k, double sigma, const std::vector<double>& d,
                const std::vector<double>& u, const EdgeMove& mv, std::vector<int>& touched,
                std::vector<double>& delta) {
  const int n = v.n, m = v.m;
  const double t = mv.t;
  const double tau = P.tau;
  touched.clear();
  delta.clear();
  for (int j = 0; j < m; ++j) v.b[j] += t * d[j];
  if (t != 0.0) {
    for (int i = 0; i < n; ++i) v.r[i] -= t * u[i];
  }
  for (int id : mv.crossed) {
    if (id < n) {
      const double old = v.psi[id];
      const double now = tau - (old >= 0.0 ? 1.0 : 0.0);
      v.psi[id] = now;
      touched.push_back(id);
      delta.push_back(now - old);
    } else {
      const int j = id - n;
      const double s = -v.sgn[j];
      v.sgn[j] = s != 0.0 ? s : sign_of(d[j]);
    }
  }
  auto set_zero = [&](int c) {
    if (is_row(c)) v.r[row_of(c)] = 0.0; else v.b[coef_of(c)] = 0.0;
  };
  for (int id : mv.reached) set_zero(kink_condition(id, n));
  set_zero(mv.enter);
  const int leaving = v.cond[k];
  if (is_row(leaving)) {
    const int i = row_of(leaving);
    const double side = sigma > 0 ? tau - 1.0 : tau;
    v.psi[i] = side;
    v.r[i] = -t * sigma;
    touched.push_back(i);
    delta.push_back(side);
  } else {
    v.sgn[coef_of(leaving)] = sigma;
  }
  if (is_row(mv.enter)) {
    const int i = row_of(mv.enter);
    touched.push_back(i);
    delta.push_back(-v.psi[i]);
  }
  v.cond[k] = mv.enter;
  for (int l = 0; l < m; ++l) {
    const int c = v.cond[l];
    if (is_row(c)) {
      v.r[row_of(c)] = 0.0;
    } else {
      v.b[coef_of(c)] = 0.0;
      v.sgn[coef_of(c)] = 0.0;
    }
  }
}

int count_nonzero(const Problem& P, const Vertex& v) {
  int df = 0;
  for (int j = 0; j < v.m; ++j) df += P.counted[j] && v.b[j] != 0.0;
  return df;
}

}  // namespace

void vertex_point(const Problem& P, Vertex& v) {
  const int n = v.n, m = v.m;
  std::vector<double> rhs(m, 0.0);
  for (int k = 0; k < m; ++k) {
    if (is_row(v.cond[k])) rhs[k] = P.y[row_of(v.cond[k])];
  }
  for (int i = 0; i < m; ++i) v.b[i] = 0.0;
  for (int k = 0; k < m; ++k) {
    if (rhs[k] == 0.0) continue;
    const double* col = v.Ainv + at(0, k, m);
    for (int i = 0; i < m; ++i) v.b[i] += col[i] * rhs[k];
  }
  // A coefficient off the basis whose contribution to the fit is below the
  // zero tolerance is zero (as a residual would be), and keeps its sign:
  // at a degenerate optimum it is zero by the data, and rounding must not
  // give it a side.
  std::vector<char> basic_coef(m, 0);
  for (int k = 0; k < m; ++k) {
    if (!is_row(v.cond[k])) basic_coef[coef_of(v.cond[k])] = 1;
  }
  for (int j = 0; j < m; ++j) {
    if (!basic_coef[j] && std::fabs(v.b[j]) * P.colscale[j] <= P.rtol) v.b[j] = 0.0;
  }
  std::vector<double> fit(n);
  P.M->product(v.b, fit.data());
  for (int i = 0; i < n; ++i) v.r[i] = P.y[i] - fit[i];
  for (int k = 0; k < m; ++k) {
    const int c = v.cond[k];
    if (is_row(c)) {
      v.r[row_of(c)] = 0.0;
    } else {
      v.b[coef_of(c)] = 0.0;
      v.sgn[coef_of(c)] = 0.0;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (std::fabs(v.r[i]) > P.rtol) {
      v.psi[i] = P.tau - (v.r[i] < 0.0 ? 1.0 : 0.0);
    } else {
      v.r[i] = 0.0;
    }
  }
  for (int j = 0; j < m; ++j) {
    if (v.sgn[j] != 0.0 && v.b[j] != 0.0) v.sgn[j] = sign_of(v.b[j]);
  }
}

Outcome descend(const Problem& P, Vertex& v, DualsOut du, Poll poll, void* poll_data) {
  const Model& M = *P.M;
  const int n = v.n, m = v.m;
  Outcome out;
  std::vector<double> g(m), d(m), u(n), rho(n), gs(m), delta;
  std::vector<int> bad, touched;
  std::vector<char> basic_row(n, 0);
  for (int k = 0; k < m; ++k) {
    if (is_row(v.cond[k])) basic_row[row_of(v.cond[k])] = 1;
  }
  loss_gradient(P, v, g);
  M.row_norms(rho.data());
  bool degenerate = false;
  int since_refresh = 0;
  for (;;) {
    vertex_duals(P, v, g, du);
    bad.clear();
    for (int k = 0; k < m; ++k) {
      if (du.worst[k] < -P.dual_tol) bad.push_back(k);
    }
    if (bad.empty()) {
      out.stop = kOptimal;
      break;
    }
    if (out.pivots >= P.budget) {
      out.stop = kBudget;
      break;
    }
    if (poll && out.pivots % kPollEvery == 0 && poll(poll_data)) {
      out.stop = kInterrupted;
      break;
    }
    const int k = leaving_condition(P, v, bad, du.worst, degenerate);
    const double sigma = du.up[k] < du.dn[k] ? 1.0 : -1.0;
    const int leaving = v.cond[k];
    const double slope = is_row(leaving)
        ? sigma * du.mu[k] + (sigma > 0 ? 1.0 - P.tau : P.tau) / P.nn
        : sigma * du.mu[k] + P.lam[coef_of(leaving)];
    double D2 = 0.0;
    for (int i = 0; i < m; ++i) {
      d[i] = sigma * v.Ainv[at(i, k, m)];
      D2 += d[i] * d[i];
    }
    const double D = std::sqrt(D2);
    M.product(d.data(), u.data());
    for (int i = 0; i < n; ++i) {
      if (basic_row[i] || std::fabs(u[i]) <= kStillTol * rho[i] * D) u[i] = 0.0;
    }
    const EdgeMove mv = edge_minimum(P, v, u, d, rho, D, basic_row, slope);
    if (!mv.found) {
      out.stop = kUnbounded;
      break;
    }
    apply_move(P, v, k, sigma, d, u, mv, touched, delta);
    if (is_row(leaving)) basic_row[row_of(leaving)] = 0;
    if (is_row(mv.enter)) basic_row[row_of(mv.enter)] = 1;
    // v.cond[k] is already the entering condition; the update needs the
    // entering one's row, which is what swap_inverse reads.
    const double kept = swap_inverse(M, v.Ainv, m, k, mv.enter);
    degenerate = mv.t == 0.0;
    ++out.pivots;
    if (count_nonzero(P, v) > P.df_cap) {
      out.stop = kDfCap;
      break;
    }
    if (++since_refresh >= P.refresh || kept < kUpdateTol) {
      if (!invert_basis(M, v.cond, m, v.Ainv)) ++out.failed_refreshes;
      vertex_point(P, v);
      loss_gradient(P, v, g);
      since_refresh = 0;
    } else if (!touched.empty()) {
      M.crossprod_rows(touched, delta, gs.data());
      for (int j = 0; j < m; ++j) g[j] -= gs[j] / P.nn;
    }
  }
  vertex_point(P, v);
  return out;
}

}  // namespace moves
