// The three routines' arithmetic: what each computes once per call (its
// setup), and the formulas it applies to each observation, written once for
// a lane type L (double or Lanes, see two_lanes.h). The routines' blocked
// loops and the tests' one-pass reference loops both use them. Each formula
// states its order of operations; every result depends on it to the bit.
#ifndef DORVANE_KERNELS_H
#define DORVANE_KERNELS_H

#include "fp_strict.h"  // before any arithmetic below

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "two_lanes.h"

namespace dorvane {

// Observations per block in the likelihood's and the odds' loops: each
// block is taken through its passes while it is still in the cache.
constexpr int kBlock = 256;

// ---- Cdorvnegloglik --------------------------------------------------------

// Logarithms of each component's weight times its normaliser's reciprocal,
// used only when an observation's mixture density is too small to take
// directly.
struct LogWeights {
  double noise_prior;   // log(1 - p)
  double signal_prior;  // log(p)
  double noise_norm;    // log N_Sigma
  double signal_norm;   // log N_T
};

struct LikelihoodSetup {
  QuadraticForm signal;  // of inv(T)
  QuadraticForm noise;   // of inv(Sigma)
  double norm_t;
  double norm_s;
  double noise_weight;  // 1 - p
  double p;
  LogWeights log_weights;
};

// par = (p, v11, rho, v22); V's off-diagonal is the square root of the
// product of the variances, then times rho.
inline LikelihoodSetup likelihood_setup(const double* par,
                                        const double* sigma) {
  const double p = par[0];
  const double v11 = par[1];
  const double rho = par[2];
  const double v22 = par[3];
  const Packed s = load_packed(sigma);
  const double v12 = std::sqrt(v11 * v22) * rho;
  const Packed t = add(Packed{v11, v12, v22}, s);
  const double det_t = determinant(t);
  const double norm_t = normaliser(det_t);
  const double det_s = determinant(s);
  const double norm_s = normaliser(det_s);
  const double noise_weight = 1.0 - p;
  return {quadratic_form(inverse(t, det_t)),
          quadratic_form(inverse(s, det_s)),
          norm_t,
          norm_s,
          noise_weight,
          p,
          {std::log(noise_weight), std::log(p), std::log(norm_s),
           std::log(norm_t)}};
}

// One observation's likelihood term, in two steps around the exp calls:
// the exponents -0.5 Q_T and -0.5 Q_Sigma, then from their exponentials
// f1 = exp(-0.5 Q_T) / N_T, f0 = exp(-0.5 Q_Sigma) / N_Sigma and the mixture
// density f0 (1 - p) + p f1.
template <typename L>
class LikelihoodTerms {
 public:
  using Lane = L;
  explicit LikelihoodTerms(const LikelihoodSetup& s)
      : signal_(broadcast<L>(s.signal)),
        noise_(broadcast<L>(s.noise)),
        minus_half_(-0.5),
        norm_t_(s.norm_t),
        norm_s_(s.norm_s),
        noise_weight_(s.noise_weight),
        p_(s.p) {}

  L signal_exponent(L x, L y) const {
    return minus_half_ * evaluate(signal_, x, y);
  }
  L noise_exponent(L x, L y) const {
    return minus_half_ * evaluate(noise_, x, y);
  }
  L mixture(L signal_exp, L noise_exp) const {
    const L f1 = signal_exp / norm_t_;
    const L f0 = noise_exp / norm_s_;
    return f0 * noise_weight_ + p_ * f1;
  }

 private:
  QuadraticFormOf<L> signal_;
  QuadraticFormOf<L> noise_;
  L minus_half_;
  L norm_t_;
  L norm_s_;
  L noise_weight_;
  L p_;
};

// Zero or subnormal, but not negative and not NaN: those keep the direct
// formula, whose NaN the caller should see. The first test alone settles
// the usual case, a normal positive density (NaN fails it too).
inline bool too_small_for_log(double m) { return m < DBL_MIN && m >= 0.0; }

// An outlier far from both components makes f0 (1 - p) + p f1 underflow to
// zero (or lose its precision as a subnormal), which would turn the whole
// sum into +Inf although the true value is finite. There the logarithm is
// taken in the log domain as a log-sum-exp of the two components.
inline double log_mixture_from_exponents(const LogWeights& lw, double q_noise,
                                         double q_signal) {
  const double a = lw.noise_prior - 0.5 * q_noise - lw.noise_norm;
  const double b = lw.signal_prior - 0.5 * q_signal - lw.signal_norm;
  const double hi = a > b ? a : b;
  const double lo = a > b ? b : a;
  if (hi == -HUGE_VAL) return hi;  // both components are truly zero
  // log(1 + x) rather than log1p keeps the module on exp, log and sqrt; the
  // result is below -708, so the absolute error of log(1 + x) is immaterial.
  return hi + std::log(1.0 + std::exp(lo - hi));
}

// acc plus the logarithm of the mixture density m of the observation
// (*x, *y). Where m is too small, the quadratic forms are formed again, to
// the same bits; only then are the data read.
inline double add_log_mixture(double acc, const LikelihoodSetup& s, double m,
                              const double* x, const double* y) {
  if (too_small_for_log(m)) {
    return acc + log_mixture_from_exponents(s.log_weights,
                                            evaluate(s.noise, *x, *y),
                                            evaluate(s.signal, *x, *y));
  }
  return acc + std::log(m);
}

// ---- Cdorvcalcodds ---------------------------------------------------------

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

// ---- Cpostmean -------------------------------------------------------------

// Rows of the gain matrix K = inv(inv(V) + inv(Sigma)) * inv(Sigma).
struct Gain {
  double k11;
  double k12;
  double k21;
  double k22;
};

// Built through the three inverses rather than as V * inv(V + Sigma), so a
// singular V or Sigma yields NaN throughout instead of a finite shortcut.
inline Gain gain(const double* vprior, const double* sigma) {
  const Packed s = load_packed(sigma);
  const Packed v = load_packed(vprior);
  const double det_s = determinant(s);
  const double det_v = determinant(v);
  const Packed g = inverse(s, det_s);
  const Packed inv_v = inverse(v, det_v);
  // Posterior precision H = inv(V) + inv(Sigma).
  const Packed h = add(inv_v, g);
  const double det_h = determinant(h);
  const Packed r = inverse(h, det_h);
  return {r.m11 * g.m11 + r.m12 * g.m12, r.m11 * g.m12 + r.m12 * g.m22,
          r.m12 * g.m11 + r.m22 * g.m12, r.m12 * g.m12 + r.m22 * g.m22};
}

// K (x, y) times the weight; the weight multiplies the finished sum, last.
template <typename L>
class PosteriorMeanTerms {
 public:
  using Lane = L;
  explicit PosteriorMeanTerms(const Gain& k)
      : k11_(k.k11), k12_(k.k12), k21_(k.k21), k22_(k.k22) {}

  L mean1(L x, L y, L weight) const { return (x * k11_ + y * k12_) * weight; }
  L mean2(L x, L y, L weight) const { return (x * k21_ + y * k22_) * weight; }

 private:
  L k11_;
  L k12_;
  L k21_;
  L k22_;
};

}  // namespace dorvane

#endif  // DORVANE_KERNELS_H
