// Cdorvcalcodds through dlopen, on the default module and on the build whose
// odds are formed in plain doubles (as where long double is no wider).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::Module;
using dorvane_test::sentinel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kE = std::exp(1.0);

double prob_of(double odds) { return odds / (odds + 1); }

struct Outputs {
  std::vector<double> prob, odds;
};

// Outputs get two guard elements past n, which must stay untouched.
Outputs calcodds(Module& m, const std::vector<double>& w1,
                 const std::vector<double>& w2, std::vector<double> v,
                 std::vector<double> s, double p, int n) {
  Outputs out{std::vector<double>(w1.size() + 2, sentinel()),
              std::vector<double>(w1.size() + 2, sentinel())};
  m.calcodds(&n, w1.data(), w2.data(), v.data(), s.data(), &p, out.prob.data(),
             out.odds.data());
  return out;
}

struct Case {
  const char* name;
  std::vector<double> v, s;
  double p;
  double w1, w2;
  double odds, prob;  // NaN: must be NaN; a tolerance of 2 ulp otherwise
};

const std::vector<Case> kCases = {
    {"origin", {1, 0, 1}, {1, 0, 1}, 0.5, 0, 0, 0.5, 1.0 / 3},
    {"(2, 0)", {1, 0, 1}, {1, 0, 1}, 0.5, 2, 0, 0.5 * kE, kE / (kE + 2)},
    // Q = 1800 is capped at 1400; odds + 1 rounds to odds.
    {"capped", {1, 0, 1}, {1, 0, 1}, 0.5, 60, 0, 0.5 * std::exp(700.0), 1.0},
    // w1 is the first coordinate: only w1^2 has a coefficient (2/3).
    {"pairing w1",
     {2, 0, 0},
     {1, 0, 3},
     0.5,
     1,
     0,
     std::exp(1.0 / 3) * std::sqrt(1.0 / 3),
     prob_of(std::exp(1.0 / 3) * std::sqrt(1.0 / 3))},
    {"pairing w2",
     {2, 0, 0},
     {1, 0, 3},
     0.5,
     0,
     1,
     std::sqrt(1.0 / 3),
     prob_of(std::sqrt(1.0 / 3))},
    {"p = 0", {1, 0.2, 3}, {1, 0, 1}, 0.0, 1.5, -0.5, 0.0, 0.0},
    // exp(700) * 0.5 * p / (1 - p) exceeds the largest double.
    {"odds overflow", {1, 0, 1}, {1, 0, 1}, 0.99999, 60, 0, kInf, 1.0},
    // The square is infinite; the cap still applies.
    {"square overflow",
     {1, 0, 1},
     {1, 0, 1},
     0.5,
     1e200,
     0,
     0.5 * std::exp(700.0),
     1.0},
    // p = 1 makes the prior factor infinite.
    {"p = 1", {1, 0, 1}, {1, 0, 1}, 1.0, 2, 0, kInf, kNaN},
    {"NaN datum", {1, 0, 1}, {1, 0, 1}, 0.5, kNaN, 0, kNaN, kNaN},
    // dS / dT < 0.
    {"indefinite", {-3, 0, 1}, {1, 0, 1}, 0.5, 1, 1, kNaN, kNaN},
};

void expect_value(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected) || expected == 1.0 || expected == 0.0) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, 4.5e-16 * std::fabs(expected));
  }
}

class Calcodds : public ::testing::TestWithParam<std::string> {
 protected:
  Module& module() {
    static Module wide(DORVANE_MODULE_PATH);
    static Module narrow(DORVANE_NARROW_MODULE_PATH);
    return GetParam() == "wide" ? wide : narrow;
  }
};

TEST_P(Calcodds, DocumentedCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outputs out = calcodds(module(), {c.w1}, {c.w2}, c.v, c.s, c.p, 1);
    expect_value(out.odds[0], c.odds);
    expect_value(out.prob[0], c.prob);
  }
}

TEST_P(Calcodds, NaNStaysAtItsIndex) {
  const Outputs out = calcodds(module(), {2, kNaN, 0}, {0, 0, kNaN}, {1, 0, 1},
                               {1, 0, 1}, 0.5, 3);
  EXPECT_NEAR(out.odds[0], 0.5 * kE, 1e-15);
  EXPECT_TRUE(std::isnan(out.odds[1]) && std::isnan(out.prob[1]));
  EXPECT_TRUE(std::isnan(out.odds[2]) && std::isnan(out.prob[2]));
}

TEST_P(Calcodds, WritesExactlyNElements) {
  const std::vector<double> w1{0.5, -1, 2, 3}, w2{1, 1, -2, 0};
  for (int n : {-5, 0, 1, 3, 4}) {
    SCOPED_TRACE(n);
    const Outputs out =
        calcodds(module(), w1, w2, {1, 0.3, 2}, {1, 0.1, 1}, 0.3, n);
    for (std::size_t i = 0; i < out.prob.size(); ++i) {
      const bool owned = static_cast<int>(i) < n;
      EXPECT_EQ(bits(out.prob[i]) != bits(sentinel()), owned) << i;
      EXPECT_EQ(bits(out.odds[i]) != bits(sentinel()), owned) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OddsType, Calcodds,
                         ::testing::Values("wide", "narrow"));

}  // namespace
