// The basis of a vertex: m conditions, each "row i is fitted exactly" or
// "coefficient j is zero", and the inverse of the m x m matrix A of their
// rows (row i of M, or the unit row e_j), kept explicitly: its columns are
// the edge directions and its transpose gives the dual values.
//
// Conditions are numbered as the R code numbers them: c > 0 is row c, c < 0
// is coefficient -c (both counted from 1).
#ifndef TARVIK_MOVES_BASIS_H
#define TARVIK_MOVES_BASIS_H

#include "model.h"

namespace moves {

inline bool is_row(int c) { return c > 0; }
inline int row_of(int c) { return c - 1; }
inline int coef_of(int c) { return -c - 1; }

// A^-1 of the conditions `cond` (m of them) into Ainv, by an LU
// factorization with partial pivoting of the block of the basic rows and the
// columns not held at zero. False, with Ainv untouched, when A is singular to
// working precision.
bool invert_basis(const Model& M, const int* cond, int m, double* Ainv);

// A^-1 after condition k is replaced by `enter` (the rank-one formula).
// Returns the pivot relative to the largest entry of the updated row, a
// measure of how much the update loses: small values call for a fresh
// factorization.
double swap_inverse(const Model& M, double* Ainv, int m, int k, int enter);

// A basis for the point whose residuals are r (a near-optimal point from
// another method): the m rows nearest to zero residual that are linearly
// independent, in the order of |r|, completed by coefficient conditions
// when the rows do not span (a design of lower rank). Writes cond (m) and
// Ainv (m * m); false when no invertible basis was found.
bool crossover_basis(const Model& M, const double* r, int* cond, double* Ainv);

}  // namespace moves

#endif
