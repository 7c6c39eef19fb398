// The slots of a "dgCMatrix" as the compiled code reads them, in place.
#ifndef TARVIK_MOVES_SLOTS_H
#define TARVIK_MOVES_SLOTS_H

#include <R.h>
#include <Rinternals.h>

namespace moves {

// Dimensions, column starts p, row indices i and values x (R's storage).
struct CscSlots {
  int n = 0, cols = 0;
  const int* p = nullptr;
  const int* i = nullptr;
  const double* x = nullptr;
};

// The slots of M; the R error `message` unless M is a "dgCMatrix".
inline CscSlots csc_slots(SEXP M, const char* message) {
  if (!Rf_inherits(M, "dgCMatrix")) Rf_error("%s", message);
  CscSlots s;
  SEXP dim = R_do_slot(M, Rf_install("Dim"));
  s.n = INTEGER(dim)[0];
  s.cols = INTEGER(dim)[1];
  s.p = INTEGER(R_do_slot(M, Rf_install("p")));
  s.i = INTEGER(R_do_slot(M, Rf_install("i")));
  s.x = REAL(R_do_slot(M, Rf_install("x")));
  return s;
}

}  // namespace moves

#endif
