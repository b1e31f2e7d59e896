// Negative log-likelihood of the two-component mixture
// (1 - p) N(0, Sigma) + p N(0, V + Sigma).
#include "fp_strict.h"

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "dorvane.h"

namespace {

using dorvane::Packed;
using dorvane::QuadraticForm;

// Logarithms of each component's weight times its normaliser's reciprocal,
// used only when an observation's mixture density is too small to take
// directly.
struct LogWeights {
  double noise_prior;   // log(1 - p)
  double signal_prior;  // log(p)
  double noise_norm;    // log N_Sigma
  double signal_norm;   // log N_T
};

// An outlier far from both components makes f0 (1 - p) + p f1 underflow to
// zero (or lose its precision as a subnormal), which would turn the whole
// sum into +Inf although the true value is finite. There the logarithm is
// taken in the log domain as a log-sum-exp of the two components.
double log_mixture_from_exponents(const LogWeights& lw, double q_noise,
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

// Zero or subnormal, but not negative and not NaN: those keep the direct
// formula, whose NaN the caller should see.
bool too_small_for_log(double m) { return m >= 0.0 && m < DBL_MIN; }

}  // namespace

extern "C" void Cdorvnegloglik(const double* par, const double* sigma,
                               const double* w1, const double* w2, const int* n,
                               double* value) {
  const double p = par[0];
  const double v11 = par[1];
  const double rho = par[2];
  const double v22 = par[3];
  const Packed s = dorvane::load_packed(sigma);

  // The square root of the product of the variances, then times rho.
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

  // The observations go in blocks of kBlock, each in four passes: the
  // exponents, the exponentials, the mixture densities, then their
  // logarithms added in index order. Within one observation log must wait for
  // both exp calls; across a block the calls are independent and overlap,
  // and the arithmetic passes have no calls in them, so the compiler can
  // vectorise them. Every observation still goes through exactly the same
  // operations, each rounded as before.
  constexpr int kBlock = 256;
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
    for (int j = 0; j < len; ++j) {
      signal[j] = -0.5 * dorvane::evaluate(form_t, xs[j], ys[j]);
      noise[j] = -0.5 * dorvane::evaluate(form_s, xs[j], ys[j]);
    }
    for (int j = 0; j < len; ++j) {
      signal[j] = std::exp(signal[j]);
      noise[j] = std::exp(noise[j]);
    }
    for (int j = 0; j < len; ++j) {
      const double f1 = signal[j] / norm_t;
      const double f0 = noise[j] / norm_s;
      mixture[j] = f0 * noise_weight + p * f1;
    }
    for (int j = 0; j < len; ++j) {
      const double m = mixture[j];
      if (too_small_for_log(m)) {
        // Rare: the exponents are formed again, to the same bits.
        const double q_signal = dorvane::evaluate(form_t, xs[j], ys[j]);
        const double q_noise = dorvane::evaluate(form_s, xs[j], ys[j]);
        acc = acc + log_mixture_from_exponents(log_weights, q_noise, q_signal);
      } else {
        acc = acc + std::log(m);
      }
    }
    start += len;
  }
  *value = -acc;
}
