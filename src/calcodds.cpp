// Posterior odds and probability that each observation carries signal.
#include "fp_strict.h"

#include <cmath>

#include "dorvane.h"
#include "calcodds.h"

namespace {

using dorvane::kBlock;
using dorvane::OddsSetup;

// The type in which the odds are formed before they are rounded for storage.
// Its exponent range exceeds a double's on x86 (80-bit x87 long double), so
// exp(0.5 Q) * F stays finite there and the probability is formed from the
// unrounded odds. Where long double is no wider than double (64-bit Windows
// toolchains that follow MSVC, ARM64) the odds can overflow; store_odds then
// returns what the wide type would give. DORVANE_NARROW_ODDS builds that
// narrow path on any platform, so the tests can check it here.
#if defined(DORVANE_NARROW_ODDS)
using WideOdds = double;
#else
using WideOdds = long double;
#endif

// 0.5 * cap(Q) for len observations.
void half_exponents(const OddsSetup& setup, const double* x, const double* y,
                    int len, double* out) {
  dorvane::for_each_observation<dorvane::OddsTerms>(
      len, setup, [=](int j, const auto& terms) {
        using L = dorvane::LaneOf<decltype(terms)>;
        dorvane::store(out + j, terms.half_exponent(dorvane::load<L>(x + j),
                                                    dorvane::load<L>(y + j)));
      });
}

template <bool kMayOverflow>
void store_odds_block(const double* exps, int len, double factor, double* odds,
                      double* prob) {
  for (int j = 0; j < len; ++j)
    dorvane::store_odds<WideOdds, kMayOverflow>(exps[j], factor, odds + j,
                                                prob + j);
}

// The observations go in blocks of kBlock, each in three steps: the half
// exponents of the whole block, their exponentials, and the odds and
// probabilities. The third step of a block runs inside the second step of
// the next: its x87 product and quotient do not depend on the exp being
// computed beside them, so the processor overlaps the two instead of
// running the divisions back to back after the calls. Every observation
// still goes through exactly the same operations, and the outputs are
// written in index order, each block's after its inputs have been read.
template <bool kMayOverflow>
void odds_in_blocks(int count, const double* w1, const double* w2,
                    const OddsSetup& setup, double* odds, double* prob) {
  // Read from memory at each use: see store_odds.
  const volatile double factor_in_memory = setup.factor;
  double buffers[2][kBlock];
  double* pending = buffers[1];  // exponentials still waiting for step three
  int pending_len = 0;
  for (int start = 0; start < count;) {
    const int len = count - start < kBlock ? count - start : kBlock;
    double* current = pending == buffers[0] ? buffers[1] : buffers[0];
    half_exponents(setup, w1 + start, w2 + start, len, current);
    double* pending_odds = odds + (start - pending_len);
    double* pending_prob = prob + (start - pending_len);
    if (len == pending_len) {
      for (int j = 0; j < len; ++j) {
        current[j] = std::exp(current[j]);
        dorvane::store_odds<WideOdds, kMayOverflow>(
            pending[j], factor_in_memory, pending_odds + j, pending_prob + j);
      }
    } else {
      for (int j = 0; j < len; ++j) current[j] = std::exp(current[j]);
      store_odds_block<kMayOverflow>(pending, pending_len, setup.factor,
                                     pending_odds, pending_prob);
    }
    pending = current;
    pending_len = len;
    start += len;
  }
  if (pending_len > 0)
    store_odds_block<kMayOverflow>(pending, pending_len, setup.factor,
                                   odds + (count - pending_len),
                                   prob + (count - pending_len));
}

}  // namespace

extern "C" void Cdorvcalcodds(const int* n, const double* w1, const double* w2,
                              const double* vprior, const double* sigma,
                              const double* pprior, double* prob,
                              double* odds) {
  const OddsSetup setup = dorvane::odds_setup(vprior, sigma, pprior);
  if (dorvane::odds_may_overflow(setup.factor)) {
    odds_in_blocks<true>(*n, w1, w2, setup, odds, prob);
  } else {
    odds_in_blocks<false>(*n, w1, w2, setup, odds, prob);
  }
}
