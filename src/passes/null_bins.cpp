/*
 * Bins the sizes of w / scale in two passes, whose finiteness test and cutoff must agree because
 * the first one's count is the length of the second's output.
 */
#include "../fp_strict.h"

#include "null_bins.h"

#include <cmath>

namespace dorvane_passes {

namespace {

// |z| as R forms it: the quotient first, then its size.
inline double size_of(double w, double scale) { return std::fabs(w / scale); }

}  // namespace

std::ptrdiff_t null_bins_near(const double* w, std::ptrdiff_t n, double scale,
                              int* counts) {
  for (int j = 0; j < kNullNearBins; ++j) counts[j] = 0;
  std::ptrdiff_t far = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double a = size_of(w[i], scale);
    // Without this, a NaN would fail the comparison below and be counted as far.
    if (!std::isfinite(a)) continue;
    if (a <= 8.0) {
      // The index is at most 800, the last bin; a = 0.125 gives 12.5, a tie that goes to 12.
      ++counts[static_cast<int>(std::nearbyint(a * 100.0))];
    } else {
      ++far;
    }
  }
  return far;
}

void null_bins_far(const double* w, std::ptrdiff_t n, double scale,
                   double* far) {
  std::ptrdiff_t m = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // A size of 10 gives the key 2303.
    const double a = size_of(w[i], scale);
    if (std::isfinite(a) && a > 8.0)
      far[m++] = std::nearbyint(std::log(a) * 1000.0);
  }
}

}  // namespace dorvane_passes
