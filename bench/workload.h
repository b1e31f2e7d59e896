// The data set and parameters every benchmark runs on: pairs drawn from the
// mixture itself, so the likelihood's branches and exp's argument range are
// those of a real fit.
#ifndef DORVANE_BENCH_WORKLOAD_H
#define DORVANE_BENCH_WORKLOAD_H

#include <cstddef>
#include <vector>

namespace dorvane_bench {

// par = (p, v11, rho, v22) for the likelihood; the same prior as a packed
// triple for the odds and the posterior mean.
struct Parameters {
  double par[4];
  double vprior[3];
  double sigma[3];
  double p;
};

const Parameters& parameters();

// Inputs and outputs for n observations. The floor loops read the values
// the routines compute internally (exp's and log's arguments), precomputed
// here so the floors do the math calls and nothing else.
struct Workload {
  explicit Workload(std::size_t n);

  std::vector<double> w1, w2, weight;  // routine inputs
  std::vector<double> out1, out2;      // routine outputs

  // Likelihood: exp's arguments -qT/2 and -qS/2, the component weights
  // p/N_T and (1-p)/N_S, and the mixture density m that log receives.
  std::vector<double> half_q_signal, half_q_noise, mixture;
  double signal_coef, noise_coef;
  // Odds: exp's argument Q/2 after the cap.
  std::vector<double> half_q_odds;
};

// One shared workload of at least n observations (grown on demand), so the
// benchmarks at every size read the same prefix of the same data.
const Workload& workload(std::size_t n);
Workload& mutable_workload(std::size_t n);

}  // namespace dorvane_bench

#endif  // DORVANE_BENCH_WORKLOAD_H
