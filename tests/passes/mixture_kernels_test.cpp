// The mixture passes' kernels against a direct evaluation of the bivariate
// normal density (M formed and inverted in long double), on singular
// components and strong pairs, at block edges, with non-finite entries;
// and the same bits from builds with other flags.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kernel_variant.h"
#include "mixture_kernels.h"

namespace {

using namespace dorvane_passes_test;

// The difference and the quotient are taken in long double, and only the ratio is narrowed. ref
// must not be zero. A NaN ratio fails the EXPECT_LT checks, since no comparison with NaN holds.
double relative(double x, long double ref) {
  return static_cast<double>(std::fabs((x - ref) / ref));
}

TEST(MixtureKernels, LogDensitiesAndMarginalsMatchTheDirectForm) {
  const Grid grid = make_grid();
  const Components c = grid.view();
  const Data data = make_data(300, 1);
  const std::vector<double> log_pi = rising_log_weights(c.count);
  for (const bool per_pair : {false, true}) {
    for (const double r : {0.0, 0.6, -0.95}) {
      const Pairs p = data.view(r, per_pair);
      std::vector<double> ll(p.n * c.count);
      // The matrix is column-major with p.n as its column stride, so pair i under component k is
      // at ll[i + k * p.n].
      dorvane_passes::log_densities(p, c, ll.data(), p.n);
      std::vector<double> marginal(p.n);
      // Receives the sum over the pairs of component 0's log density, without its weight in
      // log_pi; ref_first below gathers the same sum.
      double first = 0.0;
      const double total = dorvane_passes::log_marginal(
          p, c, log_pi.data(), marginal.data(), &first);
      long double ref_total = 0.0L, ref_first = 0.0L;
      for (std::ptrdiff_t i = 0; i < p.n; ++i) {
        long double top = -INFINITY, sum = 0.0L;
        std::vector<long double> x(c.count);
        for (std::ptrdiff_t k = 0; k < c.count; ++k) {
          const long double ref = reference_log_density(p, c, i, k);
          EXPECT_LT(relative(ll[i + k * p.n], ref), 1e-12)
              << "pair " << i << " component " << k << " r " << r;
          x[k] = ref + log_pi[k];
          // The largest term is taken out before exponentiating, so that it becomes exp(0) = 1 and
          // the sum cannot vanish however low the densities are. For x = {-1000, -1001} the sum is
          // 1 + 0.3679 and the marginal -1000 + 0.3133 = -999.6867.
          if (x[k] > top) top = x[k];
        }
        for (std::ptrdiff_t k = 0; k < c.count; ++k)
          sum += std::exp(x[k] - top);
        const long double ref_marginal = top + std::log(sum);
        EXPECT_LT(relative(marginal[i], ref_marginal), 1e-12) << "pair " << i;
        ref_total += ref_marginal;
        ref_first += reference_log_density(p, c, i, 0);
      }
      // The strong pairs' null densities are far below what exp keeps.
      EXPECT_LT(ll[2], -3000.0);
      EXPECT_LT(relative(total, ref_total), 1e-12);
      EXPECT_LT(relative(first, ref_first), 1e-12);
    }
  }
}

// Every pair's value is its own, whatever block it falls in, and the total
// is the long double sum of the pairs' values in order.
TEST(MixtureKernels, BlocksAndTotalsDoNotChangeAPairsBits) {
  const Grid grid = make_grid();
  const Components c = grid.view();
  std::vector<double> log_pi(c.count, -std::log(static_cast<double>(c.count)));
  // The counts lie just below, at and just above 128, with 385 = 3 * 128 + 1 and a single pair as
  // the smallest case.
  for (const int n : {1, 127, 128, 129, 385}) {
    const Data data = make_data(n, 2);
    for (const bool per_pair : {false, true}) {
      const Pairs p = data.view(0.3, per_pair);
      std::vector<double> all(n);
      const double total = dorvane_passes::log_marginal(p, c, log_pi.data(),
                                                        all.data(), nullptr);
      long double sum = 0.0L;
      for (int i = 0; i < n; ++i) {
        // A copy of the view whose pointers are moved to pair i, so nothing is copied from the
        // data. z1 and z2 hold one value per pair and move by i; a1 and a2 move by their own
        // steps, so a step of 0 stays on the one shared value.
        Pairs one = p;
        one.z1 += i;
        one.z2 += i;
        one.a1 += i * p.a1_step;
        one.a2 += i * p.a2_step;
        one.n = 1;
        double alone = 0.0;
        dorvane_passes::log_marginal(one, c, log_pi.data(), &alone, nullptr);
        // Compared as bits, since a tolerance would hide a result that depends on the pair's place
        // in its block.
        EXPECT_EQ(bits(alone), bits(all[i])) << "n " << n << " pair " << i;
        sum += all[i];
      }
      // The sum is rounded to double once, here. Adding in double, or in another order, could
      // change the last bits.
      EXPECT_EQ(bits(total), bits(static_cast<double>(sum)));
      // The fused pass equals the log-sum-exp of the matrix it avoids.
      std::vector<double> x(n * c.count), lse(n);
      dorvane_passes::log_densities(p, c, x.data(), n);
      // Each weight is added to the stored, already rounded density in a single double addition.
      // The check below is on bits, so the fused pass has to round at the same points.
      for (std::ptrdiff_t k = 0; k < c.count; ++k)
        for (int i = 0; i < n; ++i) x[i + k * n] = x[i + k * n] + log_pi[k];
      dorvane_passes::row_logsumexp(x.data(), n, c.count, lse.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(bits(lse[i]), bits(all[i]));
    }
  }
}

TEST(MixtureKernels, RowsWithNonFiniteEntries) {
  // Rows of three columns (column-major): all -Inf, a NaN, a +Inf, far
  // below zero, and an empty pair count.
  const double x[] = {-kInf, 1.0,  0.0,   -1e4, -kInf, kNaN,
                      kInf,  -2e4, -kInf, 2.0,  1.0,   -kInf};
  double lse[4], top[4], scaled[12];
  // Row i is x[i], x[i + 4], x[i + 8]: row 1 is {1, NaN, 2}, row 2 is {0, +Inf, 1} and row 3 is
  // {-1e4, -2e4, -Inf}.
  dorvane_passes::row_logsumexp(x, 4, 3, lse);
  EXPECT_EQ(lse[0], -kInf);
  EXPECT_TRUE(std::isnan(lse[1]));
  EXPECT_TRUE(std::isnan(lse[2]));  // Inf - Inf
  // The second term is exp(-2e4 + 1e4), which underflows to 0, and the third is 0 as well, so the
  // log of the sum adds nothing to -1e4.
  EXPECT_DOUBLE_EQ(lse[3], -1e4);
  dorvane_passes::scale_rows(x, 4, 3, scaled, top);
  EXPECT_EQ(top[0], -kInf);
  EXPECT_TRUE(std::isnan(top[1]));
  // The row's maximum is reported as it is, while row_logsumexp gives NaN for the same row because
  // it subtracts that maximum from itself.
  EXPECT_EQ(top[2], kInf);
  EXPECT_EQ(top[3], -1e4);
  // Row 3's largest entry is divided by itself: exp(-1e4 + 1e4) = 1.
  EXPECT_EQ(scaled[3], 1.0);
  EXPECT_EQ(scaled[7], 0.0);  // exp(-1e4) underflows, as in R
  double none[2];
  // With no columns the row is an empty sum, whose log is -Inf; x is not a source of any value
  // here.
  dorvane_passes::row_logsumexp(x, 2, 0, none);
  EXPECT_EQ(none[0], -kInf);
  // With no pairs the total is 0.0, and the null weights and outputs must not be touched. The
  // temporary grid lives until the call returns, so its view stays usable.
  EXPECT_EQ(dorvane_passes::log_marginal(Pairs{}, make_grid().view(), nullptr,
                                         nullptr, nullptr),
            0.0);
}

TEST(MixtureKernels, SameBitsFromEveryBuild) {
  const Grid grid = make_grid();
  const Components c = grid.view();
  Data data = make_data(1000, 3);
  // A NaN, an infinity and a value whose square overflows a double go through every build too, as
  // flags may change how such values are handled.
  data.z1[10] = kNaN;
  data.z2[11] = kInf;
  data.z1[12] = 1e200;
  std::vector<double> log_pi(c.count, -std::log(static_cast<double>(c.count)));
  for (const char* name : {"O0", "O2", "native", "contract"}) {
    Variant v(std::string(DORVANE_PASSES_VARIANT_DIR) + "/dorvane_passes_" +
              name + ".so");
    for (const bool per_pair : {false, true}) {
      const Pairs p = data.view(-0.4, per_pair);
      const std::ptrdiff_t size = p.n * c.count;
      std::vector<double> ll(size), ll_v(size), m(p.n), m_v(p.n), s(size),
          s_v(size), t(p.n), t_v(p.n);
      dorvane_passes::log_densities(p, c, ll.data(), p.n);
      v.kernels->log_densities(p, c, ll_v.data(), p.n);
      double first = 0, first_v = 0;
      const double total =
          dorvane_passes::log_marginal(p, c, log_pi.data(), m.data(), &first);
      const double total_v =
          v.kernels->log_marginal(p, c, log_pi.data(), m_v.data(), &first_v);
      // Both builds scale the same ll, not each its own, so a mismatch in s comes from scale_rows
      // and not from an earlier difference in log_densities.
      dorvane_passes::scale_rows(ll.data(), p.n, c.count, s.data(), t.data());
      v.kernels->scale_rows(ll.data(), p.n, c.count, s_v.data(), t_v.data());
      EXPECT_EQ(bits(total), bits(total_v)) << name;
      EXPECT_EQ(bits(first), bits(first_v)) << name;
      for (std::ptrdiff_t j = 0; j < size; ++j) {
        // Two NaNs count as equal whatever their sign and payload, which the choice of
        // instructions can change. Any other pair must agree in every bit, so 0.0 and -0.0 differ.
        // The ASSERT ends the test at the first mismatch instead of reporting thousands.
        ASSERT_TRUE(bits(ll[j]) == bits(ll_v[j]) ||
                    (std::isnan(ll[j]) && std::isnan(ll_v[j])))
            << name << " entry " << j;
        ASSERT_TRUE(bits(s[j]) == bits(s_v[j]) ||
                    (std::isnan(s[j]) && std::isnan(s_v[j])))
            << name << " entry " << j;
      }
      for (std::ptrdiff_t i = 0; i < p.n; ++i)
        ASSERT_TRUE(bits(m[i]) == bits(m_v[i]) ||
                    (std::isnan(m[i]) && std::isnan(m_v[i])))
            << name << " pair " << i;
    }
  }
}

}  // namespace
