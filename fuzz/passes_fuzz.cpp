// Fuzz target for the mixture passes' kernels (src/passes/): the log
// densities, the fused log-sum-exp, the posterior table and the null
// widths' bins (z1 over the first a1).
//
// Input bytes: the number of pairs n and of components K (each folded into
// 1..128 as harness.h does, K then to 1..16), a value (negative: one scale
// per pair), r, then u11, u12, u22, det_u and log_pi of each component,
// then z1, z2 (and a1, a2 with one scale per pair) of each pair, and a1,
// a2 with one scale for all (the scales are also the units of the
// difference in the table). The pairs are used three times over, so the
// kernels' blocks of 128 pairs are crossed.
#include "harness.h"
#include "mixture_kernels.h"
#include "mixture_posterior.h"
#include "null_bins.h"

namespace {

using namespace dorvane_fuzz;
using dorvane_passes::Components;
using dorvane_passes::Pairs;

constexpr const char* kName = "mixture passes";
constexpr int kMaxComponents = 16;
constexpr int kRepeats = 3;

// Inputs for which every log density is finite: |r| at most 0.9, every
// component positive semi-definite with variances at most 2^8 and det_u
// its own determinant's size, |z| at most 2^20, scales in [2^-4, 2^4].
bool well_posed(double r, const Block<double>& u11, const Block<double>& u12,
                const Block<double>& u22, const Block<double>& det_u,
                const Block<double>& log_pi, const Block<double>& z1,
                const Block<double>& z2, const Block<double>& a1,
                const Block<double>& a2) {
  if (!(std::fabs(r) <= 0.9)) return false;
  for (std::size_t k = 0; k < u11.size(); ++k) {
    if (!bounded_semidefinite(u11[k], u12[k], u22[k])) return false;
    if (!(det_u[k] >= 0.0 && det_u[k] <= u11[k] * u22[k])) return false;
    if (!(std::fabs(log_pi[k]) <= 700.0)) return false;
  }
  for (std::size_t i = 0; i < z1.size(); ++i)
    if (!(std::fabs(z1[i]) <= 0x1p20 && std::fabs(z2[i]) <= 0x1p20))
      return false;
  for (std::size_t i = 0; i < a1.size(); ++i)
    if (!(a1[i] >= 0x1p-4 && a1[i] <= 0x1p4 && a2[i] >= 0x1p-4 &&
          a2[i] <= 0x1p4))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in(data, size);
  const int given = in.count();
  const int count_k = in.count();
  const bool per_pair = in.value() < 0.0;
  if (given <= 0 || count_k <= 0) return 0;
  const int n = given * kRepeats;
  const int K = 1 + (count_k - 1) % kMaxComponents;
  const double r = in.value();
  Block<double> u11(K), u12(K), u22(K), det_u(K), log_pi(K);
  for (int k = 0; k < K; ++k) {
    u11[k] = in.value();
    u12[k] = in.value();
    u22[k] = in.value();
    det_u[k] = in.value();
    log_pi[k] = in.value();
  }
  const int scales = per_pair ? n : 1;
  Block<double> z1(n), z2(n), a1(scales), a2(scales);
  for (int i = 0; i < given; ++i) {
    z1[i] = in.value();
    z2[i] = in.value();
    if (per_pair) {
      a1[i] = in.value();
      a2[i] = in.value();
    }
  }
  if (!per_pair) {
    a1[0] = in.value();
    a2[0] = in.value();
  }
  for (int i = given; i < n; ++i) {
    z1[i] = z1[i % given];
    z2[i] = z2[i % given];
    if (per_pair) {
      a1[i] = a1[i % given];
      a2[i] = a2[i % given];
    }
  }
  const Components comp{u11.data(), u12.data(), u22.data(), det_u.data(), K};
  const std::ptrdiff_t step = per_pair ? 1 : 0;
  const Pairs pairs{z1.data(), z2.data(), a1.data(), a2.data(),
                    step,      step,      r,         n};
  const auto snap_z1 = z1.snapshot(), snap_u11 = u11.snapshot();

  Block<double> ll(n * K), marginal(n), top(n), scaled(n * K), lse(n);
  fill(ll, fill_a());
  fill(marginal, fill_a());
  dorvane_passes::log_densities(pairs, comp, ll.data(), n);
  double first = fill_b();
  const double total = dorvane_passes::log_marginal(pairs, comp, log_pi.data(),
                                                    marginal.data(), &first);
  check(z1.unchanged_since(snap_z1) && u11.unchanged_since(snap_u11), kName,
        "an input changed");
  for (int j = 0; j < n * K; ++j)
    check(bits(ll[j]) != bits(fill_a()), kName, "log density not written", j);

  // The fused pass is the log-sum-exp of the matrix, pair by pair, and its
  // total the long double sum of the pairs' values in order; a pair's
  // value does not depend on the block it falls in.
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < n; ++i) scaled[i + k * n] = ll[i + k * n] + log_pi[k];
  dorvane_passes::row_logsumexp(scaled.data(), n, K, lse.data());
  long double sum = 0.0L, first_sum = 0.0L;
  for (int i = 0; i < n; ++i) {
    check(same_value(lse[i], marginal[i]), kName, "fused != matrix", i);
    check(same_value(marginal[i], marginal[i % given]), kName,
          "a repeated pair's value changed", i);
    sum += marginal[i];
    first_sum += ll[i];
  }
  check(same_value(total, static_cast<double>(sum)), kName, "total");
  check(same_value(first, static_cast<double>(first_sum)), kName,
        "first component's total");

  // Scaling: the largest entry of each row, and no scaled entry above 1.
  dorvane_passes::scale_rows(ll.data(), n, K, scaled.data(), top.data());
  for (int i = 0; i < n; ++i) {
    bool any_nan = false;
    for (int k = 0; k < K; ++k) {
      const double x = ll[i + k * n];
      any_nan = any_nan || std::isnan(x);
      if (!std::isnan(x)) check(!(x > top[i]), kName, "entry above top", i);
      if (std::isfinite(top[i]) && !std::isnan(x))
        check(scaled[i + k * n] <= 1.0, kName, "scaled above 1", i);
    }
    check(any_nan == std::isnan(top[i]), kName, "NaN row and top disagree", i);
  }

  // The table: lfdr alone has its bits, a repeated pair has its columns,
  // no class sum or false sign rate is outside [0, 1], and no false sign
  // rate is below lfdr (the discovery lists rely on it).
  constexpr int kColumns = 16;
  Block<double> table(n * kColumns), lfdr(n);
  fill(table, fill_a());
  auto col = [&](int j) { return table.data() + j * n; };
  const dorvane_passes::PosteriorColumns columns{
      col(0), col(1), col(2),  col(3),  col(4),  col(5),  col(6),  col(7),
      col(8), col(9), col(10), col(11), col(12), col(13), col(14), col(15)};
  const dorvane_passes::Units units{a1.data(), a2.data(), step, step};
  dorvane_passes::posterior_table(pairs, comp, log_pi.data(), units, columns);
  dorvane_passes::posterior_lfdr(pairs, comp, log_pi.data(), lfdr.data());
  // (Capped: the false sign rates and the class sums.)
  const int capped[] = {7, 8, 9, 10, 11, 12, 13, 15};
  for (int i = 0; i < n; ++i) {
    check(same_value(lfdr[i], col(4)[i]), kName, "lfdr alone != table", i);
    for (int j = 0; j < kColumns; ++j) {
      const double x = col(j)[i];
      check(bits(x) != bits(fill_a()), kName, "table not written", i);
      check(same_value(x, col(j)[i % given]), kName,
            "a repeated pair's column changed", i);
    }
    for (const int j : capped)
      check(!(col(j)[i] > 1.0) && !(col(j)[i] < 0.0), kName,
            "probability outside [0, 1]", i);
    const double floor = col(4)[i] < 1.0 ? col(4)[i] : 1.0;
    for (const int j : {7, 8, 15})
      check(!(col(j)[i] < floor), kName, "false sign rate below lfdr", i);
  }

  // The null widths' bins of z1 / a1[0]: every finite z-score counted once,
  // near or far, each in its own bin, and the far keys in the pairs' order.
  Block<int> near(dorvane_passes::kNullNearBins);
  for (int j = 0; j < dorvane_passes::kNullNearBins; ++j) near[j] = -1;
  const std::ptrdiff_t far_count =
      dorvane_passes::null_bins_near(z1.data(), n, a1[0], near.data());
  Block<double> far(static_cast<int>(far_count));
  dorvane_passes::null_bins_far(z1.data(), n, a1[0], far.data());
  std::ptrdiff_t finite = 0, near_total = 0, far_seen = 0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(z1[i] / a1[0]);
    if (!std::isfinite(a)) continue;
    ++finite;
    if (a > 8.0) {
      check(far_seen < far_count &&
                same_value(far[far_seen], std::nearbyint(std::log(a) * 1000.0)),
            kName, "far key", i);
      ++far_seen;
    }
  }
  for (int j = 0; j < dorvane_passes::kNullNearBins; ++j) {
    check(near[j] >= 0, kName, "near bin not written", j);
    near_total += near[j];
  }
  check(far_seen == far_count && near_total + far_count == finite, kName,
        "a finite z-score not binned once");

  if (well_posed(r, u11, u12, u22, det_u, log_pi, z1, z2, a1, a2)) {
    for (int i = 0; i < n; ++i) {
      double best = -INFINITY;
      for (int k = 0; k < K; ++k) {
        const double x = ll[i + k * n] + log_pi[k];
        check(std::isfinite(ll[i + k * n]), kName, "well-posed, not finite", i);
        best = x > best ? x : best;
      }
      check(std::isfinite(marginal[i]) &&
                marginal[i] >= best - 1e-9 * std::fabs(best) &&
                marginal[i] <= best + std::log(static_cast<double>(K)) +
                                   1e-9 * std::fabs(best) + 1e-12,
            kName, "log-sum-exp outside [max, max + log K]", i);
    }
  }
  return 0;
}
