// The simulated statistic of the pivotal lambda (src/moves/pivotal.h)
// against the sum over all rows of z_ij (tau - 1{U_i <= tau}), draw by draw
// from the same uniforms: dense and sparse columns, weights, centring, a
// column far from zero, tau on both sides of 0.5, draws filling blocks of 64
// or not, columns of few and of many entries (summed by bits or by bins).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pivotal.h"
#include "test_rng.h"

namespace {

Rng* uniforms = nullptr;
double next_uniform() { return uniforms->uniform(); }

// The statistic of nsim draws, each over all rows: z(k, i) is entry i of
// column k.
template <class Z>
std::vector<double> direct(int n, int ncols, double tau, int nsim, std::uint64_t seed, Z z) {
  Rng rng(seed);
  std::vector<double> stat(nsim), u(n);
  for (int s = 0; s < nsim; ++s) {
    for (int i = 0; i < n; ++i) u[i] = rng.uniform();
    for (int k = 0; k < ncols; ++k) {
      double g = 0.0;
      for (int i = 0; i < n; ++i) g += z(k, i) * (tau - (u[i] <= tau ? 1.0 : 0.0));
      stat[s] = std::max(stat[s], std::fabs(g));
    }
  }
  return stat;
}

void expect_close(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t s = 0; s < got.size(); ++s) {
    EXPECT_NEAR(got[s], want[s], 1e-12 * (1.0 + want[s])) << "draw " << s;
  }
}

struct Case {
  int n, nsim;
  double tau;
  bool weighted, centred;
};

// The statistic that draw(stat) computes from the uniforms of `seed`
// against the direct sums over the entries z(k, i) of its ncols columns.
template <class Draw, class Z>
void expect_direct_sums(const Case& c, int ncols, std::uint64_t seed, Draw draw, Z z) {
  Rng rng(seed);
  uniforms = &rng;
  std::vector<double> stat(c.nsim);
  ASSERT_TRUE(draw(stat.data()));
  expect_close(stat, direct(c.n, ncols, c.tau, c.nsim, seed, z));
}

const Case cases[] = {
    {2, 1, 0.5, false, true},     {3, 65, 0.3, true, true},    {40, 64, 0.5, false, false},
    {40, 130, 0.8, true, true},   {200, 70, 0.05, true, false}, {200, 129, 0.5, true, true},
    {500, 20, 0.97, false, true},
};

// Columns `cols` of a dense n x p design of uniform entries (column 3, when
// there is one, far from zero) against the direct sums.
void check_dense(const Case& c, int p, const std::vector<int>& cols) {
  SCOPED_TRACE(testing::Message() << "n " << c.n << ", " << cols.size() << " columns, nsim "
                                  << c.nsim << ", tau " << c.tau);
  Rng data(7 + c.n);
  std::vector<double> x(static_cast<std::size_t>(c.n) * p), w(c.n);
  for (double& v : x) v = data.uniform() * 4.0 - 2.0;
  if (p > 3) {
    for (int i = 0; i < c.n; ++i) x[static_cast<std::size_t>(c.n) * 3 + i] += 1e8;
  }
  for (double& v : w) v = 0.25 + data.uniform();
  std::vector<double> centre(cols.size()), div(cols.size());
  for (std::size_t k = 0; k < cols.size(); ++k) {
    centre[k] = c.centred ? x[static_cast<std::size_t>(c.n) * cols[k]] : 0.0;
    div[k] = 0.5 + k;
  }
  moves::PivotalDense Z;
  Z.n = c.n;
  Z.x = x.data();
  Z.ncols = static_cast<int>(cols.size());
  Z.cols = cols.data();
  Z.centre = centre.data();
  Z.div = div.data();
  Z.wts = c.weighted ? w.data() : nullptr;
  expect_direct_sums(
      c, Z.ncols, 99,
      [&](double* stat) {
        return moves::pivotal_dense(Z, c.tau, c.nsim, next_uniform, nullptr, nullptr, stat);
      },
      [&](int k, int i) {
        const double v = x[static_cast<std::size_t>(c.n) * cols[k] + i] - centre[k];
        return (c.weighted ? w[i] * v : v) / div[k];
      });
}

TEST(Pivotal, DenseColumnsEqualTheSumsOverAllRows) {
  for (const Case& c : cases) check_dense(c, 6, {5, 0, 3, 2});
}

// Columns of up to 8192 rows are summed a tile of columns at a time, by
// bins at tau = 0.5 and by bits at 0.1 (16 columns a tile at 8000 rows: 40
// columns are two tiles and part of a third), taller ones column by column.
TEST(Pivotal, DenseColumnsInTilesAndTallColumnsEqualTheSumsOverAllRows) {
  std::vector<int> forty(40);
  for (int k = 0; k < 40; ++k) forty[k] = (7 * k) % 40;
  const Case tiled[] = {{8000, 70, 0.5, true, true}, {8000, 64, 0.1, false, true}};
  for (const Case& c : tiled) check_dense(c, 40, forty);
  const Case tall[] = {{9000, 65, 0.5, true, true}, {9000, 20, 0.9, false, false}};
  for (const Case& c : tall) check_dense(c, 6, {5, 0, 3, 2});
}

TEST(Pivotal, SparseColumnsEqualTheSumsOverAllRows) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", nsim " << c.nsim << ", tau " << c.tau);
    Rng data(11 + c.n);
    // Columns of no entries, of every row (an explicit zero among them), and
    // of about a tenth and a half of the rows.
    const int p = 5;
    const double share[p] = {0.0, 1.0, 0.1, 0.5, 0.5};
    std::vector<double> dense(static_cast<std::size_t>(c.n) * p, 0.0);
    std::vector<double> vx;
    std::vector<int> vi, vp = {0};
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < c.n; ++i) {
        if (share[j] == 1.0 || data.uniform() < share[j]) {
          const double v = (j == 1 && i == 0) ? 0.0 : data.uniform() * 2.0 - 1.0;
          dense[static_cast<std::size_t>(c.n) * j + i] = v;
          vx.push_back(v);
          vi.push_back(i);
        }
      }
      vp.push_back(static_cast<int>(vx.size()));
    }
    std::vector<double> one(c.n, 1.0);
    if (c.weighted) {
      for (double& v : one) v = 0.25 + data.uniform();
    }
    double W = 0.0;
    for (double v : one) W += v;
    const std::vector<int> cols = {4, 0, 1, 2};
    std::vector<double> mean(cols.size(), 0.0);
    for (std::size_t k = 0; k < cols.size() && c.centred; ++k) {
      for (int i = 0; i < c.n; ++i) mean[k] += dense[static_cast<std::size_t>(c.n) * cols[k] + i];
      mean[k] /= W;
    }
    moves::PivotalSparse Z;
    Z.n = c.n;
    Z.x = vx.data();
    Z.i = vi.data();
    Z.p = vp.data();
    Z.ncols = static_cast<int>(cols.size());
    Z.cols = cols.data();
    Z.one = one.data();
    Z.centred = c.centred;
    expect_direct_sums(
        c, Z.ncols, 5,
        [&](double* stat) {
          return moves::pivotal_sparse(Z, c.tau, c.nsim, next_uniform, nullptr, nullptr, stat);
        },
        [&](int k, int i) {
          return dense[static_cast<std::size_t>(c.n) * cols[k] + i] - one[i] * mean[k];
        });
  }
}

TEST(Pivotal, StopsWhenPolled) {
  const int n = 10;
  std::vector<double> x(n, 1.0);
  x[0] = 3.0;
  const int cols[] = {0};
  const double centre[] = {0.0}, div[] = {1.0};
  moves::PivotalDense Z;
  Z.n = n;
  Z.x = x.data();
  Z.ncols = 1;
  Z.cols = cols;
  Z.centre = centre;
  Z.div = div;
  Rng rng(1);
  uniforms = &rng;
  std::vector<double> stat(100);
  int polls = 0;
  auto poll = [](void* data) { return ++*static_cast<int*>(data) > 1; };
  EXPECT_FALSE(moves::pivotal_dense(Z, 0.5, 100, next_uniform, poll, &polls, stat.data()));
  EXPECT_EQ(polls, 2);  // once before each block of 64 draws
}

}  // namespace
