// The same sources built with different optimisation and target flags must
// give identical bits, including a build that asks for FMA contraction on
// the command line and the one-lane build of platforms without SSE2.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::Module;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ordinary draws at several scales, plus the values that take the unusual
// paths: zeros of both signs, outliers that underflow or hit the cap,
// overflowing squares, subnormals, NaN and infinities.
struct Data {
  std::vector<double> w1, w2, weight;
};

Data make_data() {
  std::mt19937_64 rng(20261221);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Data d;
  for (int i = 0; i < 4000; ++i) {
    const double scale = (i % 4 == 0) ? 6.0 : (i % 4 == 1 ? 1.0 : 2.5);
    d.w1.push_back(scale * normal(rng));
    d.w2.push_back(scale * normal(rng));
    d.weight.push_back(unit(rng));
  }
  const double specials[] = {0.0,    -0.0, 40.0, -60.0, 37.7,  1e200,
                             1e-310, kNaN, kInf, -kInf, 1e308, -5e-324};
  for (double a : specials) {
    for (double b : specials) {
      d.w1.push_back(a);
      d.w2.push_back(b);
      d.weight.push_back(0.75);
    }
  }
  return d;
}

struct Parameters {
  std::vector<double> par, vprior, sigma;
  double p;
};

const std::vector<Parameters> kParameters = {
    {{0.1, 2.0, 0.3, 1.5},
     {2.0, 0.3 * std::sqrt(3.0), 1.5},
     {1.0, 0.2, 1.3},
     0.1},
    {{0.7, 0.01, -0.9, 40.0},
     {0.01, -0.9 * std::sqrt(0.4), 40.0},
     {0.5, -0.1, 2.0},
     0.7},
    {{0.99999, 1.0, 0.0, 1.0}, {1.0, 0.0, 1.0}, {1.0, 0.0, 1.0}, 0.99999},
};

// NaN's sign and payload are outside IEEE 754's promises: a compiler may
// swap the operands of a commutative operation, and with two NaN operands
// that decides which one propagates. Every NaN therefore maps to one
// pattern; all other results must match to the bit.
std::uint64_t canonical_bits(double x) {
  return std::isnan(x) ? 0x7ff8000000000000ULL : bits(x);
}

// Every output of every routine, in one vector of bit patterns.
std::vector<std::uint64_t> all_outputs(Module& m, const Data& d) {
  std::vector<std::uint64_t> out;
  const int n = static_cast<int>(d.w1.size());
  std::vector<double> a(n), b(n);
  for (const Parameters& q : kParameters) {
    double value = 0.0;
    m.negloglik(q.par.data(), q.sigma.data(), d.w1.data(), d.w2.data(), &n,
                &value);
    out.push_back(canonical_bits(value));
    // Likelihood terms one at a time, so a single differing bit shows.
    for (int i = 0; i < n; ++i) {
      const int one = 1;
      m.negloglik(q.par.data(), q.sigma.data(), &d.w1[i], &d.w2[i], &one,
                  &value);
      out.push_back(canonical_bits(value));
    }
    m.calcodds(&n, d.w1.data(), d.w2.data(), q.vprior.data(), q.sigma.data(),
               &q.p, a.data(), b.data());
    for (int i = 0; i < n; ++i)
      out.insert(out.end(), {canonical_bits(a[i]), canonical_bits(b[i])});
    m.postmean(&n, d.w1.data(), d.w2.data(), q.vprior.data(), q.sigma.data(),
               d.weight.data(), a.data(), b.data());
    for (int i = 0; i < n; ++i)
      out.insert(out.end(), {canonical_bits(a[i]), canonical_bits(b[i])});
  }
  return out;
}

TEST(BuildFlags, VariantsGiveIdenticalBits) {
  const Data data = make_data();
  const std::vector<std::uint64_t> reference =
      all_outputs(dorvane_test::default_module(), data);
  const std::string dir = DORVANE_VARIANT_DIR;
  for (const char* variant : {"dorvane_O0", "dorvane_O2", "dorvane_native",
                              "dorvane_contract", "dorvane_one_lane"}) {
    SCOPED_TRACE(variant);
    Module m(dir + "/" + variant + ".so");
    const std::vector<std::uint64_t> got = all_outputs(m, data);
    ASSERT_EQ(got.size(), reference.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != reference[i] && differing++ < 5) {
        ADD_FAILURE() << "output " << i << ": " << std::hex << got[i]
                      << " instead of " << reference[i];
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
