// Cyclic coordinate descent for penalized linear quantile regression. Every
// coordinate update is the weighted median of one pseudo-observation per row
// plus, for penalized coordinates, the value 0 weighted by the penalty's
// derivative at the reference coefficient.
//
// Results are compared bit for bit, so the order of every floating-point
// operation below is deliberate; the build turns off contraction into fused
// multiply-add for the same reason.

#include "tarvik.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

enum Penalty { kSCAD = 0, kMCP = 1, kL1 = 2 };

// Arguments of one call, copied out of the pointers once.
struct Problem {
  const double *y;
  const double *x;
  const double *beta_ref;
  double *beta;
  double *fit;
  std::ptrdiff_t n;
  int p;
  double tau;
  double lambda;
  double a;
  int penalty;
  bool intercept;
  double thresh;
};

// The two pair arrays of n + 1 doubles, owned for the length of one call.
class Scratch {
 public:
  explicit Scratch(std::size_t size)
      : q_(static_cast<double *>(std::malloc(size * sizeof(double)))),
        w_(static_cast<double *>(std::malloc(size * sizeof(double)))) {}
  ~Scratch() {
    std::free(q_);
    std::free(w_);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  bool ok() const { return q_ != nullptr && w_ != nullptr; }
  double *q() const { return q_; }
  double *w() const { return w_; }

 private:
  double *q_;
  double *w_;
};

// Derivative of the penalty at b = |beta_ref[h]|: the weight of the zero entry.
double penalty_weight(const Problem &pb, double b) {
  const double lambda = pb.lambda;
  const double a = pb.a;
  switch (pb.penalty) {
    case kSCAD:
      if (lambda > b) return lambda;
      if (lambda * a > b) return (lambda * a - b) / (a - 1);
      return 0.0;
    case kMCP:
      if (a * lambda > b) return lambda - b / a;
      return 0.0;
    default:
      return lambda;
  }
}

// First sorted entry at which the running sum of weights exceeds half of the
// total. The sum is rounded after every addition, so the order the sort left
// equal keys in can matter. No such entry (no entries, zero, negative or NaN
// weights): 0.
double weighted_median(const double *q, const double *w, int count,
                       double total) {
  const double half = total * 0.5;
  double running = 0.0;
  for (int e = 0; e < count; ++e) {
    running += w[e];
    if (running > half) return q[e];
  }
  return 0.0;
}

// One visit of coordinate h. Folds the pending step (c, step_prev) into fit,
// gathers the pairs, takes the weighted median, thresholds it, stores the new
// beta[h] and returns its step.
double visit(const Problem &pb, int h, int c, double step_prev,
             const Scratch &scratch) {
  const std::ptrdiff_t n = pb.n;
  const double *xh = pb.x + n * h;
  const double *xc = pb.x + n * c;
  const double n_rows = static_cast<double>(n);
  const double tau = pb.tau;
  const double one_minus_tau = 1 - tau;
  const bool flip = tau >= 0.5;  // NaN tau counts as below 0.5
  const double b_old = pb.beta[h];
  double *q = scratch.q();
  double *w = scratch.w();

  double total = 0.0;
  int k = 0;
  for (std::ptrdiff_t l = 0; l < n; ++l) {
    pb.fit[l] = xc[l] * step_prev + pb.fit[l];
    const double v = xh[l];
    if (v == 0.0) continue;
    const double r = pb.y[l] - pb.fit[l];
    const double weight =
        r > 0 ? (std::fabs(v) * tau) / n_rows : (one_minus_tau * std::fabs(v)) / n_rows;
    total += weight;
    const double z = b_old * v + r;
    q[k] = flip ? (-z) / v : z / v;
    w[k] = weight;
    ++k;
  }

  if (!(pb.intercept && h == pb.p - 1)) {
    const double pw = penalty_weight(pb, std::fabs(pb.beta_ref[h]));
    q[k] = 0.0;
    w[k] = pw;
    total += pw;
    ++k;
  }

  quicksort(q, w, &k);
  double m = weighted_median(q, w, k, total);
  // For tau >= 0.5 the pseudo-observations were negated, so the walk ran from
  // the largest candidate down; undo the flip.
  if (flip) m = -m;

  const double thresh = pb.thresh;
  if (std::fabs(m) > thresh) {
    // The stored value is m + thresh, with the rounding of these two steps.
    const double step = (m - b_old) + thresh;
    pb.beta[h] = b_old + step;
    return step;
  }
  pb.beta[h] = 0.0;
  return -b_old;
}

}  // namespace

extern "C" {

void VRT(const double *y, const double *x, const double *beta_ref, double *beta,
         double *fit, const int *n, const int *p, const double *tau,
         const double *lambda, const double *a, const int *penalty,
         const int *intercept, const double *thresh, const int *maxit) {
  const int rows = *n;
  const int cols = *p;
  const int kind = *penalty;
  // Nothing sensible can be fitted: leave beta and fit as they came. A visit
  // sorts up to n + 1 pairs with an int count, so n must stay below INT_MAX.
  if (cols <= 0 || rows < 0 || rows == INT_MAX) return;
  if (kind != kSCAD && kind != kMCP && kind != kL1) return;

  Scratch scratch(static_cast<std::size_t>(rows) + 1);
  if (!scratch.ok()) return;

  const Problem pb = {y,    x,       beta_ref, beta,       fit,
                      rows, cols,    *tau,     *lambda,    *a,
                      kind, *intercept == 1,   *thresh};
  const int budget = *maxit;

  // The pending step is folded into fit by the next visit; it starts as a
  // zero step owned by the last coordinate.
  int owner = cols - 1;
  double step = 0.0;
  int i = 0;
  int passes = 0;
  while (passes < budget) {
    const int h = i % cols;
    step = visit(pb, h, owner, step, scratch);
    owner = h;
    // The first pass always runs positions 0..p; later passes end at the
    // first step that is neither larger than thresh nor exactly zero.
    if ((passes == 0 || pb.thresh < std::fabs(step) || step == 0) && i < cols) {
      ++i;
      continue;
    }
    ++passes;
    if (pb.thresh >= std::fabs(step)) {
      beta[h] = beta[h] - step;
      step = 0.0;
    }
    i = 0;
  }
}

}  // extern "C"
