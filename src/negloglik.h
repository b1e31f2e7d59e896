// Cdorvnegloglik's arithmetic: its per-call setup and each observation's
// likelihood term, with the log-domain path for a density that underflows,
// written once for a lane type L (double or Lanes, see two_lanes.h). The
// routine's blocked loop (negloglik.cpp) and the tests' one-pass reference
// loop both use it. Each formula states its order of operations; every
// result depends on it to the bit.
#ifndef DORVANE_NEGLOGLIK_H
#define DORVANE_NEGLOGLIK_H

#include "fp_strict.h"  // before any arithmetic below

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "two_lanes.h"

namespace dorvane {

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

}  // namespace dorvane

#endif  // DORVANE_NEGLOGLIK_H
