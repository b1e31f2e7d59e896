// Cdorvcalcodds's arithmetic: its per-call setup and each observation's
// odds and probability, written once for a lane type L (double or Lanes,
// see two_lanes.h). The routine's blocked loop (calcodds.cpp) and the
// tests' one-pass reference loop both use it. Each formula states its order
// of operations; every result depends on it to the bit.
#ifndef DORVANE_CALCODDS_H
#define DORVANE_CALCODDS_H

#include "fp_strict.h"  // before any arithmetic below

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "two_lanes.h"

namespace dorvane {

struct OddsSetup {
  QuadraticForm exponent;  // alpha, beta, gamma: of inv(Sigma) - inv(T)
  double factor;           // F = sqrt(dS / dT) * (p / (1 - p))
};

inline OddsSetup odds_setup(const double* vprior, const double* sigma,
                            const double* pprior) {
  const Packed s = load_packed(sigma);
  const Packed v = load_packed(vprior);
  const double det_s = determinant(s);
  const Packed t = add(v, s);
  const double det_t = determinant(t);
  const Packed inv_s = inverse(s, det_s);
  const Packed inv_t = inverse(t, det_t);
  const QuadraticForm exponent = quadratic_form(Packed{
      inv_s.m11 - inv_t.m11, inv_s.m12 - inv_t.m12, inv_s.m22 - inv_t.m22});
  const double p = *pprior;
  return {exponent, std::sqrt(det_s / det_t) * (p / (1.0 - p))};
}

// 0.5 * cap(Q) for the observation (x, y). The cap keeps exp's argument at
// 700 at most: exp(700) ~ 1.01e304 is finite. minimum(1400, Q) returns Q
// unless 1400 < Q, so a NaN passes unchanged.
template <typename L>
class OddsTerms {
 public:
  using Lane = L;
  explicit OddsTerms(const OddsSetup& s)
      : exponent_(broadcast<L>(s.exponent)), cap_(1400.0), half_(0.5) {}

  L half_exponent(L x, L y) const {
    return half_ * minimum(cap_, evaluate(exponent_, x, y));
  }

 private:
  QuadraticFormOf<L> exponent_;
  L cap_;
  L half_;
};

// After the cap, exp(0.5 Q) is at most exp(700) < 1.015e304 (or NaN), so
// with |F| at most this bound the odds stay below 1.015e308, short of the
// largest double, and cannot round to infinity.
constexpr double kFactorNeverOverflows = 1e4;

// Whether a stored odds value can be infinite although the factor is
// finite; usually not, and the loops then leave that test out.
inline bool odds_may_overflow(double factor) {
  return std::isfinite(factor) && !(std::fabs(factor) <= kFactorNeverOverflows);
}

// odds = exp(0.5 Q) * F in the type Wide, rounded for storage, then
// prob = odds / (odds + 1) from the unrounded odds. Where Wide's exponent
// range exceeds a double's (x87 long double), exp(0.5 Q) * F stays finite
// and so does the probability. When the product overflowed a double
// although the factor is finite, the true odds lie beyond the largest
// double, so their probability rounds to exactly 1. kMayOverflow is false
// when the factor is not finite, or too small for that to happen, and the
// test is then left out. The factor is a volatile double so that it is read
// from memory at each use: otherwise the compiler widens it once and, as no
// x87 register survives the call to exp, spills and reloads it in the
// 80-bit format, a far slower load than a double's on some processors.
template <typename Wide, bool kMayOverflow>
inline void store_odds(double exponential, const volatile double& factor,
                       double* odds, double* prob) {
  const Wide wide = static_cast<Wide>(exponential) * factor;
  const double stored = static_cast<double>(wide);
  *odds = stored;
  *prob = kMayOverflow && std::isinf(stored)
              ? 1.0
              : static_cast<double>(wide / (wide + 1.0));
}

}  // namespace dorvane

#endif  // DORVANE_CALCODDS_H
