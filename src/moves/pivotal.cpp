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
// (`complement`); `weight` is the sum of the row weights over the set, and
// `set_rows` the sets' sizes summed over the draws of the block.
struct Block {
  explicit Block(int n) : mask(n), u(n) {}
  int size = 0;
  double set_rows = 0.0;
  bool complement[block_draws] = {};
  double weight[block_draws] = {};
  std::vector<std::uint64_t> mask;
  std::vector<double> u;
};

// The next `size` draws, n uniforms each, into the block; `one` (the row
// weights, or null) gives the sets' weights.
void draw_block(int n, double tau, int size, Uniform draw, const double* one, Block& B) {
  B.size = size;
  B.set_rows = 0.0;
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
    B.set_rows += complement ? n - low : low;
  }
}

// sum_i z_i psi_i from the column's total and its sum over the draw's set.
inline double score(double total, double set_sum, double tau, bool complement) {
  return complement ? (tau - 1.0) * total + set_sum : tau * total - set_sum;
}

// A column's sums over the sets of a block of draws go one of two ways.
// By bits: each entry is added to the sum of every draw whose set holds its
// row, about set_rows / n additions an entry. By bins: the entries are summed
// by the pattern of bits their row has for each group of bin_draws draws
// (16 bins for 4 draws), one addition an entry and group, and a draw's sum
// is then that of the bins whose pattern holds it. Bins cost less where the
// sets are large (tau near 0.5) and the column has many entries.
constexpr int bin_draws = 4;
constexpr int bins = 1 << bin_draws;

inline int bin_groups(const Block& B) { return (B.size + bin_draws - 1) / bin_draws; }

// The bins whose pattern holds draw b of a group, in ascending order (the
// order of the sums over them).
constexpr int bins_with_bit[bin_draws][bins / 2] = {
    {1, 3, 5, 7, 9, 11, 13, 15},
    {2, 3, 6, 7, 10, 11, 14, 15},
    {4, 5, 6, 7, 12, 13, 14, 15},
    {8, 9, 10, 11, 12, 13, 14, 15}};

// An addition by bits costs more than one into a bin, as the loop over the
// bits of a row ends where the processor cannot predict it: 1.5 to 2 times
// as much, measured on dense columns of 300 and 2e4 rows.
constexpr double bit_cost = 1.5;

// Whether binning a column of `entries` entries (of n rows) costs less:
// clearing and reading the bins costs bins * (1 + bin_draws / 2) additions
// a group.
inline bool bins_cheaper(int entries, int n, const Block& B) {
  const double by_bits = bit_cost * entries * B.set_rows / n;
  const double per_group = static_cast<double>(entries) + bins * (1 + bin_draws / 2);
  const double by_bins = per_group * bin_groups(B);
  return by_bins < by_bits;
}

// The column's sums over the block's sets into sum (block_draws values);
// entry e lies in row row(e) and has value value(e).
template <class Row, class Value>
void set_sums(int entries, int n, Row row, Value value, const Block& B, double* sum) {
  std::fill(sum, sum + block_draws, 0.0);
  if (!bins_cheaper(entries, n, B)) {
    for (int e = 0; e < entries; ++e) {
      const double v = value(e);
      for (std::uint64_t bits = B.mask[row(e)]; bits; bits &= bits - 1) {
        sum[__builtin_ctzll(bits)] += v;
      }
    }
    return;
  }
  const int groups = bin_groups(B);
  double H[block_draws / bin_draws][bins] = {};
  for (int e = 0; e < entries; ++e) {
    const double v = value(e);
    const std::uint64_t bits = B.mask[row(e)];
    for (int q = 0; q < groups; ++q) H[q][(bits >> (bin_draws * q)) & (bins - 1)] += v;
  }
  for (int q = 0; q < groups; ++q) {
    for (int b = 0; b < bin_draws; ++b) {
      const int* with = bins_with_bit[b];
      double s = 0.0;
      for (int t = 0; t < bins / 2; ++t) s += H[q][with[t]];
      sum[bin_draws * q + b] = s;
    }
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

// The entries of a dense column: w_i (x_i - c), or x_i - c for unit weights.
// Centring each entry keeps the precision of a column far from zero.
template <bool weighted>
struct DenseEntry {
  const double* col;
  double c;
  const double* w;
  double operator()(int i) const { return weighted ? w[i] * (col[i] - c) : col[i] - c; }
};

template <bool weighted>
double dense_total(DenseEntry<weighted> entry, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += entry(i);
  return s;
}

// Dense columns of few rows are summed a tile of columns at a time: the
// tile's entries, row by row, fit in the cache, and a row is added to the
// sums of a draw (by bits) or to a bin (by bins) tile_cols(n) entries at
// once, in a loop the compiler vectorizes, rather than entry by entry. The
// way (bits or bins) and the order of every addition are those of the
// column-by-column sums, so the statistic is the same to the last bit.
// Tiles of 1 MB (this machine's L2 cache per core), so up to 8192 rows: on
// 200 draws, 300 x 1000 took 9 to 10 ms against 20 to 21 by columns, 2000 x
// 400 27 to 29 against 52 to 54, 8000 x 200 63 to 70 against 106 to 110.
constexpr std::size_t tile_bytes = std::size_t{1} << 20;
constexpr int tile_min_cols = 16;
inline int tile_cols(int n) {
  return static_cast<int>(tile_bytes / (sizeof(double) * static_cast<std::size_t>(std::max(n, 1))));
}

// The sums over the block's sets of the w columns of `tile` (n rows of w
// entries) into sum (block_draws rows of w), by bits: each draw adds the
// rows of its set in order.
void tile_sums_by_bits(const std::vector<double>& tile, int n, int w, const Block& B,
                       std::vector<int>& set, double* sum) {
  for (int b = 0; b < B.size; ++b) {
    double* acc = sum + static_cast<std::size_t>(b) * w;
    std::fill(acc, acc + w, 0.0);
    set.clear();
    for (int i = 0; i < n; ++i) {
      if ((B.mask[i] >> b) & 1U) set.push_back(i);
    }
    for (int i : set) {
      const double* row = tile.data() + static_cast<std::size_t>(i) * w;
      for (int t = 0; t < w; ++t) acc[t] += row[t];
    }
  }
}

// The same by bins: for each group of bin_draws draws, every row is added
// to the bin of its pattern of bits, and a draw's sum is that of the bins
// whose pattern holds it, in ascending order.
void tile_sums_by_bins(const std::vector<double>& tile, int n, int w, const Block& B,
                       std::vector<double>& H, double* sum) {
  H.resize(static_cast<std::size_t>(bins) * w);
  for (int q = 0; q < bin_groups(B); ++q) {
    std::fill(H.begin(), H.end(), 0.0);
    for (int i = 0; i < n; ++i) {
      const int bin = static_cast<int>((B.mask[i] >> (bin_draws * q)) & (bins - 1));
      double* h = H.data() + static_cast<std::size_t>(bin) * w;
      const double* row = tile.data() + static_cast<std::size_t>(i) * w;
      for (int t = 0; t < w; ++t) h[t] += row[t];
    }
    for (int b = 0; b < bin_draws && bin_draws * q + b < block_draws; ++b) {
      double* acc = sum + static_cast<std::size_t>(bin_draws * q + b) * w;
      std::fill(acc, acc + w, 0.0);
      for (int u : bins_with_bit[b]) {
        const double* h = H.data() + static_cast<std::size_t>(u) * w;
        for (int t = 0; t < w; ++t) acc[t] += h[t];
      }
    }
  }
}

template <class Entry>
bool tiled_draws(const PivotalDense& Z, double tau, int nsim, Uniform draw, Poll poll,
                 void* poll_data, double* stat, Entry entry, const std::vector<double>& total) {
  const int n = Z.n;
  const int T = std::min(tile_cols(n), Z.ncols);
  Block B(n);
  std::vector<double> tile(static_cast<std::size_t>(n) * T);
  std::vector<double> sum(static_cast<std::size_t>(block_draws) * T), H;
  std::vector<int> set;
  for (int start = 0; start < nsim; start += block_draws) {
    if (poll && poll(poll_data)) return false;
    draw_block(n, tau, std::min(block_draws, nsim - start), draw, nullptr, B);
    const bool by_bins = bins_cheaper(n, n, B);
    double* out = stat + start;
    std::fill(out, out + B.size, 0.0);
    for (int k0 = 0; k0 < Z.ncols; k0 += T) {
      const int w = std::min(T, Z.ncols - k0);
      for (int t = 0; t < w; ++t) {
        const auto e = entry(k0 + t);
        for (int i = 0; i < n; ++i) tile[static_cast<std::size_t>(i) * w + t] = e(i);
      }
      if (by_bins) {
        tile_sums_by_bins(tile, n, w, B, H, sum.data());
      } else {
        tile_sums_by_bits(tile, n, w, B, set, sum.data());
      }
      for (int b = 0; b < B.size; ++b) {
        const double* acc = sum.data() + static_cast<std::size_t>(b) * w;
        for (int t = 0; t < w; ++t) {
          const double g = score(total[k0 + t], acc[t], tau, B.complement[b]) / Z.div[k0 + t];
          out[b] = std::max(out[b], std::fabs(g));
        }
      }
    }
  }
  return true;
}

template <bool weighted>
void dense_scores(const PivotalDense& Z, double tau, int nsim, Uniform draw, Poll poll,
                  void* poll_data, double* stat, bool* done) {
  const int n = Z.n;
  auto entry = [&](int k) {
    return DenseEntry<weighted>{Z.x + static_cast<std::size_t>(n) * Z.cols[k], Z.centre[k], Z.wts};
  };
  std::vector<double> total(Z.ncols);
  for (int k = 0; k < Z.ncols; ++k) total[k] = dense_total(entry(k), n);
  if (tile_cols(n) >= tile_min_cols) {
    *done = tiled_draws(Z, tau, nsim, draw, poll, poll_data, stat, entry, total);
    return;
  }
  *done = run_draws(n, Z.ncols, tau, nsim, draw, nullptr, poll, poll_data, stat,
                    [&](int k, const Block& B, double* g) {
                      set_sums(n, n, [](int i) { return i; }, entry(k), B, g);
                      for (int b = 0; b < B.size; ++b) {
                        g[b] = score(total[k], g[b], tau, B.complement[b]) / Z.div[k];
                      }
                    });
}

}  // namespace

bool pivotal_dense(const PivotalDense& Z, double tau, int nsim, Uniform draw, Poll poll,
                   void* poll_data, double* stat) {
  bool done = false;
  if (Z.wts) {
    dense_scores<true>(Z, tau, nsim, draw, poll, poll_data, stat, &done);
  } else {
    dense_scores<false>(Z, tau, nsim, draw, poll, poll_data, stat, &done);
  }
  return done;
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
                     const int* rows = Z.i + Z.p[Z.cols[k]];
                     const double* vals = Z.x + Z.p[Z.cols[k]];
                     set_sums(Z.p[Z.cols[k] + 1] - Z.p[Z.cols[k]], Z.n,
                              [rows](int e) { return rows[e]; },
                              [vals](int e) { return vals[e]; }, B, g);
                     // Centred: less the column's mean times the draw's
                     // sum_i one_i psi_i.
                     const double mean = Z.centred ? total[k] / weight : 0.0;
                     for (int b = 0; b < B.size; ++b) {
                       g[b] = score(total[k], g[b], tau, B.complement[b]);
                       if (Z.centred) {
                         g[b] -= mean * score(weight, B.weight[b], tau, B.complement[b]);
                       }
                     }
                   });
}

}  // namespace moves
