// The R side of the moves library: .Call routines that convert R objects at
// the edge and run the compiled core, which knows nothing of R. Every result
// vector is allocated before the core runs, so that no R allocation can jump
// over a C++ destructor, and a user interrupt is caught between moves,
// carried out of the core as a flag and resumed once the core has returned.

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "basis.h"
#include "descent.h"
#include "model.h"
#include "pivotal.h"
#include "slots.h"

namespace {

// A pending interrupt, found by running R_CheckUserInterrupt under
// R_UnwindProtect: when it would jump, control comes back here instead and
// the jump is resumed after the core has unwound.
struct InterruptCheck {
  SEXP token;
  bool hit;
  std::jmp_buf env;
};

SEXP check_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

void on_unwind(void* data, Rboolean jump) {
  if (jump) {
    InterruptCheck* ic = static_cast<InterruptCheck*>(data);
    ic->hit = true;
    std::longjmp(ic->env, 1);
  }
}

bool poll_interrupt(void* data) {
  InterruptCheck* ic = static_cast<InterruptCheck*>(data);
  if (setjmp(ic->env)) return true;
  R_UnwindProtect(check_interrupt, nullptr, on_unwind, ic, ic->token);
  return false;
}

// The model matrix: a double matrix, a "dgCMatrix", or a view of columns of
// a column store (list(X, slots): the columns `slots`, 1-based, of the
// double matrix X, in that order). model_source reads where its numbers are
// from the R object and checks them, allocating nothing; model_from builds
// the Model (which owns C++ vectors) from that, inside the core's try
// block, so that the Model is gone before any R error or resumed interrupt
// can jump.
struct ModelSource {
  int n = 0, m = 0;
  const double* x = nullptr;   // dense: the matrix; view: the store
  const int* slots = nullptr;  // view: the store's columns, 1-based
  const double* sx = nullptr;  // sparse: the slots of the dgCMatrix
  const int* si = nullptr;
  const int* sp = nullptr;
};

ModelSource model_source(SEXP M) {
  ModelSource s;
  if (Rf_isMatrix(M) && TYPEOF(M) == REALSXP) {
    s.n = Rf_nrows(M);
    s.m = Rf_ncols(M);
    s.x = REAL(M);
    return s;
  }
  if (TYPEOF(M) == VECSXP && XLENGTH(M) == 2) {
    SEXP X = VECTOR_ELT(M, 0), slots = VECTOR_ELT(M, 1);
    if (!Rf_isMatrix(X) || TYPEOF(X) != REALSXP || TYPEOF(slots) != INTSXP) {
      Rf_error("moves: a model view must hold a double matrix and integer slots");
    }
    const int width = Rf_ncols(X);
    for (R_xlen_t j = 0; j < XLENGTH(slots); ++j) {
      const int k = INTEGER(slots)[j];
      if (k == NA_INTEGER || k < 1 || k > width) {
        Rf_error("moves: a model view's slot is out of range");
      }
    }
    s.n = Rf_nrows(X);
    s.m = static_cast<int>(XLENGTH(slots));
    s.x = REAL(X);
    s.slots = INTEGER(slots);
    return s;
  }
  const moves::CscSlots c =
      moves::csc_slots(M, "the model matrix must be a double matrix or a dgCMatrix");
  s.n = c.n;
  s.m = c.cols;
  s.sx = c.x;
  s.si = c.i;
  s.sp = c.p;
  return s;
}

moves::Model model_from(const ModelSource& s) {
  if (s.sp) return moves::Model::sparse(s.n, s.m, s.sx, s.si, s.sp);
  if (!s.slots) return moves::Model::dense(s.n, s.m, s.x);
  std::vector<const double*> cols(static_cast<std::size_t>(s.m));
  for (std::size_t j = 0; j < cols.size(); ++j) {
    cols[j] = s.x + static_cast<std::size_t>(s.n) * (s.slots[j] - 1);
  }
  return moves::Model::dense_columns(s.n, std::move(cols));
}

void check_length(SEXP v, R_xlen_t len, SEXPTYPE type, const char* what) {
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type || XLENGTH(v) != len) Rf_error("moves: '%s' has the wrong type or length", what);
}

// The message of a C++ exception, kept until R's error is raised outside the
// code that threw it. Returns false, for the caller's flag.
char failure[256];
bool record_failure(const std::exception& e) {
  std::strncpy(failure, e.what(), sizeof failure - 1);
  failure[sizeof failure - 1] = '\0';
  return false;
}

// Runs the core; C++ objects live only in here.
bool run_descent(const ModelSource& src, moves::Problem P, const double* tie, moves::Vertex v,
                 moves::DualsOut du, InterruptCheck* ic, moves::Outcome* out) {
  try {
    const moves::Model M = model_from(src);
    P.M = &M;
    *out = moves::descend_untied(P, tie, v, du, poll_interrupt, ic);
    return true;
  } catch (const std::exception& e) {
    return record_failure(e);
  }
}

}  // namespace

// One descent from a vertex: moves (on y + tie, then on y) until the duals
// certify the optimum, the budget is spent, or the fit grows past df_cap.
// `rho` holds the row norms of M, `num` tau, nn, dual_tol, rtol and df_cap,
// `ints` refresh, budget, the moves made since the inverse was factorized,
// whether to start on y + tie (1) or on y (0) and whether r and psi may be
// updated in place (1) rather than in copies (0). Returns the new vertex and
// the duals of its basis, with the reason the descent ended and whether it
// went on on y + tie. In place, the vertex's r and psi are the ones given:
// a vector of the length of the data less per descent for R to collect, and
// the caller's promise that nothing else holds them.
extern "C" SEXP tv_descend(SEXP M, SEXP y, SEXP tie, SEXP rho, SEXP cond, SEXP Ainv, SEXP b,
                           SEXP r, SEXP psi, SEXP sgn, SEXP lam, SEXP colscale, SEXP counted,
                           SEXP num, SEXP ints) {
  const ModelSource src = model_source(M);
  const int n = src.n, m = src.m;
  check_length(y, n, REALSXP, "y");
  check_length(tie, n, REALSXP, "tie");
  check_length(rho, n, REALSXP, "rho");
  check_length(cond, m, INTSXP, "cond");
  check_length(Ainv, static_cast<R_xlen_t>(m) * m, REALSXP, "Ainv");
  check_length(b, m, REALSXP, "b");
  check_length(r, n, REALSXP, "r");
  check_length(psi, n, REALSXP, "psi");
  check_length(sgn, m, REALSXP, "sgn");
  check_length(lam, m, REALSXP, "lam");
  check_length(colscale, m, REALSXP, "colscale");
  check_length(counted, m, LGLSXP, "counted");
  check_length(num, 5, REALSXP, "num");
  check_length(ints, 5, INTSXP, "ints");

  const char* names[] = {"cond", "Ainv", "b", "r", "psi", "sgn", "mu", "up", "dn", "worst",
                         "stop", "pivots", "failed.refreshes", "since.refresh", "untied", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP in[] = {cond, Ainv, b, r, psi, sgn};
  const bool in_place = INTEGER(ints)[4] != 0;
  for (int k = 0; k < 6; ++k) {
    const bool row_vector = k == 3 || k == 4;
    SET_VECTOR_ELT(res, k, in_place && row_vector && !ALTREP(in[k]) ? in[k] : Rf_duplicate(in[k]));
  }
  for (int k = 6; k < 10; ++k) SET_VECTOR_ELT(res, k, Rf_allocVector(REALSXP, m));
  SET_VECTOR_ELT(res, 10, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(res, 11, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(res, 12, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(res, 13, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(res, 14, Rf_allocVector(LGLSXP, 1));
  if (Rf_isMatrix(Ainv)) Rf_setAttrib(VECTOR_ELT(res, 1), R_DimSymbol, Rf_getAttrib(Ainv, R_DimSymbol));

  moves::Vertex v;
  v.n = n;
  v.m = m;
  v.cond = INTEGER(VECTOR_ELT(res, 0));
  v.Ainv = REAL(VECTOR_ELT(res, 1));
  v.b = REAL(VECTOR_ELT(res, 2));
  v.r = REAL(VECTOR_ELT(res, 3));
  v.psi = REAL(VECTOR_ELT(res, 4));
  v.sgn = REAL(VECTOR_ELT(res, 5));
  for (int k = 0; k < m; ++k) {
    const int c = v.cond[k];
    if (c == 0 || c > n || -c > m) Rf_error("moves: condition %d out of range", c);
  }
  moves::DualsOut du;
  du.mu = REAL(VECTOR_ELT(res, 6));
  du.up = REAL(VECTOR_ELT(res, 7));
  du.dn = REAL(VECTOR_ELT(res, 8));
  du.worst = REAL(VECTOR_ELT(res, 9));

  moves::Problem P;
  P.y = REAL(y);
  P.lam = REAL(lam);
  P.colscale = REAL(colscale);
  P.counted = LOGICAL(counted);
  P.rho = REAL(rho);
  P.tau = REAL(num)[0];
  P.nn = REAL(num)[1];
  P.dual_tol = REAL(num)[2];
  P.rtol = REAL(num)[3];
  P.df_cap = REAL(num)[4];
  P.refresh = INTEGER(ints)[0];
  P.budget = INTEGER(ints)[1];
  P.since_refresh = INTEGER(ints)[2];
  P.untie_first = INTEGER(ints)[3] != 0;

  InterruptCheck ic;
  ic.token = PROTECT(R_MakeUnwindCont());
  ic.hit = false;
  moves::Outcome out;
  const bool ok = run_descent(src, P, REAL(tie), v, du, &ic, &out);
  if (ic.hit) R_ContinueUnwind(ic.token);
  if (!ok) Rf_error("moves: %s", failure);
  INTEGER(VECTOR_ELT(res, 10))[0] = out.stop;
  INTEGER(VECTOR_ELT(res, 11))[0] = out.pivots;
  INTEGER(VECTOR_ELT(res, 12))[0] = out.failed_refreshes;
  INTEGER(VECTOR_ELT(res, 13))[0] = out.since_refresh;
  LOGICAL(VECTOR_ELT(res, 14))[0] = out.untied;
  UNPROTECT(2);
  return res;
}

// The vertex of a basis: its coefficients and residuals, recomputed from
// A^-1, and the sides of the rows and coefficients that are zero to within
// the tolerance `num` = (tau, rtol). Returns list(b, r, psi, sgn).
extern "C" SEXP tv_vertex(SEXP M, SEXP y, SEXP cond, SEXP Ainv, SEXP psi, SEXP sgn,
                          SEXP colscale, SEXP num) {
  const ModelSource src = model_source(M);
  const int n = src.n, m = src.m;
  check_length(y, n, REALSXP, "y");
  check_length(cond, m, INTSXP, "cond");
  check_length(Ainv, static_cast<R_xlen_t>(m) * m, REALSXP, "Ainv");
  check_length(psi, n, REALSXP, "psi");
  check_length(sgn, m, REALSXP, "sgn");
  check_length(colscale, m, REALSXP, "colscale");
  check_length(num, 2, REALSXP, "num");
  for (int k = 0; k < m; ++k) {
    const int c = INTEGER(cond)[k];
    if (c == 0 || c > n || -c > m) Rf_error("moves: condition %d out of range", c);
  }
  const char* names[] = {"b", "r", "psi", "sgn", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, m));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, n));
  SET_VECTOR_ELT(res, 2, Rf_duplicate(psi));
  SET_VECTOR_ELT(res, 3, Rf_duplicate(sgn));
  moves::Vertex v;
  v.n = n;
  v.m = m;
  v.cond = INTEGER(cond);  // read only: vertex_point does not change the basis
  v.Ainv = REAL(Ainv);
  v.b = REAL(VECTOR_ELT(res, 0));
  v.r = REAL(VECTOR_ELT(res, 1));
  v.psi = REAL(VECTOR_ELT(res, 2));
  v.sgn = REAL(VECTOR_ELT(res, 3));
  moves::Problem P;
  P.y = REAL(y);
  P.colscale = REAL(colscale);
  P.tau = REAL(num)[0];
  P.rtol = REAL(num)[1];
  bool ok = true;
  try {
    const moves::Model model = model_from(src);
    P.M = &model;
    moves::vertex_point(P, v);
  } catch (const std::exception& e) {
    ok = record_failure(e);
  }
  if (!ok) Rf_error("moves: %s", failure);
  UNPROTECT(1);
  return res;
}

// A basis for the point with residuals r (see crossover_basis): list(cond,
// Ainv), or NULL when none was found.
extern "C" SEXP tv_crossover(SEXP M, SEXP r) {
  const ModelSource src = model_source(M);
  const int m = src.m;
  check_length(r, src.n, REALSXP, "r");
  const char* names[] = {"cond", "Ainv", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(INTSXP, m));
  SET_VECTOR_ELT(res, 1, Rf_allocMatrix(REALSXP, m, m));
  bool found = false;
  bool ok = true;
  try {
    found = moves::crossover_basis(model_from(src), REAL(r), INTEGER(VECTOR_ELT(res, 0)),
                                   REAL(VECTOR_ELT(res, 1)));
  } catch (const std::exception& e) {
    ok = record_failure(e);
  }
  if (!ok) Rf_error("moves: %s", failure);
  UNPROTECT(1);
  return found ? res : R_NilValue;
}

// The Euclidean norm of every row of the model matrix, each column in the
// unit that its mean absolute entry `colscale` gives it (moves::column_unit).
extern "C" SEXP tv_row_norms(SEXP M, SEXP colscale) {
  const ModelSource src = model_source(M);
  check_length(colscale, src.m, REALSXP, "colscale");
  std::vector<double> unit(src.m);
  for (int j = 0; j < src.m; ++j) unit[j] = moves::column_unit(REAL(colscale)[j]);
  SEXP rho = PROTECT(Rf_allocVector(REALSXP, src.n));
  bool ok = true;
  try {
    model_from(src).row_norms(unit.data(), REAL(rho));
  } catch (const std::exception& e) {
    ok = record_failure(e);
  }
  if (!ok) Rf_error("moves: %s", failure);
  UNPROTECT(1);
  return rho;
}

// The column statistics and products of the design (design.cpp).
extern "C" SEXP tv_column_moments(SEXP x, SEXP wts, SEXP intercept, SEXP W);
extern "C" SEXP tv_column_abs_sums(SEXP x, SEXP cols, SEXP centre, SEXP div, SEXP wts);
extern "C" SEXP tv_sparse_column_scales(SEXP Z, SEXP wts, SEXP intercept, SEXP W,
                                        SEXP standardize);
extern "C" SEXP tv_sparse_scaled_entries(SEXP Z, SEXP div, SEXP wts);
extern "C" SEXP tv_sparse_abs_sums(SEXP Z);
extern "C" SEXP tv_crossprod_rows(SEXP x, SEXP rows, SEXP v, SEXP cols, SEXP centre, SEXP div,
                                  SEXP S);
extern "C" SEXP tv_crossprod_cols(SEXP x, SEXP v, SEXP cols, SEXP centre, SEXP div, SEXP S);
extern "C" SEXP tv_model_matrix(SEXP x, SEXP cols, SEXP keep, SEXP centre, SEXP div, SEXP wts,
                                SEXP one);
extern "C" SEXP tv_store_new(SEXP n, SEXP m);
extern "C" SEXP tv_store_columns(SEXP X, SEXP slots, SEXP x, SEXP cols, SEXP keep,
                                 SEXP centre, SEXP div, SEXP wts, SEXP one);
extern "C" SEXP tv_loss_sum(SEXP r, SEXP tau);
extern "C" SEXP tv_support_order(SEXP cols, SEXP keep);
extern "C" SEXP tv_kkt_violators(SEXP g, SEXP nn, SEXP lambda, SEXP colscale, SEXP active,
                                 SEXP tol);
extern "C" SEXP tv_row_duals(SEXP psi, SEXP cond, SEXP mu, SEXP nn);
extern "C" SEXP tv_dual_changes(SEXP psi, SEXP cond, SEXP mu, SEXP nn, SEXP old, SEXP limit,
                                SEXP update);

namespace {

// A uniform on (0, 1) as runif() draws it from R's generator.
double open_uniform() {
  double u;
  do {
    u = unif_rand();
  } while (u <= 0.0 || u >= 1.0);
  return u;
}

int draw_count(SEXP nsim) {
  check_length(nsim, 1, INTSXP, "nsim");
  if (INTEGER(nsim)[0] < 0) Rf_error("moves: 'nsim' must not be negative");
  return INTEGER(nsim)[0];
}

// The statistic of nsim draws (see pivotal.h) of the design Z by `simulate`
// (pivotal_dense or pivotal_sparse), between GetRNGstate and PutRNGstate,
// with interrupts polled between blocks of draws; R's errors are raised once
// it is done.
template <class Design>
SEXP pivotal_statistic(const Design& Z,
                       bool (*simulate)(const Design&, double, int, moves::Uniform, moves::Poll,
                                        void*, double*),
                       SEXP tau, SEXP nsim) {
  check_length(tau, 1, REALSXP, "tau");
  const int draws = draw_count(nsim);
  SEXP stat = PROTECT(Rf_allocVector(REALSXP, draws));
  InterruptCheck ic;
  ic.token = PROTECT(R_MakeUnwindCont());
  ic.hit = false;
  GetRNGstate();
  bool ok = true;
  try {
    simulate(Z, REAL(tau)[0], draws, open_uniform, poll_interrupt, &ic, REAL(stat));
  } catch (const std::exception& e) {
    ok = record_failure(e);
  }
  PutRNGstate();
  if (ic.hit) R_ContinueUnwind(ic.token);
  if (!ok) Rf_error("moves: %s", failure);
  UNPROTECT(2);
  return stat;
}

void check_columns(SEXP cols, int ncol) {
  if (TYPEOF(cols) != INTSXP) Rf_error("moves: 'cols' must be integer");
  for (R_xlen_t k = 0; k < XLENGTH(cols); ++k) {
    const int j = INTEGER(cols)[k];
    if (j < 0 || j >= ncol) Rf_error("moves: column %d out of range", j);
  }
}

}  // namespace

// The pivotal statistic of nsim draws of U from R's generator (n per draw,
// as runif(n * nsim) gives them, column after column) on the columns `cols`
// (0-based) of the dense x, each as wts (x_j - centre) / div: max_k |z_k' psi|
// with psi = tau - 1{U <= tau}. `wts` is NULL for unit weights.
extern "C" SEXP tv_pivotal_dense(SEXP x, SEXP cols, SEXP centre, SEXP div, SEXP wts, SEXP tau,
                                 SEXP nsim) {
  if (!Rf_isMatrix(x) || TYPEOF(x) != REALSXP) Rf_error("moves: 'x' must be a double matrix");
  moves::PivotalDense Z;
  Z.n = Rf_nrows(x);
  Z.x = REAL(x);
  check_columns(cols, Rf_ncols(x));
  Z.ncols = static_cast<int>(XLENGTH(cols));
  Z.cols = INTEGER(cols);
  check_length(centre, Z.ncols, REALSXP, "centre");
  check_length(div, Z.ncols, REALSXP, "div");
  Z.centre = REAL(centre);
  Z.div = REAL(div);
  if (!Rf_isNull(wts)) {
    check_length(wts, Z.n, REALSXP, "wts");
    Z.wts = REAL(wts);
  }
  return pivotal_statistic(Z, moves::pivotal_dense, tau, nsim);
}

// The same for the columns `cols` of the dgCMatrix Z, centred against the
// row weights `one` when `centred` is TRUE.
extern "C" SEXP tv_pivotal_sparse(SEXP M, SEXP cols, SEXP one, SEXP centred, SEXP tau,
                                  SEXP nsim) {
  const moves::CscSlots s = moves::csc_slots(M, "moves: the design must be a dgCMatrix");
  moves::PivotalSparse Z;
  Z.n = s.n;
  Z.x = s.x;
  Z.i = s.i;
  Z.p = s.p;
  check_columns(cols, s.cols);
  Z.ncols = static_cast<int>(XLENGTH(cols));
  Z.cols = INTEGER(cols);
  check_length(one, Z.n, REALSXP, "one");
  Z.one = REAL(one);
  check_length(centred, 1, LGLSXP, "centred");
  Z.centred = LOGICAL(centred)[0] == TRUE;
  return pivotal_statistic(Z, moves::pivotal_sparse, tau, nsim);
}

namespace {

const R_CallMethodDef call_methods[] = {
    {"tv_descend", reinterpret_cast<DL_FUNC>(&tv_descend), 15},
    {"tv_row_norms", reinterpret_cast<DL_FUNC>(&tv_row_norms), 2},
    {"tv_crossover", reinterpret_cast<DL_FUNC>(&tv_crossover), 2},
    {"tv_vertex", reinterpret_cast<DL_FUNC>(&tv_vertex), 8},
    {"tv_pivotal_dense", reinterpret_cast<DL_FUNC>(&tv_pivotal_dense), 7},
    {"tv_pivotal_sparse", reinterpret_cast<DL_FUNC>(&tv_pivotal_sparse), 6},
    {"tv_column_moments", reinterpret_cast<DL_FUNC>(&tv_column_moments), 4},
    {"tv_column_abs_sums", reinterpret_cast<DL_FUNC>(&tv_column_abs_sums), 5},
    {"tv_sparse_column_scales", reinterpret_cast<DL_FUNC>(&tv_sparse_column_scales), 5},
    {"tv_sparse_scaled_entries", reinterpret_cast<DL_FUNC>(&tv_sparse_scaled_entries), 3},
    {"tv_sparse_abs_sums", reinterpret_cast<DL_FUNC>(&tv_sparse_abs_sums), 1},
    {"tv_crossprod_rows", reinterpret_cast<DL_FUNC>(&tv_crossprod_rows), 7},
    {"tv_crossprod_cols", reinterpret_cast<DL_FUNC>(&tv_crossprod_cols), 6},
    {"tv_model_matrix", reinterpret_cast<DL_FUNC>(&tv_model_matrix), 7},
    {"tv_store_new", reinterpret_cast<DL_FUNC>(&tv_store_new), 2},
    {"tv_store_columns", reinterpret_cast<DL_FUNC>(&tv_store_columns), 9},
    {"tv_loss_sum", reinterpret_cast<DL_FUNC>(&tv_loss_sum), 2},
    {"tv_support_order", reinterpret_cast<DL_FUNC>(&tv_support_order), 2},
    {"tv_kkt_violators", reinterpret_cast<DL_FUNC>(&tv_kkt_violators), 6},
    {"tv_row_duals", reinterpret_cast<DL_FUNC>(&tv_row_duals), 4},
    {"tv_dual_changes", reinterpret_cast<DL_FUNC>(&tv_dual_changes), 7},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" __attribute__((visibility("default"))) void R_init_TarvikMoves(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
