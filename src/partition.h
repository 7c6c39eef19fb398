// One partition step of the carried quicksort, shared by the sort itself and
// by the fitting routine's in-order walk over the sorted pairs. Both must make
// exactly the same exchanges, so there is one definition of the step.
#ifndef TARVIK_PARTITION_H
#define TARVIK_PARTITION_H

#include <cstdint>

namespace {

template <bool Carry>
inline void exchange(double *x, double *y, int i, int j) {
  double t = x[i];
  x[i] = x[j];
  x[j] = t;
  if (Carry) {
    t = y[i];
    y[i] = y[j];
    y[j] = t;
  }
}

// Pivot position lo + floor((hi - lo) * 53/128). The fraction is dyadic, so
// the integer form is the exact floor of the real product.
inline int pivot_position(int lo, int hi) {
  return lo + static_cast<int>((static_cast<std::int64_t>(hi - lo) * 53) >> 7);
}

// Partitions x[lo..hi] (hi - lo >= 1) around the key at the pivot position,
// after the median-of-three exchanges at the ends. On return every key in
// lo..*left is <= the pivot, every key in *right..hi is >= it, and the keys
// strictly between *left and *right are final. Only lo..hi is touched, so the
// result depends on nothing but the contents of the segment.
template <bool Carry>
inline void partition_segment(double *x, double *y, int lo, int hi, int *left,
                              int *right) {
  const int t = pivot_position(lo, hi);
  double pivot = x[t];
  // Median of three: x[lo] <= pivot <= x[hi]. NaN keys fail every test.
  if (!(pivot >= x[lo])) {
    exchange<Carry>(x, y, t, lo);
    pivot = x[t];
  }
  if (!(x[hi] >= pivot)) {
    exchange<Carry>(x, y, t, hi);
    pivot = x[t];
    if (!(pivot >= x[lo])) {
      exchange<Carry>(x, y, t, lo);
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
    exchange<Carry>(x, y, k, l);
  }
  *left = l;
  *right = k;
}

}  // namespace

#endif
