#include "pivotal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace moves {

namespace {

// Draws per block: one bit of each row's mask per draw.
constexpr int block_draws = 64;

// A block of draws: bit b of mask[i] is set when row i is in the set that
// draw b sums over, {U_i <= tau}, or {U_i > tau} when that one is smaller
// (`complement`); `weight` is the sum of the row weights over the set.
struct Block {
  explicit Block(int n) : mask(n), u(n) {}
  int size = 0;
  bool complement[block_draws] = {};
  double weight[block_draws] = {};
  std::vector<std::uint64_t> mask;
  std::vector<double> u;
};

// The next `size` draws, n uniforms each, into the block; `one` (the row
// weights, or null) gives the sets' weights.
void draw_block(int n, double tau, int size, Uniform draw, const double* one, Block& B) {
  B.size = size;
  std::fill(B.mask.begin(), B.mask.end(), std::uint64_t{0});
  for (int b = 0; b < size; ++b) {
    int low = 0;
    for (int i = 0; i < n; ++i) {
      B.u[i] = draw();
      low += B.u[i] <= tau;
    }
    const bool complement = low > n - low;
    const std::uint64_t bit = std::uint64_t{1} << b;
    double weight = 0.0;
    for (int i = 0; i < n; ++i) {
      if ((B.u[i] <= tau) != complement) {
        B.mask[i] |= bit;
        if (one) weight += one[i];
      }
    }
    B.complement[b] = complement;
    B.weight[b] = weight;
  }
}

// sum_i z_i psi_i from the column's total and its sum over the draw's set.
inline double score(double total, double set_sum, double tau, bool complement) {
  return complement ? (tau - 1.0) * total + set_sum : tau * total - set_sum;
}

// Adds v to the sum of every draw whose set holds the row (the bits set).
inline void add_to_sets(std::uint64_t bits, double v, double* sum) {
  while (bits) {
    sum[__builtin_ctzll(bits)] += v;
    bits &= bits - 1;
  }
}

// The draws, a block at a time. scores(k, B, g) puts the score of column k
// for each draw of the block B into g; stat takes the largest |g| over the
// columns.
template <class Scores>
bool run_draws(int n, int ncols, double tau, int nsim, Uniform draw, const double* one,
               Poll poll, void* poll_data, double* stat, Scores scores) {
  Block B(n);
  double g[block_draws];
  for (int start = 0; start < nsim; start += block_draws) {
    if (poll && poll(poll_data)) return false;
    draw_block(n, tau, std::min(block_draws, nsim - start), draw, one, B);
    double* out = stat + start;
    std::fill(out, out + B.size, 0.0);
    for (int k = 0; k < ncols; ++k) {
      scores(k, B, g);
      for (int b = 0; b < B.size; ++b) out[b] = std::max(out[b], std::fabs(g[b]));
    }
  }
  return true;
}

// Entry i of the dense column: w_i (x_i - c), or x_i - c for unit weights.
// Centring each entry keeps the precision of a column far from zero.
template <bool weighted>
inline double dense_entry(const double* col, double c, const double* w, int i) {
  return weighted ? w[i] * (col[i] - c) : col[i] - c;
}

template <bool weighted>
double dense_total(const double* col, double c, const double* w, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += dense_entry<weighted>(col, c, w, i);
  return s;
}

template <bool weighted>
void dense_set_sums(const double* col, double c, const double* w, int n, const Block& B,
                    double* sum) {
  for (int i = 0; i < n; ++i) add_to_sets(B.mask[i], dense_entry<weighted>(col, c, w, i), sum);
}

}  // namespace

bool pivotal_dense(const PivotalDense& Z, double tau, int nsim, Uniform draw, Poll poll,
                   void* poll_data, double* stat) {
  const int n = Z.n;
  auto column = [&](int k) { return Z.x + static_cast<std::size_t>(n) * Z.cols[k]; };
  std::vector<double> total(Z.ncols);
  for (int k = 0; k < Z.ncols; ++k) {
    total[k] = Z.wts ? dense_total<true>(column(k), Z.centre[k], Z.wts, n)
                     : dense_total<false>(column(k), Z.centre[k], Z.wts, n);
  }
  return run_draws(n, Z.ncols, tau, nsim, draw, nullptr, poll, poll_data, stat,
                   [&](int k, const Block& B, double* g) {
                     std::fill(g, g + B.size, 0.0);
                     if (Z.wts) {
                       dense_set_sums<true>(column(k), Z.centre[k], Z.wts, n, B, g);
                     } else {
                       dense_set_sums<false>(column(k), Z.centre[k], Z.wts, n, B, g);
                     }
                     for (int b = 0; b < B.size; ++b) {
                       g[b] = score(total[k], g[b], tau, B.complement[b]) / Z.div[k];
                     }
                   });
}

bool pivotal_sparse(const PivotalSparse& Z, double tau, int nsim, Uniform draw, Poll poll,
                    void* poll_data, double* stat) {
  std::vector<double> total(Z.ncols);
  for (int k = 0; k < Z.ncols; ++k) {
    const int j = Z.cols[k];
    double s = 0.0;
    for (int e = Z.p[j]; e < Z.p[j + 1]; ++e) s += Z.x[e];
    total[k] = s;
  }
  double weight = 0.0;  // of all rows
  if (Z.centred) {
    for (int i = 0; i < Z.n; ++i) weight += Z.one[i];
  }
  return run_draws(Z.n, Z.ncols, tau, nsim, draw, Z.centred ? Z.one : nullptr, poll, poll_data,
                   stat, [&](int k, const Block& B, double* g) {
                     std::fill(g, g + B.size, 0.0);
                     const int j = Z.cols[k];
                     for (int e = Z.p[j]; e < Z.p[j + 1]; ++e) {
                       add_to_sets(B.mask[Z.i[e]], Z.x[e], g);
                     }
                     // Centred: less the column's mean times the draw's
                     // sum_i one_i psi_i.
                     const double mean = Z.centred ? total[k] / weight : 0.0;
                     for (int b = 0; b < B.size; ++b) {
                       g[b] = score(total[k], g[b], tau, B.complement[b]);
                       if (Z.centred) g[b] -= mean * score(weight, B.weight[b], tau, B.complement[b]);
                     }
                   });
}

}  // namespace moves
