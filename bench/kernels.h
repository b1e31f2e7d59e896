// The routines and their floors as one table of named kernels, shared by the
// timing program and the instruction-count driver.
#ifndef DORVANE_BENCH_KERNELS_H
#define DORVANE_BENCH_KERNELS_H

#include <vector>

#include "workload.h"

namespace dorvane_bench {

struct Kernel {
  const char* name;    // benchmark name
  const char* symbol;  // the function callgrind counts
  // Runs the kernel once on the first n observations; returns a value that
  // depends on the result, so nothing is optimised away.
  double (*run)(Workload& w, int n);
};

const std::vector<Kernel>& kernels();

}  // namespace dorvane_bench

#endif  // DORVANE_BENCH_KERNELS_H
