// Shared by the median tests and the fuzz target: runs the fast and the plain
// weighted median on copies of the same pairs and tells whether they agree.
#ifndef TARVIK_TEST_MEDIAN_CASES_H
#define TARVIK_TEST_MEDIAN_CASES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "median.h"

namespace median_check {

inline std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Working memory for count pairs, as VRT allocates it.
struct Work {
  std::vector<double> q, w, q2, w2;
  std::vector<int> lo, hi;
  explicit Work(int count)
      : q(count + 1), w(count + 1), q2(count + 1), w2(count + 1),
        lo(tarvik::median_stack_size(count + 1)),
        hi(tarvik::median_stack_size(count + 1)) {}
  tarvik::MedianScratch scratch() {
    return tarvik::MedianScratch{q.data(), w.data(), q2.data(), w2.data(),
                                 lo.data(), hi.data()};
  }
};

// The coordinate update applied to a median m: the new coefficient and step.
struct Update {
  double beta, step;
};
inline Update update(double m, bool flip, double b_old, double thresh) {
  if (flip) m = -m;
  if (std::fabs(m) > thresh) {
    const double step = (m - b_old) + thresh;
    return Update{b_old + step, step};
  }
  return Update{0.0, -b_old};
}

inline bool same_bits_or_nan(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

struct Outcome {
  double plain, fast, walked;
  bool agree;  // fast and walked match plain
};

// Medians agree when their bits do; a zero may differ in sign (which zero the
// walk meets first depends on the order of the zeros), provided the update
// gives the same coefficient and step for a spread of old values and
// thresholds.
inline bool medians_agree(double a, double b) {
  if (same_bits_or_nan(a, b)) return true;
  if (!(a == 0 && b == 0)) return false;
  const double olds[] = {0.0, -0.0, 1.5, -2.0};
  const double threshes[] = {0.0, -0.0, 0.25, -0.25, -1e300, NAN};
  for (bool flip : {false, true})
    for (double o : olds)
      for (double t : threshes) {
        const Update x = update(a, flip, o, t), y = update(b, flip, o, t);
        if (!same_bits_or_nan(x.beta, y.beta) || !same_bits_or_nan(x.step, y.step))
          return false;
      }
  return true;
}

inline Outcome compare(const std::vector<double> &q, const std::vector<double> &w,
                       double half) {
  const int count = static_cast<int>(q.size());
  Work work(count);
  std::vector<double> pq = q, pw = w, fq = q, fw = w, wq = q, ww = w;
  Outcome o;
  o.plain = tarvik::median_plain(pq.data(), pw.data(), count, half);
  o.fast = tarvik::median_fast(fq.data(), fw.data(), count, half, work.scratch());
  o.walked = tarvik::median_sorted_walk(wq.data(), ww.data(), count, half,
                                        work.scratch());
  // The walk returns a key from the very positions the full sort fills, so it
  // must match to the bit, zeros included.
  o.agree = medians_agree(o.plain, o.fast) && same_bits_or_nan(o.plain, o.walked);
  return o;
}

// The half that VRT uses: the weights summed in gathering order, times 0.5.
inline double half_of(const std::vector<double> &w) {
  double total = 0.0;
  for (double v : w) total += v;
  return total * 0.5;
}

}  // namespace median_check

#endif
