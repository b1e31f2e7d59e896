// Compiled with the module's floating-point flags, as the routines are.
#include "one_pass_reference.h"

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "fp_strict.h"

namespace dorvane_reference {
namespace {

using dorvane::Packed;
using dorvane::QuadraticForm;

struct LogWeights {
  double noise_prior, signal_prior, noise_norm, signal_norm;
};

double log_mixture_from_exponents(const LogWeights& lw, double q_noise,
                                  double q_signal) {
  const double a = lw.noise_prior - 0.5 * q_noise - lw.noise_norm;
  const double b = lw.signal_prior - 0.5 * q_signal - lw.signal_norm;
  const double hi = a > b ? a : b;
  const double lo = a > b ? b : a;
  if (hi == -HUGE_VAL) return hi;
  return hi + std::log(1.0 + std::exp(lo - hi));
}

bool too_small_for_log(double m) { return m >= 0.0 && m < DBL_MIN; }

double cap_exponent(double q) { return q > 1400.0 ? 1400.0 : q; }

template <typename Wide>
double prob_from_odds(Wide odds, double stored_odds, bool factor_finite) {
  if (factor_finite && std::isinf(stored_odds)) return 1.0;
  return static_cast<double>(odds / (odds + 1.0));
}

template <typename Wide>
void calcodds(const int* n, const double* w1, const double* w2,
              const double* vprior, const double* sigma, const double* pprior,
              double* prob, double* odds) {
  const Packed s = dorvane::load_packed(sigma);
  const Packed v = dorvane::load_packed(vprior);
  const double det_s = dorvane::determinant(s);
  const Packed t = dorvane::add(v, s);
  const double det_t = dorvane::determinant(t);
  const Packed inv_s = dorvane::inverse(s, det_s);
  const Packed inv_t = dorvane::inverse(t, det_t);
  const double alpha = inv_s.m11 - inv_t.m11;
  const double half_beta = inv_s.m12 - inv_t.m12;
  const double beta = half_beta + half_beta;
  const double gamma = inv_s.m22 - inv_t.m22;
  const double p = *pprior;
  const double factor = std::sqrt(det_s / det_t) * (p / (1.0 - p));
  const bool factor_finite = std::isfinite(factor);
  for (int i = 0; i < *n; ++i) {
    const double x = w1[i];
    const double y = w2[i];
    const double q = cap_exponent(alpha * dorvane::square(x) + beta * x * y +
                                  gamma * dorvane::square(y));
    const Wide wide = static_cast<Wide>(std::exp(0.5 * q)) * factor;
    const double stored = static_cast<double>(wide);
    odds[i] = stored;
    prob[i] = prob_from_odds(wide, stored, factor_finite);
  }
}

}  // namespace

void negloglik(const double* par, const double* sigma, const double* w1,
               const double* w2, const int* n, double* value) {
  const double p = par[0];
  const double v11 = par[1];
  const double rho = par[2];
  const double v22 = par[3];
  const Packed s = dorvane::load_packed(sigma);
  const double v12 = std::sqrt(v11 * v22) * rho;
  const Packed t = dorvane::add(Packed{v11, v12, v22}, s);
  const double det_t = dorvane::determinant(t);
  const double norm_t = dorvane::normaliser(det_t);
  const double det_s = dorvane::determinant(s);
  const double norm_s = dorvane::normaliser(det_s);
  const QuadraticForm form_t =
      dorvane::quadratic_form(dorvane::inverse(t, det_t));
  const QuadraticForm form_s =
      dorvane::quadratic_form(dorvane::inverse(s, det_s));
  const double noise_weight = 1.0 - p;
  const LogWeights log_weights{std::log(noise_weight), std::log(p),
                               std::log(norm_s), std::log(norm_t)};
  double acc = 0.0;
  for (int i = 0; i < *n; ++i) {
    const double x = w2[i];
    const double y = w1[i];
    const double q_signal = dorvane::evaluate(form_t, x, y);
    const double q_noise = dorvane::evaluate(form_s, x, y);
    const double f1 = std::exp(-0.5 * q_signal) / norm_t;
    const double f0 = std::exp(-0.5 * q_noise) / norm_s;
    const double m = f0 * noise_weight + p * f1;
    if (too_small_for_log(m)) {
      acc = acc + log_mixture_from_exponents(log_weights, q_noise, q_signal);
    } else {
      acc = acc + std::log(m);
    }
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
