// Posterior odds and probability that each observation carries signal.
#include "fp_strict.h"

#include <cmath>

#include "covariance.h"
#include "dorvane.h"

namespace {

using dorvane::Packed;

// The type in which the odds are formed before they are rounded for storage.
// Its exponent range exceeds a double's on x86 (80-bit x87 long double), so
// exp(0.5 Q) * F stays finite there and the probability is formed from the
// unrounded odds. Where long double is no wider than double (64-bit Windows
// toolchains that follow MSVC, ARM64) the odds can overflow; prob_from_odds
// then returns what the wide type would give. DORVANE_NARROW_ODDS builds that
// narrow path on any platform, so the tests can check it here.
#if defined(DORVANE_NARROW_ODDS)
using WideOdds = double;
#else
using WideOdds = long double;
#endif

// The cap keeps exp's argument at 700 at most: exp(700) ~ 1.01e304 is finite.
// A NaN compares unordered, so it passes unchanged.
double cap_exponent(double q) { return q > 1400.0 ? 1400.0 : q; }

// After the cap, exp(0.5 Q) is at most exp(700) < 1.015e304 (or NaN), so
// with |F| at most this bound the odds stay below 1.015e308, short of the
// largest double, and cannot round to infinity.
constexpr double kFactorNeverOverflows = 1e4;

// odds / (odds + 1) in the wide type. When the product overflowed a double
// although the prior factor is finite, the true odds lie beyond the largest
// double, so their probability rounds to exactly 1. may_overflow is false
// when the factor is not finite, or too small for that to happen.
double prob_from_odds(WideOdds odds, double stored_odds, bool may_overflow) {
  if (may_overflow && std::isinf(stored_odds)) return 1.0;
  return static_cast<double>(odds / (odds + 1.0));
}

// The wide-type part for one block: odds[j] and prob[j] from exps[j], in
// index order. Kept out of line so the compiler converts the factor here,
// once per block, instead of holding it in an x87 register across the exp
// calls of the block before, which would spill and reload it around every
// call.
[[gnu::noinline]] void odds_from_exponentials(const double* exps, int len,
                                              double factor, bool may_overflow,
                                              double* odds, double* prob) {
  const WideOdds wide_factor = factor;
  for (int j = 0; j < len; ++j) {
    const WideOdds wide = static_cast<WideOdds>(exps[j]) * wide_factor;
    const double stored = static_cast<double>(wide);
    odds[j] = stored;
    prob[j] = prob_from_odds(wide, stored, may_overflow);
  }
}

}  // namespace

extern "C" void Cdorvcalcodds(const int* n, const double* w1, const double* w2,
                              const double* vprior, const double* sigma,
                              const double* pprior, double* prob,
                              double* odds) {
  const Packed s = dorvane::load_packed(sigma);
  const Packed v = dorvane::load_packed(vprior);
  const double det_s = dorvane::determinant(s);
  const Packed t = dorvane::add(v, s);
  const double det_t = dorvane::determinant(t);
  const Packed inv_s = dorvane::inverse(s, det_s);
  const Packed inv_t = dorvane::inverse(t, det_t);

  // The exponent's coefficients are the entries of inv(Sigma) - inv(T).
  const double alpha = inv_s.m11 - inv_t.m11;
  const double half_beta = inv_s.m12 - inv_t.m12;
  const double beta = half_beta + half_beta;
  const double gamma = inv_s.m22 - inv_t.m22;

  const double p = *pprior;
  const double factor = std::sqrt(det_s / det_t) * (p / (1.0 - p));
  // Whether a stored odds value can be infinite although the factor is
  // finite; usually not, and the loop then skips that test.
  const bool may_overflow =
      std::isfinite(factor) && !(std::fabs(factor) <= kFactorNeverOverflows);

  // The observations go in blocks of kBlock: first the exponentials of the
  // whole block, then its products and quotients in the wide type. On x86
  // these are x87 operations; with no call to exp between them they run back
  // to back, with the factor held in a register, instead of waiting on each
  // call's result. Every observation still goes through exactly the same
  // operations, and the outputs are written in index order.
  constexpr int kBlock = 256;
  double exps[kBlock];
  const int count = *n;
  for (int start = 0; start < count;) {
    const int len = count - start < kBlock ? count - start : kBlock;
    for (int j = 0; j < len; ++j) {
      const double x = w1[start + j];
      const double y = w2[start + j];
      const double q = cap_exponent(alpha * dorvane::square(x) + beta * x * y +
                                    gamma * dorvane::square(y));
      exps[j] = std::exp(0.5 * q);
    }
    odds_from_exponentials(exps, len, factor, may_overflow, odds + start,
                           prob + start);
    start += len;
  }
}
