// The kernels of one build as a table of functions, so that the tests can
// load builds made with other flags side by side (dlopen) and compare
// their bits.
#include "kernel_variant.h"

extern "C" const dorvane_passes_test::Kernels* dorvane_passes_kernels() {
  static const dorvane_passes_test::Kernels kernels = {
      &dorvane_passes::log_densities,   &dorvane_passes::log_marginal,
      &dorvane_passes::scale_rows,      &dorvane_passes::row_logsumexp,
      &dorvane_passes::posterior_table, &dorvane_passes::posterior_lfdr,
      &dorvane_passes::null_bins_near,  &dorvane_passes::null_bins_far};
  return &kernels;
}
