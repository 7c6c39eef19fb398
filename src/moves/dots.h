// Dot products of many columns with one vector, the loop the moves and the
// optimality checks spend most of their time in.
#ifndef TARVIK_MOVES_DOTS_H
#define TARVIK_MOVES_DOTS_H

#include <cstddef>

namespace moves {

// out[k] = sum_t col(k)[row(t)] v[t] for k < cols and t < len: each sum in
// the order of t, as a loop column by column computes it (the same numbers
// to the bit), four columns at a time so that their sums do not wait on one
// another and their reads overlap. col(k) is the start of column k, row(t)
// the row of term t.
template <class Column, class Row>
inline void column_dots_at(int cols, Column col, std::ptrdiff_t len, Row row, const double* v,
                           double* out) {
  int k = 0;
  for (; k + 4 <= cols; k += 4) {
    const double* c0 = col(k);
    const double* c1 = col(k + 1);
    const double* c2 = col(k + 2);
    const double* c3 = col(k + 3);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::ptrdiff_t t = 0; t < len; ++t) {
      const std::ptrdiff_t i = row(t);
      const double w = v[t];
      s0 += c0[i] * w;
      s1 += c1[i] * w;
      s2 += c2[i] * w;
      s3 += c3[i] * w;
    }
    out[k] = s0;
    out[k + 1] = s1;
    out[k + 2] = s2;
    out[k + 3] = s3;
  }
  for (; k < cols; ++k) {
    const double* c = col(k);
    double s = 0.0;
    for (std::ptrdiff_t t = 0; t < len; ++t) s += c[row(t)] * v[t];
    out[k] = s;
  }
}

// The rows in order: v[i] goes with row i.
struct EveryRow {
  std::ptrdiff_t operator()(std::ptrdiff_t t) const { return t; }
};

}  // namespace moves

#endif
