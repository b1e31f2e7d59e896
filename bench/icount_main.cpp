// Runs one kernel once, for instruction counting under callgrind:
//   valgrind --tool=callgrind --toggle-collect=SYMBOL dorvane_icount NAME N
// and `dorvane_icount --list` prints each kernel's name and symbol.
// Differencing the counts at two n gives instructions per observation
// without the per-call setup.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const dorvane_bench::Kernel& kernel : dorvane_bench::kernels()) {
      std::printf("%s %s\n", kernel.name, kernel.symbol);
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s KERNEL N | --list\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[2]);
  dorvane_bench::Workload& w = dorvane_bench::mutable_workload(n);
  for (const dorvane_bench::Kernel& kernel : dorvane_bench::kernels()) {
    if (std::strcmp(kernel.name, argv[1]) == 0) {
      std::printf("%s %s %d %.17g\n", kernel.name, kernel.symbol, n,
                  kernel.run(w, n));
      return 0;
    }
  }
  std::fprintf(stderr, "no kernel %s\n", argv[1]);
  return 2;
}
