// Exact moves between the vertices of a weighted-lasso quantile objective
//
//   F(b) = (1/nn) sum_i rho_tau(y_i - M_i b) + sum_j lam_j |b_j|
//
// on the model matrix M of the active columns. F is convex and piecewise
// linear, so its minimum is attained at a vertex, a point fixed by a basis
// (see basis.h). The dual values of the basis certify optimality: with
// psi_i = tau - 1{r_i < 0} on the rows outside the basis and h the gradient
// of the smooth part of F there (those rows, plus lam_j sign(b_j)), A' mu = h
// gives, for a basic row, v_i = nn mu_i, and for a basic coefficient,
// s_j = -mu_j; the vertex is optimal when every v_i lies in [tau - 1, tau]
// and every |s_j| <= lam_j. A basic condition whose dual lies outside names an
// edge along which F falls; a move goes to the exact minimum of F on that
// edge, where another condition takes its place.
//
// Ties make vertices degenerate: rows off the basis fitted exactly and
// coefficients at zero off the basis. Such a row keeps the side (psi) it had
// before it reached zero, or was given when it left the basis, and such a
// coefficient a sign; the duals use them, and a move to the other side is a
// kink at t = 0. After a move that did not lower F the leaving condition is
// the violated one of smallest index (Bland's rule), which rules out
// cycling. A row whose residual does not change along an edge beyond
// rounding (a copy of a basic row, say) has no kink there, and a condition
// enters only with a pivot well away from rounding, so that the basis stays
// well conditioned; the inverse is refactorized every `refresh` moves and
// whenever an update loses accuracy.
//
// No R API here: the caller owns every array, and may be asked between
// moves whether to stop (`Poll`).
#ifndef TARVIK_MOVES_DESCENT_H
#define TARVIK_MOVES_DESCENT_H

#include "model.h"

namespace moves {

// A vertex: arrays of the caller, changed in place. cond, b and sgn have m
// entries, Ainv m * m (column-major), r and psi n.
struct Vertex {
  int n = 0, m = 0;
  int* cond = nullptr;
  double* Ainv = nullptr;
  double* b = nullptr;
  double* r = nullptr;
  double* psi = nullptr;
  double* sgn = nullptr;
};

struct Problem {
  const Model* M = nullptr;
  const double* y = nullptr;
  const double* lam = nullptr;       // penalty weight of each column of M
  const double* colscale = nullptr;  // mean absolute entry of each column
  const int* counted = nullptr;      // columns counted against df_cap
  const double* rho = nullptr;       // Euclidean norm of each row of M
  double tau = 0.5, nn = 1.0;
  double dual_tol = 1e-9;  // how far a dual may lie outside its range
  double rtol = 0.0;       // cap on the tolerance of an exact fit (see kExactFit)
  double df_cap = 0.0;     // more non-zero counted coefficients end the descent
  int refresh = 50;        // moves between refactorizations
  int budget = 0;          // moves allowed
  int stall_limit = 0;     // degenerate moves allowed (0: any number)
  int since_refresh = 0;   // moves since the inverse was last factorized
  bool untie_first = false;  // the data are known to be tied: start on y + tie
};

// Why a descent ended.
enum Stop { kOptimal = 0, kBudget = 1, kUnbounded = 2, kDfCap = 3, kInterrupted = 4, kStalled = 5 };

struct Outcome {
  Stop stop = kBudget;
  int pivots = 0;
  int degenerate = 0;        // moves that did not lower F
  int failed_refreshes = 0;  // refactorizations refused as singular
  int since_refresh = 0;     // moves since the last factorization, at the end
  bool untied = false;       // the moves went on on y + tie
};

// The dual values of the basic conditions at the end (m each): mu, and the
// slacks of each side and the smaller of the two (see descent.cpp).
struct DualsOut {
  double* mu = nullptr;
  double* up = nullptr;
  double* dn = nullptr;
  double* worst = nullptr;
};

using Poll = bool (*)(void*);

Outcome descend(const Problem& P, Vertex& v, DualsOut duals, Poll poll, void* poll_data);

// The moves on y; when they stall at a degenerate point (or at once, with
// P.untie_first), on the responses y + tie, a perturbation that breaks the
// ties of the data, and then from the basis they end at on y itself (see
// descent.cpp). The budget covers them all.
Outcome descend_untied(const Problem& P, const double* tie, Vertex& v, DualsOut duals, Poll poll,
                       void* poll_data);

// The coefficients and residuals fixed by the basis, recomputed from A^-1;
// rows and coefficients off the basis that are zero to rounding keep their
// sides.
void vertex_point(const Problem& P, Vertex& v);

}  // namespace moves

#endif
