// The fitting routine: worked examples, pass control, the guarded inputs and
// a randomized comparison with a direct transcription of the update rules.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tarvik.h"
#include "test_rng.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// One call's arguments, with defaults for the tuning values.
struct Call {
  std::vector<double> y, x, beta_ref, beta, fit;
  int n = 0, p = 0;
  double tau = 0.5, lambda = 0.0, a = 3.7;
  int penalty = 2, intercept = 0;
  double thresh = 0.0;
  int maxit = 1;

  void run() {
    VRT(y.data(), x.data(), beta_ref.data(), beta.data(), fit.data(), &n, &p,
        &tau, &lambda, &a, &penalty, &intercept, &thresh, &maxit);
  }
};

// Bit-for-bit equality, except that any NaN matches any NaN: which payload
// and sign an operation on two NaN operands returns is up to the instruction
// and the operand order the compiler picks, not to the arithmetic.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

void expect_same_bits(const std::vector<double> &got,
                      const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same(got[i], want[i]))
        << "index " << i << ": " << got[i] << " vs " << want[i];
}

// ---------------------------------------------------------------------------
// A plain transcription of the update rules, kept deliberately naive: a fresh
// vector per visit and the visit order recorded, so tests can ask which
// coordinates a call visited.
struct Model {
  std::vector<int> visits;

  double visit(Call &c, int h, int owner, double step_prev) {
    std::vector<double> q, w;
    double total = 0.0;
    for (int l = 0; l < c.n; ++l) {
      c.fit[l] = c.x[l + static_cast<std::size_t>(c.n) * owner] * step_prev + c.fit[l];
      const double v = c.x[l + static_cast<std::size_t>(c.n) * h];
      if (v == 0.0) continue;
      const double r = c.y[l] - c.fit[l];
      double wt;
      if (r > 0)
        wt = (std::fabs(v) * c.tau) / c.n;
      else
        wt = ((1 - c.tau) * std::fabs(v)) / c.n;
      total += wt;
      const double z = c.beta[h] * v + r;
      q.push_back(c.tau < 0.5 ? z / v : (-z) / v);
      w.push_back(wt);
    }
    if (!(c.intercept == 1 && h == c.p - 1)) {
      const double b = std::fabs(c.beta_ref[h]);
      double pw = 0.0;
      if (c.penalty == 0) {
        if (c.lambda > b)
          pw = c.lambda;
        else if (c.lambda * c.a > b)
          pw = (c.lambda * c.a - b) / (c.a - 1);
      } else if (c.penalty == 1) {
        if (c.a * c.lambda > b) pw = c.lambda - b / c.a;
      } else {
        pw = c.lambda;
      }
      q.push_back(0.0);
      w.push_back(pw);
      total += pw;
    }
    int k = static_cast<int>(q.size());
    if (k > 0) quicksort(q.data(), w.data(), &k);
    double m = 0.0, running = 0.0;
    for (int e = 0; e < k; ++e) {
      running += w[e];
      if (running > total * 0.5) {
        m = q[e];
        break;
      }
    }
    if (c.tau >= 0.5) m = -m;
    const double old = c.beta[h];
    if (std::fabs(m) > c.thresh) {
      const double step = (m - old) + c.thresh;
      c.beta[h] = old + step;
      return step;
    }
    c.beta[h] = 0.0;
    return -old;
  }

  void run(Call &c) {
    int i = 0, j = 0, owner = c.p - 1;
    double step = 0.0;
    while (j < c.maxit) {
      const int h = i % c.p;
      visits.push_back(h);
      step = visit(c, h, owner, step);
      owner = h;
      if ((j == 0 || c.thresh < std::fabs(step) || step == 0) && i < c.p) {
        ++i;
        continue;
      }
      ++j;
      if (c.thresh >= std::fabs(step)) {
        c.beta[h] -= step;
        step = 0.0;
      }
      i = 0;
    }
  }
};

// ---------------------------------------------------------------------------
// Worked by hand: p = 3 with the intercept last and maxit = 1 visits
// coordinates 0, 1, 2 and 0 again. Rows 0 and 1 each load on one slope, the
// intercept column is all ones, tau = 0.5, no penalty weight.
//   visit 0: row 0, pseudo-observation 5          -> beta0 = 5
//   visit 1: row 1, pseudo-observation 7          -> beta1 = 7
//   visit 2: residuals 0,0,1,1,1, weights 0.1     -> beta2 = 1
//   visit 0: fit[0] = 6, residual -1, value 4     -> beta0 = 4, step -1 stays
// fit holds every step but the last one.
Call road_of_one_call() {
  Call c;
  c.n = 5;
  c.p = 3;
  c.y = {5, 7, 1, 1, 1};
  c.x = {1, 0, 0, 0, 0, /**/ 0, 1, 0, 0, 0, /**/ 1, 1, 1, 1, 1};
  c.beta_ref = {0, 0, 0};
  c.beta = {0, 0, 0};
  c.fit = {0, 0, 0, 0, 0};
  c.intercept = 1;
  return c;
}

TEST(FitByHand, RoadOfOneCall) {
  Call c = road_of_one_call();
  c.run();
  expect_same_bits(c.beta, {4, 7, 1});
  expect_same_bits(c.fit, {6, 8, 1, 1, 1});

  Call m = road_of_one_call();
  Model model;
  model.run(m);
  EXPECT_EQ(model.visits, (std::vector<int>{0, 1, 2, 0}));
}

// Intercept-only quantiles of y = 1, 2, 3, 4, 10. The first visit sees only
// positive residuals and equal weights, so it takes the median 3; after that
// the factors follow the residuals and tau = 0.2 settles at 2, tau = 0.5 at 3.
TEST(FitByHand, InterceptOnlyQuantiles) {
  struct Case {
    double tau, want;
  };
  for (const Case &k : {Case{0.2, 2.0}, Case{0.5, 3.0}}) {
    Call c;
    c.n = 5;
    c.p = 1;
    c.y = {1, 2, 3, 4, 10};
    c.x = {1, 1, 1, 1, 1};
    c.beta_ref = {0};
    c.beta = {0};
    c.fit = {0, 0, 0, 0, 0};
    c.intercept = 1;
    c.lambda = 100;  // the intercept carries no penalty
    c.tau = k.tau;
    c.maxit = 3;
    c.run();
    SCOPED_TRACE(k.tau);
    expect_same_bits(c.beta, {k.want});
    expect_same_bits(c.fit, std::vector<double>(5, k.want));
  }
}

// q = 1, 1, 1, 2 with weights eps, eps, 1, 1 (eps = 2^-53): the sort leaves
// the weights as eps, 1, eps, 1 and the rounded running sum first passes half
// at q = 2; a stable order would stop at 1. Built as an intercept column with
// tau = 0.25 and n = 4, so each weight is |v| / 16.
TEST(FitByHand, TieOrderOfTheSortDecidesTheMedian) {
  const double eps = std::ldexp(1.0, -53);
  Call c;
  c.n = 4;
  c.p = 1;
  c.x = {16 * eps, 16 * eps, 16, 16};
  c.y = {16 * eps, 16 * eps, 16, 32};
  c.beta_ref = {0};
  c.beta = {0};
  c.fit = {0, 0, 0, 0};
  c.intercept = 1;
  c.tau = 0.25;
  c.run();
  // fit holds the first visit's step only: 2 times the column.
  expect_same_bits(c.fit, {32 * eps, 32 * eps, 32, 32});
}

// The zero entry's weight is the penalty's derivative at |beta_ref|. One row
// with weight 0.5 competes with it: the coefficient is 0 when the penalty
// weight exceeds 0.5 and the row's value 2 otherwise.
TEST(FitByHand, PenaltyWeightBranches) {
  struct Case {
    int penalty;
    double lambda, a, b;
    int intercept;
    double want;
  };
  const std::vector<Case> cases = {
      {0, 1.0, 3.7, 0.5, 0, 0.0},  // SCAD, b < lambda: weight lambda
      {0, 0.6, 3.7, 0.6, 0, 0.0},  // SCAD, b = lambda: middle branch, 0.6
      {0, 1.0, 3.7, 2.0, 0, 0.0},  // SCAD middle: 1.7 / 2.7
      {0, 1.0, 3.7, 3.0, 0, 2.0},  // SCAD middle: 0.7 / 2.7
      {0, 1.0, 3.7, 3.7, 0, 2.0},  // SCAD, b = a lambda: 0
      {0, 1.0, 1.0, 0.5, 0, 0.0},  // SCAD, a = 1: never divides by zero
      {1, 1.0, 3.0, 1.0, 0, 0.0},  // MCP: 1 - 1/3
      {1, 1.0, 3.0, 2.0, 0, 2.0},  // MCP: 1 - 2/3
      {1, 1.0, 3.0, 3.0, 0, 2.0},  // MCP, b = a lambda: 0
      {1, 1.0, 0.0, 0.0, 0, 2.0},  // MCP, a = 0: never divides by zero
      {2, 0.6, 3.7, 9.0, 0, 0.0},  // L1 ignores b
      {2, 0.4, 3.7, 0.0, 0, 2.0},
      {2, 9.0, 3.7, 0.0, 1, 2.0},  // an intercept carries no penalty
  };
  for (const Case &k : cases) {
    Call c;
    c.n = 1;
    c.p = 1;
    c.y = {2};
    c.x = {1};
    c.beta_ref = {k.b};
    c.beta = {0};
    c.fit = {0};
    c.penalty = k.penalty;
    c.lambda = k.lambda;
    c.a = k.a;
    c.intercept = k.intercept;
    c.run();
    SCOPED_TRACE(testing::Message() << "penalty " << k.penalty << " b " << k.b);
    EXPECT_EQ(c.beta[0], k.want);
  }
}

// ---------------------------------------------------------------------------
// Pass control.

TEST(PassControl, NoPassBudgetLeavesEverythingAsItCame) {
  for (int maxit : {0, -3}) {
    Call c = road_of_one_call();
    c.beta = {1, 2, 3};
    c.fit = {9, 9, 9, 9, 9};
    c.maxit = maxit;
    c.run();
    expect_same_bits(c.beta, {1, 2, 3});
    expect_same_bits(c.fit, {9, 9, 9, 9, 9});
  }
}

// With thresh > 0 the stored value is m + thresh, so revisiting a settled
// coordinate leaves a rounding residue: a tiny non-zero step. After the first
// pass such a step ends the pass at once and is taken back, and the following
// passes are that single visit of coordinate 0 again.
TEST(PassControl, TinyStepEndsThePassAndIsTakenBack) {
  Call c;
  c.n = 3;
  c.p = 2;
  c.y = {3, -2, 0.7};
  c.x = {1, 0, 1, /**/ 0, 1, 1};
  c.beta_ref = {0, 0};
  c.beta = {0, 0};
  c.fit = {0, 0, 0};
  c.thresh = 0.1;

  for (int maxit : {1, 2, 6}) {
    Call k = c;
    k.maxit = maxit;
    Call m = k;
    Model model;
    model.run(m);
    k.run();
    SCOPED_TRACE(maxit);
    expect_same_bits(k.beta, m.beta);
    expect_same_bits(k.fit, m.fit);
    if (maxit > 1) {
      // First pass 0, 1, 0; then one visit of coordinate 0 per pass.
      std::vector<int> want = {0, 1, 0};
      want.insert(want.end(), maxit - 1, 0);
      EXPECT_EQ(model.visits, want);
    }
  }
}

TEST(PassControl, ZeroStepsDoNotEndAPass) {
  // Coordinate 0 stays at zero (a zero step) and coordinate 1 keeps moving,
  // so the second pass runs to its end at position p.
  Call c;
  c.n = 3;
  c.p = 2;
  c.y = {0.5, 1, 2};
  c.x = {0, 0, 0, /**/ 1, 1, 1};
  c.beta_ref = {0, 0};
  c.beta = {0, 0};
  c.fit = {0, 0, 0};
  c.lambda = 1;
  c.maxit = 2;
  Model model;
  Call m = c;
  model.run(m);
  EXPECT_EQ(model.visits, (std::vector<int>{0, 1, 0, 0, 1, 0}));
  c.run();
  expect_same_bits(c.beta, m.beta);
  expect_same_bits(c.fit, m.fit);
  EXPECT_EQ(bits(c.beta[0]), bits(0.0));
}

// ---------------------------------------------------------------------------
// Inputs the routine refuses to work on, and walks that find no entry.

TEST(GuardedInputs, LeaveBetaAndFitUntouched) {
  struct Case {
    const char *what;
    int n, p, penalty;
  };
  const std::vector<Case> cases = {
      {"p = 0", 5, 0, 2},          {"p < 0", 5, -1, 2},
      {"n < 0", -1, 3, 2},         {"penalty 3", 5, 3, 3},
      {"penalty -1", 5, 3, -1},    {"n + 1 pairs overflow int", INT_MAX, 3, 2},
  };
  for (const Case &k : cases) {
    Call c = road_of_one_call();
    c.beta = {1, 2, 3};
    c.fit = {9, 9, 9, 9, 9};
    c.n = k.n;
    c.p = k.p;
    c.penalty = k.penalty;
    c.run();
    SCOPED_TRACE(k.what);
    expect_same_bits(c.beta, {1, 2, 3});
    expect_same_bits(c.fit, {9, 9, 9, 9, 9});
  }
}

// No entry passes half (no entries at all, or only zero weights): the
// coefficient's candidate is 0, and nothing past the written entries is read.
TEST(GuardedInputs, WalkWithoutAnEntryTakesZero) {
  struct Case {
    const char *what;
    int n, intercept;
    double tau, lambda, thresh;
    std::vector<double> x, y;
    double want;
  };
  const std::vector<Case> cases = {
      // Intercept with an all-zero column: no entries.
      {"empty intercept", 3, 1, 0.5, 0, 0, {0, 0, 0}, {1, 2, 3}, 0.0},
      // n = 0 intercept.
      {"n = 0 intercept", 0, 1, 0.5, 0, 0, {}, {}, 0.0},
      // n = 0 penalized, zero weight: only (0, 0).
      {"n = 0 L1 zero", 0, 0, 0.5, 0, 0, {}, {}, 0.0},
      // tau = 0 with positive residuals: every one of the n + 1 weights is 0.
      {"all n + 1 weights zero", 3, 0, 0.0, 0, 0, {1, 1, 1}, {1, 2, 3}, 0.0},
      // A negative threshold keeps the zero candidate: 0 + thresh.
      {"negative thresh", 3, 1, 0.5, 0, -0.25, {0, 0, 0}, {1, 2, 3}, -0.25},
  };
  for (const Case &k : cases) {
    Call c;
    c.n = k.n;
    c.p = 1;
    c.x = k.x;
    c.y = k.y;
    c.fit.assign(k.n, 0.0);
    c.beta_ref = {0};
    c.beta = {0};
    c.intercept = k.intercept;
    c.tau = k.tau;
    c.lambda = k.lambda;
    c.thresh = k.thresh;
    // Exact-size heap arrays, so the sanitizer build sees any stray read.
    if (c.n == 0) {
      c.x.reserve(1);
      c.y.reserve(1);
    }
    c.run();
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.beta[0], k.want);
  }
}

// ---------------------------------------------------------------------------
// Randomized comparison with the transcription, over inputs chosen to be
// awkward: ties, signed zeros, zero columns, NaN and infinite values, every
// penalty, thresholds of both signs and several pass budgets.

// Mostly small integers and halves (many ties), some of both zeros, now and
// then a non-finite value when allowed.
double awkward_value(Rng &g, bool nonfinite) {
  const int kind = g.below(20);
  if (nonfinite && kind == 0) return g.below(2) ? kNaN : (g.below(2) ? kInf : -kInf);
  if (kind <= 2) return g.below(2) ? 0.0 : -0.0;
  if (kind <= 12) return (g.below(9) - 4) * 0.5;
  return (g.uniform() - 0.5) * 8;
}

Call random_call(Rng &g) {
  Call c;
  c.n = g.below(12);
  c.p = 1 + g.below(5);
  const bool nonfinite = g.below(5) == 0;
  c.y.resize(c.n);
  c.fit.assign(c.n, 0.0);
  c.x.resize(static_cast<std::size_t>(c.n) * c.p);
  c.beta_ref.resize(c.p);
  c.beta.resize(c.p);
  for (double &v : c.y) v = awkward_value(g, nonfinite);
  for (double &v : c.x) v = g.below(4) == 0 ? 0.0 : awkward_value(g, nonfinite);
  for (double &v : c.beta_ref) v = awkward_value(g, false);
  for (double &v : c.beta) v = g.below(2) ? 0.0 : awkward_value(g, false);
  c.intercept = g.below(2);
  if (c.intercept)
    for (int l = 0; l < c.n; ++l) c.x[l + static_cast<std::size_t>(c.n) * (c.p - 1)] = 1.0;
  // fit starts as the linear predictor of beta.
  for (int l = 0; l < c.n; ++l)
    for (int h = 0; h < c.p; ++h) c.fit[l] = c.x[l + static_cast<std::size_t>(c.n) * h] * c.beta[h] + c.fit[l];
  const double taus[] = {0.1, 0.25, 0.5, 0.5, 0.75, 0.9};
  c.tau = taus[g.below(6)];
  c.lambda = g.below(4) == 0 ? 0.0 : g.uniform() * 2;
  c.a = g.below(2) ? 3.7 : 1 + g.uniform() * 4;
  c.penalty = g.below(3);
  const double threshes[] = {0.0, 1e-6, 0.01, 0.5, -0.1};
  c.thresh = threshes[g.below(5)];
  c.maxit = g.below(7) - 1;
  return c;
}

// Runs the call through VRT and through the transcription; true when beta and
// fit agree bit for bit.
testing::AssertionResult matches_transcription(Call c) {
  Call m = c;
  Model model;
  model.run(m);
  c.run();
  for (int h = 0; h < c.p; ++h)
    if (!same(c.beta[h], m.beta[h]))
      return testing::AssertionFailure() << "beta " << h << ": " << c.beta[h] << " vs " << m.beta[h];
  for (int l = 0; l < c.n; ++l)
    if (!same(c.fit[l], m.fit[l]))
      return testing::AssertionFailure() << "fit " << l << ": " << c.fit[l] << " vs " << m.fit[l];
  return testing::AssertionSuccess();
}

TEST(Randomized, MatchesTheTranscriptionBitForBit) {
  Rng g(20261222);
  for (int trial = 0; trial < 20000; ++trial)
    ASSERT_TRUE(matches_transcription(random_call(g))) << "trial " << trial;
}

// Enough rows that every visit takes the fast weighted median, on data where
// it must often give way to the exact walk: tied responses, binary and
// constant columns (equal weights, so sums land exactly on half), tau = 0.5
// with even row counts, signed zeros and the odd non-finite value.
Call random_large_call(Rng &g) {
  Call c;
  const int shape = g.below(4);
  c.n = 64 + g.below(shape == 3 ? 2000 : 300);
  c.p = 1 + g.below(4);
  if (g.below(2)) c.n &= ~1;  // even counts put equal weights on half
  const bool nonfinite = g.below(6) == 0;
  const std::size_t nn = static_cast<std::size_t>(c.n);
  c.y.resize(nn);
  c.x.resize(nn * c.p);
  for (double &v : c.y)
    v = shape == 0 ? (g.below(3) - 1.0) : shape == 1 ? awkward_value(g, nonfinite) : (g.uniform() - 0.3) * 4;
  for (std::size_t e = 0; e < c.x.size(); ++e) {
    double &v = c.x[e];
    const int h = static_cast<int>(e / nn);
    if (h % 3 == 0)
      v = g.below(2) ? 1.0 : 0.0;  // dummy column
    else if (h % 3 == 1)
      v = awkward_value(g, nonfinite && g.below(8) == 0);
    else
      v = g.uniform() * 2 - 1;
  }
  c.intercept = g.below(2);
  if (c.intercept)
    for (std::size_t l = 0; l < nn; ++l) c.x[l + nn * (c.p - 1)] = 1.0;
  c.beta_ref.resize(c.p);
  c.beta.resize(c.p);
  for (double &v : c.beta_ref) v = awkward_value(g, false);
  for (double &v : c.beta) v = g.below(2) ? 0.0 : awkward_value(g, false);
  c.fit.assign(nn, 0.0);
  for (std::size_t l = 0; l < nn; ++l)
    for (int h = 0; h < c.p; ++h) c.fit[l] = c.x[l + nn * h] * c.beta[h] + c.fit[l];
  const double taus[] = {0.1, 0.25, 0.5, 0.5, 0.5, 0.75, 0.9};
  c.tau = taus[g.below(7)];
  c.lambda = g.below(3) == 0 ? 0.0 : g.uniform() * 0.2;
  c.penalty = g.below(3);
  const double threshes[] = {0.0, 1e-6, 0.01, -0.1};
  c.thresh = threshes[g.below(4)];
  c.maxit = 1 + g.below(4);
  return c;
}

TEST(Randomized, ManyRowsMatchTheTranscriptionBitForBit) {
  Rng g(5051);
  for (int trial = 0; trial < 1500; ++trial)
    ASSERT_TRUE(matches_transcription(random_large_call(g))) << "trial " << trial;
}

// A digest of the results of a fixed battery of calls. Its value was taken
// from a build without optimization; a build that contracts a*b + c into a
// fused multiply-add (or otherwise reorders the arithmetic) changes it.
TEST(Randomized, DigestIsTheSameInEveryBuild) {
  Rng g(7);
  std::uint64_t digest = 1469598103934665603ULL;
  auto mix = [&digest](double v) {
    digest ^= bits(v);
    digest *= 1099511628211ULL;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    Call c;
    c.n = 40;
    c.p = 6;
    c.y.resize(c.n);
    c.x.resize(static_cast<std::size_t>(c.n) * c.p);
    for (double &v : c.y) v = (g.uniform() - 0.3) * 10;
    for (double &v : c.x) v = g.uniform() * 3 - 1;
    c.beta_ref.assign(c.p, 0.1);
    c.beta.assign(c.p, 0.0);
    c.fit.assign(c.n, 0.0);
    c.tau = 0.1 + 0.8 * g.uniform();
    c.lambda = 0.05 * g.uniform();
    c.a = 3.7;
    c.penalty = trial % 3;
    c.intercept = 1;
    c.thresh = 1e-4;
    c.maxit = 5;
    c.run();
    for (double v : c.beta) mix(v);
    for (double v : c.fit) mix(v);
  }
  EXPECT_EQ(digest, 0x98e590855ce4d870ULL) << std::hex << digest;
}

}  // namespace
