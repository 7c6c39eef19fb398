// Carried quicksort in the style of Singleton's algorithm: pivot at a fixed
// fraction of the segment, median-of-three exchanges at the ends, an explicit
// stack of pending segments. Not stable; the weighted-median walk of the
// fitting routine depends on the exact order it leaves equal keys in.

#include "tarvik.h"

#include <climits>
#include <cstdint>

namespace {

// The larger part of every split is pushed and the smaller one is sorted
// next, so at most floor(log2 n) segments are pending; for an int count that
// is below the number of bits of int.
constexpr int kStackSize = static_cast<int>(sizeof(int) * CHAR_BIT);

inline void exchange(double *x, double *y, bool carry, int i, int j) {
  double t = x[i];
  x[i] = x[j];
  x[j] = t;
  if (carry) {
    t = y[i];
    y[i] = y[j];
    y[j] = t;
  }
}

void negate_keys(double *x, int n) {
  for (int i = 0; i < n; ++i) x[i] = -x[i];
}

// Pivot position lo + floor((hi - lo) * 53/128). The fraction is dyadic, so
// the integer form is the exact floor of the real product.
inline int pivot_position(int lo, int hi) {
  return lo + static_cast<int>((static_cast<std::int64_t>(hi - lo) * 53) >> 7);
}

void sort_ascending(double *x, double *y, bool carry, int n) {
  int stack_lo[kStackSize];
  int stack_hi[kStackSize];
  int depth = 0;
  int lo = 0;
  int hi = n - 1;
  for (;;) {
    if (hi - lo >= 1) {
      const int t = pivot_position(lo, hi);
      double pivot = x[t];
      // Median of three: x[lo] <= pivot <= x[hi]. NaN keys fail every test.
      if (!(pivot >= x[lo])) {
        exchange(x, y, carry, t, lo);
        pivot = x[t];
      }
      if (!(x[hi] >= pivot)) {
        exchange(x, y, carry, t, hi);
        pivot = x[t];
        if (!(pivot >= x[lo])) {
          exchange(x, y, carry, t, lo);
          pivot = x[t];
        }
      }
      // Both scans stop at keys equal to the pivot.
      int l = hi;
      int k = lo;
      for (;;) {
        do --l; while (x[l] > pivot);
        do ++k; while (x[k] < pivot);
        if (k > l) break;
        exchange(x, y, carry, k, l);
      }
      if (l - lo > hi - k) {
        stack_lo[depth] = lo;
        stack_hi[depth] = l;
        ++depth;
        lo = k;
      } else {
        stack_lo[depth] = k;
        stack_hi[depth] = hi;
        ++depth;
        hi = l;
      }
    } else {
      if (depth == 0) return;
      --depth;
      lo = stack_lo[depth];
      hi = stack_hi[depth];
    }
  }
}

}  // namespace

extern "C" {

void xssort_(double *x, double *y, const int *n, const int *mode) {
  const int count = *n;
  if (count <= 0) return;
  const int m = *mode;
  if (m != 1 && m != 2 && m != -1 && m != -2) return;
  // Descending order is ascending order of the negated keys; negating flips
  // the sign bit, so each zero and NaN comes back with its own sign.
  if (m < 0) negate_keys(x, count);
  sort_ascending(x, y, m == 2 || m == -2, count);
  if (*mode < 0) negate_keys(x, count);
}

void quicksort(double *x, double *y, const int *n) {
  const int mode = 2;
  xssort_(x, y, n, &mode);
}

}  // extern "C"
