// The routines allocate nothing: no call into malloc, calloc, realloc, the
// aligned allocators, free or operator new while they run, on ordinary data
// and on the values that take the underflow, cap and NaN paths.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "allocation_counter.h"
#include "module.h"

namespace {

using dorvane_test::start_counting_allocations;
using dorvane_test::stop_counting_allocations;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The counter sees calls made from inside a dlopen-ed library; otherwise a
// count of zero below would prove nothing.
TEST(NoAllocation, CounterSeesAllocationsInALoadedLibrary) {
  void* handle = dlopen(DORVANE_ALLOCATING_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using Fn = void (*)(std::size_t);
  auto allocate = reinterpret_cast<Fn>(dlsym(handle, "allocate_a_little"));
  ASSERT_NE(allocate, nullptr);
  allocate(8);  // bind lazily resolved symbols outside the window
  start_counting_allocations();
  allocate(64);
  const long calls = stop_counting_allocations();
  dlclose(handle);
  EXPECT_EQ(calls, 4);  // malloc, free, operator new, operator delete
}

TEST(NoAllocation, RoutinesMakeNoAllocatorCalls) {
  dorvane_test::Module& m = dorvane_test::default_module();
  std::vector<double> w1{0.3, -2.5, 4.1, 0.0, 60.0, 1e200, kNaN, kInf, 37.7};
  std::vector<double> w2{-1.2, 0.4, 3.3, -0.0, 0.0, 0.0, 1.0, 1.0, 0.0};
  std::vector<double> weight(w1.size(), 0.5);
  std::vector<double> out1(w1.size()), out2(w1.size());
  const int n = static_cast<int>(w1.size());
  const double par[] = {0.5, 0.01, 0.0, 0.01};
  const double vprior[] = {1.0, 0.2, 1.5};
  const double sigma[] = {1.0, 0.0, 1.0};
  const double p = 0.99999;
  double value = 0.0;
  auto call_all = [&] {
    m.negloglik(par, sigma, w1.data(), w2.data(), &n, &value);
    m.calcodds(&n, w1.data(), w2.data(), vprior, sigma, &p, out1.data(),
               out2.data());
    m.postmean(&n, w1.data(), w2.data(), vprior, sigma, weight.data(),
               out1.data(), out2.data());
  };
  call_all();  // first calls bind the module's symbols (exp, log, ...)
  start_counting_allocations();
  for (int round = 0; round < 100; ++round) call_all();
  const long calls = stop_counting_allocations();
  EXPECT_EQ(calls, 0);
}

}  // namespace
