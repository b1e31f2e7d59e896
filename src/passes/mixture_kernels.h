// The mixture prior's passes over the pairs: each pair's log marginal
// density under each component, and the log-sum-exp over the components,
// with no pairs-by-components temporaries. Plain C++: R's glue is in
// passes_init.cpp, so the C++ tests and the fuzz target use these as they
// are.
//
// A pair is held as z-scores (z1, z2) with noise correlation r, and a =
// ref / se per coordinate (one number each, or one per pair). A component
// U (reference units) is given by u11, u12, u22 and det U; the pair's
// marginal is N(0, M), M = A U A + R, A = diag(a1, a2). The arithmetic is
// the R layer's closed form, operation for operation (see
// R/mixture-likelihood.R), so it is exact for singular U and at any |z|.
// Sums run in a fixed order with a long double accumulator, as R's
// rowSums() and sum() do, so every build gives the same bits.
#ifndef DORVANE_PASSES_MIXTURE_KERNELS_H
#define DORVANE_PASSES_MIXTURE_KERNELS_H

#include <cstddef>

namespace dorvane_passes {

struct Pairs {
  const double* z1;
  const double* z2;
  // a1[i * a1_step]: a_step is 0 (one number for all pairs) or 1.
  const double* a1;
  const double* a2;
  std::ptrdiff_t a1_step;
  std::ptrdiff_t a2_step;
  double r;
  std::ptrdiff_t n;
};

struct Components {
  const double* u11;
  const double* u12;
  const double* u22;
  const double* det_u;
  std::ptrdiff_t count;
};

// out[i + k * ld] = log N(z_i; 0, M_ik), column-major with leading
// dimension ld >= n.
void log_densities(const Pairs& pairs, const Components& comp, double* out,
                   std::ptrdiff_t ld);

// log sum_k exp(log_pi[k] + log N(z_i; 0, M_ik)) of each pair, into
// per_pair[i] unless it is null; returns their sum over the pairs. With
// first_total, also sum_i log N(z_i; 0, M_i1), the log-likelihood of the
// first component alone (the null's, in the fit), from the same pass.
double log_marginal(const Pairs& pairs, const Components& comp,
                    const double* log_pi, double* per_pair,
                    double* first_total);

// For each row i of the rows x cols column-major matrix x: top[i], its
// largest entry (NaN if any entry is NaN), and scaled[i + k * rows] =
// exp(x[i + k * rows] - top[i]). scaled may be x itself.
void scale_rows(const double* x, std::ptrdiff_t rows, std::ptrdiff_t cols,
                double* scaled, double* top);

// log sum_k exp(x[i + k * rows]) of each row: the largest entry plus the
// log of the sum of the exponentials of the differences from it; a row of
// -Inf gives -Inf.
void row_logsumexp(const double* x, std::ptrdiff_t rows, std::ptrdiff_t cols,
                   double* out);

}  // namespace dorvane_passes

#endif  // DORVANE_PASSES_MIXTURE_KERNELS_H
