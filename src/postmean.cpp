// Weighted posterior mean of the signal given that it is present.
#include "fp_strict.h"

#include "dorvane.h"
#include "postmean.h"

// Builds the gain matrix once, then applies it to each observation pair and scales by its weight;
// a count of zero or less writes nothing.
extern "C" void Cpostmean(const int* n, const double* w1, const double* w2,
                          const double* vprior, const double* sigma,
                          const double* weight, double* mean1, double* mean2) {
  const int count = *n;
  const dorvane::Gain k = dorvane::gain(vprior, sigma);
  dorvane::for_each_observation<dorvane::PosteriorMeanTerms>(
      count, k, [=](int i, const auto& terms) {
        using L = dorvane::LaneOf<decltype(terms)>;
        // Here w1 is the first coordinate, whereas the likelihood routine puts w2 first.
        const L x = dorvane::load<L>(w1 + i), y = dorvane::load<L>(w2 + i);
        const L wt = dorvane::load<L>(weight + i);
        // The inputs are already loaded, so mean1 may be the same array as w1.
        dorvane::store(mean1 + i, terms.mean1(x, y, wt));
        dorvane::store(mean2 + i, terms.mean2(x, y, wt));
      });
}
