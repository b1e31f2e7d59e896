// The module's exported routines, called from R through .C.
//
// Every argument points at the first element of an R vector; counts are one
// 32-bit int. Nothing is validated here: the caller supplies n elements for
// every per-observation vector, three for a packed triple. Nothing is
// reported either: degenerate input flows through the formulas, and the
// "Special cases" below say what comes out. tests/cases/*.csv holds one row
// per case, and every test suite reads its cases from there.
#ifndef DORVANE_H
#define DORVANE_H

#if defined(_WIN32)
#define DORVANE_EXPORT  // the export table comes from the .def file
#else
#define DORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// value[0] = negative log-likelihood of (w1[i], w2[i]), i < n, under
// (1 - p) N(0, Sigma) + p N(0, V + Sigma), with par = (p, v11, rho, v22)
// and v12 = sqrt(v11 * v22) * rho. The likelihood takes w2 as the first
// coordinate. The total is the negated sum of the terms in index order.
//
// Special cases:
//   n <= 0                     -0.0 (the negated empty sum)
//   a NaN datum or parameter   NaN
//   v11 * v22 < 0              NaN
//   singular Sigma or T        NaN or +Inf
//   mixture density below      the term is taken in the log domain,
//     DBL_MIN (outlier)          log-sum-exp of the two components: finite
//   both components exactly 0  +Inf (e.g. a square that overflows)
//   p = 0 or p = 1             only the noise or only the signal term
//   p outside [0, 1]           used as given, not clamped
DORVANE_EXPORT void Cdorvnegloglik(const double* par, const double* sigma,
                                   const double* w1, const double* w2,
                                   const int* n, double* value);

// Per observation, the posterior odds and probability of signal, with
// V = vprior as a packed triple and p = pprior[0]. w1 is the first
// coordinate. odds = exp(0.5 min(Q, 1400)) * sqrt(dS / dT) * p / (1 - p),
// prob = odds / (odds + 1) from the odds before they are rounded.
//
// Special cases:
//   n <= 0                  nothing is written
//   NaN in w1[i] or w2[i]   NaN in odds[i] and prob[i] only
//   Q > 1400                capped: odds = exp(700) F; a NaN Q is not capped
//   odds beyond DBL_MAX     odds +Inf, prob exactly 1
//   p = 0                   odds 0, prob 0
//   p = 1                   odds +Inf (NaN where exp underflows), prob NaN
//   dS / dT < 0             NaN everywhere
DORVANE_EXPORT void Cdorvcalcodds(const int* n, const double* w1,
                                  const double* w2, const double* vprior,
                                  const double* sigma, const double* pprior,
                                  double* prob, double* odds);

// Per observation, weight[i] times the posterior mean of the signal given
// that it is present, K (w1[i], w2[i]) with K = inv(inv(V) + inv(Sigma))
// inv(Sigma). w1 is the first coordinate.
//
// Special cases:
//   n <= 0                       nothing is written
//   NaN in w1, w2 or weight[i]   NaN in mean1[i] and mean2[i] only
//   weight 0                     zeros, where K and the datum are finite
//   singular V (V = 0 too)       NaN everywhere, even at weight 0
//   singular Sigma               NaN everywhere
DORVANE_EXPORT void Cpostmean(const int* n, const double* w1, const double* w2,
                              const double* vprior, const double* sigma,
                              const double* weight, double* mean1,
                              double* mean2);

}  // extern "C"

#endif  // DORVANE_H
