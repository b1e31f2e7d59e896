// The table of kernels a variant build exports (kernel_variant.cpp).
#ifndef DORVANE_PASSES_TEST_KERNEL_VARIANT_H
#define DORVANE_PASSES_TEST_KERNEL_VARIANT_H

#include "mixture_kernels.h"
#include "mixture_posterior.h"
#include "null_bins.h"

namespace dorvane_passes_test {

// The initialiser in kernel_variant.cpp fills these fields by position, so their order must match
// there. Each decltype follows its kernel's signature, but a function pointer carries no default
// arguments: callers through the table must pass every one.
struct Kernels {
  decltype(&dorvane_passes::log_densities) log_densities;
  decltype(&dorvane_passes::log_marginal) log_marginal;
  decltype(&dorvane_passes::scale_rows) scale_rows;
  decltype(&dorvane_passes::row_logsumexp) row_logsumexp;
  decltype(&dorvane_passes::posterior_table) posterior_table;
  decltype(&dorvane_passes::posterior_lfdr) posterior_lfdr;
  decltype(&dorvane_passes::null_bins_near) null_bins_near;
  decltype(&dorvane_passes::null_bins_far) null_bins_far;
};

}  // namespace dorvane_passes_test

// C linkage keeps the name unmangled for dlsym.
extern "C" const dorvane_passes_test::Kernels* dorvane_passes_kernels();

#endif  // DORVANE_PASSES_TEST_KERNEL_VARIANT_H
