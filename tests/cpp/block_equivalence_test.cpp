// The module's blocked loops against the one-observation-at-a-time loops of
// one_pass_reference.cpp (the posterior mean against its own calls on one
// observation each), bit for bit, on many draws at every scale, outliers
// that take the log-domain path, values that overflow or hit the cap, NaN
// and infinities, and lengths on both sides of the block boundaries.
// DORVANE_EQUIVALENCE_SCALE=k runs k times as many observations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module.h"
#include "one_pass_reference.h"

namespace {

using dorvane_test::bits;
using dorvane_test::Module;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// As in build_flags_test: which NaN propagates is not ours to promise.
std::uint64_t canonical_bits(double x) {
  return std::isnan(x) ? 0x7ff8000000000000ULL : bits(x);
}

int scale() {
  const char* text = std::getenv("DORVANE_EQUIVALENCE_SCALE");
  return text ? std::max(1, std::atoi(text)) : 1;
}

struct Data {
  std::vector<double> w1, w2;
};

// Finite draws at scales from 0.01 to 50 (the largest underflow both
// densities), then a tail of special values paired with each other and with
// ordinary ones. The finite part keeps likelihood sums over windows finite.
Data make_data(std::mt19937_64& rng, int finite_count) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 5);
  const double scales[] = {0.01, 1.0, 2.5, 6.0, 20.0, 50.0};
  Data d;
  for (int i = 0; i < finite_count; ++i) {
    const double s = scales[pick(rng)];
    d.w1.push_back(s * normal(rng));
    d.w2.push_back(s * normal(rng));
  }
  const double specials[] = {0.0,     -0.0,  37.7,   -60.0, 1e200,
                             1e-310,  kNaN,  kInf,   -kInf, 1e308,
                             -5e-324, 1e154, 2e-160, -38.5, 0.3};
  for (double a : specials) {
    for (double b : specials) {
      d.w1.push_back(a);
      d.w2.push_back(b);
    }
  }
  return d;
}

struct Prior {
  double par[4];     // p, v11, rho, v22 for the likelihood
  double vprior[3];  // the same V packed, for the odds
  double sigma[3];
};

Prior prior(double p, double v11, double rho, double v22, double s11,
            double s12, double s22) {
  return {{p, v11, rho, v22},
          {v11, std::sqrt(v11 * v22) * rho, v22},
          {s11, s12, s22}};
}

// Fixed priors for the edges (p near 0 and 1, p = 1 and 0, a singular V, a
// negative p), then random ones.
std::vector<Prior> make_priors(std::mt19937_64& rng, int random_count) {
  std::vector<Prior> priors = {
      prior(0.1, 2.0, 0.3, 1.5, 1.0, 0.2, 1.3),
      prior(0.7, 0.01, -0.9, 40.0, 0.5, -0.1, 2.0),
      prior(0.99999, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0),
      // Prior factors of 9999.5 and 12499.5, either side of the bound below
      // which the odds routine skips its overflow test; exp(700) times
      // either stays finite.
      prior(0.99995, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0),
      prior(0.99996, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0),
      // Factor 18000: exp(700) times it overflows.
      prior(36000.0 / 36001.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0),
      prior(1e-9, 5.0, 0.5, 5.0, 1.0, 0.5, 1.0),
      prior(1.0, 1.0, 0.2, 1.0, 1.0, 0.0, 1.0),
      prior(0.0, 1.0, 0.2, 1.0, 1.0, 0.0, 1.0),
      prior(0.5, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0),
      prior(-0.2, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0),
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < random_count; ++i) {
    const double s11 = std::exp(4 * unit(rng) - 2),
                 s22 = std::exp(4 * unit(rng) - 2);
    const double s12 = (1.8 * unit(rng) - 0.9) * std::sqrt(s11 * s22);
    priors.push_back(prior(unit(rng), std::exp(8 * unit(rng) - 3),
                           1.98 * unit(rng) - 0.99, std::exp(8 * unit(rng) - 3),
                           s11, s12, s22));
  }
  return priors;
}

class BlockEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 rng(7070707);
    data_ = make_data(rng, 60000 * scale());
    priors_ = make_priors(rng, 12);
  }
  Data data_;
  std::vector<Prior> priors_;
};

// Every odds and probability at every index, for the wide and narrow builds.
TEST_F(BlockEquivalence, OddsMatchOnePassLoop) {
  Module narrow(DORVANE_NARROW_MODULE_PATH);
  struct Build {
    const char* name;
    Module& module;
    void (*reference)(const int*, const double*, const double*, const double*,
                      const double*, const double*, double*, double*);
  };
  const Build builds[] = {
      {"wide", dorvane_test::default_module(),
       dorvane_reference::calcodds_wide},
      {"narrow", narrow, dorvane_reference::calcodds_narrow}};
  const int n = static_cast<int>(data_.w1.size());
  std::vector<double> prob(n), odds(n), ref_prob(n), ref_odds(n);
  for (const Build& build : builds) {
    for (std::size_t k = 0; k < priors_.size(); ++k) {
      SCOPED_TRACE(std::string(build.name) + ", prior " + std::to_string(k));
      const Prior& q = priors_[k];
      const double p = q.par[0];
      build.module.calcodds(&n, data_.w1.data(), data_.w2.data(), q.vprior,
                            q.sigma, &p, prob.data(), odds.data());
      build.reference(&n, data_.w1.data(), data_.w2.data(), q.vprior, q.sigma,
                      &p, ref_prob.data(), ref_odds.data());
      int differing = 0;
      for (int i = 0; i < n; ++i) {
        if ((canonical_bits(odds[i]) != canonical_bits(ref_odds[i]) ||
             canonical_bits(prob[i]) != canonical_bits(ref_prob[i])) &&
            differing++ < 5) {
          ADD_FAILURE() << "index " << i << ": odds " << odds[i] << " vs "
                        << ref_odds[i] << ", prob " << prob[i] << " vs "
                        << ref_prob[i];
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

// The likelihood has one output, so it is compared on many windows: every
// length up to three blocks and beyond (one differing term shows in a short
// sum), at random offsets, and over the whole data set.
TEST_F(BlockEquivalence, LikelihoodMatchesOnePassLoop) {
  Module& module = dorvane_test::default_module();
  std::mt19937_64 rng(1234);
  const int total = static_cast<int>(data_.w1.size());
  for (std::size_t k = 0; k < priors_.size(); ++k) {
    SCOPED_TRACE("prior " + std::to_string(k));
    const Prior& q = priors_[k];
    int differing = 0;
    auto compare = [&](int start, int len) {
      double got = 0.0, want = 0.0;
      module.negloglik(q.par, q.sigma, &data_.w1[start], &data_.w2[start], &len,
                       &got);
      dorvane_reference::negloglik(q.par, q.sigma, &data_.w1[start],
                                   &data_.w2[start], &len, &want);
      if (canonical_bits(got) != canonical_bits(want) && differing++ < 5) {
        ADD_FAILURE() << "start " << start << ", n " << len << ": " << got
                      << " instead of " << want;
      }
    };
    for (int len = 0; len <= 800; ++len) {
      std::uniform_int_distribution<int> start(0, total - len);
      for (int rep = 0; rep < scale(); ++rep) compare(start(rng), len);
    }
    // The tail of special values, from several offsets.
    for (int back = 1; back <= 300; back += 7) compare(total - back, back);
    compare(0, total);
    EXPECT_EQ(differing, 0);
  }
}

// The posterior mean runs two observations at a time with a scalar
// remainder; every element of a long call must equal the call on that
// observation alone, which takes the scalar path.
TEST_F(BlockEquivalence, PosteriorMeanMatchesOneAtATime) {
  Module& module = dorvane_test::default_module();
  const int n = static_cast<int>(data_.w1.size());
  // Weights: probabilities, then the data's special values.
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> weight(n);
  for (int i = 0; i < n; ++i) weight[i] = unit(rng);
  std::copy(data_.w2.end() - 300, data_.w2.end(), weight.end() - 300);
  std::vector<double> mean1(n), mean2(n);
  const int one = 1;
  for (std::size_t k = 0; k < priors_.size(); ++k) {
    SCOPED_TRACE("prior " + std::to_string(k));
    const Prior& q = priors_[k];
    module.postmean(&n, data_.w1.data(), data_.w2.data(), q.vprior, q.sigma,
                    weight.data(), mean1.data(), mean2.data());
    int differing = 0;
    for (int i = 0; i < n; ++i) {
      double alone1 = 0.0, alone2 = 0.0;
      module.postmean(&one, &data_.w1[i], &data_.w2[i], q.vprior, q.sigma,
                      &weight[i], &alone1, &alone2);
      if ((canonical_bits(mean1[i]) != canonical_bits(alone1) ||
           canonical_bits(mean2[i]) != canonical_bits(alone2)) &&
          differing++ < 5) {
        ADD_FAILURE() << "index " << i << ": " << mean1[i] << ", " << mean2[i]
                      << " instead of " << alone1 << ", " << alone2;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
