// libFuzzer target: arbitrary bytes become a small weighted-lasso quantile
// problem, and the moves, dense and sparse, must certify its exact optimum
// (moves_oracle.h) and take the same moves on both forms of M.
//
//   byte 0: n = 1 + (bits 0-2), m = bits 3-4 (0 to 3 columns), bit 5 an
//           intercept column (when m > 0), bit 6 the moves as the package
//           runs them (descend_untied) instead of the plain descent, bit 7 a
//           start at an arbitrary basis instead of the package's;
//   byte 1: tau (bits 0-1), the penalty weight (bits 2-3), bit 4 weights
//           0, lam, 2 lam by column, bit 5 row weights, bit 6 sixteen rows
//           more and at most two columns (enough kinks along an edge for
//           its minimum to be selected by partitions, few enough bases for
//           the oracle to stay fast);
//   byte 2: which basis to start from;
//   then one nibble per entry of the other columns (column by column) and
//   one byte per row: the response (low nibble) and the row weight (bits
//   4-5). Missing bytes read as zero.
// The values are a few small numbers, so ties, duplicated rows and
// degenerate vertices are the common case. Problems with a column of zeros
// are skipped: the package never passes one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "moves_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  auto next = [&]() -> unsigned { return pos < size ? data[pos++] : 0u; };
  static const double kX[16] = {-2, -1, 0, 0, 0, 1, 1, 1, 2, 3, 0.5, -0.5, 1, 0, 2, -1};
  static const double kY[16] = {-2, -1, 0, 0, 1, 1, 1, 2, 2, 3, 0.5, 1.5, 0, 1, 4, -0.5};
  static const double kTau[4] = {0.25, 0.5, 0.9, 0.1};
  static const double kLam[4] = {0.0, 0.05, 0.25, 1.5};
  static const double kWeight[4] = {1, 2, 0.5, 3};

  const unsigned b0 = next(), b1 = next(), b2 = next();
  moves_check::Problem p;
  const bool tall = (b1 >> 6) & 1;
  p.n = 1 + (b0 & 7) + (tall ? 16 : 0);
  p.m = (b0 >> 3) & 3;
  if (tall) p.m = std::min(p.m, 2);
  p.intercept = p.m > 0 && ((b0 >> 5) & 1);
  p.tau = kTau[b1 & 3];
  const double lam = kLam[(b1 >> 2) & 3];
  const bool mixed = (b1 >> 4) & 1, weighted = (b1 >> 5) & 1;
  p.x.assign(static_cast<std::size_t>(p.n) * p.m, 1.0);
  unsigned byte = 0;
  int half = 0;
  for (int j = p.intercept ? 1 : 0; j < p.m; ++j) {
    bool zero = true;
    for (int i = 0; i < p.n; ++i) {
      if (half == 0) byte = next();
      const double v = kX[half ? byte >> 4 : byte & 15];
      half ^= 1;
      p.x[i + static_cast<std::size_t>(p.n) * j] = v;
      zero = zero && v == 0.0;
    }
    if (zero) return 0;
  }
  p.y.resize(p.n);
  p.nn = 0.0;
  for (int i = 0; i < p.n; ++i) {
    const unsigned c = next();
    const double w = weighted ? kWeight[(c >> 4) & 3] : 1.0;
    p.y[i] = w * kY[c & 15];
    for (int j = 0; j < p.m; ++j) p.x[i + static_cast<std::size_t>(p.n) * j] *= w;
    p.nn += w;
  }
  p.lam.assign(p.m, 0.0);
  for (int j = p.intercept ? 1 : 0; j < p.m; ++j) p.lam[j] = mixed ? lam * (j % 3) : lam;

  const moves_check::Prepared s(p);
  const moves_check::Optimum opt = moves_check::exact_optimum(p);
  moves_check::Options o;
  o.untied = (b0 >> 6) & 1;
  o.tie_seed = b2 + 1;
  if ((b0 >> 7) & 1) o.start = opt.bases[b2 % opt.bases.size()];
  const moves_check::Result dense = moves_check::solve(p, s, o);
  o.sparse = true;
  const moves_check::Result sparse = moves_check::solve(p, s, o);

  std::string err = moves_check::check_optimum(p, s, dense, opt);
  if (sparse.out.stop != dense.out.stop || sparse.out.pivots != dense.out.pivots ||
      sparse.cond != dense.cond || sparse.b != dense.b || sparse.r != dense.r) {
    err += "the sparse form of M took other moves; ";
  }
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n%s\n", err.c_str(), moves_check::describe(p).c_str());
    __builtin_trap();
  }
  return 0;
}
