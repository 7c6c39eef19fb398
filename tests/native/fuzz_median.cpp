// libFuzzer target: arbitrary bytes become keys, weights and half, and the
// fast, in-order and plain weighted medians must agree (see median_cases.h).
//
// Byte 0 chooses how the rest is read:
//   even: raw doubles, 8 bytes each: half, then key and weight pairs;
//   odd:  one byte per pair, split into a key from a few levels (ties, both
//         zeros, infinities, NaN) and a weight from a small set (equal
//         weights, 2^-53 beside 1, zero, tiny, huge, negative), with half
//         taken from the weights as VRT does, or one step off it.
// The second form reaches the rounding boundary far more often than random
// doubles do.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "median_cases.h"

namespace {

double key_of(unsigned code) {
  static const double keys[16] = {
      -2.0, -1.0, -0.5, -0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 2.0, 3.0,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), 1.0, 7.0};
  return keys[code & 15];
}

double weight_of(unsigned code) {
  static const double weights[16] = {
      0.1, 0.1, 0.1, 0.1, 0x1p-53, 1.0, 0.0, -0.0, 0x1p-1074, 0x1p-1000,
      0x1p1000, 0.3, 0.7, 1.0 / 3, -0.1, std::numeric_limits<double>::quiet_NaN()};
  return weights[code & 15];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<double> q, w;
  double half;
  if ((data[0] & 1) == 0) {
    const std::size_t count = size >= 9 ? (size - 9) / 16 : 0;
    if (size < 9) return 0;
    std::memcpy(&half, data + 1, sizeof half);
    q.resize(count);
    w.resize(count);
    for (std::size_t e = 0; e < count; ++e) {
      std::memcpy(&q[e], data + 9 + 16 * e, sizeof(double));
      std::memcpy(&w[e], data + 17 + 16 * e, sizeof(double));
    }
  } else {
    const std::size_t count = size - 1;
    q.resize(count);
    w.resize(count);
    for (std::size_t e = 0; e < count; ++e) {
      q[e] = key_of(data[1 + e] >> 4);
      w[e] = weight_of(data[1 + e] & 15);
    }
    half = median_check::half_of(w);
    if (data[0] & 2) half = std::nextafter(half, (data[0] & 4) ? 1e308 : -1e308);
  }
  if (q.size() > 100000) return 0;
  const median_check::Outcome o = median_check::compare(q, w, half);
  if (!o.agree) __builtin_trap();
  return 0;
}
