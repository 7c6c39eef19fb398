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
// at the step has one. The norms are taken with each column in its unit
// (column_unit): |M_i| of the row divided by the units, |d| of the step
// times them.
constexpr double kStillTol = 1e-11;
constexpr double kPivotTol = 1e-9;
// An update whose pivot is this small relative to its row calls for a
// refactorization at once.
constexpr double kUpdateTol = 1e-9;
// A basic row whose fit misses its response by more than this fraction of
// the terms of the fit means the updated inverse has drifted: it is
// refactorized before the optimum is certified.
constexpr double kSolvedTol = 1e-11;
// The slope along an edge has turned once it is above -kSlopeTol times its
// size at t = 0: what is left is rounding. On a flat edge the slope after a
// kink is zero but can round to a little below, and the move would then run
// along a segment where F does not fall: a move of positive length that
// lowers nothing, which neither Bland's rule nor the stall limit sees.
constexpr double kSlopeTol = 1e-12;
// A residual off the basis counts as zero (the row is fitted exactly, by the
// data) when it is within this fraction of the size of its terms, |y_i| and
// the |M_ij b_j|, with the largest |y| of the basis's rows added (the
// coefficients are A^-1 times those responses, and carry their rounding):
// the rounding of the fit, not more. (The largest |y| of all rows would let
// one far outlier, off the basis, make every other residual zero: with one
// response at 1e13, residuals below 1 were taken for exact fits.) Responses
// closer than that are tied, those farther apart are not: a wider tolerance
// would set residuals of near-tied rows (responses that differ in the last
// digits of the data) to zero at some vertices and not at others, so that
// the moves see a different objective from one vertex to the next and can
// cycle through moves that each seem to lower it.
constexpr double kExactFit = 1e-13;
// Moves between checks for a user interrupt.
constexpr int kPollEvery = 16;
// Row screening (see Screen): a walk looks first at the screen_first(m)
// nearest rows, widens its view kScreenGrowth-fold when its minimum lies
// beyond them, and looks at every row once more than n / kScreenAll are
// needed; screening is used when the rows outnumber screen_first(m)
// kScreenMinRatio times.
constexpr int kScreenGrowth = 4;
constexpr int kScreenAll = 4;
constexpr int kScreenMinRatio = 8;
int screen_first(int m) { return std::max(64, 4 * m); }
// Moves that did not lower F (degenerate ones) allowed in one descent on
// the data as they are before the ties are broken (descend_untied).
int stall_limit(int m) { return std::max(50, 4 * m); }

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
  column_dots(v.Ainv, static_cast<std::size_t>(m), m, m, h.data(), du.mu);
  for (int k = 0; k < m; ++k) {
    const double s = du.mu[k];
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
// smallest index (Bland's rule).
int leaving_condition(const Problem& P, const Vertex& v, const std::vector<int>& bad,
                      const double* worst, bool degenerate) {
  const int m = v.m;
  if (degenerate) {
    // Indices in the order the walk takes its kinks: rows, then coefficients.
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

EdgeMove edge_minimum(const Problem& P, const Vertex& v, const std::vector<int>* look,
                      const std::vector<double>& u, const std::vector<double>& d,
                      const std::vector<double>& unit, double D,
                      const std::vector<char>& basic_row, double slope, double horizon,
                      std::vector<Kink>& kinks) {
  const int n = v.n, m = v.m;
  const double* rho = P.rho;
  kinks.clear();
  auto row_kink = [&](int i) {
    if (basic_row[i] || u[i] == 0.0) return;
    const double t = v.r[i] / u[i];
    if (t > 0.0) {
      if (t <= horizon && t < INFINITY) kinks.push_back({t, i});
    } else if (v.r[i] == 0.0 && ((u[i] > 0.0) == (v.psi[i] >= 0.0))) {
      // r - t u leaves zero to the negative side when u > 0: a kink at 0
      // when the row's side is the positive one, and the other way round.
      kinks.push_back({0.0, i});
    }
  };
  if (look) {
    for (int i : *look) row_kink(i);
  } else {
    for (int i = 0; i < n; ++i) row_kink(i);
  }
  for (int j = 0; j < m; ++j) {
    if (!(P.lam[j] > 0.0) || d[j] == 0.0 || v.sgn[j] == 0.0) continue;
    if (v.b[j] == 0.0) {
      if (sign_of(d[j]) != v.sgn[j]) kinks.push_back({0.0, n + j});
    } else {
      const double t = -v.b[j] / d[j];
      if (t >= 0.0 && t <= horizon && t < INFINITY) kinks.push_back({t, n + j});
    }
  }
  auto jump = [&](int id) {
    return id < n ? std::fabs(u[id]) / P.nn : 2.0 * P.lam[id - n] * std::fabs(d[id - n]);
  };
  auto quality = [&](int id) {
    return id < n ? (rho[id] > 0 ? std::fabs(u[id]) / (rho[id] * D) : 0.0)
                  : std::fabs(d[id - n] * unit[id - n]) / D;
  };
  EdgeMove mv;
  // The first kink (in the order of t, then id) where slope + the jumps so
  // far turns non-negative (to within rounding: `turned`). Most walks end at
  // their first kink, found by one scan; longer ones select it by repeated
  // partitions (a weighted quantile), in time linear in the number of kinks.
  auto before = [](const Kink& a, const Kink& b) { return a.t < b.t || (a.t == b.t && a.id < b.id); };
  const double turned = -kSlopeTol * std::fabs(slope);
  int enter_id = -1;
  std::size_t enter_pos = 0;
  if (!kinks.empty()) {
    std::size_t first = 0;
    for (std::size_t i = 1; i < kinks.size(); ++i) {
      if (before(kinks[i], kinks[first])) first = i;
    }
    if (slope + jump(kinks[first].id) >= turned) {
      std::swap(kinks[0], kinks[first]);
      enter_id = kinks[0].id;
    } else {
      double acc = slope;
      std::size_t lo = 0, hi = kinks.size();
      while (enter_id < 0 && hi - lo > 16) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::nth_element(kinks.begin() + lo, kinks.begin() + mid, kinks.begin() + hi, before);
        double S = 0.0;
        for (std::size_t i = lo; i < mid; ++i) S += jump(kinks[i].id);
        if (acc + S >= turned) {
          hi = mid;
        } else if (acc + S + jump(kinks[mid].id) >= turned) {
          enter_pos = mid;
          enter_id = kinks[mid].id;
        } else {
          acc += S + jump(kinks[mid].id);
          lo = mid + 1;
        }
      }
      if (enter_id < 0) {
        std::sort(kinks.begin() + lo, kinks.begin() + hi, before);
        for (std::size_t i = lo; i < hi; ++i) {
          acc += jump(kinks[i].id);
          if (acc >= turned) {
            enter_pos = i;
            enter_id = kinks[i].id;
            break;
          }
        }
        // A partition put the turn before hi; summed in another order, the
        // same jumps can round short of it (and the edge would seem to have
        // no minimum).
        if (enter_id < 0 && hi < kinks.size()) {
          enter_pos = hi - 1;
          enter_id = kinks[hi - 1].id;
        }
      }
    }
  }
  if (enter_id >= 0) {
    mv.t = kinks[enter_pos].t;
    for (std::size_t i = 0; i < enter_pos; ++i) mv.crossed.push_back(kinks[i].id);
  }
  if (enter_id < 0) return mv;  // F falls beyond the horizon (without end if infinite)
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

// The conditions of the basis hold exactly, not to rounding: a basic row's
// residual is zero, and a basic coefficient is zero with no sign.
void pin_conditions(Vertex& v) {
  for (int l = 0; l < v.m; ++l) {
    const int c = v.cond[l];
    if (is_row(c)) {
      v.r[row_of(c)] = 0.0;
    } else {
      v.b[coef_of(c)] = 0.0;
      v.sgn[coef_of(c)] = 0.0;
    }
  }
}

// Applies the move by mv.t along d to the vertex, condition k leaving for
// mv.enter: what was crossed changes side, what reached zero keeps its side
// and is set to exactly zero, what left the basis takes the side it moved to.
// Returns the rows whose weight in the loss gradient changed, with the
// change.
void apply_move(const Problem& P, Vertex& v, int k, double sigma, const std::vector<double>& d,
                const std::vector<int>* look, const std::vector<double>& u, const EdgeMove& mv,
                std::vector<int>& touched, std::vector<double>& delta) {
  const int n = v.n, m = v.m;
  const double t = mv.t;
  const double tau = P.tau;
  touched.clear();
  delta.clear();
  for (int j = 0; j < m; ++j) v.b[j] += t * d[j];
  if (t != 0.0) {
    if (look) {
      for (int i : *look) v.r[i] -= t * u[i];
    } else {
      for (int i = 0; i < n; ++i) v.r[i] -= t * u[i];
    }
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
  pin_conditions(v);
}

// The largest |b_j| colscale_j of a coefficient that no condition pins which
// is zero to rounding, as vertex_point sets it.
double coef_zero_tol(const Problem& P, double ybasis) {
  return std::min(P.rtol, kExactFit * ybasis);
}

// The largest |y_i| of the rows in the basis of v.
double basis_y_max(const Problem& P, const Vertex& v) {
  double top = 0.0;
  for (int k = 0; k < v.m; ++k) {
    if (is_row(v.cond[k])) top = std::max(top, std::fabs(P.y[row_of(v.cond[k])]));
  }
  return top;
}

// The counted coefficients that are non-zero beyond rounding: along the
// moves, the coefficients a degenerate basis fixes at zero carry the
// rounding of their updates, which vertex_point clears at the end.
int count_nonzero(const Problem& P, const Vertex& v, double coef_tol) {
  int df = 0;
  for (int j = 0; j < v.m; ++j) {
    df += P.counted[j] && std::fabs(v.b[j]) * P.colscale[j] > coef_tol;
  }
  return df;
}

// The coefficients the inverse gives the basis, A^-1 (y of the basic rows,
// 0 for the conditions that hold a coefficient at zero), into b (m values).
void basis_coefficients(const Problem& P, const Vertex& v, double* b) {
  const int m = v.m;
  std::fill(b, b + m, 0.0);
  for (int k = 0; k < m; ++k) {
    if (!is_row(v.cond[k])) continue;
    const double rhs = P.y[row_of(v.cond[k])];
    if (rhs == 0.0) continue;
    const double* col = v.Ainv + at(0, k, m);
    for (int i = 0; i < m; ++i) b[i] += col[i] * rhs;
  }
}

}  // namespace

void vertex_point(const Problem& P, Vertex& v) {
  const int n = v.n, m = v.m;
  basis_coefficients(P, v, v.b);
  // A coefficient off the basis whose contribution to the fit is below the
  // zero tolerance is zero (as a residual would be), and keeps its sign:
  // at a degenerate optimum it is zero by the data, and rounding must not
  // give it a side.
  std::vector<char> basic_coef(m, 0);
  for (int k = 0; k < m; ++k) {
    if (!is_row(v.cond[k])) basic_coef[coef_of(v.cond[k])] = 1;
  }
  const double ybasis = basis_y_max(P, v);
  const double coef_tol = coef_zero_tol(P, ybasis);
  for (int j = 0; j < m; ++j) {
    if (!basic_coef[j] && std::fabs(v.b[j]) * P.colscale[j] <= coef_tol) v.b[j] = 0.0;
  }
  std::vector<double> fit(n), terms(n);
  P.M->product(v.b, fit.data());
  P.M->abs_product(v.b, terms.data());
  for (int i = 0; i < n; ++i) v.r[i] = P.y[i] - fit[i];
  pin_conditions(v);
  for (int i = 0; i < n; ++i) {
    const double tol = std::min(P.rtol, kExactFit * (ybasis + std::fabs(P.y[i]) + terms[i]));
    if (std::fabs(v.r[i]) > tol) {
      v.psi[i] = P.tau - (v.r[i] < 0.0 ? 1.0 : 0.0);
    } else {
      v.r[i] = 0.0;
    }
  }
  for (int j = 0; j < m; ++j) {
    if (v.sgn[j] != 0.0 && v.b[j] != 0.0) v.sgn[j] = sign_of(v.b[j]);
  }
}

namespace {

// Row screening for the walk along an edge. Residual i changes by at most
// |M_i| |b - b0| (norms in the columns' units, as in the walk) between the
// coefficients b0 of the last refresh and b, so
// a row whose residual was q_i |M_i| at the refresh is still on its side
// of zero while the distance of b from b0 (`drift`) is less than q_i, and
// the next move, by t along d, cannot cross it before t |d| reaches
// q_i - drift. (The distance, not the sum of the moves' lengths since the
// refresh: the moves of a refit turn back and forth, and the sum soon
// bounds nothing.) The rows are
// kept in the order of q, so that a walk looks at the nearest ones first and
// widens its view only when its minimum lies beyond what they cover. Rows
// that were in the basis at the refresh have no bound; those that have left
// it since are in `extra` and always looked at. A residual is brought up to
// date only when its row is looked at: `stamp` records the position (epoch)
// it was computed at.
struct Screen {
  bool on = false;
  int K = 0;
  int eligible = 0;
  std::vector<double> b0;
  int epoch = 0;
  // The rows with their bounds q, as (q, row): the first `ordered` are the
  // smallest in order, the rest in no order (the order is completed only as
  // far as the walks need it).
  std::vector<std::pair<double, int>> q;
  int ordered = 0;
  std::vector<char> unbounded;
  std::vector<char> in_extra;
  std::vector<int> extra;
  std::vector<int> stamp;

  void refresh(const Problem& P, const Vertex& v, const std::vector<char>& basic_row) {
    const int n = v.n;
    q.resize(n);
    unbounded.assign(n, 0);
    eligible = 0;
    for (int i = 0; i < n; ++i) {
      double qi = INFINITY;
      if (basic_row[i]) {
        unbounded[i] = 1;
      } else if (P.rho[i] > 0.0) {
        qi = std::fabs(v.r[i]) / P.rho[i];
        ++eligible;
      }
      q[i] = {qi, i};
    }
    ordered = 0;
    b0.assign(v.b, v.b + v.m);
    extra.clear();
    in_extra.assign(n, 0);
    stamp.assign(n, epoch);
  }

  // Orders the first k + 1 rows (at least), so that row(j) and bound(j) hold
  // for j <= k.
  void order_through(int k) {
    const int n = static_cast<int>(q.size());
    if (k < ordered || ordered >= n) return;
    const int upto = std::min(n, std::max(k + 1, 2 * ordered));
    if (upto < n) std::nth_element(q.begin() + ordered, q.begin() + (upto - 1), q.end());
    std::sort(q.begin() + ordered, q.begin() + upto);
    ordered = upto;
  }
  int row(int j) const { return q[j].second; }
  double bound(int j) const { return q[j].first; }
  // |b - b0|, each coefficient times its column's unit.
  double drift(const Vertex& v, const std::vector<double>& unit) const {
    double s = 0.0;
    for (int j = 0; j < v.m; ++j) {
      const double e = (v.b[j] - b0[j]) * unit[j];
      s += e * e;
    }
    return std::sqrt(s);
  }
};

}  // namespace

namespace {

// Whether the inverse solves the basis to rounding: the coefficients it
// gives (those vertex_point will report, not the ones the moves updated
// step by step, which can stay accurate while the inverse drifts: with one
// column many orders larger than another, say) fit each basic row relative
// to the size of the terms.
bool basis_solved(const Problem& P, const Vertex& v) {
  const int m = v.m;
  std::vector<double> a(m), b(m);
  basis_coefficients(P, v, b.data());
  for (int k = 0; k < m; ++k) {
    const int c = v.cond[k];
    if (!is_row(c)) continue;
    const int i = row_of(c);
    P.M->row(i, a.data());
    double fit = 0.0, size = std::fabs(P.y[i]);
    for (int j = 0; j < m; ++j) {
      fit += a[j] * b[j];
      size += std::fabs(a[j] * b[j]);
    }
    if (std::fabs(P.y[i] - fit) > kSolvedTol * size) return false;
  }
  return true;
}

// A fresh factorization of the basis and the vertex and gradient from it.
void refactorize(const Problem& P, Vertex& v, std::vector<double>& g, Outcome& out) {
  if (!invert_basis(*P.M, v.cond, v.m, v.Ainv)) ++out.failed_refreshes;
  vertex_point(P, v);
  loss_gradient(P, v, g);
}

}  // namespace

Outcome descend(const Problem& P, Vertex& v, DualsOut du, Poll poll, void* poll_data) {
  const Model& M = *P.M;
  const int n = v.n, m = v.m;
  Outcome out;
  std::vector<double> g(m), d(m), u(n), gs(m), delta;
  std::vector<int> bad, touched, look;
  std::vector<Kink> kinks;
  std::vector<char> basic_row(n, 0);
  for (int k = 0; k < m; ++k) {
    if (is_row(v.cond[k])) basic_row[row_of(v.cond[k])] = 1;
  }
  std::vector<double> unit(m);
  for (int j = 0; j < m; ++j) unit[j] = column_unit(P.colscale[j]);
  loss_gradient(P, v, g);
  Screen scr;
  const bool screened = n > kScreenMinRatio * screen_first(m);
  scr.on = screened;
  if (scr.on) {
    scr.K = screen_first(m);
    scr.refresh(P, v, basic_row);
  }
  bool degenerate = false;
  int since_refresh = P.since_refresh;
  double coef_tol = coef_zero_tol(P, basis_y_max(P, v));
  for (;;) {
    vertex_duals(P, v, g, du);
    bad.clear();
    for (int k = 0; k < m; ++k) {
      if (du.worst[k] < -P.dual_tol) bad.push_back(k);
    }
    if (bad.empty()) {
      // The certificate is only as good as the inverse: one updated since
      // its factorization must still solve the basis to rounding.
      if (since_refresh > 0 && !basis_solved(P, v)) {
        refactorize(P, v, g, out);
        if (scr.on) scr.refresh(P, v, basic_row);
        since_refresh = 0;
        continue;
      }
      out.stop = kOptimal;
      break;
    }
    if (out.pivots >= P.budget) {
      out.stop = kBudget;
      break;
    }
    if (P.stall_limit > 0 && out.degenerate > P.stall_limit) {
      out.stop = kStalled;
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
      D2 += (d[i] * unit[i]) * (d[i] * unit[i]);
    }
    const double D = std::sqrt(D2);
    // The change of a row along the edge, zero for the basic rows and for
    // rows whose change is rounding.
    auto still = [&](int i) {
      if (basic_row[i] || std::fabs(u[i]) <= kStillTol * P.rho[i] * D) u[i] = 0.0;
    };
    EdgeMove mv;
    const std::vector<int>* rows = nullptr;
    if (scr.on) {
      int K = std::min(scr.eligible, scr.K);
      const double drift = scr.drift(v, unit);
      for (;;) {
        if (K > n / kScreenAll) {
          // Most rows needed: this move looks at every row, and the screen
          // is built anew at the point it reaches. Bring every stale
          // residual up to date first.
          scr.on = false;
          std::vector<double> fit(n);
          M.product(v.b, fit.data());
          for (int i = 0; i < n; ++i) {
            if (!basic_row[i] && scr.stamp[i] != scr.epoch && v.r[i] != 0.0) v.r[i] = P.y[i] - fit[i];
          }
          break;
        }
        look.clear();
        for (int i : scr.extra) {
          if (!basic_row[i]) look.push_back(i);
        }
        scr.order_through(K);
        for (int j = 0; j < K; ++j) {
          const int i = scr.row(j);
          if (!basic_row[i] && !scr.in_extra[i]) look.push_back(i);
        }
        for (int i : look) {
          double f = 0.0;
          M.row_dots(i, d.data(), v.b, u[i], f);
          if (scr.stamp[i] != scr.epoch) {
            // Rows exactly at zero stay there: they reached it at a move
            // and have been looked at since.
            if (v.r[i] != 0.0) v.r[i] = P.y[i] - f;
            scr.stamp[i] = scr.epoch;
          }
          still(i);
        }
        const double reach = K < scr.eligible ? (scr.bound(K) - drift) / D : INFINITY;
        mv = edge_minimum(P, v, &look, u, d, unit, D, basic_row, slope, reach, kinks);
        if (mv.found || !(reach < INFINITY)) {
          rows = &look;
          break;
        }
        K = std::min(scr.eligible, kScreenGrowth * K);
      }
      scr.K = K;
    }
    if (!scr.on && rows == nullptr) {
      M.product(d.data(), u.data());
      for (int i = 0; i < n; ++i) still(i);
      mv = edge_minimum(P, v, nullptr, u, d, unit, D, basic_row, slope, INFINITY, kinks);
    }
    if (!mv.found) {
      out.stop = kUnbounded;
      break;
    }
    if (rows && mv.t > 0.0) {
      // Every row moves; those looked at are brought to the new point below.
      ++scr.epoch;
      for (int i : *rows) scr.stamp[i] = scr.epoch;
    }
    apply_move(P, v, k, sigma, d, rows, u, mv, touched, delta);
    if (is_row(leaving)) {
      const int i = row_of(leaving);
      basic_row[i] = 0;
      if (rows) {
        scr.stamp[i] = scr.epoch;
        if (scr.unbounded[i] && !scr.in_extra[i]) {
          scr.in_extra[i] = 1;
          scr.extra.push_back(i);
        }
      }
    }
    if (is_row(mv.enter)) basic_row[row_of(mv.enter)] = 1;
    if (screened && !scr.on) {
      // Every residual is up to date after a move that looked at every row.
      // A long move (the first moves of an unpenalized refit from a
      // penalized fit, say) is usually followed by short ones.
      scr.on = true;
      scr.K = screen_first(m);
      scr.refresh(P, v, basic_row);
    }
    const double kept = swap_inverse(M, v.Ainv, m, k, mv.enter);
    degenerate = mv.t == 0.0;
    out.degenerate += degenerate;
    ++out.pivots;
    coef_tol = coef_zero_tol(P, basis_y_max(P, v));
    if (count_nonzero(P, v, coef_tol) > P.df_cap) {
      out.stop = kDfCap;
      break;
    }
    if (++since_refresh >= P.refresh || kept < kUpdateTol) {
      refactorize(P, v, g, out);
      if (scr.on) scr.refresh(P, v, basic_row);
      since_refresh = 0;
    } else if (!touched.empty()) {
      M.crossprod_rows(touched, delta, gs.data());
      for (int j = 0; j < m; ++j) g[j] -= gs[j] / P.nn;
    }
  }
  if (out.pivots > 0) vertex_point(P, v);
  out.since_refresh = since_refresh;
  return out;
}

// Tied data make the vertices degenerate (rows off the basis fitted exactly),
// and the moves between the bases of one degenerate point can take very long
// to find a way down. When the moves on y stall so, they go on from where
// they are on y + tie, where no such ties remain; the sides the rows take
// there are valid sides at zero for y, so the basis found is usually
// certified on y at once, and otherwise the moves go on to y's optimum.
// Along a path of tied data every lambda would stall so; once one has, the
// caller says so (untie_first) and the moves start on y + tie, unless the
// start is already certified on y: the moves on y + tie would leave it, and
// may come back to another optimum (to the dual tolerance), one with
// coefficients off zero where the start has none.
Outcome descend_untied(const Problem& P, const double* tie, Vertex& v, DualsOut duals, Poll poll,
                       void* poll_data) {
  Problem plain = P;
  if (P.untie_first) {
    plain.budget = 0;
  } else {
    plain.stall_limit = stall_limit(v.m);
  }
  const Outcome first = descend(plain, v, duals, poll, poll_data);
  if (first.stop == kOptimal || (!P.untie_first && first.stop != kStalled)) return first;
  std::vector<double> yp(P.y, P.y + v.n);
  for (int i = 0; i < v.n; ++i) yp[i] += tie[i];
  // The moves go on from v on the responses `resp`, with what is left of the
  // budget and the count of moves since the last factorization. The size of
  // the fit is held to df_cap on y alone: on y + tie the columns that y fits
  // with a coefficient of exactly zero take coefficients of the size of the
  // perturbation, and counting them would give up fits that end well within
  // the cap (on a wide binary design, a lasso path at its first lambda).
  auto go_on = [&](const double* resp, const Outcome& before) {
    Problem next = P;
    next.y = resp;
    if (resp != P.y) next.df_cap = INFINITY;
    next.budget = P.budget - before.pivots;
    next.since_refresh = before.since_refresh;
    vertex_point(next, v);
    Outcome out = descend(next, v, duals, poll, poll_data);
    out.pivots += before.pivots;
    out.degenerate += before.degenerate;
    out.failed_refreshes += before.failed_refreshes;
    out.untied = true;
    return out;
  };
  const Outcome second = go_on(yp.data(), first);
  if (second.stop == kInterrupted) return second;
  return go_on(P.y, second);
}

}  // namespace moves
