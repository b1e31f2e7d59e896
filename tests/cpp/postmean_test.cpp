// Cpostmean through dlopen: the gain matrix cases, singular covariances and
// exactly-n writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::default_module;
using dorvane_test::sentinel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Outputs {
  std::vector<double> mean1, mean2;
};

Outputs postmean(const std::vector<double>& w1, const std::vector<double>& w2,
                 std::vector<double> v, std::vector<double> s,
                 const std::vector<double>& weight, int n) {
  Outputs out{std::vector<double>(w1.size() + 2, sentinel()),
              std::vector<double>(w1.size() + 2, sentinel())};
  default_module().postmean(&n, w1.data(), w2.data(), v.data(), s.data(),
                            weight.data(), out.mean1.data(), out.mean2.data());
  return out;
}

struct Case {
  const char* name;
  std::vector<double> v, s;
  double w1, w2, weight;
  double mean1, mean2;  // NaN: must be NaN
};

const std::vector<Case> kCases = {
    {"diag(1/2, 1/4)", {2, 0, 1}, {2, 0, 3}, 1, 2, 1, 0.5, 0.5},
    {"I/2", {1, 0, 1}, {1, 0, 1}, 2, 4, 1, 1, 2},
    {"diag(2/3, 3/4), weight 0.5", {2, 0, 3}, {1, 0, 1}, 3, 4, 0.5, 1.0, 1.5},
    {"full K", {2, 1, 3}, {1, 0.2, 2}, 1, -1, 1, 205.0 / 339, -160.0 / 339},
    {"weight 0", {2, 1, 3}, {1, 0.2, 2}, 1, -1, 0, 0, 0},
    // Singular V: NaN although V (V + Sigma)^-1 exists, and despite weight 0.
    {"V = 0", {0, 0, 0}, {1, 0, 1}, 1, 1, 0, kNaN, kNaN},
    {"V perfectly correlated", {1, 1, 1}, {1, 0, 1}, 1, 1, 1, kNaN, kNaN},
    {"Sigma singular", {1, 0, 1}, {1, 1, 1}, 1, 1, 1, kNaN, kNaN},
    {"NaN weight", {1, 0, 1}, {1, 0, 1}, 1, 1, kNaN, kNaN, kNaN},
    {"NaN datum", {1, 0, 1}, {1, 0, 1}, kNaN, 1, 1, kNaN, kNaN},
};

TEST(Postmean, DocumentedCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outputs out = postmean({c.w1}, {c.w2}, c.v, c.s, {c.weight}, 1);
    for (auto [actual, expected] :
         {std::pair{out.mean1[0], c.mean1}, std::pair{out.mean2[0], c.mean2}}) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
      } else {
        EXPECT_NEAR(actual, expected, 4.5e-16 * std::fabs(expected))
            << expected;
      }
    }
  }
}

TEST(Postmean, NaNStaysAtItsIndex) {
  const Outputs out =
      postmean({2, kNaN, 2}, {4, 4, 4}, {1, 0, 1}, {1, 0, 1}, {1, 1, kNaN}, 3);
  EXPECT_EQ(out.mean1[0], 1.0);
  EXPECT_EQ(out.mean2[0], 2.0);
  EXPECT_TRUE(std::isnan(out.mean1[1]) && std::isnan(out.mean2[1]));
  EXPECT_TRUE(std::isnan(out.mean1[2]) && std::isnan(out.mean2[2]));
}

TEST(Postmean, WritesExactlyNElements) {
  const std::vector<double> w1{0.5, -1, 2, 3}, w2{1, 1, -2, 0};
  const std::vector<double> weight{1, 0.5, 0.25, 1};
  for (int n : {-5, 0, 1, 3, 4}) {
    SCOPED_TRACE(n);
    const Outputs out = postmean(w1, w2, {1, 0.3, 2}, {1, 0.1, 1}, weight, n);
    for (std::size_t i = 0; i < out.mean1.size(); ++i) {
      const bool owned = static_cast<int>(i) < n;
      EXPECT_EQ(bits(out.mean1[i]) != bits(sentinel()), owned) << i;
      EXPECT_EQ(bits(out.mean2[i]) != bits(sentinel()), owned) << i;
    }
  }
}

}  // namespace
