// The likelihood and the odds as plain loops, one observation after the
// other, each finished before the next begins: the order the formulas are
// written in. The module processes the observations in blocks for speed;
// the equivalence test holds it to these loops bit for bit.
#ifndef DORVANE_TEST_ONE_PASS_REFERENCE_H
#define DORVANE_TEST_ONE_PASS_REFERENCE_H

namespace dorvane_reference {

void negloglik(const double* par, const double* sigma, const double* w1,
               const double* w2, const int* n, double* value);

// Odds formed in long double (wide) or in double (as the narrow build does).
void calcodds_wide(const int* n, const double* w1, const double* w2,
                   const double* vprior, const double* sigma,
                   const double* pprior, double* prob, double* odds);
void calcodds_narrow(const int* n, const double* w1, const double* w2,
                     const double* vprior, const double* sigma,
                     const double* pprior, double* prob, double* odds);

}  // namespace dorvane_reference

#endif  // DORVANE_TEST_ONE_PASS_REFERENCE_H
