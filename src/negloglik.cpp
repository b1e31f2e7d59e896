// Negative log-likelihood of the two-component mixture
// (1 - p) N(0, Sigma) + p N(0, V + Sigma).
#include "fp_strict.h"

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "dorvane.h"
#include "two_lanes.h"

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
// formula, whose NaN the caller should see. The first test alone settles
// the usual case, a normal positive density (NaN fails it too).
bool too_small_for_log(double m) { return m < DBL_MIN && m >= 0.0; }

// What the per-observation passes need: each component's quadratic form
// and normaliser, and the prior weights.
struct Mixture {
  QuadraticForm signal;  // of inv(T)
  QuadraticForm noise;   // of inv(Sigma)
  double norm_t;
  double norm_s;
  double noise_weight;  // 1 - p
  double p;
};

// -0.5 * Q_T and -0.5 * Q_Sigma for len observations.
void exponent_pass(const Mixture& mix, const double* xs, const double* ys,
                   int len, double* signal, double* noise) {
  int j = 0;
#if DORVANE_TWO_LANES
  const dorvane::FormLanes signal_form = dorvane::broadcast(mix.signal);
  const dorvane::FormLanes noise_form = dorvane::broadcast(mix.noise);
  const __m128d minus_half = _mm_set1_pd(-0.5);
  for (; j + 2 <= len; j += 2) {
    const __m128d x = _mm_loadu_pd(xs + j), y = _mm_loadu_pd(ys + j);
    _mm_storeu_pd(signal + j,
                  _mm_mul_pd(minus_half, dorvane::evaluate(signal_form, x, y)));
    _mm_storeu_pd(noise + j,
                  _mm_mul_pd(minus_half, dorvane::evaluate(noise_form, x, y)));
  }
#endif
  for (; j < len; ++j) {
    signal[j] = -0.5 * dorvane::evaluate(mix.signal, xs[j], ys[j]);
    noise[j] = -0.5 * dorvane::evaluate(mix.noise, xs[j], ys[j]);
  }
}

// f1 = exp(-0.5 Q_T) / N_T, f0 = exp(-0.5 Q_Sigma) / N_Sigma, then
// f0 (1 - p) + p f1, for len observations.
void mixture_pass(const Mixture& mix, const double* signal, const double* noise,
                  int len, double* mixture) {
  int j = 0;
#if DORVANE_TWO_LANES
  const __m128d norm_t = _mm_set1_pd(mix.norm_t);
  const __m128d norm_s = _mm_set1_pd(mix.norm_s);
  const __m128d noise_weight = _mm_set1_pd(mix.noise_weight);
  const __m128d p = _mm_set1_pd(mix.p);
  for (; j + 2 <= len; j += 2) {
    const __m128d f1 = _mm_div_pd(_mm_loadu_pd(signal + j), norm_t);
    const __m128d f0 = _mm_div_pd(_mm_loadu_pd(noise + j), norm_s);
    _mm_storeu_pd(mixture + j,
                  _mm_add_pd(_mm_mul_pd(f0, noise_weight), _mm_mul_pd(p, f1)));
  }
#endif
  for (; j < len; ++j) {
    const double f1 = signal[j] / mix.norm_t;
    const double f0 = noise[j] / mix.norm_s;
    mixture[j] = f0 * mix.noise_weight + mix.p * f1;
  }
}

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
  const Mixture mix{form_t, form_s, norm_t, norm_s, noise_weight, p};

  // The observations go in blocks of kBlock, each in four passes: the
  // exponents, the exponentials, the mixture densities, then their
  // logarithms added in index order. Within one observation log must wait for
  // both exp calls; across a block the calls are independent and overlap.
  // The arithmetic passes have no calls in them and run two observations at
  // a time where the processor has the lanes for it (two_lanes.h). Every
  // observation still goes through exactly the same operations, each rounded
  // as before.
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
    exponent_pass(mix, xs, ys, len, signal, noise);
    for (int j = 0; j < len; ++j) {
      signal[j] = std::exp(signal[j]);
      noise[j] = std::exp(noise[j]);
    }
    mixture_pass(mix, signal, noise, len, mixture);
    for (int j = 0; j < len; ++j) {
      const double m = mixture[j];
      if (too_small_for_log(m)) {
        // Rare: the exponents are formed again, to the same bits.
        const double q_signal = dorvane::evaluate(mix.signal, xs[j], ys[j]);
        const double q_noise = dorvane::evaluate(mix.noise, xs[j], ys[j]);
        acc = acc + log_mixture_from_exponents(log_weights, q_noise, q_signal);
      } else {
        acc = acc + std::log(m);
      }
    }
    start += len;
  }
  *value = -acc;
}
