/*
 * Simulates observations from a two-component bivariate normal mixture and derives from them the
 * arguments the floor loops feed to exp and log. The constructor draws the data first, then makes
 * a second pass for the derived vectors. One shared instance serves all callers and is replaced by
 * a larger one when needed; the fixed seed and in-order draws make the new data begin with the
 * old.
 */
#include "workload.h"

#include <cmath>
#include <memory>
#include <random>

namespace dorvane_bench {

const Parameters& parameters() {
  // par and vprior must describe the same prior: the covariance is rho * sqrt(v11 * v22) = 0.3 *
  // sqrt(3), about 0.52. p is likewise held twice.
  static const Parameters params = {
      {0.1, 2.0, 0.3, 1.5},
      {2.0, 0.3 * std::sqrt(2.0 * 1.5), 1.5},
      {1.0, 0.2, 1.3},
      0.1,
  };
  return params;
}

namespace {

// Draws (x, y) ~ N(0, [[a, b], [b, c]]) from two standard normals.
struct Cholesky2 {
  double l11, l21, l22;
  // m is a packed triple (a, b, c) and must be positive definite. For (1, 0.2, 1.3) the factors
  // are 1, 0.2 and sqrt(1.26), and 0.04 + 1.26 gives back 1.3.
  explicit Cholesky2(const double* m)
      : l11(std::sqrt(m[0])),
        l21(m[1] / std::sqrt(m[0])),
        l22(std::sqrt(m[2] - m[1] * m[1] / m[0])) {}
};

}  // namespace

Workload::Workload(std::size_t n)
    : w1(n),
      w2(n),
      weight(n),
      out1(n),
      out2(n),
      half_q_signal(n),
      half_q_noise(n),
      mixture(n),
      half_q_odds(n) {
  const Parameters& q = parameters();
  std::mt19937_64 rng(20261221);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Cholesky2 lv(q.vprior), ls(q.sigma);
  for (std::size_t i = 0; i < n; ++i) {
    const bool signal = unit(rng) < q.p;
    // Drawn for noise observations too, so each observation uses four normals whichever component
    // it belongs to.
    const double z1 = normal(rng), z2 = normal(rng);
    const double e1 = normal(rng), e2 = normal(rng);
    w1[i] = ls.l11 * e1 + (signal ? lv.l11 * z1 : 0.0);
    w2[i] =
        ls.l21 * e1 + ls.l22 * e2 + (signal ? lv.l21 * z1 + lv.l22 * z2 : 0.0);
    weight[i] = unit(rng);
  }

  // The per-observation quantities the routines form before calling exp and
  // log, by the same formulas (the likelihood pairs w2 first).
  const double* s = q.sigma;
  // A signal observation is the sum of an effect and independent noise, so its covariance is the
  // prior plus sigma.
  const double t11 = q.vprior[0] + s[0], t12 = q.vprior[1] + s[1],
               t22 = q.vprior[2] + s[2];
  const double det_t = t11 * t22 - t12 * t12;
  const double det_s = s[0] * s[2] - s[1] * s[1];
  const double norm_t = 6.283185307179586 * std::sqrt(det_t);
  const double norm_s = 6.283185307179586 * std::sqrt(det_s);
  signal_coef = q.p / norm_t;
  noise_coef = (1.0 - q.p) / norm_s;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = w2[i], y = w1[i];
    const double qt = (t22 * x * x - 2.0 * t12 * x * y + t11 * y * y) / det_t;
    const double qs =
        (s[2] * x * x - 2.0 * s[1] * x * y + s[0] * y * y) / det_s;
    half_q_signal[i] = -0.5 * qt;
    half_q_noise[i] = -0.5 * qs;
    mixture[i] = signal_coef * std::exp(half_q_signal[i]) +
                 noise_coef * std::exp(half_q_noise[i]);
    // The odds pair w1 first: Q = Q_S(w1, w2) - Q_T(w1, w2), capped at 1400.
    const double qo =
        (s[2] * y * y - 2.0 * s[1] * x * y + s[0] * x * x) / det_s -
        (t22 * y * y - 2.0 * t12 * x * y + t11 * x * x) / det_t;
    // The cap holds exp's argument to 700, below the roughly 709.8 where a double overflows.
    half_q_odds[i] = 0.5 * (qo > 1400.0 ? 1400.0 : qo);
  }
}

Workload& mutable_workload(std::size_t n) {
  static std::unique_ptr<Workload> shared;
  // Growing destroys the old workload and invalidates references to it, so request the largest
  // size first.
  if (!shared || shared->w1.size() < n) shared = std::make_unique<Workload>(n);
  return *shared;
}

const Workload& workload(std::size_t n) { return mutable_workload(n); }

}  // namespace dorvane_bench
