// Compiled with the module's floating-point flags, as the routines are. The
// per-call setup and the per-observation formulas are the module's own
// (negloglik.h, calcodds.h, postmean.h); what differs is the loop: one
// observation after the other, each finished before the next begins, with
// no blocks and no lanes.
#include "one_pass_reference.h"

#include <cmath>

#include "fp_strict.h"
#include "calcodds.h"
#include "negloglik.h"
#include "postmean.h"

namespace dorvane_reference {
namespace {

// Every finite factor keeps the overflow test, without the module's
// shortcut for factors too small to overflow.
template <typename Wide>
void calcodds(const int* n, const double* w1, const double* w2,
              const double* vprior, const double* sigma, const double* pprior,
              double* prob, double* odds) {
  const dorvane::OddsSetup setup = dorvane::odds_setup(vprior, sigma, pprior);
  const dorvane::OddsTerms<double> terms(setup);
  const bool factor_finite = std::isfinite(setup.factor);
  for (int i = 0; i < *n; ++i) {
    const double e = std::exp(terms.half_exponent(w1[i], w2[i]));
    if (factor_finite) {
      dorvane::store_odds<Wide, true>(e, setup.factor, odds + i, prob + i);
    } else {
      dorvane::store_odds<Wide, false>(e, setup.factor, odds + i, prob + i);
    }
  }
}

}  // namespace

void negloglik(const double* par, const double* sigma, const double* w1,
               const double* w2, const int* n, double* value) {
  const dorvane::LikelihoodSetup setup = dorvane::likelihood_setup(par, sigma);
  const dorvane::LikelihoodTerms<double> terms(setup);
  double acc = 0.0;
  for (int i = 0; i < *n; ++i) {
    const double x = w2[i];
    const double y = w1[i];
    const double m = terms.mixture(std::exp(terms.signal_exponent(x, y)),
                                   std::exp(terms.noise_exponent(x, y)));
    acc = dorvane::add_log_mixture(acc, setup, m, &x, &y);
  }
  *value = -acc;
}

void calcodds_wide(const int* n, const double* w1, const double* w2,
                   const double* vprior, const double* sigma,
                   const double* pprior, double* prob, double* odds) {
  calcodds<long double>(n, w1, w2, vprior, sigma, pprior, prob, odds);
}

void calcodds_narrow(const int* n, const double* w1, const double* w2,
                     const double* vprior, const double* sigma,
                     const double* pprior, double* prob, double* odds) {
  calcodds<double>(n, w1, w2, vprior, sigma, pprior, prob, odds);
}

}  // namespace dorvane_reference
