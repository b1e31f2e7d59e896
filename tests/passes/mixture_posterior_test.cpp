// The posterior table's kernel against a direct evaluation in long double
// (each component's posterior mean W M^-1 z and covariance W - W M^-1 W,
// its weight from the direct log density, tails from erfcl), on singular
// components and strong pairs; its bits at block edges and from builds with
// other flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mixture_posterior.h"

namespace {

using namespace dorvane_passes_test;
using dorvane_passes::PosteriorColumns;
using dorvane_passes::Units;

constexpr int kColumns = 16;

// The sixteen columns in one buffer, in PosteriorColumns' order.
struct Table {
  std::vector<double> data;
  std::ptrdiff_t n;
  explicit Table(std::ptrdiff_t n_) : data(kColumns * n_, -1.0), n(n_) {}
  double* col(int j) { return data.data() + j * n; }
  double at(int j, std::ptrdiff_t i) const { return data[j * n + i]; }
  PosteriorColumns view() {
    return {col(0),  col(1),  col(2),  col(3), col(4),  col(5),
            col(6),  col(7),  col(8),  col(9), col(10), col(11),
            col(12), col(13), col(14), col(15)};
  }
};
enum Column {
  kProb,
  kOdds,
  kMean1,
  kMean2,
  kLfdr,
  kSd1,
  kSd2,
  kLfsr1,
  kLfsr2,
  kOnly1,
  kOnly2,
  kShared,
  kNotOnly1,
  kNotOnly2,
  kMeanDiff,
  kLfsrDiff
};

// Whether long double carries more precision than double here. Under
// valgrind it does not (its x87 arithmetic is double's), and the direct
// form's cancellation then costs it two more digits.
bool extended_long_double() {
  volatile long double one = 1.0L;
  volatile long double tiny = std::numeric_limits<long double>::epsilon();
  return one + tiny != one && std::numeric_limits<long double>::digits > 53;
}

// P(x > 0) and P(x < 0) of N(mean, var), and of a point mass at zero.
long double upper(long double mean, long double var) {
  return 0.5L * std::erfc(-mean / std::sqrt(2.0L * var));
}

// One pair's columns, directly.
std::array<long double, kColumns> direct(const Pairs& p, const Components& c,
                                         const std::vector<double>& log_pi,
                                         double c1, double c2,
                                         std::ptrdiff_t i) {
  const std::ptrdiff_t K = c.count;
  std::vector<long double> x(K);
  long double top = -INFINITY;
  for (std::ptrdiff_t k = 0; k < K; ++k) {
    x[k] = reference_log_density(p, c, i, k) + log_pi[k];
    top = std::max(top, x[k]);
  }
  long double sum = 0.0L, signal = 0.0L;
  for (std::ptrdiff_t k = 0; k < K; ++k) sum += std::exp(x[k] - top);
  for (std::ptrdiff_t k = 1; k < K; ++k) signal += std::exp(x[k] - top);
  const long double a1 = p.a1[i * p.a1_step], a2 = p.a2[i * p.a2_step];
  const long double z1 = p.z1[i], z2 = p.z2[i], r = p.r;
  std::array<long double, kColumns> out{};
  struct Moments {
    long double w, m1, m2, v1, v2, md, vd;
    bool none_diff;
  };
  std::vector<Moments> mo(K);
  for (std::ptrdiff_t k = 0; k < K; ++k) {
    const long double w11 = a1 * a1 * c.u11[k], w12 = a1 * a2 * c.u12[k],
                      w22 = a2 * a2 * c.u22[k];
    const long double det = a1 * a1 * a2 * a2 * c.det_u[k] +
                            (1.0L - r) * (1.0L + r) + w11 + w22 -
                            2.0L * r * w12;
    // M^-1 = adj(M) / det M.
    const long double i11 = (w22 + 1.0L) / det, i12 = -(w12 + r) / det,
                      i22 = (w11 + 1.0L) / det;
    const long double g1 = i11 * z1 + i12 * z2, g2 = i12 * z1 + i22 * z2;
    const long double b11 = w11 * i11 + w12 * i12, b12 = w11 * i12 + w12 * i22,
                      b21 = w12 * i11 + w22 * i12, b22 = w12 * i12 + w22 * i22;
    Moments& m = mo[k];
    m.w = std::exp(x[k] - top) / sum;
    m.m1 = w11 * g1 + w12 * g2;
    m.m2 = w12 * g1 + w22 * g2;
    m.v1 = w11 - (b11 * w11 + b12 * w12);
    m.v2 = w22 - (b21 * w12 + b22 * w22);
    const long double v12 = w12 - (b11 * w12 + b12 * w22);
    m.md = c1 * m.m1 - c2 * m.m2;
    m.vd = c1 * c1 * m.v1 + c2 * c2 * m.v2 - 2.0L * c1 * c2 * v12;
    const long double prior_d = c1 * c1 * c.u11[k] * a1 * a1 +
                                c2 * c2 * c.u22[k] * a2 * a2 -
                                2.0L * c1 * c2 * c.u12[k] * a1 * a2;
    m.none_diff = prior_d <= 1e-10L * (c1 * c1 * w11 + c2 * c2 * w22);
  }
  out[kLfdr] = mo[0].w;
  out[kProb] = signal / sum;
  out[kOdds] = signal / std::exp(x[0] - top);
  long double mean[3] = {}, var[3] = {}, zero[3] = {}, above[3] = {},
              below[3] = {};
  for (std::ptrdiff_t k = 0; k < K; ++k) {
    const int kind = (c.u11[k] > 0) + 2 * (c.u22[k] > 0);
    const long double w = mo[k].w;
    out[kOnly1] += kind == 1 ? w : 0;
    out[kOnly2] += kind == 2 ? w : 0;
    out[kShared] += kind == 3 ? w : 0;
    out[kNotOnly1] += kind != 1 ? w : 0;
    out[kNotOnly2] += kind != 2 ? w : 0;
    const long double m[3] = {mo[k].m1, mo[k].m2, mo[k].md};
    const long double v[3] = {mo[k].v1, mo[k].v2, mo[k].vd};
    const bool spread[3] = {c.u11[k] > 0, c.u22[k] > 0, !mo[k].none_diff};
    for (int j = 0; j < 3; ++j) {
      const long double mj = spread[j] ? m[j] : 0.0L;
      mean[j] += w * mj;
      if (!spread[j]) {
        zero[j] += w;
        continue;
      }
      above[j] += w * upper(m[j], v[j]);
      below[j] += w * upper(-m[j], v[j]);
    }
  }
  for (std::ptrdiff_t k = 0; k < K; ++k) {
    const long double m[2] = {c.u11[k] > 0 ? mo[k].m1 : 0.0L,
                              c.u22[k] > 0 ? mo[k].m2 : 0.0L};
    const long double v[2] = {c.u11[k] > 0 ? mo[k].v1 : 0.0L,
                              c.u22[k] > 0 ? mo[k].v2 : 0.0L};
    for (int j = 0; j < 2; ++j)
      var[j] += mo[k].w * (v[j] + (m[j] - mean[j]) * (m[j] - mean[j]));
  }
  out[kMean1] = mean[0];
  out[kMean2] = mean[1];
  out[kMeanDiff] = mean[2];
  out[kSd1] = std::sqrt(var[0]);
  out[kSd2] = std::sqrt(var[1]);
  out[kLfsr1] = zero[0] + std::min(above[0], below[0]);
  out[kLfsr2] = zero[1] + std::min(above[1], below[1]);
  out[kLfsrDiff] = zero[2] + std::min(above[2], below[2]);
  return out;
}

TEST(MixturePosterior, MatchesTheDirectFormOnSingularComponentsAndStrongPairs) {
  const Grid grid = make_grid();
  const Components c = grid.view();
  const Data data = make_data(200, 4);
  const std::vector<double> log_pi = rising_log_weights(c.count);
  const double c1 = 0.7, c2 = 1.3;
  const Units units{&c1, &c2, 0, 0};
  // (The direct covariance W - W M^-1 W cancels where W is large: 1e-10,
  // not the 1e-12 to which the R tests hold the kernel to the R code, and
  // 1e-6 where long double is double, as under valgrind: the reference is
  // then no more exact than the kernel, and the same test holds the kernel
  // to 1e-10 in every other build.)
  const long double tolerance = extended_long_double() ? 1e-10L : 1e-6L;
  for (const bool per_pair : {false, true}) {
    for (const double r : {0.0, 0.6, -0.95}) {
      const Pairs p = data.view(r, per_pair);
      Table t(p.n);
      dorvane_passes::posterior_table(p, c, log_pi.data(), units, t.view());
      for (std::ptrdiff_t i = 0; i < p.n; ++i) {
        const auto want = direct(p, c, log_pi, c1, c2, i);
        for (int j = 0; j < kColumns; ++j) {
          // Means are sums of terms of both signs: relative to the sds.
          const long double scale =
              j == kMean1      ? want[kSd1]
              : j == kMean2    ? want[kSd2]
              : j == kMeanDiff ? std::max(want[kSd1] * c1, want[kSd2] * c2)
                               : std::fabs(want[j]);
          // (The odds of a strong pair overflow a double.)
          if (want[j] > std::numeric_limits<double>::max()) {
            EXPECT_EQ(t.at(j, i), kInf) << "column " << j << " pair " << i;
            continue;
          }
          const long double error = std::fabs(t.at(j, i) - want[j]);
          EXPECT_LE(error, tolerance * scale + 1e-300L)
              << "column " << j << " pair " << i << " r " << r << " per pair "
              << per_pair << ": " << t.at(j, i) << " against "
              << static_cast<double>(want[j]);
        }
      }
    }
  }
}

// Every pair's columns are its own, whatever block it falls in; lfdr alone
// has the table's bits; and the builds with other flags give the same bits.
TEST(MixturePosterior, SameBitsInEveryBlockAndFromEveryBuild) {
  const Grid grid = make_grid();
  const Components c = grid.view();
  std::vector<double> log_pi(c.count, -std::log(static_cast<double>(c.count)));
  Data data = make_data(385, 5);
  data.z1[10] = kNaN;
  data.z2[11] = kInf;
  data.z1[12] = 1e200;
  const std::vector<double> c1(data.a1.begin(), data.a1.end());
  const double c2 = 2.0;
  const Units units{c1.data(), &c2, 1, 0};
  auto same = [](double x, double y) {
    return bits(x) == bits(y) || (std::isnan(x) && std::isnan(y));
  };
  for (const bool per_pair : {false, true}) {
    const Pairs p = data.view(0.3, per_pair);
    Table all(p.n);
    dorvane_passes::posterior_table(p, c, log_pi.data(), units, all.view());
    std::vector<double> lfdr(p.n);
    dorvane_passes::posterior_lfdr(p, c, log_pi.data(), lfdr.data());
    for (std::ptrdiff_t i = 0; i < p.n; ++i) {
      ASSERT_TRUE(same(lfdr[i], all.at(kLfdr, i))) << "pair " << i;
      if (i % 64 != 0 && i != 127 && i != 129) continue;
      Pairs one = p;
      one.z1 += i;
      one.z2 += i;
      one.a1 += i * p.a1_step;
      one.a2 += i * p.a2_step;
      one.n = 1;
      const Units one_units{c1.data() + i, &c2, 0, 0};
      Table alone(1);
      dorvane_passes::posterior_table(one, c, log_pi.data(), one_units,
                                      alone.view());
      for (int j = 0; j < kColumns; ++j)
        ASSERT_TRUE(same(alone.at(j, 0), all.at(j, i)))
            << "column " << j << " pair " << i;
    }
    for (std::ptrdiff_t i = 0; i < p.n; ++i)
      for (const int j : {kLfsr1, kLfsr2, kLfsrDiff, kOnly1, kNotOnly2})
        if (!std::isnan(all.at(j, i))) ASSERT_LE(all.at(j, i), 1.0);
    for (const char* name : {"O0", "O2", "native", "contract"}) {
      Variant v(std::string(DORVANE_PASSES_VARIANT_DIR) + "/dorvane_passes_" +
                name + ".so");
      Table other(p.n);
      v.kernels->posterior_table(p, c, log_pi.data(), units, other.view(),
                                 nullptr);
      for (std::size_t j = 0; j < all.data.size(); ++j)
        ASSERT_TRUE(same(all.data[j], other.data[j]))
            << name << " entry " << j << " per pair " << per_pair;
    }
  }
}

}  // namespace
