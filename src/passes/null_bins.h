// The binned sizes of one coordinate's z-scores, from which the null's
// width is fitted (R/empirical-null.R): |z| = |w / scale| rounded to a
// hundredth up to 8, counted, and beyond 8 the key round(1000 log |z|) of
// each, in the pairs' order. Non-finite z-scores are left out. One pass
// of plain arithmetic in place of R's vectors of n temporaries; the
// rounding is R's round() (half to even, the default rounding mode).
#ifndef DORVANE_PASSES_NULL_BINS_H
#define DORVANE_PASSES_NULL_BINS_H

#include <cstddef>

namespace dorvane_passes {

// The hundredths 0, 0.01, ..., 8.
constexpr int kNullNearBins = 801;

// counts[j] is the number of pairs with round(100 |z|) = j, |z| <= 8;
// returns the number of finite z-scores beyond 8.
std::ptrdiff_t null_bins_near(const double* w, std::ptrdiff_t n, double scale,
                              int* counts);

// far[m] = round(1000 log |z|) of the m-th finite z-score beyond 8, as
// many as null_bins_near() returned.
void null_bins_far(const double* w, std::ptrdiff_t n, double scale,
                   double* far);

}  // namespace dorvane_passes

#endif
