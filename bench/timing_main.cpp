// Times each routine side by side with its floor loop with Google
// Benchmark: every iteration calls the routine and the floor once each, in
// alternating order, and the counters report both per-observation times
// and their ratio, so load that comes and goes on a shared machine hits
// both alike. Repetitions give medians.
//
// Environment: DORVANE_BENCH_SIZES (comma-separated n, default
// 1000,10000,100000,1000000,10000000), DORVANE_BENCH_REPS (repetitions,
// default 15) and DORVANE_BENCH_LARGE_REPS (for n >= 10^7, default 5);
// DORVANE_BENCH_MODULE times another build of the module.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kernels.h"

namespace {

using dorvane_bench::Kernel;

std::vector<long> sizes_from_env() {
  const char* text = std::getenv("DORVANE_BENCH_SIZES");
  std::stringstream in(text ? text : "1000,10000,100000,1000000,10000000");
  std::vector<long> sizes;
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) sizes.push_back(static_cast<long>(std::stod(item)));
  }
  return sizes;
}

int int_from_env(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

const Kernel& kernel_named(const char* name) {
  for (const Kernel& kernel : dorvane_bench::kernels()) {
    if (std::strcmp(kernel.name, name) == 0) return kernel;
  }
  std::abort();
}

struct Pair {
  const Kernel* routine;
  const Kernel* floor;
};

// Wall time of one call, in ns.
double time_once(const Kernel& kernel, dorvane_bench::Workload& w, int n) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(kernel.run(w, n));
  benchmark::ClobberMemory();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

void run_pair(benchmark::State& state, Pair pair) {
  const int n = static_cast<int>(state.range(0));
  dorvane_bench::Workload& w = dorvane_bench::mutable_workload(n);
  double routine_ns = 0.0, floor_ns = 0.0;
  bool routine_first = true;
  for (auto _ : state) {
    if (routine_first) routine_ns += time_once(*pair.routine, w, n);
    floor_ns += time_once(*pair.floor, w, n);
    if (!routine_first) routine_ns += time_once(*pair.routine, w, n);
    routine_first = !routine_first;
  }
  const double observations = static_cast<double>(state.iterations()) * n;
  state.counters["routine_ns"] = routine_ns / observations;
  state.counters["floor_ns"] = floor_ns / observations;
  state.counters["ratio"] = routine_ns / floor_ns;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = sizes_from_env();
  const int reps = int_from_env("DORVANE_BENCH_REPS", 15);
  const int large_reps = int_from_env("DORVANE_BENCH_LARGE_REPS", 5);
  // Build the data once at the largest size; smaller runs read its prefix.
  dorvane_bench::workload(*std::max_element(sizes.begin(), sizes.end()));

  const Pair pairs[] = {
      {&kernel_named("negloglik"), &kernel_named("floor_lik_dependent")},
      {&kernel_named("negloglik"), &kernel_named("floor_lik_calls")},
      {&kernel_named("calcodds"), &kernel_named("floor_exp")},
      {&kernel_named("postmean"), &kernel_named("floor_memory")},
  };
  for (const Pair& pair : pairs) {
    const std::string name =
        std::string(pair.routine->name) + ":" + pair.floor->name;
    for (long n : sizes) {
      benchmark::RegisterBenchmark(name.c_str(), run_pair, pair)
          ->Arg(n)
          ->Repetitions(n >= 10000000 ? large_reps : reps)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
