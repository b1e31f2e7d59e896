// Fuzz target for Cpostmean.
//
// Input bytes: n, then vprior, sigma, then w1[i], w2[i], weight[i] for each
// observation (see harness.h for how values are read).
#include "dorvane.h"
#include "harness.h"

namespace {

using namespace dorvane_fuzz;

constexpr const char* kName = "Cpostmean";

struct Call {
  explicit Call(int count) : w1(count), w2(count), weight(count) {
    n[0] = count;
  }
  Block<int> n{1};
  Block<double> w1;
  Block<double> w2;
  Block<double> vprior{3};
  Block<double> sigma{3};
  Block<double> weight;
};

struct Outputs {
  explicit Outputs(int count) : mean1(count), mean2(count) {}
  Block<double> mean1;
  Block<double> mean2;
};

void run(Call& c, Outputs& out, double fill_value) {
  fill(out.mean1, fill_value);
  fill(out.mean2, fill_value);
  Cpostmean(c.n.data(), c.w1.data(), c.w2.data(), c.vprior.data(),
            c.sigma.data(), c.weight.data(), out.mean1.data(),
            out.mean2.data());
  for (std::size_t i = 0; i < out.mean1.size(); ++i) {
    check(bits(out.mean1[i]) != bits(fill_value), kName, "mean1 not written",
          i);
    check(bits(out.mean2[i]) != bits(fill_value), kName, "mean2 not written",
          i);
  }
}

// Observation i alone, in blocks of its own.
void single(const Call& c, int i, Outputs& out) {
  Call one(1);
  for (int k = 0; k < 3; ++k) {
    one.vprior[k] = c.vprior[k];
    one.sigma[k] = c.sigma[k];
  }
  one.w1[0] = c.w1[i];
  one.w2[0] = c.w2[i];
  one.weight[0] = c.weight[i];
  run(one, out, fill_a());
}

bool all_finite(const Block<double>& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!std::isfinite(b[i])) return false;
  return true;
}

bool any_nan(const Block<double>& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (std::isnan(b[i])) return true;
  return false;
}

// A finite V or Sigma whose determinant, as the module forms it, is zero:
// the gain matrix is then NaN throughout.
bool singular_covariance(const Call& c) {
  const double* v = c.vprior.data();
  const double* s = c.sigma.data();
  return all_finite(c.vprior) && all_finite(c.sigma) &&
         (determinant(v[0], v[1], v[2]) == 0.0 ||
          determinant(s[0], s[1], s[2]) == 0.0);
}

// Inputs for which every output is finite: V and Sigma well-scaled and
// positive definite, data and weights of magnitude at most 2^400. The gain
// matrix is then finite and of moderate size.
bool finite_by_construction(const Call& c, int n) {
  bool ok = well_scaled_definite(c.vprior[0], c.vprior[1], c.vprior[2]) &&
            well_scaled_definite(c.sigma[0], c.sigma[1], c.sigma[2]);
  for (int i = 0; ok && i < n; ++i)
    ok = moderate(c.w1[i]) && moderate(c.w2[i]) && moderate(c.weight[i]);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in(data, size);
  const int n = in.count();
  Call c(n);
  for (int k = 0; k < 3; ++k) c.vprior[k] = in.value();
  for (int k = 0; k < 3; ++k) c.sigma[k] = in.value();
  for (int i = 0; i < n; ++i) {
    c.w1[i] = in.value();
    c.w2[i] = in.value();
    c.weight[i] = in.value();
  }
  const auto count = c.n.snapshot(), w1 = c.w1.snapshot(), w2 = c.w2.snapshot(),
             vprior = c.vprior.snapshot(), sigma = c.sigma.snapshot(),
             weight = c.weight.snapshot();

  Outputs first(n), second(n);
  run(c, first, fill_a());
  run(c, second, fill_b());
  check(c.n.unchanged_since(count) && c.w1.unchanged_since(w1) &&
            c.w2.unchanged_since(w2) && c.vprior.unchanged_since(vprior) &&
            c.sigma.unchanged_since(sigma) && c.weight.unchanged_since(weight),
        kName, "an input changed");
  if (n <= 0) return 0;

  const bool nan_parameter = any_nan(c.vprior) || any_nan(c.sigma);
  const bool singular = singular_covariance(c);
  const bool finite = finite_by_construction(c, n);
  Outputs one(1);
  for (int i = 0; i < n; ++i) {
    const double m1 = first.mean1[i], m2 = first.mean2[i];
    check(
        bits(m1) == bits(second.mean1[i]) && bits(m2) == bits(second.mean2[i]),
        kName, "a second call gave other bits", i);
    single(c, i, one);
    check(same_value(m1, one.mean1[0]) && same_value(m2, one.mean2[0]), kName,
          "depends on other observations", i);

    if (std::isnan(c.w1[i]) || std::isnan(c.w2[i]) || std::isnan(c.weight[i]) ||
        nan_parameter)
      check(std::isnan(m1) && std::isnan(m2), kName, "NaN input lost", i);
    if (singular)
      check(std::isnan(m1) && std::isnan(m2), kName, "singular, not NaN", i);
    if (finite) {
      check(std::isfinite(m1) && std::isfinite(m2), kName,
            "well-posed input, non-finite mean", i);
      if (c.weight[i] == 0.0)
        check(m1 == 0.0 && m2 == 0.0, kName, "weight 0, mean not 0", i);
    }
  }
  return 0;
}
