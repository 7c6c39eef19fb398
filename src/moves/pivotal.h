// The simulated statistic of the pivotal lambda: for each of nsim draws of
// U uniform on (0, 1)^n, the largest over the given columns z_j of
//
//   |sum_i z_ij psi_i|,  psi_i = tau - 1{U_i <= tau}.
//
// psi takes two values, so with T_j = sum_i z_ij the sum is
// tau T_j - sum_{U_i <= tau} z_ij, or (tau - 1) T_j + sum_{U_i > tau} z_ij:
// each draw sums z over the smaller of its two sets of rows, at most half of
// them. The draws go 64 at a time, each row holding one bit per draw (in the
// draw's set or not), so that a column is read once for 64 draws; its entries
// are added to the sums of the draws whose set holds their row, or binned by
// their row's bits when that costs less (see pivotal.cpp); dense columns of
// up to 8192 rows go a cache-sized tile of columns at a time, in the same
// order of additions. Memory beyond the design: n uniforms, n masks, one
// total per column and, for the tiles, 1 MB and the rows of one draw's set.
//
// The uniforms come from `draw`, n per draw and draw after draw; no R API
// here. `poll` is asked between blocks of draws whether to stop.
#ifndef TARVIK_MOVES_PIVOTAL_H
#define TARVIK_MOVES_PIVOTAL_H

namespace moves {

using Uniform = double (*)();
using Poll = bool (*)(void*);

// Columns cols[k] of the column-major n-row matrix x, as
// z_ij = wts_i (x_ij - centre[k]) / div[k]; wts null for unit weights.
struct PivotalDense {
  int n = 0;
  const double* x = nullptr;
  int ncols = 0;
  const int* cols = nullptr;  // 0-based
  const double* centre = nullptr;
  const double* div = nullptr;
  const double* wts = nullptr;
};

// Columns cols[k] of the compressed-column n-row matrix (x, i, p). When
// `centred`, each column's weighted mean is taken out against the row
// weights `one`: z_ij - one_i sum_l z_lj / sum_l one_l.
struct PivotalSparse {
  int n = 0;
  const double* x = nullptr;
  const int* i = nullptr;
  const int* p = nullptr;
  int ncols = 0;
  const int* cols = nullptr;  // 0-based
  const double* one = nullptr;
  bool centred = false;
};

// The statistic of every draw into stat (nsim values). False when `poll`
// asked to stop (stat is then incomplete).
bool pivotal_dense(const PivotalDense& Z, double tau, int nsim, Uniform draw, Poll poll,
                   void* poll_data, double* stat);
bool pivotal_sparse(const PivotalSparse& Z, double tau, int nsim, Uniform draw, Poll poll,
                    void* poll_data, double* stat);

}  // namespace moves

#endif
