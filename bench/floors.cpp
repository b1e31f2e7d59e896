/*
 * Counted loops over arrays the caller owns: two fold their terms into a returned sum and two fill
 * output arrays, so a count of zero or less gives 0.0 or writes nothing.
 */
#include "floors.h"

#include <cmath>

extern "C" {

double dorvane_floor_lik_calls(const double* a, const double* b,
                               const double* m, int n) {
  double acc = 0.0;
  for (int i = 0; i < n; ++i)
    acc += std::exp(a[i]) + std::exp(b[i]) + std::log(m[i]);
  return acc;
}

double dorvane_floor_lik_dependent(const double* a, const double* b, double c0,
                                   double c1, int n) {
  double acc = 0.0;
  // Each log waits for both exps of its own observation, unlike the independent calls above.
  for (int i = 0; i < n; ++i)
    acc += std::log(c0 * std::exp(a[i]) + c1 * std::exp(b[i]));
  return acc;
}

void dorvane_floor_exp(const double* h, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::exp(h[i]);
}

void dorvane_floor_memory(const double* x, const double* y, const double* w,
                          double* out1, double* out2, int n) {
  for (int i = 0; i < n; ++i) {
    out1[i] = x[i] * w[i];
    out2[i] = y[i] * w[i];
  }
}

}  // extern "C"
