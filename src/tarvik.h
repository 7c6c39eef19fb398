// Entry points of the Tarvik native library. Everything else in src/ has
// internal linkage; these four are the only symbols the shared library exports.
#ifndef TARVIK_H
#define TARVIK_H

#if defined(__GNUC__) || defined(__clang__)
#define TARVIK_EXPORT __attribute__((visibility("default")))
#else
#define TARVIK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Cyclic coordinate descent for penalized linear quantile regression. All
// arguments by reference, as R's .C hands them over; only beta and fit are
// written.
TARVIK_EXPORT void VRT(const double *y, const double *x, const double *beta_ref,
                       double *beta, double *fit, const int *n, const int *p,
                       const double *tau, const double *lambda, const double *a,
                       const int *penalty, const int *intercept,
                       const double *thresh, const int *maxit);

// In-place quicksort of x[0..n-1]; mode 1 ascending, 2 ascending carrying y,
// -1 descending, -2 descending carrying y. Any other mode or n <= 0: no-op.
TARVIK_EXPORT void xssort_(double *x, double *y, const int *n, const int *mode);

// Ascending sort of x carrying y (xssort_ with mode 2).
TARVIK_EXPORT void quicksort(double *x, double *y, const int *n);

#ifdef __cplusplus
}
#endif

#endif
