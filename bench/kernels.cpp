/*
 * Adapts the module's routines and the floor loops to one signature, so a driver can pick a kernel
 * by name and call it through a pointer. Routine adapters go through the dlopened module, while
 * floor adapters call functions linked into the program. All of them work on the caller's
 * Workload, and those that write overwrite the same output vectors. n must be at least 1 and no
 * larger than the workload.
 */
#include "kernels.h"

#include <cstdlib>

#include "floors.h"
#include "module.h"

namespace dorvane_bench {
namespace {

// The routines are called through the module that ships, loaded with dlopen;
// DORVANE_BENCH_MODULE names another build to time instead.
dorvane_test::Module& module() {
  // Constructed on the first routine call and kept for the life of the process, so changing the
  // environment variable after that has no effect.
  static dorvane_test::Module loaded(std::getenv("DORVANE_BENCH_MODULE")
                                         ? std::getenv("DORVANE_BENCH_MODULE")
                                         : DORVANE_MODULE_PATH);
  return loaded;
}

double negloglik(Workload& w, int n) {
  const Parameters& q = parameters();
  double value = 0.0;
  module().negloglik(q.par, q.sigma, w.w1.data(), w.w2.data(), &n, &value);
  return value;
}

double calcodds(Workload& w, int n) {
  const Parameters& q = parameters();
  // The count and p go by address, like the arrays.
  module().calcodds(&n, w.w1.data(), w.w2.data(), q.vprior, q.sigma, &q.p,
                    w.out1.data(), w.out2.data());
  // Reading the last element ties the returned value to the output, and is why n = 0 is not
  // allowed.
  return w.out1[n - 1];
}

double postmean(Workload& w, int n) {
  const Parameters& q = parameters();
  module().postmean(&n, w.w1.data(), w.w2.data(), q.vprior, q.sigma,
                    w.weight.data(), w.out1.data(), w.out2.data());
  return w.out2[n - 1];
}

double floor_lik_calls(Workload& w, int n) {
  return dorvane_floor_lik_calls(w.half_q_signal.data(), w.half_q_noise.data(),
                                 w.mixture.data(), n);
}

double floor_lik_dependent(Workload& w, int n) {
  return dorvane_floor_lik_dependent(w.half_q_signal.data(),
                                     w.half_q_noise.data(), w.signal_coef,
                                     w.noise_coef, n);
}

double floor_exp(Workload& w, int n) {
  dorvane_floor_exp(w.half_q_odds.data(), w.out1.data(), n);
  return w.out1[n - 1];
}

double floor_memory(Workload& w, int n) {
  dorvane_floor_memory(w.w1.data(), w.w2.data(), w.weight.data(), w.out1.data(),
                       w.out2.data(), n);
  return w.out2[n - 1];
}

}  // namespace

const std::vector<Kernel>& kernels() {
  // The timing program finds entries by these names and aborts on an unknown one, so rename in
  // both places. It also keeps pointers to entries, which stay valid because the table is static
  // and const.
  static const std::vector<Kernel> table = {
      {"negloglik", "Cdorvnegloglik", negloglik},
      {"floor_lik_dependent", "dorvane_floor_lik_dependent",
       floor_lik_dependent},
      {"floor_lik_calls", "dorvane_floor_lik_calls", floor_lik_calls},
      {"calcodds", "Cdorvcalcodds", calcodds},
      {"floor_exp", "dorvane_floor_exp", floor_exp},
      {"postmean", "Cpostmean", postmean},
      {"floor_memory", "dorvane_floor_memory", floor_memory},
  };
  return table;
}

}  // namespace dorvane_bench
