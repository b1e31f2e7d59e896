// The posterior table's per-pair work under the mixture prior: each
// pair's component weights, class probabilities, means, sds, false sign
// rates and the difference of its two effects, with no pairs-by-components
// temporaries. Plain C++, as mixture_kernels.h, whose pairs and components
// it takes.
//
// Given component k (W = A U A in the pair's z units, M = W + R), theta is
// N(mu, C) with mu = (det(W) I + W adj(R)) z / det M and C = (det(W) R +
// det(R) W) / det M, closed forms that are exact for singular W. The
// arithmetic is R/mixture-posterior.R's operation for operation: sums over
// the components in their order, in double where R adds vectors and in
// long double where it calls rowSums(); the normal tails are the caller's
// (see NormalTail).
#ifndef DORVANE_PASSES_MIXTURE_POSTERIOR_H
#define DORVANE_PASSES_MIXTURE_POSTERIOR_H

#include <cstddef>

#include "mixture_kernels.h"

namespace dorvane_passes {

// The units of the difference d = c1 theta1 - c2 theta2 (data units per z
// unit of each coordinate): c[i * c_step], c_step 0 (one number) or 1.
struct Units {
  const double* c1;
  const double* c2;
  std::ptrdiff_t c1_step;
  std::ptrdiff_t c2_step;
};

// The columns, n each (z units, mean_diff in Units); a null pointer is a
// column not asked for, and its work is left out where it is its own
// (the normal tails of a false sign rate, the class sums); the others
// have the same bits either way. The
// class probabilities are sums of the components' posterior weights by
// whether a component has variance in coordinate 1, 2 or both (the null
// and any component with neither count as the null class); lfdr_only1 is
// the sum over the classes other than only1, never 1 minus prob_only1.
// Every class sum and false sign rate is capped at 1.
struct PosteriorColumns {
  double* prob;
  double* odds;
  double* mean1;
  double* mean2;
  double* lfdr;
  double* sd1;
  double* sd2;
  double* lfsr1;
  double* lfsr2;
  double* prob_only1;
  double* prob_only2;
  double* prob_shared;
  double* lfdr_only1;
  double* lfdr_only2;
  double* mean_diff;
  double* lfsr_diff;
};

// A component's prior variance of the difference at or below this share
// of the coordinates' is none (rounding leaves about 1e-16 of it where a
// shape makes the effects exactly equal): d is then exactly zero.
constexpr double kDifferenceTolerance = 1e-10;

// P(X <= t) of a standard normal, t <= 0: R's pnorm() in the package
// (the glue passes it, so the rates have the bits of the R code), or
// erfc() if null (the C++ tests and the fuzz target, without R).
using NormalTail = double (*)(double t);

// The table of every pair under the components with log weights log_pi;
// component 0 is the point mass at zero.
void posterior_table(const Pairs& pairs, const Components& comp,
                     const double* log_pi, const Units& units,
                     const PosteriorColumns& out,
                     NormalTail normal_tail = nullptr);

// lfdr alone, with posterior_table()'s bits.
void posterior_lfdr(const Pairs& pairs, const Components& comp,
                    const double* log_pi, double* lfdr);

}  // namespace dorvane_passes

#endif  // DORVANE_PASSES_MIXTURE_POSTERIOR_H
