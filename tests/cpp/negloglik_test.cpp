// Cdorvnegloglik through dlopen: the special cases of the shared table and
// the order of the sum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "case_table.h"
#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::default_module;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

TEST(Negloglik, SpecialCases) {
  dorvane_test::for_each_case(
      "negloglik", [](const dorvane_test::CaseRow& row) {
        const double v = negloglik(
            {row["p"], row["v11"], row["rho"], row["v22"]}, row.packed("s"),
            row.list("w1"), row.list("w2"), row.count());
        EXPECT_NE(bits(v), bits(dorvane_test::sentinel()))
            << "value not written";
        dorvane_test::expect_outputs(row, "value", {v}, 1);
      });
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
