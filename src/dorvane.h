// The module's exported routines, called from R through .C.
//
// Every argument points at the first element of an R vector; counts are one
// 32-bit int. Nothing is validated here: the caller supplies n elements for
// every per-observation vector, three for a packed triple.
#ifndef DORVANE_H
#define DORVANE_H

#if defined(_WIN32)
#define DORVANE_EXPORT  // the export table comes from the .def file
#else
#define DORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// value[0] = negative log-likelihood of (w1[i], w2[i]), i < n, under
// (1 - p) N(0, Sigma) + p N(0, V + Sigma), with par = (p, v11, rho, v22).
// The likelihood takes w2 as the first coordinate.
DORVANE_EXPORT void Cdorvnegloglik(const double* par, const double* sigma,
                                   const double* w1, const double* w2,
                                   const int* n, double* value);

// Per observation, the posterior odds and probability of signal, with
// V = vprior as a packed triple and p = pprior[0]. w1 is the first coordinate.
DORVANE_EXPORT void Cdorvcalcodds(const int* n, const double* w1,
                                  const double* w2, const double* vprior,
                                  const double* sigma, const double* pprior,
                                  double* prob, double* odds);

// Per observation, weight[i] times the posterior mean of the signal given
// that it is present. w1 is the first coordinate.
DORVANE_EXPORT void Cpostmean(const int* n, const double* w1, const double* w2,
                              const double* vprior, const double* sigma,
                              const double* weight, double* mean1,
                              double* mean2);

}  // extern "C"

#endif  // DORVANE_H
