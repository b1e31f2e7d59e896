// The null widths' bins: R's rounding (half to even) at the edges of the
// hundredths and of the far keys, 8 itself on the near side, non-finite
// z-scores and overflowing quotients left out; and the same bits from
// builds with other flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kernel_variant.h"
#include "null_bins.h"

namespace {

using namespace dorvane_passes_test;
using dorvane_passes::kNullNearBins;

struct Binned {
  // The parentheses ask for kNullNearBins zeroed counts; braces would make a vector holding that
  // one number.
  std::vector<int> near = std::vector<int>(kNullNearBins);
  std::vector<double> far;
};

// Runs the two passes in the order they need: the near pass counts into its bins and returns how
// many values are far, and that number sizes the buffer the far pass fills. Both must get the same
// w and scale, or the size would not fit the keys written.
Binned bin(const std::vector<double>& w, double scale) {
  Binned b;
  const std::ptrdiff_t m = dorvane_passes::null_bins_near(
      w.data(), static_cast<std::ptrdiff_t>(w.size()), scale, b.near.data());
  b.far.resize(static_cast<std::size_t>(m));
  dorvane_passes::null_bins_far(w.data(), static_cast<std::ptrdiff_t>(w.size()),
                                scale, b.far.data());
  return b;
}

TEST(NullBins, EdgesOfTheBinsAndValuesLeftOut) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double w;
    double scale;
    int near_bin;  // -1: a far key, -2: left out
    double far_key;
  };
  // Near bins are |w / scale| in hundredths: 0.125 gives 12.5 and goes to 12, -0.375 gives 37.5
  // and goes to 38, -16 / 2 gives 800. Far keys are thousandths of the log: 1000 * log(8) =
  // 2079.44 gives 2079. The quotients 1e300 / 1e-10 and 1 / 0 are infinite, and 0 / 0 is NaN.
  const Case cases[] = {
      {"zero", 0.0, 1.0, 0, 0},
      {"negative zero", -0.0, 1.0, 0, 0},
      {"a half rounds to even, down", 0.125, 1.0, 12, 0},
      {"a half rounds to even, up", -0.375, 1.0, 38, 0},
      {"8 is near", 8.0, 1.0, 800, 0},
      {"8 in other units", -16.0, 2.0, 800, 0},
      {"just past 8 is far", std::nextafter(8.0, 9.0), 1.0, -1, 2079},
      {"far key", std::exp(3.0), 1.0, -1, 3000},
      {"NaN", nan, 1.0, -2, 0},
      {"infinite", -inf, 1.0, -2, 0},
      {"quotient overflows", 1e300, 1e-10, -2, 0},
      {"zero scale", 1.0, 0.0, -2, 0},
      {"zero over zero", 0.0, 0.0, -2, 0},
  };
  for (const Case& c : cases) {
    const Binned b = bin({c.w}, c.scale);
    // Each case is binned alone, so the total over all bins shows a count that landed in a wrong
    // bin as well as a missing one.
    int total = 0;
    for (int j = 0; j < kNullNearBins; ++j) total += b.near[j];
    if (c.near_bin >= 0) {
      EXPECT_EQ(b.near[c.near_bin], 1) << c.what;
      EXPECT_EQ(total, 1) << c.what;
      EXPECT_TRUE(b.far.empty()) << c.what;
    } else if (c.near_bin == -1) {
      EXPECT_EQ(total, 0) << c.what;
      ASSERT_EQ(b.far.size(), 1u) << c.what;
      EXPECT_EQ(b.far[0], c.far_key) << c.what;
    } else {
      EXPECT_EQ(total, 0) << c.what;
      EXPECT_TRUE(b.far.empty()) << c.what;
    }
  }
}

TEST(NullBins, FarKeysKeepThePairsOrder) {
  // 1.0 is near and leaves no gap among the far keys, and -9.0 is taken by magnitude. The keys
  // 4605, 2197, 5000 are not sorted, so a reordering would show.
  const Binned b = bin({100.0, 1.0, -9.0, std::exp(5.0)}, 1.0);
  ASSERT_EQ(b.far.size(), 3u);
  EXPECT_EQ(b.far[0], std::nearbyint(std::log(100.0) * 1000.0));
  EXPECT_EQ(b.far[1], std::nearbyint(std::log(9.0) * 1000.0));
  EXPECT_EQ(b.far[2], 5000.0);
  EXPECT_EQ(b.near[100], 1);
}

TEST(NullBins, SameBitsFromEveryBuild) {
  std::mt19937_64 rng(7);
  // One degree of freedom gives heavy tails: with scale 0.37 the far side starts past 8 * 0.37 =
  // 2.96, which about a fifth of the draws exceed, so both passes get plenty of values.
  std::student_t_distribution<double> t(1.0);
  std::vector<double> w(5000);
  for (double& x : w) x = t(rng);
  w[3] = std::numeric_limits<double>::quiet_NaN();
  const Binned b = bin(w, 0.37);
  for (const char* name : {"O0", "O2", "native", "contract"}) {
    Variant v(std::string(DORVANE_PASSES_VARIANT_DIR) + "/dorvane_passes_" +
              name + ".so");
    std::vector<int> near(kNullNearBins);
    const std::ptrdiff_t m = v.kernels->null_bins_near(
        w.data(), static_cast<std::ptrdiff_t>(w.size()), 0.37, near.data());
    // This must stop the test before the far pass: the buffer below is sized from b.far, and a
    // build that found more far values would write past its end.
    ASSERT_EQ(static_cast<std::size_t>(m), b.far.size()) << name;
    std::vector<double> far(b.far.size());
    v.kernels->null_bins_far(w.data(), static_cast<std::ptrdiff_t>(w.size()),
                             0.37, far.data());
    EXPECT_EQ(near, b.near) << name;
    for (std::size_t i = 0; i < far.size(); ++i)
      EXPECT_EQ(bits(far[i]), bits(b.far[i])) << name << " key " << i;
  }
}

}  // namespace
