// Carried quicksort in the style of Singleton's algorithm: pivot at a fixed
// fraction of the segment, median-of-three exchanges at the ends, an explicit
// stack of pending segments. Not stable; the weighted-median walk of the
// fitting routine depends on the exact order it leaves equal keys in.

#include "tarvik.h"
#include "partition.h"

#include <climits>

namespace {

// The larger part of every split is pushed and the smaller one is sorted
// next, so at most floor(log2 n) segments are pending; for an int count that
// is below the number of bits of int.
constexpr int kStackSize = static_cast<int>(sizeof(int) * CHAR_BIT);

void negate_keys(double *x, int n) {
  for (int i = 0; i < n; ++i) x[i] = -x[i];
}

template <bool Carry>
void sort_ascending(double *x, double *y, int n) {
  int stack_lo[kStackSize];
  int stack_hi[kStackSize];
  int depth = 0;
  int lo = 0;
  int hi = n - 1;
  for (;;) {
    if (hi - lo >= 1) {
      int l, k;
      partition_segment<Carry>(x, y, lo, hi, &l, &k);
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
  if (m == 2 || m == -2)
    sort_ascending<true>(x, y, count);
  else
    sort_ascending<false>(x, y, count);
  if (*mode < 0) negate_keys(x, count);
}

void quicksort(double *x, double *y, const int *n) {
  const int mode = 2;
  xssort_(x, y, n, &mode);
}

}  // extern "C"
