// Fuzz target for Cdorvnegloglik.
//
// Input bytes: n, then par (p, v11, rho, v22), sigma, then w1[i], w2[i] for
// each observation (see harness.h for how values are read).
#include "dorvane.h"
#include "harness.h"

namespace {

using namespace dorvane_fuzz;

constexpr const char* kName = "Cdorvnegloglik";

struct Call {
  explicit Call(int count) : w1(count), w2(count) { n[0] = count; }
  Block<double> par{4};
  Block<double> sigma{3};
  Block<double> w1;
  Block<double> w2;
  Block<int> n{1};
};

double run(Call& c, double fill_value) {
  Block<double> value(1);
  value[0] = fill_value;
  Cdorvnegloglik(c.par.data(), c.sigma.data(), c.w1.data(), c.w2.data(),
                 c.n.data(), value.data());
  check(bits(value[0]) != bits(fill_value), kName, "value not written");
  return value[0];
}

// The likelihood of observation i alone.
double single_term(const Call& c, int i) {
  Call one(1);
  for (int k = 0; k < 4; ++k) one.par[k] = c.par[k];
  for (int k = 0; k < 3; ++k) one.sigma[k] = c.sigma[k];
  one.w1[0] = c.w1[i];
  one.w2[0] = c.w2[i];
  return run(one, fill_a());
}

bool reads_a_nan(const Call& c, int n) {
  bool nan = false;
  for (int k = 0; k < 4; ++k) nan |= std::isnan(c.par[k]);
  for (int k = 0; k < 3; ++k) nan |= std::isnan(c.sigma[k]);
  for (int i = 0; i < n; ++i) nan |= std::isnan(c.w1[i]) || std::isnan(c.w2[i]);
  return nan;
}

// Inputs for which the likelihood is finite: 0 < p < 1, prior variances in
// [0, 2^8] with |rho| <= 1 (so V is positive semi-definite), a well-scaled
// positive-definite Sigma and data of magnitude at most 2^400. Then both
// quadratic forms are finite and non-negative, the mixture density is
// finite, and where it underflows the log-domain path keeps the term finite.
bool finite_by_construction(const Call& c, int n) {
  const double p = c.par[0], v11 = c.par[1], rho = c.par[2], v22 = c.par[3];
  bool ok = p > 0.0 && p < 1.0 && v11 >= 0.0 && v11 <= 0x1p8 && v22 >= 0.0 &&
            v22 <= 0x1p8 && std::fabs(rho) <= 1.0 &&
            well_scaled_definite(c.sigma[0], c.sigma[1], c.sigma[2]);
  for (int i = 0; ok && i < n; ++i) ok = moderate(c.w1[i]) && moderate(c.w2[i]);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in(data, size);
  const int n = in.count();
  Call c(n);
  for (int k = 0; k < 4; ++k) c.par[k] = in.value();
  for (int k = 0; k < 3; ++k) c.sigma[k] = in.value();
  for (int i = 0; i < n; ++i) {
    c.w1[i] = in.value();
    c.w2[i] = in.value();
  }
  const auto par = c.par.snapshot(), sigma = c.sigma.snapshot();
  const auto w1 = c.w1.snapshot(), w2 = c.w2.snapshot(), count = c.n.snapshot();

  const double first = run(c, fill_a());
  const double second = run(c, fill_b());
  check(bits(first) == bits(second), kName, "a second call gave other bits");
  check(c.par.unchanged_since(par) && c.sigma.unchanged_since(sigma) &&
            c.w1.unchanged_since(w1) && c.w2.unchanged_since(w2) &&
            c.n.unchanged_since(count),
        kName, "an input changed");

  if (n <= 0) {
    check(bits(first) == bits(-0.0), kName, "no observations but not -0.0");
    return 0;
  }
  // The negated sum of the per-observation terms, in index order.
  double acc = 0.0;
  for (int i = 0; i < n; ++i) acc = acc - single_term(c, i);
  check(same_value(first, -acc), kName, "not the sum of its terms");

  if (reads_a_nan(c, n)) check(std::isnan(first), kName, "NaN input lost");
  if (c.par[1] * c.par[3] < 0.0)
    check(std::isnan(first), kName, "v11*v22 < 0 but not NaN");
  if (finite_by_construction(c, n))
    check(std::isfinite(first), kName, "well-posed input, non-finite value");
  return 0;
}
