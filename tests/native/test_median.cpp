// The fast weighted median against the plain one (full carried quicksort and
// walk): bit for bit on cases built to sit on the rounding boundary, and the
// in-order walk against the full sort.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "median.h"
#include "median_cases.h"
#include "tarvik.h"
#include "test_rng.h"

namespace {

using median_check::bits;
using median_check::compare;
using median_check::half_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kEps = std::ldexp(1.0, -53);


// How keys and weights of one case are drawn. Every family is built so that
// the running sum often ends a run exactly on half, or within a few rounding
// errors of it, where only the exact order of the sort can decide.
enum Keys { kFewLevels, kDistinct, kSignedZeros, kWithInfinities, kWithNaN, kAllEqual };
enum Weights {
  kEqual,          // one value: even counts put the sum exactly on half
  kEqualAndZeros,  // one value and zeros, like an L1 entry with lambda 0
  kTwoValues,      // tau / n and (1 - tau) / n, like an intercept
  kPenaltyEntry,   // equal row weights and one different weight
  kEpsAndOnes,     // 1 and 2^-53: the rounding of every addition matters
  kRandom,         // no structure: the fast path decides almost always
  kTinyHuge,       // subnormal, tiny and huge scales
  kBadWeights,     // some negative, NaN or infinite weights
};

const char *const kKeyNames[] = {"few levels", "distinct", "signed zeros",
                                 "infinities", "NaN", "all equal"};
const char *const kWeightNames[] = {"equal", "equal and zeros", "two values",
                                    "penalty entry", "eps and ones", "random",
                                    "tiny and huge", "bad weights"};

double draw_key(Rng &g, Keys kind, int levels) {
  switch (kind) {
    case kFewLevels:
      return (g.below(levels) - levels / 2) * 0.5;
    case kDistinct:
      return (g.uniform() - 0.5) * 100;
    case kSignedZeros:
      return g.below(3) ? (g.below(2) ? 0.0 : -0.0) : g.below(levels) - levels / 2;
    case kWithInfinities:
      if (g.below(8) == 0) return g.below(2) ? kInf : -kInf;
      return g.below(levels) - levels / 2;
    case kWithNaN:
      if (g.below(40) == 0) return kNaN;
      return g.below(levels) - levels / 2;
    case kAllEqual:
    default:
      return 1.25;
  }
}

struct Case {
  std::vector<double> q, w;
  double half;
  std::string what;
};

Case draw_case(Rng &g) {
  Case c;
  const int size_kind = g.below(10);
  const int count = size_kind < 6   ? 1 + g.below(120)
                    : size_kind < 9 ? 1 + g.below(3000)
                                    : 1 + g.below(40000);
  const Keys keys = static_cast<Keys>(g.below(6));
  const Weights weights = static_cast<Weights>(g.below(8));
  const int levels = 1 + g.below(count < 8 ? 4 : count / (1 + g.below(8)));
  const double n_rows = 1 + g.below(5000);
  const double tau = 0.05 * (1 + g.below(19));
  const double unit = 0.5 / n_rows;
  c.q.resize(count);
  c.w.resize(count);
  for (int e = 0; e < count; ++e) {
    c.q[e] = draw_key(g, keys, levels);
    double wt;
    switch (weights) {
      case kEqual:
        wt = unit;
        break;
      case kEqualAndZeros:
        wt = g.below(4) ? unit : (g.below(2) ? 0.0 : -0.0);
        break;
      case kTwoValues:
        wt = g.below(2) ? tau / n_rows : (1 - tau) / n_rows;
        break;
      case kPenaltyEntry:
        wt = e == count - 1 ? g.uniform() * 0.1 : unit;
        break;
      case kEpsAndOnes:
        wt = g.below(3) ? kEps : 1.0;
        break;
      case kRandom:
        wt = g.uniform() / n_rows;
        break;
      case kTinyHuge: {
        const int scale = g.below(4);
        const double s = scale == 0   ? 0x1p-1074
                         : scale == 1 ? 0x1p-950
                         : scale == 2 ? 0x1p+900
                                      : 0x1p+1020;
        wt = s * (1 + g.below(3));
        break;
      }
      case kBadWeights:
      default: {
        const int k = g.below(30);
        wt = k == 0 ? -unit : k == 1 ? kNaN : k == 2 ? kInf : unit;
        break;
      }
    }
    c.w[e] = wt;
  }
  c.half = half_of(c.w);
  // Now and then a half one step off, or one that is not half the total.
  const int h = g.below(12);
  if (h == 0) c.half = std::nextafter(c.half, kInf);
  if (h == 1) c.half = std::nextafter(c.half, -kInf);
  if (h == 2) c.half = c.half * (g.uniform() * 2.2 - 0.1);
  c.what = std::string(kKeyNames[keys]) + " keys, " + kWeightNames[weights] +
           " weights, count " + std::to_string(count);
  return c;
}

TEST(FastMedian, MatchesThePlainMedianOnBoundaryCases) {
  Rng g(5);
  for (int trial = 0; trial < 12000; ++trial) {
    const Case c = draw_case(g);
    const median_check::Outcome o = compare(c.q, c.w, c.half);
    ASSERT_TRUE(o.agree) << "trial " << trial << " (" << c.what << "): plain "
                         << o.plain << ", fast " << o.fast << ", walked "
                         << o.walked;
  }
}

// Hand-made boundaries.
TEST(FastMedian, WorkedBoundaries) {
  struct Hand {
    const char *what;
    std::vector<double> q, w;
    double half;
  };
  std::vector<Hand> cases = {
      // The tie example: the sort leaves eps, 1, eps, 1 and the walk ends at 2.
      {"tie order", {1, 1, 1, 2}, {kEps, kEps, 1, 1}, 1.0},
      // Equal weights, even count: the sum is exactly half after 2 of 4, so
      // the walk goes on to the larger value.
      {"exact half", {4, 1, 3, 2}, {0.25, 0.25, 0.25, 0.25}, 0.5},
      // All keys equal.
      {"all equal", std::vector<double>(100, 7.0), std::vector<double>(100, 0.01), 0.5},
      // Zeros of both signs hold the median.
      {"signed zeros", {-0.0, 0.0, -0.0, 0.0, 1, -1}, {1, 1, 1, 1, 1, 1}, 3.0},
      // Weights that are all zero: no entry passes half.
      {"zero weights", {3, 1, 2}, {0, 0, 0}, 0.0},
      // A negative weight makes the running sum fall back below half.
      {"negative weight", {1, 2, 3, 4}, {1, 1, -1.5, 1}, 0.75},
  };
  for (const Hand &h : cases) {
    const median_check::Outcome o = compare(h.q, h.w, h.half);
    SCOPED_TRACE(h.what);
    EXPECT_TRUE(o.agree) << "plain " << o.plain << ", fast " << o.fast;
  }
  EXPECT_EQ(compare(cases[0].q, cases[0].w, 1.0).fast, 2.0);
  EXPECT_EQ(compare(cases[1].q, cases[1].w, 0.5).fast, 3.0);
}

// Large arrays of each shape, where the fast path runs several rounds.
TEST(FastMedian, MatchesOnLargeArrays) {
  Rng g(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int count = 50000 + g.below(150000);
    const int levels = trial % 4 == 0 ? 2 : trial % 4 == 1 ? 50 : count;
    std::vector<double> q(count), w(count);
    for (int e = 0; e < count; ++e) {
      q[e] = levels == count ? g.uniform() : g.below(levels);
      w[e] = trial % 3 == 0 ? 1.0 / 3 : trial % 3 == 1 ? (g.below(2) ? 0.3 : 0.7) : g.uniform();
    }
    const median_check::Outcome o = compare(q, w, half_of(w));
    ASSERT_TRUE(o.agree) << "trial " << trial;
  }
}

// Run to the end, the in-order walk leaves the whole array exactly as the
// full sort does: the parts are independent of the order they are done in.
TEST(SortedWalk, LeavesTheSameOrderAsTheFullSort) {
  Rng g(3);
  for (int trial = 0; trial < 3000; ++trial) {
    const int count = 1 + g.below(trial < 2900 ? 300 : 30000);
    const int levels = 1 + g.below(count);
    std::vector<double> q(count), w(count);
    for (int e = 0; e < count; ++e) {
      const int k = g.below(50);
      q[e] = k == 0 ? kNaN : k == 1 ? -0.0 : k == 2 ? 0.0 : g.below(levels);
      w[e] = e;
    }
    std::vector<double> fq = q, fw = w;
    int n = count;
    quicksort(fq.data(), fw.data(), &n);
    median_check::Work work(count);
    // A half no running sum passes: the walk visits every position.
    tarvik::median_sorted_walk(q.data(), w.data(), count, kInf, work.scratch());
    for (int e = 0; e < count; ++e) {
      ASSERT_EQ(bits(q[e]), bits(fq[e])) << "trial " << trial << " position " << e;
      ASSERT_EQ(bits(w[e]), bits(fw[e])) << "trial " << trial << " position " << e;
    }
  }
}

}  // namespace
