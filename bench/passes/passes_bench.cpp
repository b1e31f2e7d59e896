// The mixture passes' fused log density + log-sum-exp (src/passes/)
// against a plain C loop doing the same work, pair by pair with a double
// accumulator, at the number of components a default fit keeps and at
// larger ones, with one scale for all pairs and with per-pair scales.
//   dorvane_passes_bench --benchmark_enable_random_interleaving=true
// The counter ns_per_pair_component is the time per pair and component.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mixture_kernels.h"

namespace {

using dorvane_passes::Components;
using dorvane_passes::Pairs;

constexpr std::ptrdiff_t kPairs = 100000;

struct Workload {
  std::vector<double> z1, z2, a1, a2, u11, u12, u22, det_u, log_pi;
  Pairs pairs(bool per_pair) const {
    return {z1.data(),        z2.data(),        a1.data(), a2.data(),
            per_pair ? 1 : 0, per_pair ? 1 : 0, 0.3,       kPairs};
  }
  Components components() const {
    return {u11.data(), u12.data(), u22.data(), det_u.data(),
            static_cast<std::ptrdiff_t>(u11.size())};
  }
};

// The null, one-coordinate and shared components at scales 0.5 to 8.
Workload make_workload(int K) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Workload w;
  for (std::ptrdiff_t i = 0; i < kPairs; ++i) {
    const double signal = unit(rng) < 0.1 ? 3.0 : 0.0;
    w.z1.push_back(signal * normal(rng) + normal(rng));
    w.z2.push_back(signal * normal(rng) + normal(rng));
    w.a1.push_back(std::exp(std::log(0.3) + unit(rng) * std::log(10.0)));
    w.a2.push_back(std::exp(std::log(0.3) + unit(rng) * std::log(10.0)));
  }
  for (int k = 0; k < K; ++k) {
    const double v = k == 0 ? 0.0 : std::pow(2.0, -1.0 + 4.0 * k / K);
    const int shape = k % 3;
    w.u11.push_back(shape == 2 ? 0.0 : v);
    w.u22.push_back(shape == 1 ? 0.0 : v);
    w.u12.push_back(shape == 0 ? 0.8 * v : 0.0);
    w.det_u.push_back(shape == 0 ? v * v * 0.36 : 0.0);
    w.log_pi.push_back(-std::log(static_cast<double>(K)));
  }
  return w;
}

// The plain loop: each pair's K log densities into a buffer, their
// largest, the sum of the exponentials in double.
double plain_loop(const Pairs& p, const Components& c, const double* log_pi,
                  double* out) {
  const double log_two_pi = std::log(2.0 * M_PI);
  const double det_r = (1.0 - p.r) * (1.0 + p.r);
  std::vector<double> x(c.count);
  double total = 0.0;
  for (std::ptrdiff_t i = 0; i < p.n; ++i) {
    const double a1 = p.a1[i * p.a1_step], a2 = p.a2[i * p.a2_step];
    const double z1 = p.z1[i], z2 = p.z2[i];
    double best = -INFINITY;
    for (std::ptrdiff_t k = 0; k < c.count; ++k) {
      const double w11 = a1 * a1 * c.u11[k], w12 = a1 * a2 * c.u12[k],
                   w22 = a2 * a2 * c.u22[k];
      const double m11 = 1.0 + w11, m12 = p.r + w12;
      const double det =
          a1 * a1 * a2 * a2 * c.det_u[k] + det_r + w11 + w22 - 2.0 * p.r * w12;
      const double resid = z2 - m12 / m11 * z1;
      const double v = log_pi[k] - log_two_pi - 0.5 * std::log(det) -
                       0.5 * (z1 * z1 / m11 + resid * resid * m11 / det);
      x[k] = v;
      best = v > best ? v : best;
    }
    double s = 0.0;
    for (std::ptrdiff_t k = 0; k < c.count; ++k) s += std::exp(x[k] - best);
    out[i] = best + std::log(s);
    total += out[i];
  }
  return total;
}

void set_counters(benchmark::State& state, std::ptrdiff_t K) {
  state.counters["ns_per_pair_component"] =
      benchmark::Counter(static_cast<double>(kPairs * K) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

void BM_compiled_pass(benchmark::State& state) {
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  const Pairs p = w.pairs(state.range(1) != 0);
  const Components c = w.components();
  std::vector<double> out(kPairs);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dorvane_passes::log_marginal(p, c, w.log_pi.data(),
                                                          out.data(), nullptr));
    benchmark::ClobberMemory();
  }
  set_counters(state, c.count);
}

void BM_plain_c_loop(benchmark::State& state) {
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  const Pairs p = w.pairs(state.range(1) != 0);
  const Components c = w.components();
  std::vector<double> out(kPairs);
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain_loop(p, c, w.log_pi.data(), out.data()));
    benchmark::ClobberMemory();
  }
  set_counters(state, c.count);
}

// K = 4: what the default fit keeps on bench/passes/speed.R's three-part
// effects at 10^6 pairs; 12 and 40: richer fits. Second argument: per-pair
// scales.
void arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"K", "per_pair"});
  for (int K : {4, 12, 40})
    for (int per_pair : {0, 1}) b->Args({K, per_pair});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_compiled_pass)->Apply(arguments);
BENCHMARK(BM_plain_c_loop)->Apply(arguments);

}  // namespace

BENCHMARK_MAIN();
