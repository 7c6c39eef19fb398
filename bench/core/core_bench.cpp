// One full sweep of VRT (maxit = 1: p + 1 visits of n rows each) against the
// floor a sweep cannot beat: one plain pass over the same rows in the same
// visit order, reading the visited column, y and fit once per row.
//
// Both are reported per row and visit (time / (n * (p + 1))), so their ratio
// says how far a sweep is from the memory traffic it must do anyway.
//
// The floor keeps one running sum per pass, in row order: an exact sweep must
// add the row weights up in row order too (the weighted median needs their
// total and results are compared bit for bit), so a single dependent chain
// of additions is part of the floor, not an artefact of it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tarvik.h"

namespace {

// A dense design with an intercept column of ones last, a response with four
// signals and Gaussian noise. Fixed seed: every run sorts the same numbers.
struct Data {
  int n, p;
  std::vector<double> x, y, beta_ref, beta0, fit0;
  Data(int n_, int p_) : n(n_), p(p_) {
    std::mt19937_64 gen(20261222u + static_cast<std::uint64_t>(n) * 1009u +
                        static_cast<std::uint64_t>(p));
    std::normal_distribution<double> norm(0.0, 1.0);
    const std::size_t nn = static_cast<std::size_t>(n);
    x.resize(nn * p);
    for (int h = 0; h < p - 1; ++h)
      for (std::size_t l = 0; l < nn; ++l) x[l + nn * h] = norm(gen);
    for (std::size_t l = 0; l < nn; ++l) x[l + nn * (p - 1)] = 1.0;
    y.resize(nn);
    for (std::size_t l = 0; l < nn; ++l) {
      double s = norm(gen);
      for (int h = 0; h < 4 && h < p - 1; ++h) s += x[l + nn * h];
      y[l] = s;
    }
    beta_ref.assign(p, 0.0);
    beta0.assign(p, 0.0);
    fit0.assign(nn, 0.0);
  }
};

// The designs are large (up to 300000 x 101 doubles); build each once.
const Data &data_for(int n, int p) {
  static std::vector<Data *> cache;
  for (Data *d : cache)
    if (d->n == n && d->p == p) return *d;
  cache.push_back(new Data(n, p));
  return *cache.back();
}

// Time per row and visit: a sweep (and the pass) makes p + 1 column visits.
void report_per_row_visit(benchmark::State &state, int n, int p) {
  const double visits = static_cast<double>(p) + 1;
  state.counters["ns_per_row_visit"] = benchmark::Counter(
      static_cast<double>(n) * visits,
      benchmark::Counter::kIsIterationInvariantRate |
          benchmark::Counter::kInvert);
}

void BM_Sweep(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int p = static_cast<int>(state.range(1));
  const Data &d = data_for(n, p);
  std::vector<double> beta(d.beta0), fit(d.fit0);
  const double tau = 0.5, lambda = 0.05, a = 3.7, thresh = 1e-8;
  const int penalty = 2, intercept = 1, maxit = 1;
  std::mt19937_64 gen(7u);
  std::normal_distribution<double> norm(0.0, 0.1);
  for (auto _ : state) {
    // Every sweep starts from beta = 0 and a fresh small random offset in
    // fit, outside the timing. Were every sweep to sort the same numbers, the
    // branch predictor would learn the sorts of a small problem and the time
    // would be far below what a fit sees.
    state.PauseTiming();
    std::memcpy(beta.data(), d.beta0.data(), sizeof(double) * p);
    for (int l = 0; l < n; ++l) fit[l] = norm(gen);
    state.ResumeTiming();
    VRT(d.y.data(), d.x.data(), d.beta_ref.data(), beta.data(), fit.data(), &n,
        &p, &tau, &lambda, &a, &penalty, &intercept, &thresh, &maxit);
    benchmark::DoNotOptimize(beta.data());
    benchmark::DoNotOptimize(fit.data());
    benchmark::ClobberMemory();
  }
  report_per_row_visit(state, n, p);
}

// Visit order of one sweep: coordinates 0..p-1, then 0 again.
void BM_Pass(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int p = static_cast<int>(state.range(1));
  const Data &d = data_for(n, p);
  std::vector<double> fit(d.fit0);
  // fit is written by a sweep; give the pass non-trivial values to read.
  for (int l = 0; l < n; ++l) fit[l] = 0.001 * (l % 7);
  const std::size_t nn = static_cast<std::size_t>(n);
  for (auto _ : state) {
    for (int i = 0; i <= p; ++i) {
      const double *xh = d.x.data() + nn * (i % p);
      const double *y = d.y.data();
      const double *f = fit.data();
      double acc = 0.0;
      for (std::size_t l = 0; l < nn; ++l) acc += xh[l] * (y[l] - f[l]);
      benchmark::DoNotOptimize(acc);
    }
    benchmark::ClobberMemory();
  }
  report_per_row_visit(state, n, p);
}

void Sizes(benchmark::internal::Benchmark *b) {
  // p counts the intercept column: 10 and 100 predictors at every n, and
  // 1000 predictors where n is small (the high-dimensional case).
  const int ns[] = {300, 3000, 30000, 300000};
  const int ps[] = {11, 101};
  for (int n : ns)
    for (int p : ps) b->Args({n, p});
  b->Args({300, 1001});
  b->Args({3000, 1001});
}

BENCHMARK(BM_Sweep)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Pass)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
