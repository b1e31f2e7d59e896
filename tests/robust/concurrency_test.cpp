// Several threads call all three routines at once on shared inputs, each
// into its own outputs, many times; every result must equal the bits of a
// single-threaded run. Built under ThreadSanitizer as well, where a write to
// shared state or to an input shows up as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "module.h"

namespace {

using dorvane_test::bits;
using dorvane_test::Module;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Shared by every thread and only ever read.
struct Inputs {
  std::vector<double> w1, w2, weight;
  std::vector<double> par{0.3, 1.5, 0.25, 0.8};
  std::vector<double> vprior{1.5, 0.25 * std::sqrt(1.5 * 0.8), 0.8};
  std::vector<double> sigma{1.0, 0.1, 1.2};
  double p = 0.3;
  int n = 0;
};

Inputs make_inputs() {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> normal(0.0, 2.0);
  Inputs in;
  for (int i = 0; i < 500; ++i) {
    in.w1.push_back(normal(rng));
    in.w2.push_back(normal(rng));
    in.weight.push_back(std::fabs(normal(rng)));
  }
  // Values that take the underflow, cap and NaN paths.
  for (double x : {60.0, -1e200, kNaN, kInf, 5e-324, 37.7}) {
    in.w1.push_back(x);
    in.w2.push_back(-0.5);
    in.weight.push_back(0.5);
  }
  in.n = static_cast<int>(in.w1.size());
  return in;
}

// One thread's outputs, as bit patterns.
struct Results {
  std::uint64_t value = 0;
  std::vector<std::uint64_t> prob, odds, mean1, mean2;
  bool operator==(const Results& o) const {
    return value == o.value && prob == o.prob && odds == o.odds &&
           mean1 == o.mean1 && mean2 == o.mean2;
  }
};

std::vector<std::uint64_t> as_bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> out;
  for (double x : v) out.push_back(bits(x));
  return out;
}

// The three routines in an order that depends on `round`, so that different
// routines overlap across threads.
Results call_all(Module& m, const Inputs& in, int round) {
  std::vector<double> prob(in.n), odds(in.n), mean1(in.n), mean2(in.n);
  double value = 0.0;
  for (int k = 0; k < 3; ++k) {
    switch ((round + k) % 3) {
      case 0:
        m.negloglik(in.par.data(), in.sigma.data(), in.w1.data(), in.w2.data(),
                    &in.n, &value);
        break;
      case 1:
        m.calcodds(&in.n, in.w1.data(), in.w2.data(), in.vprior.data(),
                   in.sigma.data(), &in.p, prob.data(), odds.data());
        break;
      default:
        m.postmean(&in.n, in.w1.data(), in.w2.data(), in.vprior.data(),
                   in.sigma.data(), in.weight.data(), mean1.data(),
                   mean2.data());
    }
  }
  return {bits(value), as_bits(prob), as_bits(odds), as_bits(mean1),
          as_bits(mean2)};
}

TEST(Concurrency, ThreadsGetTheSingleThreadedBits) {
  Module& m = dorvane_test::default_module();
  const Inputs in = make_inputs();
  const Results reference = call_all(m, in, 0);

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> ready{0};
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so that the calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        if (!(call_all(m, in, t + round) == reference)) ++mismatches[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
