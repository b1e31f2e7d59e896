// Times each routine beside its floor loop at several n with Google
// Benchmark. Run with --benchmark_enable_random_interleaving=true so the
// repetitions of all kernels alternate and share the machine's load.
//
// Environment: DORVANE_BENCH_SIZES (comma-separated n, default
// 1000,10000,100000,1000000,10000000), DORVANE_BENCH_REPS (repetitions,
// default 15) and DORVANE_BENCH_LARGE_REPS (for n >= 10^7, default 5);
// DORVANE_BENCH_MODULE times another build of the module.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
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

void run_kernel(benchmark::State& state, const Kernel* kernel) {
  const int n = static_cast<int>(state.range(0));
  dorvane_bench::Workload& w = dorvane_bench::mutable_workload(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel->run(w, n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = sizes_from_env();
  const int reps = int_from_env("DORVANE_BENCH_REPS", 15);
  const int large_reps = int_from_env("DORVANE_BENCH_LARGE_REPS", 5);
  // Build the data once at the largest size; smaller runs read its prefix.
  dorvane_bench::workload(*std::max_element(sizes.begin(), sizes.end()));

  for (const Kernel& kernel : dorvane_bench::kernels()) {
    for (long n : sizes) {
      benchmark::RegisterBenchmark(kernel.name, run_kernel, &kernel)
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
