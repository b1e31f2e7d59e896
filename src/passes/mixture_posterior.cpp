#include "../fp_strict.h"
// (fp_strict.h first: no contraction of a product into a sum, no fast
// math, as in the module.)
#include "mixture_posterior.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dorvane_passes {
namespace {

// Pairs per block: the block's log weights (block x components) stay in
// cache between the log-sum-exp and the pair-by-pair work.
constexpr std::ptrdiff_t kBlock = 128;

// A component in a pair's z units: the entries of W = A U A, det W and
// det M, as marginal_covariance() in R.
// A call's scratch memory, freed at the end of its scope. Not a vector of
// the standard library: its out-of-line destructor is a weak symbol of
// default visibility, which a link without the version script exports.
template <typename T>
class Scratch {
 public:
  explicit Scratch(std::size_t n) : p_(new T[n > 0 ? n : 1]()) {}
  ~Scratch() { delete[] p_; }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* data() { return p_; }
  T& operator[](std::ptrdiff_t i) { return p_[i]; }
  const T& operator[](std::ptrdiff_t i) const { return p_[i]; }

 private:
  T* p_;
};

struct Scaled {
  double u11, u12, u22, det_u, det;
};

inline Scaled scaled(double a1, double a2, const Components& c,
                     std::ptrdiff_t k, double det_r, double two_r) {
  const double a12 = a1 * a2;
  Scaled s;
  s.u11 = (a1 * a1) * c.u11[k];
  s.u12 = a12 * c.u12[k];
  s.u22 = (a2 * a2) * c.u22[k];
  s.det_u = (a12 * a12) * c.det_u[k];
  s.det = s.det_u + det_r + s.u11 + s.u22 - two_r * s.u12;
  return s;
}

// pmax(x, 0), pmin(x, y) and pmin(1, x) as R gives them: NaN stays NaN.
inline double at_least_zero(double x) { return x < 0.0 ? 0.0 : x; }
inline double smaller(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  return y < x ? y : x;
}
inline double at_most_one(double x) { return x > 1.0 ? 1.0 : x; }

// Writes a column's entry, unless the column was not asked for.
inline void put(double* column, std::ptrdiff_t i, double value) {
  if (column) column[i] = value;
}

// The component's posterior of one pair, as component_posterior() in R:
// means and variances per coordinate, and the mean and variance of the
// difference in the units c1, c2; each only where a column asked for
// needs it (Needs), with the same bits either way.
struct Part {
  double mean1, mean2, var1, var2, mean_diff, var_diff;
};

struct Needs {
  bool mean1, mean2, var1, var2, diff;
  explicit Needs(const PosteriorColumns& out)
      : mean1(out.mean1 || out.sd1 || out.lfsr1 || out.mean_diff ||
              out.lfsr_diff),
        mean2(out.mean2 || out.sd2 || out.lfsr2 || out.mean_diff ||
              out.lfsr_diff),
        var1(out.sd1 || out.lfsr1),
        var2(out.sd2 || out.lfsr2),
        diff(out.mean_diff || out.lfsr_diff) {}
};

inline Part part_of(const Scaled& m, double r, double det_r, double z1,
                    double z2, double c1, double c2, const Needs& need) {
  Part p{};
  if (need.mean1)
    p.mean1 =
        ((m.det_u + m.u11 - r * m.u12) * z1 + (m.u12 - r * m.u11) * z2) / m.det;
  if (need.mean2)
    p.mean2 =
        ((m.u12 - r * m.u22) * z1 + (m.det_u + m.u22 - r * m.u12) * z2) / m.det;
  if (need.diff) {
    const double prior_diff =
        c1 * c1 * m.u11 + c2 * c2 * m.u22 - 2 * c1 * c2 * m.u12;
    const double spread = c1 * c1 * m.u11 + c2 * c2 * m.u22;
    const double noise_diff = (c1 - c2) * (c1 - c2) + 2 * (1 - r) * c1 * c2;
    p.var_diff =
        (m.det_u * noise_diff + det_r * at_least_zero(prior_diff)) / m.det;
    p.mean_diff = c1 * p.mean1 - c2 * p.mean2;
    if (prior_diff <= kDifferenceTolerance * spread) {
      p.var_diff = 0.0;
      p.mean_diff = 0.0;
    }
  }
  if (need.var1) p.var1 = (m.det_u + det_r * m.u11) / m.det;
  if (need.var2) p.var2 = (m.det_u + det_r * m.u22) / m.det;
  return p;
}

// The posterior mass at exactly zero, above and below it, summed over the
// components in order: the point mass and components without spread put
// the quantity at zero; each other component adds its smaller normal tail
// to full precision and the larger as 1 minus it.
struct SignMasses {
  double zero, above, below;
  SignMasses(double null_weight, NormalTail tail_of)
      : zero(null_weight), above(0.0), below(0.0), tail_of_(tail_of) {}
  void add(double w, double mean, double var, bool spread) {
    if (!spread) {
      zero = zero + w;
      return;
    }
    // pnorm(-|mean| / sd), as the R code has it.
    const double tail = tail_of_(-std::fabs(mean) / std::sqrt(var));
    const bool positive = mean > 0.0;
    above = above + w * (positive ? 1.0 - tail : tail);
    below = below + w * (positive ? tail : 1.0 - tail);
  }
  double false_sign_rate() const {
    return at_most_one(zero + smaller(above, below));
  }

 private:
  NormalTail tail_of_;
};

// pnorm(t) by erfc(), where the caller has no R.
double erfc_tail(double t) {
  return 0.5 * std::erfc(-t * 0.70710678118654752440);
}

// The components' classes, as component_class() in R: 0 null, 1 only1, 2
// only2, 3 shared, by which coordinates they have variance in.
void classes_of(const Components& c, Scratch<int>& kind) {
  for (std::ptrdiff_t k = 0; k < c.count; ++k)
    kind[k] = (c.u11[k] > 0.0 ? 1 : 0) + (c.u22[k] > 0.0 ? 2 : 0);
}

// The class sums of the table, by the classes each adds up.
enum Group { kOnly1, kOnly2, kShared, kNotOnly1, kNotOnly2, kGroups };
constexpr bool kInGroup[kGroups][4] = {{false, true, false, false},
                                       {false, false, true, false},
                                       {false, false, false, true},
                                       {true, false, true, true},
                                       {true, true, false, true}};

Pairs block_of(const Pairs& p, std::ptrdiff_t first, std::ptrdiff_t count) {
  Pairs b = p;
  b.z1 += first;
  b.z2 += first;
  b.a1 += first * p.a1_step;
  b.a2 += first * p.a2_step;
  b.n = count;
  return b;
}

// Writes x[b + k * count] = log pi_k + log N(z_b; 0, M_bk) for the block's
// pairs and total[b] = log sum_k exp(x[b + k * count]), as
// mixture_log_weights() and row_logsumexp() in R.
void block_log_weights(const Pairs& block, const Components& comp,
                       const double* log_pi, double* x, double* total) {
  const std::ptrdiff_t count = block.n;
  log_densities(block, comp, x, count);
  for (std::ptrdiff_t k = 0; k < comp.count; ++k)
    for (std::ptrdiff_t b = 0; b < count; ++b)
      x[b + k * count] = x[b + k * count] + log_pi[k];
  row_logsumexp(x, count, comp.count, total);
}

}  // namespace

void posterior_table(const Pairs& pairs, const Components& comp,
                     const double* log_pi, const Units& units,
                     const PosteriorColumns& out, NormalTail normal_tail) {
  const NormalTail tail_of = normal_tail ? normal_tail : erfc_tail;
  const std::ptrdiff_t K = comp.count;
  const double r = pairs.r;
  const double det_r = (1.0 - r) * (1.0 + r);
  const double two_r = 2.0 * r;
  const bool common = pairs.a1_step == 0 && pairs.a2_step == 0;
  Scratch<Scaled> shared(static_cast<std::size_t>(K));
  if (common && pairs.n > 0)
    for (std::ptrdiff_t k = 0; k < K; ++k)
      shared[k] = scaled(pairs.a1[0], pairs.a2[0], comp, k, det_r, two_r);
  Scratch<int> kind(static_cast<std::size_t>(K));
  classes_of(comp, kind);
  bool group_used[kGroups] = {};
  for (int g = 0; g < kGroups; ++g)
    for (std::ptrdiff_t k = 0; k < K; ++k)
      group_used[g] = group_used[g] || kInGroup[g][kind[k]];

  double* const class_out[kGroups] = {out.prob_only1, out.prob_only2,
                                      out.prob_shared, out.lfdr_only1,
                                      out.lfdr_only2};
  bool classes = false;
  for (double* c : class_out) classes = classes || c != nullptr;
  const Needs need(out);

  Scratch<double> x(static_cast<std::size_t>(kBlock * K));
  Scratch<double> w(static_cast<std::size_t>(K));
  Scratch<Part> parts(static_cast<std::size_t>(K));
  double total[kBlock];
  double signal[kBlock];
  for (std::ptrdiff_t first = 0; first < pairs.n; first += kBlock) {
    const std::ptrdiff_t count = std::min(kBlock, pairs.n - first);
    const Pairs block = block_of(pairs, first, count);
    block_log_weights(block, comp, log_pi, x.data(), total);
    if (out.prob || out.odds)
      row_logsumexp(x.data() + count, count, K - 1, signal);
    for (std::ptrdiff_t b = 0; b < count; ++b) {
      const std::ptrdiff_t i = first + b;
      const double z1 = block.z1[b];
      const double z2 = block.z2[b];
      const double c1 = units.c1[i * units.c1_step];
      const double c2 = units.c2[i * units.c2_step];
      for (std::ptrdiff_t k = 0; k < K; ++k)
        w[k] = std::exp(x[b + k * count] - total[b]);
      const double lfdr = w[0];
      put(out.lfdr, i, lfdr);
      if (out.prob) out.prob[i] = std::exp(signal[b] - total[b]);
      if (out.odds) out.odds[i] = std::exp(signal[b] - x[b]);

      // The class sums in long double, as rowSums().
      if (classes) {
        long double sums[kGroups] = {};
        for (std::ptrdiff_t k = 0; k < K; ++k)
          for (int g = 0; g < kGroups; ++g)
            if (kInGroup[g][kind[k]]) sums[g] += w[k];
        for (int g = 0; g < kGroups; ++g)
          put(class_out[g], i,
              group_used[g] ? at_most_one(static_cast<double>(sums[g])) : 0.0);
      }

      // The mixture's means: each component's weighted, added in order.
      double mean1 = 0.0, mean2 = 0.0, mean_diff = 0.0;
      for (std::ptrdiff_t k = 1; k < K; ++k) {
        const Scaled m =
            common ? shared[k]
                   : scaled(block.a1[b * pairs.a1_step],
                            block.a2[b * pairs.a2_step], comp, k, det_r, two_r);
        parts[k] = part_of(m, r, det_r, z1, z2, c1, c2, need);
        mean1 = mean1 + w[k] * parts[k].mean1;
        mean2 = mean2 + w[k] * parts[k].mean2;
        mean_diff = mean_diff + w[k] * parts[k].mean_diff;
      }
      // Within plus between components' variances (the null's within is 0).
      double var1 = lfdr * mean1 * mean1;
      double var2 = lfdr * mean2 * mean2;
      SignMasses sign1(lfdr, tail_of), sign2(lfdr, tail_of),
          sign_diff(lfdr, tail_of);
      for (std::ptrdiff_t k = 1; k < K; ++k) {
        const Part& p = parts[k];
        if (out.sd1) {
          const double off1 = p.mean1 - mean1;
          var1 = var1 + w[k] * (p.var1 + off1 * off1);
        }
        if (out.sd2) {
          const double off2 = p.mean2 - mean2;
          var2 = var2 + w[k] * (p.var2 + off2 * off2);
        }
        // (The tails are most of the work: only for the rates asked for.)
        if (out.lfsr1) sign1.add(w[k], p.mean1, p.var1, comp.u11[k] > 0.0);
        if (out.lfsr2) sign2.add(w[k], p.mean2, p.var2, comp.u22[k] > 0.0);
        if (out.lfsr_diff)
          sign_diff.add(w[k], p.mean_diff, p.var_diff, p.var_diff > 0.0);
      }
      put(out.mean1, i, mean1);
      put(out.mean2, i, mean2);
      put(out.sd1, i, std::sqrt(var1));
      put(out.sd2, i, std::sqrt(var2));
      put(out.lfsr1, i, sign1.false_sign_rate());
      put(out.lfsr2, i, sign2.false_sign_rate());
      put(out.mean_diff, i, mean_diff);
      put(out.lfsr_diff, i, sign_diff.false_sign_rate());
    }
  }
}

void posterior_lfdr(const Pairs& pairs, const Components& comp,
                    const double* log_pi, double* lfdr) {
  Scratch<double> x(static_cast<std::size_t>(kBlock * comp.count));
  double total[kBlock];
  for (std::ptrdiff_t first = 0; first < pairs.n; first += kBlock) {
    const std::ptrdiff_t count = std::min(kBlock, pairs.n - first);
    block_log_weights(block_of(pairs, first, count), comp, log_pi, x.data(),
                      total);
    for (std::ptrdiff_t b = 0; b < count; ++b)
      lfdr[first + b] = std::exp(x[b] - total[b]);
  }
}

}  // namespace dorvane_passes
