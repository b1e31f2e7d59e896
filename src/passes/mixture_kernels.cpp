#include "../fp_strict.h"
// (fp_strict.h first: no contraction of a product into a sum, no fast
// math, as in the module.)
#include "mixture_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dorvane_passes {
namespace {

// Pairs per block of the log-sum-exp: the block's log densities (block x
// components) stay in cache, and each step is a loop over the block that
// the compiler can vectorise.
constexpr std::ptrdiff_t kBlock = 128;

// -log(2 pi), computed at run time: a compiler's folded constant may be
// rounded otherwise than the C library's log, which R uses.
double minus_log_two_pi() {
  volatile double two_pi = 2.0 * 3.14159265358979323846;
  return -std::log(two_pi);
}

// One component in a pair's z units: M = A U A + R by its entries m11 and
// det M, the regression slope m12 / m11 of z2 on z1, and the constant
// -log(2 pi) - log(det M) / 2 of the log density.
struct Marginal {
  double m11;
  double slope;
  double det;
  double constant;
};

// As marginal_covariance() and component_logdens() in R: a11 = a1^2, a12
// = a1 a2, a22 = a2^2 and a_det = a12^2 are the pair's scale products.
inline Marginal marginal(double a11, double a12, double a22, double a_det,
                         double r, double det_r, double two_r, double u11,
                         double u12, double u22, double det_u,
                         double log_two_pi) {
  const double w11 = a11 * u11;
  const double w12 = a12 * u12;
  const double w22 = a22 * u22;
  const double w_det = a_det * det_u;
  Marginal m;
  m.m11 = 1.0 + w11;
  const double m12 = r + w12;
  m.det = w_det + det_r + w11 + w22 - two_r * w12;
  m.slope = m12 / m.m11;
  m.constant = log_two_pi - 0.5 * std::log(m.det);
  return m;
}

// log N(z; 0, M): the quadratic form as z1^2 / m11 plus the squared
// residual of z2 given z1 over its variance det M / m11.
inline double log_density(const Marginal& m, double z1, double z2,
                          double z1_squared) {
  const double resid = z2 - m.slope * z1;
  const double quad = z1_squared / m.m11 + resid * resid * m.m11 / m.det;
  return m.constant - 0.5 * quad;
}

// The pairs' scale products and the noise's constants.
struct Scales {
  double a11, a12, a22, a_det;
};

inline Scales scales_of(const Pairs& p, std::ptrdiff_t i) {
  const double a1 = p.a1[i * p.a1_step];
  const double a2 = p.a2[i * p.a2_step];
  const double a12 = a1 * a2;
  return {a1 * a1, a12, a2 * a2, a12 * a12};
}

struct Noise {
  double r, det_r, two_r, log_two_pi;
  explicit Noise(double r_)
      : r(r_),
        det_r((1.0 - r_) * (1.0 + r_)),
        two_r(2.0 * r_),
        log_two_pi(minus_log_two_pi()) {}
};

inline Marginal marginal_of(const Scales& s, const Noise& e,
                            const Components& c, std::ptrdiff_t k) {
  return marginal(s.a11, s.a12, s.a22, s.a_det, e.r, e.det_r, e.two_r, c.u11[k],
                  c.u12[k], c.u22[k], c.det_u[k], e.log_two_pi);
}

bool common_scales(const Pairs& p) { return p.a1_step == 0 && p.a2_step == 0; }

// Writes x[b + k * stride] = log N(z_{first + b}; 0, M_k) for b < count.
// With one scale for every pair each component's marginal is formed once
// for all of them.
void block_log_densities(const Pairs& p, const Components& c, const Noise& e,
                         const std::vector<Marginal>& shared,
                         std::ptrdiff_t first, std::ptrdiff_t count, double* x,
                         std::ptrdiff_t stride) {
  const double* z1 = p.z1 + first;
  const double* z2 = p.z2 + first;
  if (!shared.empty()) {
    for (std::ptrdiff_t k = 0; k < c.count; ++k) {
      const Marginal m = shared[k];
      double* col = x + k * stride;
      for (std::ptrdiff_t b = 0; b < count; ++b)
        col[b] = log_density(m, z1[b], z2[b], z1[b] * z1[b]);
    }
    return;
  }
  for (std::ptrdiff_t b = 0; b < count; ++b) {
    const Scales s = scales_of(p, first + b);
    const double z1_squared = z1[b] * z1[b];
    for (std::ptrdiff_t k = 0; k < c.count; ++k) {
      x[b + k * stride] =
          log_density(marginal_of(s, e, c, k), z1[b], z2[b], z1_squared);
    }
  }
}

std::vector<Marginal> shared_marginals(const Pairs& p, const Components& c,
                                       const Noise& e) {
  std::vector<Marginal> out;
  if (!common_scales(p) || p.n == 0) return out;
  const Scales s = scales_of(p, 0);
  out.reserve(static_cast<std::size_t>(c.count));
  for (std::ptrdiff_t k = 0; k < c.count; ++k)
    out.push_back(marginal_of(s, e, c, k));
  return out;
}

// The largest entry of each of `count` rows of x (leading dimension
// stride), NaN where a row has one; ties and order do not matter to the
// value.
void block_row_max(const double* x, std::ptrdiff_t count, std::ptrdiff_t cols,
                   std::ptrdiff_t stride, double* top) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (cols == 0) {
    std::fill(top, top + count, -std::numeric_limits<double>::infinity());
    return;
  }
  bool any_nan[kBlock];
  for (std::ptrdiff_t b = 0; b < count; ++b) {
    top[b] = x[b];
    any_nan[b] = std::isnan(x[b]);
  }
  for (std::ptrdiff_t k = 1; k < cols; ++k) {
    const double* col = x + k * stride;
    for (std::ptrdiff_t b = 0; b < count; ++b) {
      const double v = col[b];
      top[b] = v > top[b] ? v : top[b];
      any_nan[b] = any_nan[b] || std::isnan(v);
    }
  }
  for (std::ptrdiff_t b = 0; b < count; ++b)
    if (any_nan[b]) top[b] = kNaN;
}

// log sum exp of `count` rows of x (leading dimension stride), as R's
// row_logsumexp(): the sum of exp(x - top) accumulated over the columns in
// order in long double and rounded once, as rowSums() does.
void block_logsumexp(const double* x, std::ptrdiff_t count, std::ptrdiff_t cols,
                     std::ptrdiff_t stride, double* out) {
  double top[kBlock];
  long double sum[kBlock];
  block_row_max(x, count, cols, stride, top);
  for (std::ptrdiff_t b = 0; b < count; ++b) {
    if (top[b] == -std::numeric_limits<double>::infinity()) top[b] = 0.0;
    sum[b] = 0.0L;
  }
  for (std::ptrdiff_t k = 0; k < cols; ++k) {
    const double* col = x + k * stride;
    for (std::ptrdiff_t b = 0; b < count; ++b)
      sum[b] += std::exp(col[b] - top[b]);
  }
  for (std::ptrdiff_t b = 0; b < count; ++b)
    out[b] = top[b] + std::log(static_cast<double>(sum[b]));
}

}  // namespace

void log_densities(const Pairs& pairs, const Components& comp, double* out,
                   std::ptrdiff_t ld) {
  const Noise noise(pairs.r);
  const std::vector<Marginal> shared = shared_marginals(pairs, comp, noise);
  block_log_densities(pairs, comp, noise, shared, 0, pairs.n, out, ld);
}

double log_marginal(const Pairs& pairs, const Components& comp,
                    const double* log_pi, double* per_pair,
                    double* first_total) {
  const Noise noise(pairs.r);
  const std::vector<Marginal> shared = shared_marginals(pairs, comp, noise);
  std::vector<double> block(static_cast<std::size_t>(kBlock * comp.count));
  double value[kBlock];
  long double total = 0.0L;
  long double first_sum = 0.0L;
  for (std::ptrdiff_t first = 0; first < pairs.n; first += kBlock) {
    const std::ptrdiff_t count = std::min(kBlock, pairs.n - first);
    double* x = block.data();
    block_log_densities(pairs, comp, noise, shared, first, count, x, kBlock);
    if (comp.count > 0)
      for (std::ptrdiff_t b = 0; b < count; ++b) first_sum += x[b];
    for (std::ptrdiff_t k = 0; k < comp.count; ++k)
      for (std::ptrdiff_t b = 0; b < count; ++b)
        x[b + k * kBlock] = x[b + k * kBlock] + log_pi[k];
    block_logsumexp(block.data(), count, comp.count, kBlock, value);
    for (std::ptrdiff_t b = 0; b < count; ++b) total += value[b];
    if (per_pair) std::copy(value, value + count, per_pair + first);
  }
  if (first_total)
    *first_total = comp.count > 0 ? static_cast<double>(first_sum)
                                  : -std::numeric_limits<double>::infinity();
  return static_cast<double>(total);
}

void scale_rows(const double* x, std::ptrdiff_t rows, std::ptrdiff_t cols,
                double* scaled, double* top) {
  for (std::ptrdiff_t first = 0; first < rows; first += kBlock) {
    const std::ptrdiff_t count = std::min(kBlock, rows - first);
    block_row_max(x + first, count, cols, rows, top + first);
    for (std::ptrdiff_t k = 0; k < cols; ++k) {
      const double* col = x + first + k * rows;
      double* to = scaled + first + k * rows;
      const double* t = top + first;
      for (std::ptrdiff_t b = 0; b < count; ++b)
        to[b] = std::exp(col[b] - t[b]);
    }
  }
}

void row_logsumexp(const double* x, std::ptrdiff_t rows, std::ptrdiff_t cols,
                   double* out) {
  for (std::ptrdiff_t first = 0; first < rows; first += kBlock)
    block_logsumexp(x + first, std::min(kBlock, rows - first), cols, rows,
                    out + first);
}

}  // namespace dorvane_passes
