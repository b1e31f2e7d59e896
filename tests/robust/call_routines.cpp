// Usage: call_routines MODULE ROUNDS
// Calls each of the module's three routines ROUNDS times on a small data
// set, so that valgrind's heap summary can be compared between 0 rounds and
// many.
#include <cstdlib>
#include <vector>

#include "module.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  dorvane_test::Module m(argv[1]);
  const int rounds = std::atoi(argv[2]);
  std::vector<double> w1{0.3, -2.5, 60.0, 1e200, 37.7}, w2{1, 0.4, 0, 0, 0};
  std::vector<double> weight(w1.size(), 0.5), a(w1.size()), b(w1.size());
  const int n = static_cast<int>(w1.size());
  const double par[] = {0.5, 0.01, 0.0, 0.01}, sigma[] = {1.0, 0.0, 1.0};
  const double vprior[] = {1.0, 0.2, 1.5}, p = 0.3;
  double value = 0.0;
  for (int r = 0; r < rounds; ++r) {
    m.negloglik(par, sigma, w1.data(), w2.data(), &n, &value);
    m.calcodds(&n, w1.data(), w2.data(), vprior, sigma, &p, a.data(), b.data());
    m.postmean(&n, w1.data(), w2.data(), vprior, sigma, weight.data(), a.data(),
               b.data());
  }
  return 0;
}
