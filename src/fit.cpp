// Cyclic coordinate descent for penalized linear quantile regression. Every
// coordinate update is the weighted median of one pseudo-observation per row
// plus, for penalized coordinates, the value 0 weighted by the penalty's
// derivative at the reference coefficient.
//
// Results are compared bit for bit, so the order of every floating-point
// operation below is deliberate; the build turns off contraction into fused
// multiply-add for the same reason.

#include "tarvik.h"
#include "median.h"
#include "partition.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Where SSE2 is available, the gather and the splits of the weighted median
// take two entries per instruction; the scalar loops that follow each of them
// do the rest and are the whole code elsewhere. Defining TARVIK_NO_SIMD keeps
// to the scalar loops on SSE2 as well, so that a test build can run them on
// every row and show that they give the same bits.
#if defined(__SSE2__) && !defined(TARVIK_NO_SIMD)
#define TARVIK_SSE2 1
#include <emmintrin.h>
#endif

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

// The pair arrays of n + 1 doubles and the fast median's working memory,
// owned for the length of one call. One block holds them all: the fast
// median touches only the part of its arrays it needs, and a single large
// block is more likely to be reused from one call to the next than to be
// handed back to the system and faulted in again.
class Scratch {
 public:
  explicit Scratch(std::size_t size) : block_(nullptr), median_{} {
    const std::size_t stack = static_cast<std::size_t>(
        tarvik::median_stack_size(static_cast<long>(size)));
    const std::size_t per_pair = 6 * sizeof(double);
    if (size > (SIZE_MAX - 2 * stack * sizeof(int)) / per_pair) return;
    block_ = std::malloc(size * per_pair + 2 * stack * sizeof(int));
    if (block_ == nullptr) return;
    double *d = static_cast<double *>(block_);
    q_ = d;
    w_ = d + size;
    median_.q = d + 2 * size;
    median_.w = d + 3 * size;
    median_.q2 = d + 4 * size;
    median_.w2 = d + 5 * size;
    median_.stack_lo = reinterpret_cast<int *>(d + 6 * size);
    median_.stack_hi = median_.stack_lo + stack;
  }
  ~Scratch() { std::free(block_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  bool ok() const { return block_ != nullptr; }
  double *q() const { return q_; }
  double *w() const { return w_; }
  const tarvik::MedianScratch &median() const { return median_; }

 private:
  void *block_;
  double *q_ = nullptr;
  double *w_ = nullptr;
  tarvik::MedianScratch median_;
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

// ---------------------------------------------------------------------------
// Weighted median without the full sort.
//
// The walk of the plain procedure adds the sorted weights one by one, rounding
// after every addition, and stops at the first entry where the running sum
// exceeds half. With weights >= 0 the running sum never decreases, so it stops
// in the run of equal keys v at whose end the running sum first exceeds half;
// the answer is v itself. The running sum at the end of a run is the rounded
// sum of every weight with a smaller or equal key, in the order the sort left
// them in; that order changes the rounding, but not by more than
// gamma(D) = D u / (1 - D u) times the exact sum (u = 2^-53, D at least the
// number of additions any one weight passes through; each addition of
// non-negative doubles errs by at most u times its result, subnormal results
// included). The fast path computes its own sums of the same weights, in
// another order but with the same kind of bound, and decides on which side
// of half the walk's running sum lies only when the two bounds together leave
// no doubt. Anything it cannot decide that way (a sum within the bound of
// half at the end of a run, NaN keys, negative or NaN weights, a half too
// small for the bound to be safe, sums that overflow) goes to the exact
// procedure.

// Entries above which VRT uses the fast median; on fewer the full sort is as
// cheap.
constexpr int kFastMin = 64;

// Segments of at most this many entries are finished by sorting them.
constexpr int kSmall = 32;

// At most this many partition rounds before giving up and walking the sort.
constexpr int kMaxRounds = 64;

// Largest sample of keys taken to choose the pivots of a round.
constexpr int kMaxSample = 1024;

// The bound argument needs half well inside the normal range (see below).
const double kTinyHalf = 0x1p-900;

// Where the walk's running sum over the entries whose own sum is `x` lies:
// +1 certainly above half, -1 certainly at or below half, 0 undecided.
// f = 4 (count + 512) u bounds twice gamma(D) with D = count + 512, with
// room to spare for the rounding of x * f and x -/+ t. D covers the walk's
// sum (count - 1 additions) and ours: at most count / 4 + 7 additions for a
// weight in the round that first adds it (four accumulators, their fold and
// the additions to base; count + 1 with the scalar loop alone), one more in
// each later round (at most kMaxRounds) and kSmall in the final scan. An
// overflowing x gives t = inf and 0.
// When x * f underflows, x < 2^-979 lies far below half >= 2^-900 and the
// answer is -1 by a wide margin.
inline int side_of_half(double x, double half, double f) {
  const double t = x * f;
  if (x - t > half) return 1;
  if (x + t <= half) return -1;
  return 0;
}

// Sums of one split of a segment around pivots p1 <= p2: L keys < p1,
// M keys in [p1, p2]; bad tells of a NaN key or a negative or NaN weight
// (checked in the first round only).
struct Split {
  double l, m;
  int nl, nm;
  bool bad;
};

// wt when keep holds, +0.0 otherwise, without a branch.
inline double masked(double wt, bool keep) {
  std::uint64_t b;
  std::memcpy(&b, &wt, sizeof b);
  b &= -static_cast<std::uint64_t>(keep);
  double r;
  std::memcpy(&r, &b, sizeof r);
  return r;
}

// One pass over a segment: the sums of the split, kept in several
// accumulators, with the weights masked instead of branched on (the keys are
// in no order, so a branch would be mispredicted half the time). The M
// entries are copied to dq, dw in their order (dq may not alias sq): most
// rounds go on with M. With Check the keys and weights are checked. On SSE2
// the pass takes two entries per instruction; each lane is the same IEEE
// arithmetic as scalar code.
template <bool Check>
Split split_segment(const double *sq, const double *sw, int m, double p1,
                    double p2, double *dq, double *dw) {
  double l = 0.0, mid = 0.0;
  int cl = 0, cm = 0;
  bool any_bad = false;
  int j = 0;
  int i = 0;
#if defined(TARVIK_SSE2)
  const __m128d lo = _mm_set1_pd(p1);
  const __m128d hi = _mm_set1_pd(p2);
  const __m128d zero = _mm_setzero_pd();
  __m128d l0 = zero, l1 = zero, m0 = zero, m1 = zero;
  __m128i nl = _mm_setzero_si128(), nm = nl;
  __m128d bad = zero;
#define TARVIK_SPLIT_TWO(L, M, at)                                         \
  {                                                                        \
    const __m128d x = _mm_loadu_pd(sq + (at));                             \
    const __m128d wt = _mm_loadu_pd(sw + (at));                            \
    const __m128d lt = _mm_cmplt_pd(x, lo);                                \
    const __m128d in = _mm_and_pd(_mm_cmpge_pd(x, lo), _mm_cmple_pd(x, hi)); \
    L = _mm_add_pd(L, _mm_and_pd(wt, lt));                                 \
    M = _mm_add_pd(M, _mm_and_pd(wt, in));                                 \
    nl = _mm_sub_epi64(nl, _mm_castpd_si128(lt));                          \
    nm = _mm_sub_epi64(nm, _mm_castpd_si128(in));                          \
    if (Check)                                                             \
      bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpunord_pd(x, wt),               \
                                     _mm_cmplt_pd(wt, zero)));             \
    const int bits = _mm_movemask_pd(in);                                  \
    _mm_storel_pd(dq + j, x);                                              \
    _mm_storel_pd(dw + j, wt);                                             \
    j += bits & 1;                                                         \
    _mm_storeh_pd(dq + j, x);                                              \
    _mm_storeh_pd(dw + j, wt);                                             \
    j += bits >> 1;                                                        \
  }
  for (; i + 4 <= m; i += 4) {
    TARVIK_SPLIT_TWO(l0, m0, i)
    TARVIK_SPLIT_TWO(l1, m1, i + 2)
  }
#undef TARVIK_SPLIT_TWO
  double t[2];
  auto fold = [&t](__m128d u, __m128d v) {
    _mm_storeu_pd(t, u);
    const double u0 = t[0], u1 = t[1];
    _mm_storeu_pd(t, v);
    return (u0 + t[0]) + (u1 + t[1]);
  };
  l = fold(l0, l1);
  mid = fold(m0, m1);
  long long c[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(c), nl);
  cl = static_cast<int>(c[0] + c[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(c), nm);
  cm = static_cast<int>(c[0] + c[1]);
  any_bad = _mm_movemask_pd(bad) != 0;
#endif
  for (; i < m; ++i) {
    const double x = sq[i];
    const double wt = sw[i];
    const bool lt = x < p1;
    const bool in = (x >= p1) & (x <= p2);
    l += masked(wt, lt);
    mid += masked(wt, in);
    cl += lt;
    cm += in;
    if (Check) any_bad |= (x != x) | (wt != wt) | (wt < 0);
    dq[j] = x;
    dw[j] = wt;
    j += in;
  }
  return Split{l, mid, cl, cm, any_bad};
}

enum Part { kLeft, kMiddle, kRight };

// Copies the entries of one part of the split to dq, dw in their order;
// dq may be sq (the write position never passes the read position).
template <Part P>
int compact_part(const double *sq, const double *sw, int m, double p1,
                 double p2, double *dq, double *dw) {
  int j = 0;
  int i = 0;
#if defined(TARVIK_SSE2)
  const __m128d lo = _mm_set1_pd(p1);
  const __m128d hi = _mm_set1_pd(p2);
  for (; i + 2 <= m; i += 2) {
    const __m128d x = _mm_loadu_pd(sq + i);
    const __m128d wt = _mm_loadu_pd(sw + i);
    const __m128d keep = P == kLeft    ? _mm_cmplt_pd(x, lo)
                         : P == kRight ? _mm_cmpgt_pd(x, hi)
                                       : _mm_and_pd(_mm_cmpge_pd(x, lo), _mm_cmple_pd(x, hi));
    const int bits = _mm_movemask_pd(keep);
    _mm_storel_pd(dq + j, x);
    _mm_storel_pd(dw + j, wt);
    j += bits & 1;
    _mm_storeh_pd(dq + j, x);
    _mm_storeh_pd(dw + j, wt);
    j += bits >> 1;
  }
#endif
  for (; i < m; ++i) {
    const double x = sq[i];
    const double wt = sw[i];
    const bool keep = P == kLeft ? x < p1 : P == kRight ? x > p2 : (x >= p1) & (x <= p2);
    dq[j] = x;
    dw[j] = wt;
    j += keep;
  }
  return j;
}

int compact(const double *sq, const double *sw, int m, Part part, double p1,
            double p2, double *dq, double *dw) {
  if (part == kLeft) return compact_part<kLeft>(sq, sw, m, p1, p2, dq, dw);
  if (part == kRight) return compact_part<kRight>(sq, sw, m, p1, p2, dq, dw);
  return compact_part<kMiddle>(sq, sw, m, p1, p2, dq, dw);
}

// Small deterministic generator for the sample positions; the answer does not
// depend on them, only the time taken does.
struct SampleRng {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 32);
  }
  int below(int m) {
    return static_cast<int>((static_cast<std::uint64_t>(next()) * static_cast<std::uint64_t>(m)) >> 32);
  }
};

struct KeyWeight {
  double q, w;
};

// Chooses p1 <= p2 from a sorted random sample of the segment so that the
// crossing of half most likely has a key between them; narrow asks for a
// single pivot (p1 = p2), which always makes progress. False when the sample
// holds a NaN key.
bool choose_pivots(const double *sq, const double *sw, int m, double base,
                   double half, bool narrow, SampleRng &rng, double *p1,
                   double *p2) {
  KeyWeight sample[kMaxSample];
  // About sqrt(m) / 2 keys: the pivots then bracket about 2 / sqrt(s) of
  // the segment. Larger samples narrow the bracket further but cost more to
  // sort than the passes they save.
  const int s = std::max(
      16, std::min(kMaxSample, static_cast<int>(0.5 * std::sqrt(static_cast<double>(m)))));
  double sum = 0.0;
  for (int i = 0; i < s; ++i) {
    const int e = rng.below(m);
    if (std::isnan(sq[e])) return false;
    sample[i] = KeyWeight{sq[e], sw[e]};
    sum += sw[e];
  }
  std::sort(sample, sample + s,
            [](const KeyWeight &a, const KeyWeight &b) { return a.q < b.q; });
  // The crossing, in sample weight units: (half - base) of the segment's
  // weight, which the sample estimates as sum * m / s.
  const double target = (half - base) * s / m;
  int at = s / 2;
  if (sum > 0) {
    double cum = 0.0;
    at = s - 1;
    for (int i = 0; i < s; ++i) {
      cum += sample[i].w;
      if (cum > target) {
        at = i;
        break;
      }
    }
  }
  // The sample's weighted quantile errs by about sqrt(s) / 2 ranks, somewhat
  // more when the weights vary; a miss costs one more round, not exactness.
  const int spread = narrow ? 0 : static_cast<int>(std::sqrt(static_cast<double>(s)));
  *p1 = sample[std::max(0, at - spread)].q;
  *p2 = sample[std::min(s - 1, at + spread)].q;
  return true;
}

// Finishes a segment of at most kSmall entries whose walk crossing is known
// to lie inside it: sorts a copy by key (any order of equal keys will do, only
// the sums of whole runs are used) and checks every run's end. False when a
// run end cannot be decided.
bool finish_small(const double *sq, const double *sw, int m, double base,
                  double half, double f, double *answer) {
  KeyWeight e[kSmall];
  for (int i = 0; i < m; ++i) e[i] = KeyWeight{sq[i], sw[i]};
  for (int i = 1; i < m; ++i) {
    const KeyWeight t = e[i];
    int j = i;
    for (; j > 0 && t.q < e[j - 1].q; --j) e[j] = e[j - 1];
    e[j] = t;
  }
  double cum = base;
  for (int i = 0; i < m;) {
    const double key = e[i].q;
    for (; i < m && e[i].q == key; ++i) cum += e[i].w;
    const int c = side_of_half(cum, half, f);
    if (c > 0) {
      *answer = key;
      return true;
    }
    if (c == 0) return false;
  }
  return false;
}

// The certified selection. True with the answer, false when the exact
// procedure must decide. Reads q and w, works in the two scratch pair arrays
// (each round reads one and writes the next segment to the other).
//
// The segment always holds exactly the entries whose keys lie in some
// interval, and base is our sum of the weights of every key below it, so
// base + L and base + L + M are sums over all keys below p1 and up to p2. An
// answer is given only for a run whose end is certainly above half while the
// end of the run before it is certainly at or below half (base is one such
// end, or 0); nothing else is needed for it to be exact. Sums that overflow
// give no certainty either way and end in the exact procedure.
bool certified_median(const double *q, const double *w, int count, double half,
                      const tarvik::MedianScratch &scratch, double *answer) {
  if (!(half >= kTinyHalf)) return false;
  const double f = (static_cast<double>(count) + 512.0) * 0x1p-51;
  SampleRng rng{0x2545F4914F6CDD1DULL ^ static_cast<std::uint64_t>(count)};

  const double *sq = q;
  const double *sw = w;
  double *const buf_q[2] = {scratch.q, scratch.q2};
  double *const buf_w[2] = {scratch.w, scratch.w2};
  int m = count;
  double base = 0.0;
  bool narrow = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    double p1, p2;
    if (!choose_pivots(sq, sw, m, base, half, narrow, rng, &p1, &p2)) return false;
    double *dq = buf_q[round & 1];
    double *dw = buf_w[round & 1];
    // Every key and weight is seen in the first round: no NaN key and no
    // negative or NaN weight, so that the walk's running sum never falls
    // and the sort leaves the keys in order.
    const Split sp = round == 0 ? split_segment<true>(sq, sw, m, p1, p2, dq, dw)
                                : split_segment<false>(sq, sw, m, p1, p2, dq, dw);
    if (sp.bad) return false;
    const double below = base + sp.l;          // keys < p1
    const double upto = base + (sp.l + sp.m);  // keys <= p2
    const int c1 = side_of_half(below, half, f);
    const int c2 = side_of_half(upto, half, f);
    Part part;
    int size;
    if (c1 > 0) {
      part = kLeft;
      size = sp.nl;
    } else if (c1 < 0 && c2 > 0) {
      if (p1 == p2) {  // one run: the walk stops in it
        *answer = p1;
        return true;
      }
      part = kMiddle;
      size = sp.nm;
      base = below;
    } else if (c2 < 0) {
      part = kRight;
      size = m - sp.nl - sp.nm;  // there are no NaN keys
      base = upto;
    } else {
      return false;  // a run end within the bound of half
    }
    if (size == 0) return false;
    narrow = size == m;  // no progress: split on a single pivot next time
    if (part != kMiddle) compact(sq, sw, m, part, p1, p2, dq, dw);
    sq = dq;
    sw = dw;
    m = size;
    if (m <= kSmall) return finish_small(sq, sw, m, base, half, f, answer);
  }
  return false;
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

  // Branch-free: a row with a zero entry still gets its pair computed and
  // written at position k, but k does not advance past it (the next row or
  // the penalty entry overwrites it) and its weight enters the total as
  // +0.0, which leaves any total unchanged (the total never is -0.0). The
  // weight is the same product and division as the rule states: choosing the
  // factor first is exact because multiplication commutes. On SSE2 two rows
  // share each instruction (the same IEEE operations lane by lane); the
  // total still adds the weights one by one in row order.
  double total = 0.0;
  int k = 0;
  std::ptrdiff_t l = 0;
#if defined(TARVIK_SSE2)
  {
    const __m128d zero = _mm_setzero_pd();
    const __m128d stepv = _mm_set1_pd(step_prev);
    const __m128d tauv = _mm_set1_pd(tau);
    const __m128d omtv = _mm_set1_pd(one_minus_tau);
    const __m128d rowsv = _mm_set1_pd(n_rows);
    const __m128d bv = _mm_set1_pd(b_old);
    const __m128d absmask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d sign = flip ? _mm_set1_pd(-0.0) : zero;
    for (; l + 2 <= n; l += 2) {
      const __m128d f = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(xc + l), stepv),
                                   _mm_loadu_pd(pb.fit + l));
      _mm_storeu_pd(pb.fit + l, f);
      const __m128d v = _mm_loadu_pd(xh + l);
      const __m128d r = _mm_sub_pd(_mm_loadu_pd(pb.y + l), f);
      const __m128d pos = _mm_cmpgt_pd(r, zero);
      const __m128d factor = _mm_or_pd(_mm_and_pd(pos, tauv), _mm_andnot_pd(pos, omtv));
      const __m128d weight = _mm_div_pd(_mm_mul_pd(_mm_and_pd(v, absmask), factor), rowsv);
      const __m128d z = _mm_add_pd(_mm_mul_pd(bv, v), r);
      const __m128d qv = _mm_div_pd(_mm_xor_pd(z, sign), v);
      const __m128d keep = _mm_cmpneq_pd(v, zero);  // true for NaN too
      const __m128d counted = _mm_and_pd(weight, keep);
      total += _mm_cvtsd_f64(counted);
      total += _mm_cvtsd_f64(_mm_unpackhi_pd(counted, counted));
      const int bits = _mm_movemask_pd(keep);
      _mm_storel_pd(q + k, qv);
      _mm_storel_pd(w + k, weight);
      k += bits & 1;
      _mm_storeh_pd(q + k, qv);
      _mm_storeh_pd(w + k, weight);
      k += bits >> 1;
    }
  }
#endif
  for (; l < n; ++l) {
    const double f = xc[l] * step_prev + pb.fit[l];
    pb.fit[l] = f;
    const double v = xh[l];
    const bool keep = !(v == 0.0);
    const double r = pb.y[l] - f;
    const double factor = r > 0 ? tau : one_minus_tau;
    const double weight = (std::fabs(v) * factor) / n_rows;
    total += masked(weight, keep);
    const double z = b_old * v + r;
    q[k] = (flip ? -z : z) / v;
    w[k] = weight;
    k += keep;
  }

  if (!(pb.intercept && h == pb.p - 1)) {
    const double pw = penalty_weight(pb, std::fabs(pb.beta_ref[h]));
    q[k] = 0.0;
    w[k] = pw;
    total += pw;
    ++k;
  }

  const double half = total * 0.5;
  double m = k < kFastMin ? tarvik::median_plain(q, w, k, half)
                          : tarvik::median_fast(q, w, k, half, scratch.median());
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

// Exact answer when all non-zero weights are one value w0 (for instance an
// intercept at tau = 0.5, where an even count puts the sum exactly on half):
// the walk's running sum after i such entries is the rounded sum of i copies
// of w0, whatever their order, and zero weights leave it alone. So the walk
// stops at the entry of rank idx among those of non-zero weight in key order,
// idx found by adding w0 to itself. That entry's run is the one where the
// exact sum of the weights first passes (idx + 1/2) w0, half a weight away
// from any run end, which the certified selection finds. Needs half > 0;
// false when the weights differ, a weight is negative or NaN, a key is NaN,
// or the selection cannot decide.
bool equal_weights_median(const double *q, const double *w, int count,
                          double half, const tarvik::MedianScratch &scratch,
                          double *answer) {
  double w0 = 0.0;
  int c = 0;
  for (int e = 0; e < count; ++e) {
    if (!(w[e] >= 0) || std::isnan(q[e])) return false;
    if (w[e] == 0) continue;
    if (c == 0)
      w0 = w[e];
    else if (w[e] != w0)
      return false;
    ++c;
  }
  double running = 0.0;
  int idx = -1;
  for (int i = 0; i < c; ++i) {
    running += w0;
    if (running > half) {
      idx = i;
      break;
    }
  }
  if (idx < 0) {
    *answer = 0.0;
    return true;
  }
  const double mid = (static_cast<double>(idx) + 0.5) * w0;
  return certified_median(q, w, count, mid, scratch, answer);
}

// Whether 16 weights at evenly spread positions are one non-zero value.
bool looks_equal(const double *w, int count) {
  const double w0 = w[0];
  if (!(w0 > 0)) return false;
  for (int i = 1; i < 16; ++i)
    if (w[static_cast<std::int64_t>(count - 1) * i / 15] != w0) return false;
  return true;
}

}  // namespace

namespace tarvik {

double median_plain(double *q, double *w, int count, double half) {
  quicksort(q, w, &count);
  double running = 0.0;
  for (int e = 0; e < count; ++e) {
    running += w[e];
    if (running > half) return q[e];
  }
  return 0.0;
}

// The quicksort splits a segment and sorts each part on its own: a partition
// step reads and writes only its segment, so the final order of every part is
// the same whichever part is done first, and a part the walk never reaches
// need not be sorted at all. Here the left part is always done first and the
// right one is pushed; whenever the current segment is down to one key, every
// position up to the next pending segment is in its final place and is
// walked. The positions walked hold exactly what the full sort leaves there.
double median_sorted_walk(double *q, double *w, int count, double half,
                          const MedianScratch &s) {
  int depth = 0;
  int lo = 0;
  int hi = count - 1;
  int pos = 0;
  double running = 0.0;
  for (;;) {
    if (hi - lo >= 1) {
      int l, k;
      partition_segment<true>(q, w, lo, hi, &l, &k);
      // A right part of one key or none is already in place.
      if (hi - k >= 1) {
        s.stack_lo[depth] = k;
        s.stack_hi[depth] = hi;
        ++depth;
      }
      hi = l;
      continue;
    }
    const int limit = depth > 0 ? s.stack_lo[depth - 1] : count;
    for (; pos < limit; ++pos) {
      running += w[pos];
      if (running > half) return q[pos];
    }
    if (depth == 0) return 0.0;
    --depth;
    lo = s.stack_lo[depth];
    hi = s.stack_hi[depth];
  }
}

double median_fast(double *q, double *w, int count, double half,
                   const MedianScratch &s) {
  if (count <= 0) return 0.0;
  double answer;
  // Equal weights (an intercept at tau = 0.5) with an even count put the sum
  // exactly on half at a run end, where the bounds never decide. When a few
  // weights spread over the array are all one value, try that case first;
  // its scan stops at the first weight that differs.
  if (half >= kTinyHalf && looks_equal(w, count) &&
      equal_weights_median(q, w, count, half, s, &answer))
    return answer;
  if (certified_median(q, w, count, half, s, &answer)) return answer;
  // Undecided by the bounds. Equal non-zero weights still have an exact
  // answer without the order of the sort, provided the walk is monotone.
  if (half >= kTinyHalf && equal_weights_median(q, w, count, half, s, &answer))
    return answer;
  return median_sorted_walk(q, w, count, half, s);
}

}  // namespace tarvik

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
