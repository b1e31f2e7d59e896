// Negative log-likelihood of the two-component mixture
// (1 - p) N(0, Sigma) + p N(0, V + Sigma).
#include "fp_strict.h"

#include <cmath>

#include "dorvane.h"
#include "negloglik.h"

namespace {

using dorvane::kBlock;
using dorvane::LaneOf;
using dorvane::LikelihoodSetup;
using dorvane::LikelihoodTerms;

// -0.5 * Q_T and -0.5 * Q_Sigma for len observations.
void exponent_pass(const LikelihoodSetup& setup, const double* xs,
                   const double* ys, int len, double* signal, double* noise) {
  dorvane::for_each_observation<LikelihoodTerms>(
      len, setup, [=](int j, const auto& terms) {
        using L = LaneOf<decltype(terms)>;
        const L x = dorvane::load<L>(xs + j), y = dorvane::load<L>(ys + j);
        dorvane::store(signal + j, terms.signal_exponent(x, y));
        dorvane::store(noise + j, terms.noise_exponent(x, y));
      });
}

// The mixture densities of len observations from their exponentials.
void mixture_pass(const LikelihoodSetup& setup, const double* signal,
                  const double* noise, int len, double* mixture) {
  dorvane::for_each_observation<LikelihoodTerms>(
      len, setup, [=](int j, const auto& terms) {
        using L = LaneOf<decltype(terms)>;
        dorvane::store(mixture + j, terms.mixture(dorvane::load<L>(signal + j),
                                                  dorvane::load<L>(noise + j)));
      });
}

}  // namespace

extern "C" void Cdorvnegloglik(const double* par, const double* sigma,
                               const double* w1, const double* w2, const int* n,
                               double* value) {
  const LikelihoodSetup setup = dorvane::likelihood_setup(par, sigma);

  // The observations go in blocks of kBlock, each in four passes: the
  // exponents, the exponentials, the mixture densities, then their
  // logarithms added in index order. Within one observation log must wait for
  // both exp calls; across a block the calls are independent and overlap.
  // The arithmetic passes have no calls in them and run two observations at
  // a time where the processor has the lanes for it (two_lanes.h). Every
  // observation still goes through exactly the same operations, each rounded
  // as before.
  double signal[kBlock];  // -0.5 * q_signal, then its exponential
  double noise[kBlock];   // -0.5 * q_noise, then its exponential
  double mixture[kBlock];
  const int count = *n;
  double acc = 0.0;
  for (int start = 0; start < count;) {
    const int len = count - start < kBlock ? count - start : kBlock;
    // This routine pairs the data with w2 as the first coordinate.
    const double* xs = w2 + start;
    const double* ys = w1 + start;
    exponent_pass(setup, xs, ys, len, signal, noise);
    for (int j = 0; j < len; ++j) {
      signal[j] = std::exp(signal[j]);
      noise[j] = std::exp(noise[j]);
    }
    mixture_pass(setup, signal, noise, len, mixture);
    for (int j = 0; j < len; ++j) {
      acc = dorvane::add_log_mixture(acc, setup, mixture[j], xs + j, ys + j);
    }
    start += len;
  }
  *value = -acc;
}
