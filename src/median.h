// Weighted medians of the fitting routine, declared for the native tests.
// Internal: hidden visibility, never exported from the shared library.
#ifndef TARVIK_MEDIAN_H
#define TARVIK_MEDIAN_H

#if defined(__GNUC__) || defined(__clang__)
#define TARVIK_INTERNAL __attribute__((visibility("hidden")))
#else
#define TARVIK_INTERNAL
#endif

namespace tarvik {

// Working memory of the fast median, allocated once per call of VRT for up to
// `capacity` pairs: two more pair arrays (q, w and q2, w2, `capacity` doubles
// each) and the pending-segment stack of the in-order walk.
struct MedianScratch {
  double *q;
  double *w;
  double *q2;
  double *w2;
  int *stack_lo;
  int *stack_hi;
};

// Number of ints each of stack_lo and stack_hi must hold for `capacity` pairs.
inline long median_stack_size(long capacity) { return capacity / 2 + 1; }

// The reference: sorts the pairs with the carried quicksort and walks the
// weights from the first, returning the key of the first entry at which the
// running sum exceeds half; 0.0 when there is none.
TARVIK_INTERNAL double median_plain(double *q, double *w, int count, double half);

// The same walk, but the carried quicksort's partition steps are run in order
// from the left and only as far as the walk gets. The pairs end partly sorted.
TARVIK_INTERNAL double median_sorted_walk(double *q, double *w, int count,
                                          double half, const MedianScratch &s);

// The same answer as median_plain in expected linear time. q and w are only
// read unless the answer cannot be certified, in which case it falls back to
// median_sorted_walk on them. A zero answer may differ from median_plain's in
// its sign (the sign then depends on the order of the zeros); the coordinate
// update gives the same coefficient and step for either.
TARVIK_INTERNAL double median_fast(double *q, double *w, int count, double half,
                                   const MedianScratch &s);

}  // namespace tarvik

#endif
