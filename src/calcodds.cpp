// Posterior odds and probability that each observation carries signal.
#include "fp_strict.h"

#include <cmath>

#include "covariance.h"
#include "dorvane.h"
#include "two_lanes.h"

namespace {

using dorvane::Packed;
using dorvane::QuadraticForm;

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

// The cap keeps exp's argument at 700 at most: exp(700) ~ 1.01e304 is finite.
// A NaN compares unordered, so it passes unchanged.
double cap_exponent(double q) { return q > 1400.0 ? 1400.0 : q; }

// After the cap, exp(0.5 Q) is at most exp(700) < 1.015e304 (or NaN), so
// with |F| at most this bound the odds stay below 1.015e308, short of the
// largest double, and cannot round to infinity.
constexpr double kFactorNeverOverflows = 1e4;

// 0.5 * cap(Q) for one observation.
double half_exponent(const QuadraticForm& q, double x, double y) {
  return 0.5 * cap_exponent(dorvane::evaluate(q, x, y));
}

// 0.5 * cap(Q) for len observations. MINPD(1400, q) returns q unless
// 1400 < q, which is the cap with NaN passing through.
void half_exponents(const QuadraticForm& q, const double* x, const double* y,
                    int len, double* out) {
  int j = 0;
#if DORVANE_TWO_LANES
  const dorvane::FormLanes form = dorvane::broadcast(q);
  const __m128d cap = _mm_set1_pd(1400.0), half = _mm_set1_pd(0.5);
  for (; j + 2 <= len; j += 2) {
    const __m128d e =
        dorvane::evaluate(form, _mm_loadu_pd(x + j), _mm_loadu_pd(y + j));
    _mm_storeu_pd(out + j, _mm_mul_pd(half, _mm_min_pd(cap, e)));
  }
#endif
  for (; j < len; ++j) out[j] = half_exponent(q, x[j], y[j]);
}

// odds = exp(0.5 Q) * F in the wide type, rounded for storage, then
// prob = odds / (odds + 1) from the unrounded odds. When the product
// overflowed a double although the factor is finite, the true odds lie
// beyond the largest double, so their probability rounds to exactly 1.
// kMayOverflow is false when the factor is not finite, or too small for
// that to happen, and the test is then left out. The factor is a volatile
// double so that it is read from memory at each use: otherwise the compiler
// widens it once and, as no x87 register survives the call to exp, spills
// and reloads it in the 80-bit format, a far slower load than a double's on
// some processors.
template <bool kMayOverflow>
void store_odds(double exponential, const volatile double& factor, double* odds,
                double* prob) {
  const WideOdds wide = static_cast<WideOdds>(exponential) * factor;
  const double stored = static_cast<double>(wide);
  *odds = stored;
  *prob = kMayOverflow && std::isinf(stored)
              ? 1.0
              : static_cast<double>(wide / (wide + 1.0));
}

template <bool kMayOverflow>
void store_odds_block(const double* exps, int len, double factor, double* odds,
                      double* prob) {
  for (int j = 0; j < len; ++j)
    store_odds<kMayOverflow>(exps[j], factor, odds + j, prob + j);
}

constexpr int kBlock = 256;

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
                    const QuadraticForm& c, double factor, double* odds,
                    double* prob) {
  // Read from memory at each use: see store_odds.
  const volatile double factor_in_memory = factor;
  double buffers[2][kBlock];
  double* pending = buffers[1];  // exponentials still waiting for step three
  int pending_len = 0;
  for (int start = 0; start < count;) {
    const int len = count - start < kBlock ? count - start : kBlock;
    double* current = pending == buffers[0] ? buffers[1] : buffers[0];
    half_exponents(c, w1 + start, w2 + start, len, current);
    double* pending_odds = odds + (start - pending_len);
    double* pending_prob = prob + (start - pending_len);
    if (len == pending_len) {
      for (int j = 0; j < len; ++j) {
        current[j] = std::exp(current[j]);
        store_odds<kMayOverflow>(pending[j], factor_in_memory, pending_odds + j,
                                 pending_prob + j);
      }
    } else {
      for (int j = 0; j < len; ++j) current[j] = std::exp(current[j]);
      store_odds_block<kMayOverflow>(pending, pending_len, factor, pending_odds,
                                     pending_prob);
    }
    pending = current;
    pending_len = len;
    start += len;
  }
  if (pending_len > 0)
    store_odds_block<kMayOverflow>(pending, pending_len, factor,
                                   odds + (count - pending_len),
                                   prob + (count - pending_len));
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

  // Q's coefficients alpha, beta, gamma come from inv(Sigma) - inv(T).
  const QuadraticForm c = dorvane::quadratic_form(Packed{
      inv_s.m11 - inv_t.m11, inv_s.m12 - inv_t.m12, inv_s.m22 - inv_t.m22});

  const double p = *pprior;
  const double factor = std::sqrt(det_s / det_t) * (p / (1.0 - p));
  // Whether a stored odds value can be infinite although the factor is
  // finite; usually not, and the loop then leaves that test out.
  const bool may_overflow =
      std::isfinite(factor) && !(std::fabs(factor) <= kFactorNeverOverflows);
  if (may_overflow) {
    odds_in_blocks<true>(*n, w1, w2, c, factor, odds, prob);
  } else {
    odds_in_blocks<false>(*n, w1, w2, c, factor, odds, prob);
  }
}
