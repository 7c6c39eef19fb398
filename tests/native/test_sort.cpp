// The carried quicksort: exact orders of equal keys, NaN and signed zeros,
// control values, and counts large enough to need a deep segment stack.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "tarvik.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bit pattern tells -0.0 from 0.0 and lets a NaN match an identical NaN, neither of which ==
// does. Copying with memcpy avoids the undefined behaviour of reading a double through an integer
// pointer.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Used as the carried array, 0, 1, 2, ... makes y[i] after a sort the starting index of the key
// now at i.
std::vector<double> iota_of(int n) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), 0.0);
  return v;
}

void expect_same_bits(const std::vector<double> &got,
                      const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(bits(got[i]), bits(want[i])) << "index " << i << ": " << got[i]
                                           << " vs " << want[i];
}

// carried[i] is the starting index of the pair that must end at position i.
struct EqualKeysCase {
  int n;
  std::vector<double> carried;
};

TEST(CarriedSort, EqualKeysEndInItsOwnUnstableOrder) {
  // The exact permutation is pinned, so a stable sort would fail here: with four equal keys the
  // middle two still change places, giving 0, 2, 1, 3.
  const std::vector<EqualKeysCase> cases = {
      {2, {0, 1}},
      {3, {0, 1, 2}},
      {4, {0, 2, 1, 3}},
      {5, {0, 3, 2, 1, 4}},
      {6, {0, 4, 3, 2, 1, 5}},
  };
  for (const auto &c : cases) {
    std::vector<double> x(c.n, 7.0), y = iota_of(c.n);
    int n = c.n;
    quicksort(x.data(), y.data(), &n);
    SCOPED_TRACE(c.n);
    expect_same_bits(y, c.carried);
  }
}

TEST(CarriedSort, SignedZerosAreEqualKeys) {
  std::vector<double> x = {-0.0, 0.0, -0.0, 0.0}, y = iota_of(4);
  int n = 4;
  quicksort(x.data(), y.data(), &n);
  // The keys alone look as if -0.0 sorted below 0.0. The carried indices 0, 2, 1, 3 show the same
  // exchange as for four equal keys.
  expect_same_bits(x, {-0.0, -0.0, 0.0, 0.0});
  expect_same_bits(y, {0, 2, 1, 3});
}

TEST(CarriedSort, DescendingKeepsTheSignOfEachZero) {
  std::vector<double> x = {0.0, -0.0, 1.0, -0.0, 0.0}, y = {9, 9, 9, 9, 9};
  int n = 5, mode = -1;
  xssort_(x.data(), y.data(), &n, &mode);
  EXPECT_EQ(x[0], 1.0);
  std::vector<double> zeros(x.begin() + 1, x.end());
  int negative = 0;
  // Both zeros compare equal to 0.0, so the signs are counted separately; which zero lands where
  // is left open.
  for (double z : zeros) {
    EXPECT_EQ(z, 0.0);
    negative += std::signbit(z) ? 1 : 0;
  }
  EXPECT_EQ(negative, 2);
  expect_same_bits(y, {9, 9, 9, 9, 9});  // mode -1 leaves y alone
}

struct NaNCase {
  std::vector<double> keys, sorted, carried;
};

TEST(CarriedSort, NaNKeysKeepPairsTogetherInTheDefinedOrder) {
  // Comparisons with NaN are false, so the result need not ascend: in the first case 2 ends before
  // 1, and in the second NaN stays at index 1.
  const std::vector<NaNCase> cases = {
      {{3, kNaN, 1, 2, 0.5}, {0.5, 2, 1, 3, kNaN}, {4, 3, 2, 0, 1}},
      {{1, kNaN, 0, 5}, {0, kNaN, 1, 5}, {2, 1, 0, 3}},
  };
  for (const auto &c : cases) {
    std::vector<double> x = c.keys, y = iota_of(static_cast<int>(x.size()));
    int n = static_cast<int>(x.size());
    quicksort(x.data(), y.data(), &n);
    expect_same_bits(y, c.carried);
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(c.sorted[i]))
        EXPECT_TRUE(std::isnan(x[i]));
      else
        EXPECT_EQ(x[i], c.sorted[i]);
    }
  }
}

TEST(CarriedSort, TieOrderDecidesTheWeightedMedianWalk) {
  // 2^-53 is half the gap between 1 and the next double, so the order of adding matters: eps + eps
  // + 1 gives 1 + 2^-52, but eps + 1 + eps rounds back to 1 at each step.
  const double eps = std::ldexp(1.0, -53);
  std::vector<double> x = {1, 1, 1, 2}, w = {eps, eps, 1, 1};
  int n = 4;
  quicksort(x.data(), w.data(), &n);
  expect_same_bits(w, {eps, 1, eps, 1});
}

TEST(CarriedSort, ModesAndCounts) {
  struct Case {
    int n, mode;
    std::vector<double> x, y, want_x, want_y;
  };
  // Modes 2 and -2 move y with x, and mode 1 leaves y in place. Modes 0, 3 and -3, and counts
  // below one, must leave both arrays untouched.
  const std::vector<Case> cases = {
      {2, 2, {2, 1}, {10, 20}, {1, 2}, {20, 10}},
      {2, 1, {2, 1}, {10, 20}, {1, 2}, {10, 20}},
      {3, -2, {1, 3, 2}, {10, 20, 30}, {3, 2, 1}, {20, 30, 10}},
      {3, 0, {3, 1, 2}, {1, 2, 3}, {3, 1, 2}, {1, 2, 3}},
      {3, 3, {3, 1, 2}, {1, 2, 3}, {3, 1, 2}, {1, 2, 3}},
      {3, -3, {3, 1, 2}, {1, 2, 3}, {3, 1, 2}, {1, 2, 3}},
      {0, 2, {3, 1, 2}, {1, 2, 3}, {3, 1, 2}, {1, 2, 3}},
      {-1, 2, {3, 1, 2}, {1, 2, 3}, {3, 1, 2}, {1, 2, 3}},
      {1, -2, {-0.0}, {5}, {-0.0}, {5}},
  };
  for (const auto &c : cases) {
    std::vector<double> x = c.x, y = c.y;
    int n = c.n, mode = c.mode;
    xssort_(x.data(), y.data(), &n, &mode);
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " mode=" << c.mode);
    expect_same_bits(x, c.want_x);
    expect_same_bits(y, c.want_y);
  }
}

TEST(CarriedSort, UncarriedModeAcceptsAnyPointerForY) {
  std::vector<double> x = {3, 1, 2};
  int n = 3, mode = 1;
  xssort_(x.data(), nullptr, &n, &mode);
  expect_same_bits(x, {1, 2, 3});
}

// Random keys with many ties: ascending, and every weight still beside its key.
TEST(CarriedSort, RandomKeysSortAscendingWithTheirPartners) {
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator modulo 2^64 have short periods, so only the high 31 are used.
    return state >> 33;
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(next() % 200);
    const int levels = 1 + static_cast<int>(next() % 20);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      // The cast comes before the subtraction, which would otherwise wrap in unsigned arithmetic.
      // Five levels give keys -2 to 2.
      x[i] = static_cast<double>(next() % levels) - levels / 2;
      y[i] = i;
    }
    const std::vector<double> keys = x;
    quicksort(x.data(), y.data(), &n);
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; ++i) {
      if (i > 0) ASSERT_LE(x[i - 1], x[i]);
      const int from = static_cast<int>(y[i]);
      ASSERT_EQ(x[i], keys[from]);
      ++seen[from];
    }
    // Without this count, a pair written twice over another could pass the two checks above.
    for (int s : seen) ASSERT_EQ(s, 1);
  }
}

// Equal keys split every segment in the middle, which drives the pending
// stack to its full depth of log2(n): 25 entries at 2^25 keys.
TEST(CarriedSort, DeepStackAtTwoToTheTwentyFiveKeys) {
  int n = 1 << 25;
  std::vector<double> x(n, 1.5), y(n);
  std::iota(y.begin(), y.end(), 0.0);
  quicksort(x.data(), y.data(), &n);
  // n distinct indices below n form a permutation, so rejecting repeats is enough to show that no
  // pair was lost.
  std::vector<bool> seen(n, false);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(x[i], 1.5);
    const int from = static_cast<int>(y[i]);
    ASSERT_FALSE(seen[from]);
    seen[from] = true;
  }
}

}  // namespace
