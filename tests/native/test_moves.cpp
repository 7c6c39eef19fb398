// The compiled moves (src/moves/) against the exact optimum of small
// problems (moves_oracle.h): continuous and tied data, duplicated rows,
// binary columns, row weights, several tau and penalty weights, from the
// package's start and from arbitrary vertices, dense and sparse. Then tied
// fixtures on which a fault of the pivoting rules fails, the reasons a
// descent stops, and the refactorization of the inverse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "basis.h"
#include "moves_oracle.h"
#include "test_rng.h"

namespace {

using moves_check::Options;
using moves_check::Problem;
using moves_check::Result;
using moves_check::Prepared;

enum class Data {
  kContinuous,  // x and y continuous
  kTiedY,       // x continuous, y small integers
  kInteger,     // x and y small integers
  kDuplicated,  // every row twice
  kBinary,      // 0/1 columns, y small integers
  kWeighted,    // rows scaled by weights, nn their sum
};

struct Case {
  const char* name;
  Data data;
  int n, m;  // m counts the intercept column
  bool intercept;
  double tau, lam;
  bool mixed_lam;  // the penalized columns weigh 0, lam, 2 lam
};

// Data by kind, from a seed. Columns that come out all zero are drawn
// again: the package never passes one.
Problem make_problem(const Case& c, std::uint64_t seed) {
  Rng rng(seed);
  Problem p;
  p.n = c.n;
  p.m = c.m;
  p.tau = c.tau;
  p.intercept = c.intercept;
  p.x.assign(static_cast<std::size_t>(p.n) * p.m, 0.0);
  p.y.assign(p.n, 0.0);
  std::vector<double> w(p.n, 1.0);
  if (c.data == Data::kWeighted) {
    const double levels[] = {0.5, 1.0, 2.0, 3.0};
    for (double& v : w) v = levels[rng.below(4)];
  }
  auto entry = [&]() -> double {
    switch (c.data) {
      case Data::kInteger: return rng.below(5) - 2;
      case Data::kBinary: return rng.below(2);
      default: return 4.0 * rng.uniform() - 2.0;
    }
  };
  const int distinct = c.data == Data::kDuplicated ? (p.n + 1) / 2 : p.n;
  for (int j = 0; j < p.m; ++j) {
    bool zero = true;
    while (zero) {
      for (int i = 0; i < distinct; ++i) {
        p.x[i + static_cast<std::size_t>(p.n) * j] = c.intercept && j == 0 ? 1.0 : entry();
        zero = zero && p.x[i + static_cast<std::size_t>(p.n) * j] == 0.0;
      }
    }
  }
  for (int i = 0; i < distinct; ++i) {
    double fit = 0.0;
    for (int j = 0; j < p.m; ++j) fit += p.at(i, j) * (j + 1) * 0.5;
    const bool continuous = c.data == Data::kContinuous || c.data == Data::kWeighted;
    p.y[i] = continuous ? fit + 2.0 * rng.uniform() - 1.0 : rng.below(5) - 1;
  }
  for (int i = distinct; i < p.n; ++i) {
    const int from = i - distinct;
    p.y[i] = p.y[from];
    for (int j = 0; j < p.m; ++j) {
      p.x[i + static_cast<std::size_t>(p.n) * j] = p.at(from, j);
    }
  }
  // Row weights enter F as v_i rho(y_i - x_i b) = rho(v_i y_i - v_i x_i b).
  p.nn = 0.0;
  for (int i = 0; i < p.n; ++i) {
    p.y[i] *= w[i];
    for (int j = 0; j < p.m; ++j) p.x[i + static_cast<std::size_t>(p.n) * j] *= w[i];
    p.nn += w[i];
  }
  p.lam.assign(p.m, 0.0);
  for (int j = c.intercept ? 1 : 0, k = 0; j < p.m; ++j, ++k) {
    p.lam[j] = c.mixed_lam ? c.lam * (k % 3) : c.lam;
  }
  return p;
}

const Case kCases[] = {
    {"Continuous_Median", Data::kContinuous, 8, 3, true, 0.5, 0.0, false},
    {"Continuous_Lasso_Tau25", Data::kContinuous, 8, 3, true, 0.25, 0.05, false},
    {"Continuous_NoIntercept_Tau90", Data::kContinuous, 6, 2, false, 0.9, 0.2, false},
    {"Continuous_MixedWeights_Tau90", Data::kContinuous, 7, 3, false, 0.9, 0.1, true},
    {"TiedY_Median", Data::kTiedY, 8, 3, true, 0.5, 0.0, false},
    {"TiedY_Lasso_Tau25", Data::kTiedY, 8, 3, true, 0.25, 0.1, false},
    {"Integer_Tau90", Data::kInteger, 8, 3, true, 0.9, 0.02, false},
    {"Integer_NoIntercept_Median", Data::kInteger, 7, 3, false, 0.5, 0.0, false},
    {"Duplicated_Median", Data::kDuplicated, 8, 3, true, 0.5, 0.0, false},
    {"Duplicated_Lasso_Tau90", Data::kDuplicated, 8, 3, true, 0.9, 0.05, false},
    {"Binary_Tau25", Data::kBinary, 8, 3, true, 0.25, 0.0, false},
    {"Binary_Lasso_Median", Data::kBinary, 8, 3, true, 0.5, 0.1, true},
    {"Weighted_Tau25", Data::kWeighted, 8, 3, true, 0.25, 0.05, false},
    // The weighted tau-quantile of tied responses.
    {"InterceptOnly_TiedY", Data::kTiedY, 7, 1, true, 0.25, 0.0, false},
    // No column at all: the start of a path without an intercept.
    {"NoColumns", Data::kTiedY, 5, 0, false, 0.5, 0.0, false},
    // Every penalized coefficient at zero at the optimum.
    {"HeavyPenalty", Data::kContinuous, 6, 3, true, 0.5, 10.0, false},
    // More kinks along an edge than a scan takes: the edge's minimum is
    // selected by partitions.
    {"Tall_TiedY_Median", Data::kTiedY, 24, 3, true, 0.5, 0.0, false},
    {"Tall_Binary_Lasso_Tau25", Data::kBinary, 24, 3, true, 0.25, 0.05, false},
    // More columns than rows: the fit interpolates.
    {"MoreColumnsThanRows", Data::kInteger, 2, 3, true, 0.5, 0.0, false},
};

// gtest prints a failing parameter with this.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MovesOptimum : public testing::TestWithParam<Case> {};

// From the package's start and from arbitrary vertices, by the plain descent
// and as the package runs it (descend_untied): the certified optimum is the
// exact one, the
// final b and r are the point of the final basis, and the dense and sparse
// forms of M take the same moves.
TEST_P(MovesOptimum, CertifiesTheExactOptimum) {
  const Case& c = GetParam();
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Problem p = make_problem(c, seed);
    const Prepared s(p);
    const moves_check::Optimum opt = moves_check::exact_optimum(p);
    ASSERT_FALSE(opt.bases.empty());
    for (int way = 0; way < 4; ++way) {
      Options o;
      if (way & 1) o.start = opt.bases[(seed * 7919) % opt.bases.size()];
      o.untied = (way & 2) != 0;
      o.tie_seed = seed;
      o.sparse = false;
      const Result dense = moves_check::solve(p, s, o);
      o.sparse = true;
      const Result sparse = moves_check::solve(p, s, o);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", way " + std::to_string(way) + "\n" +
                   moves_check::describe(p));
      EXPECT_EQ(moves_check::check_optimum(p, s, dense, opt), "");
      EXPECT_EQ(sparse.out.stop, dense.out.stop);
      EXPECT_EQ(sparse.out.pivots, dense.out.pivots);
      EXPECT_EQ(sparse.cond, dense.cond);
      EXPECT_EQ(sparse.b, dense.b);
      EXPECT_EQ(sparse.r, dense.r);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MovesOptimum, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Tied problems on which a fault of the pivoting rules or of the edge's
// minimum makes the descent go round in circles or give up: the plain
// descent and the package's must both certify the exact optimum from the
// given start (empty: the package's).
struct Fixture {
  const char* name;
  int n, m;
  bool intercept;
  double tau, lam;
  std::vector<double> y, x;  // x column-major
  std::vector<int> start;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

const Fixture kFixtures[] = {
    // Zero-length moves among the bases of b = (0, 0, -2). Bland's rule
    // must take the conditions in the one order the kinks are taken in,
    // rows before coefficients; by |cond| alone row 2 and coefficient 2 tie,
    // and the descent goes round twelve bases.
    {"BlandOrdersRowsBeforeCoefficients", 5, 3, false, 0.1, 0.25,
     {0, 2, 2, 2, 2},
     {1, -1, 0, 0, 1, /**/ 1, 0, -1, 1, 0, /**/ 1, -1, -1, -1, -1},
     {4, 5, -3}},
    // From (0, -2) the edge to (-2, 0) is flat: rows 3 and 4 trade residual
    // at equal weight and |b1| + |b2| stays 2. Its slope, zero once b1 has
    // crossed its kink at t = 0, must not round to a descent: four such
    // moves lower nothing and come back to the start.
    {"FlatEdgeIsNoDescent", 4, 2, false, 0.1, 0.05,
     {2, 2, 2, 2},
     {-1, 1, -1, 1, /**/ -1, 1, 1, -1},
     {1, 4}},
    // A constant response, the intercept alone: moving the intercept up
    // crosses the 19 other rows at t = 0, and the slope turns at the ninth
    // (exactly zero there). Enough kinks for the edge's minimum to be
    // selected by partitions, whose sums must not round it away into "no
    // minimum along the edge".
    {"ConstantResponseHasAMinimum", 20, 1, true, 0.5, 0.0,
     std::vector<double>(20, -1.0), std::vector<double>(20, 1.0), {}},
    // An unpenalized tau = 0.9 regression with an intercept on integer data,
    // from the package's start: the steepest edge alone cycles among the
    // bases of a degenerate vertex, Bland's rule gets out.
    {"SteepestEdgeNeedsBland", 17, 5, true, 0.9, 0.0,
     {1, 0, 1, 1, 0, 3, 2, 0, 2, 2, 0, -2, 0, 0, 3, 0, 0},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
      0, 1, 1, -1, -1, 0, 1, 1, -1, -1, -1, 0, -1, 0, 0, 0, 0,
      -1, 0, 0, 0, -1, 0, 1, -1, -1, 1, 0, 0, 0, 0, -1, 0, -1,
      -1, 1, 1, 1, 0, -1, -1, 1, 0, -1, 0, 1, 0, 1, -1, -1, 0,
      -1, 0, 1, 1, -1, 1, 0, 0, 0, 0, -1, -1, -1, 0, 1, 0, -1},
     {}},
};

class MovesFixture : public testing::TestWithParam<Fixture> {};

TEST_P(MovesFixture, CertifiesTheExactOptimum) {
  const Fixture& f = GetParam();
  Problem p;
  p.n = f.n;
  p.m = f.m;
  p.intercept = f.intercept;
  p.tau = f.tau;
  p.nn = f.n;
  p.y = f.y;
  p.x = f.x;
  p.lam.assign(p.m, f.lam);
  if (p.intercept) p.lam[0] = 0.0;
  const Prepared s(p);
  const moves_check::Optimum opt = moves_check::exact_optimum(p);
  Options o;
  o.start = f.start;
  o.budget = 1000;
  for (int way = 0; way < 4; ++way) {
    o.sparse = (way & 1) != 0;
    o.untied = (way & 2) != 0;
    SCOPED_TRACE(std::string(o.sparse ? "sparse" : "dense") + (o.untied ? ", untied" : ""));
    EXPECT_EQ(moves_check::check_optimum(p, s, moves_check::solve(p, s, o), opt), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Tied, MovesFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) {
                           return std::string(info.param.name);
                         });

// Whether the final basis of a descent on continuous data is optimal,
// recomputed from nothing but the data and the basis, in long double: every
// row off the basis takes the side of its residual, and the duals of the
// basis must lie in their ranges. (The descent's own duals rest on the sides
// it kept track of; a row that crossed zero unnoticed would not show there.)
std::string certificate_from_scratch(const Problem& p, const Result& run) {
  const int m = p.m;
  std::vector<long double> inv;
  if (!moves_check::basis_inverse(p, run.cond, inv)) return "singular basis";
  std::vector<char> basic(p.n, 0);
  for (int c : run.cond) {
    if (c > 0) basic[c - 1] = 1;
  }
  std::vector<long double> h(m, 0.0L);
  for (int i = 0; i < p.n; ++i) {
    if (basic[i]) continue;
    long double r = p.y[i];
    for (int j = 0; j < m; ++j) r -= static_cast<long double>(p.at(i, j)) * run.b[j];
    const long double psi = p.tau - (r < 0 ? 1.0L : 0.0L);
    for (int j = 0; j < m; ++j) h[j] -= psi * p.at(i, j) / p.nn;
  }
  for (int j = 0; j < m; ++j) {
    if (run.b[j] != 0.0) h[j] += p.lam[j] * (run.b[j] > 0 ? 1.0L : -1.0L);
  }
  std::ostringstream err;
  const long double tol = 1e-9L;
  for (int k = 0; k < m; ++k) {
    long double mu = 0.0L;
    for (int i = 0; i < m; ++i) mu += inv[i + static_cast<std::size_t>(m) * k] * h[i];
    const int c = run.cond[k];
    const bool in = c > 0 ? p.nn * mu >= p.tau - 1 - tol && p.nn * mu <= p.tau + tol
                          : std::fabs(mu) <= p.lam[-c - 1] + tol;
    if (!in) err << "condition " << c << ": dual " << static_cast<double>(mu) << "; ";
  }
  return err.str();
}

// Tall problems, where a walk screens the rows (looks at those nearest their
// kinks first): from the package's start the first moves are long and look
// at every row, the later ones are short and screened, the bound on the
// unseen rows resting on how far b has moved since the screen was built.
// Every walk must still certify the optimum, dense and sparse alike.
TEST(MovesScreened, TallProblemsCertifyTheOptimum) {
  for (const double tau : {0.5, 0.25}) {
    for (const double lam : {0.0, 0.002}) {
      for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const Case c = {"", Data::kContinuous, 3000, 6, true, tau, lam, true};
        const Problem p = make_problem(c, seed);
        const Prepared s(p);
        Options o;
        const Result dense = moves_check::solve(p, s, o);
        o.sparse = true;
        const Result sparse = moves_check::solve(p, s, o);
        SCOPED_TRACE("tau " + std::to_string(tau) + ", lam " + std::to_string(lam) + ", seed " +
                     std::to_string(seed));
        ASSERT_GT(dense.out.pivots, p.m);
        EXPECT_EQ(dense.out.stop, moves::kOptimal);
        EXPECT_EQ(certificate_from_scratch(p, dense), "");
        EXPECT_EQ(sparse.cond, dense.cond);
        EXPECT_EQ(sparse.b, dense.b);
      }
    }
  }
}

// On binary columns most entries are not stored: a sparse walk reads each
// row from the entries it has, and must take the moves of the dense one, to
// the bit, tied responses and all.
TEST(MovesScreened, TallBinaryProblemsTakeTheDenseMoves) {
  for (const double tau : {0.5, 0.25}) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const Case c = {"", Data::kBinary, 2000, 8, true, tau, 0.002, true};
      const Problem p = make_problem(c, seed);
      const Prepared s(p);
      Options o;
      o.untied = true;
      const Result dense = moves_check::solve(p, s, o);
      o.sparse = true;
      const Result sparse = moves_check::solve(p, s, o);
      SCOPED_TRACE("tau " + std::to_string(tau) + ", seed " + std::to_string(seed));
      ASSERT_GT(dense.out.pivots, p.m);
      EXPECT_EQ(dense.out.stop, moves::kOptimal);
      EXPECT_EQ(sparse.out.pivots, dense.out.pivots);
      EXPECT_EQ(sparse.cond, dense.cond);
      EXPECT_EQ(sparse.b, dense.b);
      EXPECT_EQ(sparse.r, dense.r);
    }
  }
}

// A model matrix read through column pointers, its columns in shuffled
// slots of a wider store (as R's column store holds them), takes the same
// moves to the same bits as the matrix itself, on tall tied problems too.
TEST(MovesView, ScatteredColumnsTakeTheSameMoves) {
  const Case cases[] = {
      {"", Data::kContinuous, 3000, 6, true, 0.25, 0.002, true},
      {"", Data::kTiedY, 400, 5, true, 0.5, 0.01, false},
      {"", Data::kBinary, 24, 3, true, 0.25, 0.05, false},
      {"", Data::kWeighted, 40, 4, false, 0.9, 0.0, false},
  };
  for (const Case& c : cases) {
    const Problem p = make_problem(c, 5);
    const Prepared s(p);
    const std::size_t n = static_cast<std::size_t>(p.n);
    const int width = 2 * p.m + 3;
    std::vector<double> store(n * width, -99.0);
    std::vector<const double*> cols;
    for (int j = 0; j < p.m; ++j) {
      const int slot = width - 1 - 2 * j;  // backwards, one slot apart
      std::copy(p.x.begin() + n * j, p.x.begin() + n * (j + 1), store.begin() + n * slot);
      cols.push_back(store.data() + n * slot);
    }
    const moves::Model view = moves::Model::dense_columns(p.n, cols);
    Options o;
    o.untied = true;
    const Result dense = moves_check::solve(p, s, o);
    o.model = &view;
    const Result viewed = moves_check::solve(p, s, o);
    SCOPED_TRACE("n " + std::to_string(p.n) + ", m " + std::to_string(p.m));
    EXPECT_EQ(dense.out.stop, moves::kOptimal);
    EXPECT_EQ(viewed.out.pivots, dense.out.pivots);
    EXPECT_EQ(viewed.cond, dense.cond);
    EXPECT_EQ(viewed.b, dense.b);
    EXPECT_EQ(viewed.r, dense.r);
    std::vector<double> rho(n);
    view.row_norms(s.units().data(), rho.data());
    EXPECT_EQ(rho, s.rho);
  }
}

// A median regression that the package's start does not solve at once.
Problem unsolved_start() {
  const Case c = {"", Data::kContinuous, 8, 3, true, 0.5, 0.0, false};
  return make_problem(c, 3);
}

bool always(void*) { return true; }

// Each way a descent ends early, from a start that is not optimal.
TEST(MovesStop, BudgetDfCapAndInterrupt) {
  const Problem p = unsolved_start();
  const Prepared s(p);
  Options o;
  ASSERT_GT(moves_check::solve(p, s, o).out.pivots, 1);

  o.budget = 0;
  Result run = moves_check::solve(p, s, o);
  EXPECT_EQ(run.out.stop, moves::kBudget);
  EXPECT_EQ(run.out.pivots, 0);
  EXPECT_EQ(run.cond, moves_check::package_start(p));

  // df_cap 0: the first move that frees a counted coefficient ends it. The
  // intercept (column 1) is not counted.
  o = Options();
  o.df_cap = 0;
  run = moves_check::solve(p, s, o);
  EXPECT_EQ(run.out.stop, moves::kDfCap);
  int nonzero = 0;
  for (int j = 1; j < p.m; ++j) nonzero += run.b[j] != 0.0;
  EXPECT_EQ(nonzero, 1);

  o = Options();
  o.poll = always;
  run = moves_check::solve(p, s, o);
  EXPECT_EQ(run.out.stop, moves::kInterrupted);
  EXPECT_EQ(run.out.pivots, 0);
}

// An inverse that has lost accuracy (rounded to single precision) is
// replaced by a fresh factorization, after `refresh` moves or before a basis
// it no longer solves is certified. The rank-one
// update itself makes the row of the entering condition exact, so the start
// is a neighbour of the optimum: one condition swapped, the others stay and
// keep their error unless the inverse is refactorized.
TEST(MovesRefresh, RefactorizationRestoresAnInaccurateInverse) {
  const Problem p = unsolved_start();
  const Prepared s(p);
  const moves_check::Optimum opt = moves_check::exact_optimum(p);
  Options o;
  o.float_start = true;
  o.refresh = 1;
  Result run;
  std::vector<long double> inv;
  for (int k = 0; k < p.m && run.out.pivots == 0; ++k) {
    for (int c = -p.m; c <= p.n && run.out.pivots == 0; ++c) {
      o.start = opt.best;
      o.start[k] = c;
      if (c == 0 || std::count(o.start.begin(), o.start.end(), c) > 1 ||
          !moves_check::basis_inverse(p, o.start, inv)) {
        continue;
      }
      run = moves_check::solve(p, s, o);
    }
  }
  ASSERT_GT(run.out.pivots, 0);
  EXPECT_EQ(moves_check::check_optimum(p, s, run, opt), "");
  ASSERT_TRUE(moves_check::basis_inverse(p, run.cond, inv));
  for (std::size_t e = 0; e < inv.size(); ++e) {
    EXPECT_NEAR(run.Ainv[e], static_cast<double>(inv[e]), 1e-13 * (1 + std::fabs(inv[e])))
        << "entry " << e;
  }
}

// The count of moves since the last factorization, which R carries to the
// next descent, stays below `refresh`: along a path the inverse is
// refactorized every `refresh` moves, not only when it has drifted.
TEST(MovesRefresh, MovesSinceTheFactorizationStayBelowRefresh) {
  const Problem p = unsolved_start();
  const Prepared s(p);
  Options o;
  o.refresh = 2;
  const Result run = moves_check::solve(p, s, o);
  ASSERT_GT(run.out.pivots, o.refresh);
  EXPECT_LT(run.out.since_refresh, o.refresh);
}

// A^-1 of bases that mix row and coefficient conditions, in any order, is
// the oracle's, dense and sparse (the factorization covers only the basic
// rows and the columns no condition holds); a coefficient held twice or a
// row taken twice is refused, with Ainv left as it was.
TEST(MovesBasis, InverseOfMixedConditionsMatchesTheOracle) {
  const Case c = {"", Data::kContinuous, 8, 4, true, 0.5, 0.0, false};
  const Problem p = make_problem(c, 11);
  const Prepared s(p);
  struct Basis {
    std::vector<int> cond;
    bool invertible;
  };
  const Basis bases[] = {
      {{1, 3, 5, 8}, true},     // rows only
      {{-2, 4, -4, 7}, true},   // two held columns between the rows
      {{-3, -1, -4, -2}, true}, // every column held: a permutation
      {{6, -1, 2, -3}, true},   // the intercept held
      {{-2, 4, -2, 7}, false},  // one column held twice
      {{3, 3, -1, -2}, false},  // one row twice
  };
  for (const Basis& b : bases) {
    std::vector<long double> inv;
    const bool oracle = moves_check::basis_inverse(p, b.cond, inv);
    for (const moves::Model* M : {&s.dense, &s.sparse}) {
      std::vector<double> Ainv(static_cast<std::size_t>(p.m) * p.m, -7.0);
      const bool ok = moves::invert_basis(*M, b.cond.data(), p.m, Ainv.data());
      ASSERT_EQ(ok, b.invertible) << "basis " << ::testing::PrintToString(b.cond);
      if (!ok) {
        EXPECT_TRUE(std::all_of(Ainv.begin(), Ainv.end(), [](double e) { return e == -7.0; }));
        continue;
      }
      ASSERT_TRUE(oracle);
      for (std::size_t e = 0; e < inv.size(); ++e) {
        EXPECT_NEAR(Ainv[e], static_cast<double>(inv[e]), 1e-13 * (1 + std::fabs(inv[e])))
            << "basis " << ::testing::PrintToString(b.cond) << ", entry " << e;
      }
    }
  }
}

// A basis whose columns are in very different units (the intercept's 1
// against a column of 1e15, as a tiny penalty factor makes it) is as
// invertible as the same basis in one unit: its pivots are each judged
// against their own column. Judged against the largest pivot, the
// intercept's looked like rounding and the factorization was refused.
TEST(MovesBasis, ColumnsInDifferentUnitsAreInvertible) {
  for (double scale : {1.0, 1e15, 1e-15, 1e100}) {
    const double x[] = {1, 1, 1, 0.3 * scale, -1.2 * scale, 2.0 * scale};
    const moves::Model M = moves::Model::dense(3, 2, x);
    const int cond[] = {1, 3};  // rows 0 and 2
    std::vector<double> Ainv(4);
    ASSERT_TRUE(moves::invert_basis(M, cond, 2, Ainv.data())) << "scale " << scale;
    // A^-1 A = I for A = the two rows.
    const double A[2][2] = {{1, 0.3 * scale}, {1, 2.0 * scale}};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        double e = 0.0, size = 0.0;
        for (int k = 0; k < 2; ++k) {
          e += Ainv[i + 2 * k] * A[k][j];
          size += std::fabs(Ainv[i + 2 * k] * A[k][j]);
        }
        EXPECT_NEAR(e, i == j ? 1.0 : 0.0, 1e-14 * size) << "scale " << scale << ", entry " << i << j;
      }
    }
  }
  // A singular basis is still refused, in any unit.
  for (double scale : {1.0, 1e15}) {
    const double x[] = {1, 1, 2 * scale, 2 * scale};
    const moves::Model M = moves::Model::dense(2, 2, x);
    const int cond[] = {1, 2};
    std::vector<double> Ainv(4);
    EXPECT_FALSE(moves::invert_basis(M, cond, 2, Ainv.data())) << "scale " << scale;
  }
}

}  // namespace
