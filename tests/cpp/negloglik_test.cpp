// Cdorvnegloglik through dlopen: the documented cases, the underflow mend and
// the NaN paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::default_module;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double negloglik(std::vector<double> par, std::vector<double> sigma,
                 const std::vector<double>& w1, const std::vector<double>& w2,
                 int n) {
  double value = dorvane_test::sentinel();
  default_module().negloglik(par.data(), sigma.data(), w1.data(), w2.data(), &n,
                             &value);
  return value;
}

double negloglik(std::vector<double> par, std::vector<double> sigma,
                 const std::vector<double>& w1, const std::vector<double>& w2) {
  return negloglik(par, sigma, w1, w2, static_cast<int>(w1.size()));
}

struct Case {
  const char* name;
  std::vector<double> par, sigma, w1, w2;
  double expected;  // NaN: the result must be NaN
};

// Expected values are derived by hand from the mixture density.
const double kLog2Pi = std::log(2 * kPi);
const std::vector<Case> kCases = {
    {"origin", {0.5, 1, 0, 1}, {1, 0, 1}, {0}, {0}, std::log(8 * kPi / 3)},
    // w1 pairs with s11: w1 = 1 is scaled by s11/dS = 1/4.
    {"pairing w1",
     {0, 1, 0, 1},
     {1, 0, 4},
     {1},
     {0},
     0.125 + std::log(4 * kPi)},
    {"pairing w2", {0, 1, 0, 1}, {1, 0, 4}, {0}, {1}, 0.5 + std::log(4 * kPi)},
    // p = 0: only the noise density counts, whatever V is.
    {"p = 0",
     {0, 7, 0.4, 3},
     {2, 0, 2},
     {1, 0},
     {0, 2},
     0.25 + 1.0 + 2 * (std::log(2 * kPi) + std::log(2.0))},
    // p = 1: only T = V + Sigma counts; V = (1, 0.5, 1) with rho = 0.5.
    {"p = 1",
     {1, 1, 0.5, 1},
     {1, 0, 1},
     {0},
     {0},
     std::log(2 * kPi * std::sqrt(3.75))},
    // p outside [0, 1] is used as given, not clamped: at the origin
    // m = -0.5/(2 pi) + 1.5/(4 pi) = 1/(8 pi).
    {"p = 1.5", {1.5, 1, 0, 1}, {1, 0, 1}, {0}, {0}, std::log(8 * kPi)},
    // 60 noise sd out: the direct mixture density underflows to zero.
    {"underflow outlier",
     {0.5, 0.01, 0, 0.01},
     {1, 0, 1},
     {60},
     {0},
     -(std::log(0.5) - 1800 / 1.01 - std::log(2 * kPi * 1.01)) -
         std::log1p(std::exp(-1800 + 1800 / 1.01 - std::log(1 / 1.01)))},
    // p = 0 and an outlier: log(1 - p) - qS/2 - log N_Sigma exactly.
    {"underflow p = 0", {0, 1, 0, 1}, {1, 0, 1}, {0}, {40}, 800 + kLog2Pi},
    // A subnormal density: the log domain keeps full precision.
    {"subnormal density",
     {0, 1, 0, 1},
     {1, 0, 1},
     {37.7},
     {0},
     0.5 * 37.7 * 37.7 + kLog2Pi},
    // Both components truly zero: the likelihood is +Inf.
    {"square overflows", {0.5, 1, 0, 1}, {1, 0, 1}, {1e200}, {0}, kInf},
    {"NaN datum", {0.5, 1, 0, 1}, {1, 0, 1}, {0, kNaN, 1}, {0, 0, 1}, kNaN},
    {"NaN parameter", {0.5, kNaN, 0, 1}, {1, 0, 1}, {0}, {0}, kNaN},
    {"negative v11*v22", {0.5, -1, 0, 1}, {1, 0, 1}, {0}, {0}, kNaN},
    // A singular Sigma: 0 * Inf in the quadratic form.
    {"singular sigma", {0.5, 1, 0, 1}, {1, 1, 1}, {0}, {0}, kNaN},
};

TEST(Negloglik, DocumentedCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const double value = negloglik(c.par, c.sigma, c.w1, c.w2);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else if (std::isinf(c.expected)) {
      EXPECT_EQ(value, c.expected);
    } else {
      EXPECT_NEAR(value, c.expected, 4e-15 * std::fabs(c.expected));
    }
  }
}

TEST(Negloglik, UnderflowMendValue) {
  const double value = negloglik({0.5, 0.01, 0, 0.01}, {1, 0, 1}, {60}, {0});
  EXPECT_NEAR(value, 1784.719, 5e-4);
}

TEST(Negloglik, NoObservationsGiveNegativeZero) {
  for (int n : {0, -1, -2147483647 - 1}) {
    const double value = negloglik({0.5, 1, 0, 1}, {1, 0, 1}, {1}, {1}, n);
    EXPECT_EQ(bits(value), bits(-0.0)) << "n = " << n;
  }
}

// The total is the negated sum of the per-observation terms in index order,
// and only the first n observations are read.
TEST(Negloglik, SumsObservationsInIndexOrder) {
  const std::vector<double> par{0.2, 1.7, -0.35, 0.6};
  const std::vector<double> sigma{1.1, 0.3, 0.8};
  const std::vector<double> w1{0.3, -2.5, 4.1, 0.0, 61.0, -0.7, kNaN};
  const std::vector<double> w2{-1.2, 0.4, 3.3, 0.0, -5.0, 9.0, kNaN};
  const int n = static_cast<int>(w1.size()) - 1;  // the NaN is beyond n
  double acc = 0.0;
  for (int i = 0; i < n; ++i) {
    acc = acc - negloglik(par, sigma, {w1[i]}, {w2[i]});
  }
  EXPECT_EQ(bits(negloglik(par, sigma, w1, w2, n)), bits(-acc));
}

}  // namespace
