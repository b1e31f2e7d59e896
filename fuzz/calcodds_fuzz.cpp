// Fuzz target for Cdorvcalcodds.
//
// Input bytes: n, then vprior, sigma, p, then w1[i], w2[i] for each
// observation (see harness.h for how values are read).
#include "dorvane.h"
#include "harness.h"

namespace {

using namespace dorvane_fuzz;

constexpr const char* kName = "Cdorvcalcodds";

// Every argument, scalars included, gets its own heap block, so an overrun of one cannot land
// unnoticed in another. The blocks start uninitialised and must be filled before the call. With a
// count of zero or less w1 and w2 are empty, but n[0] still carries the raw count.
struct Call {
  explicit Call(int count) : w1(count), w2(count) { n[0] = count; }
  Block<int> n{1};
  Block<double> w1;
  Block<double> w2;
  Block<double> vprior{3};
  Block<double> sigma{3};
  Block<double> pprior{1};
};

struct Outputs {
  explicit Outputs(int count) : prob(count), odds(count) {}
  Block<double> prob;
  Block<double> odds;
};

// Prefills both outputs, calls the routine, then requires every element to have changed. The
// comparison is on bits because the fill is a NaN, which would compare unequal even to itself.
void run(Call& c, Outputs& out, double fill_value) {
  fill(out.prob, fill_value);
  fill(out.odds, fill_value);
  Cdorvcalcodds(c.n.data(), c.w1.data(), c.w2.data(), c.vprior.data(),
                c.sigma.data(), c.pprior.data(), out.prob.data(),
                out.odds.data());
  for (std::size_t i = 0; i < out.prob.size(); ++i) {
    check(bits(out.prob[i]) != bits(fill_value), kName, "prob not written", i);
    check(bits(out.odds[i]) != bits(fill_value), kName, "odds not written", i);
  }
}

// Observation i alone, in blocks of its own.
void single(const Call& c, int i, Outputs& out) {
  // Repeats the parameters with a count of one, so a value that leaks in from a neighbour, or a
  // path used only at larger n, shows up as a difference. out must hold one element.
  Call one(1);
  for (int k = 0; k < 3; ++k) {
    one.vprior[k] = c.vprior[k];
    one.sigma[k] = c.sigma[k];
  }
  one.pprior[0] = c.pprior[0];
  one.w1[0] = c.w1[i];
  one.w2[0] = c.w2[i];
  run(one, out, fill_a());
}

bool any_nan(const Block<double>& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (std::isnan(b[i])) return true;
  return false;
}

// Inputs for which no output is NaN: 0 <= p < 1, a prior covariance with
// variances in [0, 2^8] that is positive semi-definite, a well-scaled
// positive-definite Sigma and data of magnitude at most 2^400. Then the
// exponent and the prior factor are finite.
bool never_nan_by_construction(const Call& c, int n) {
  const double p = c.pprior[0];
  // NaN parameters fail these comparisons, so they yield false without a separate test. p = 1 is
  // left out because prob is expected to be NaN there.
  bool ok = p >= 0.0 && p < 1.0 &&
            bounded_semidefinite(c.vprior[0], c.vprior[1], c.vprior[2]) &&
            well_scaled_definite(c.sigma[0], c.sigma[1], c.sigma[2]);
  for (int i = 0; ok && i < n; ++i) ok = moderate(c.w1[i]) && moderate(c.w2[i]);
  return ok;
}

// dS/dT, formed as the module forms it.
double determinant_ratio(const Call& c) {
  // The caller uses only the sign. Rounding can flip it when a determinant is near zero, hence the
  // matching order of operations. For sigma (1, 2, 1) and vprior (3, 0, 3) the determinants are -3
  // and 12, so the ratio is -0.25 and both outputs must be NaN.
  const double* s = c.sigma.data();
  const double* v = c.vprior.data();
  const double det_s = determinant(s[0], s[1], s[2]);
  const double det_t = determinant(v[0] + s[0], v[1] + s[1], v[2] + s[2]);
  return det_s / det_t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in(data, size);
  const int n = in.count();
  Call c(n);
  // This read order is the corpus format: the encoder in make_corpus writes the same sequence, so
  // the two must change together.
  for (int k = 0; k < 3; ++k) c.vprior[k] = in.value();
  for (int k = 0; k < 3; ++k) c.sigma[k] = in.value();
  c.pprior[0] = in.value();
  for (int i = 0; i < n; ++i) {
    c.w1[i] = in.value();
    c.w2[i] = in.value();
  }
  // Taken before the first call and compared as bytes after the second, so NaN inputs can be
  // compared too.
  const auto count = c.n.snapshot(), w1 = c.w1.snapshot(), w2 = c.w2.snapshot(),
             vprior = c.vprior.snapshot(), sigma = c.sigma.snapshot(),
             pprior = c.pprior.snapshot();

  // The two runs start from different fills, so a result that depends on the old output contents
  // differs between them.
  Outputs first(n), second(n);
  run(c, first, fill_a());
  run(c, second, fill_b());
  check(c.n.unchanged_since(count) && c.w1.unchanged_since(w1) &&
            c.w2.unchanged_since(w2) && c.vprior.unchanged_since(vprior) &&
            c.sigma.unchanged_since(sigma) && c.pprior.unchanged_since(pprior),
        kName, "an input changed");
  // Zero and negative counts have already been through both calls; there are no elements left to
  // examine.
  if (n <= 0) return 0;

  const double p = c.pprior[0];
  const bool nan_parameter =
      any_nan(c.vprior) || any_nan(c.sigma) || std::isnan(p);
  const bool negative_ratio = determinant_ratio(c) < 0.0;
  const bool p_in_unit = p >= 0.0 && p <= 1.0;
  const bool never_nan = never_nan_by_construction(c, n);
  Outputs one(1);
  for (int i = 0; i < n; ++i) {
    const double prob = first.prob[i], odds = first.odds[i];
    // Identical calls must agree even in NaN payloads; the comparison with the single-observation
    // call below accepts any NaN for a NaN.
    check(bits(prob) == bits(second.prob[i]) &&
              bits(odds) == bits(second.odds[i]),
          kName, "a second call gave other bits", i);
    single(c, i, one);
    check(same_value(prob, one.prob[0]) && same_value(odds, one.odds[0]), kName,
          "depends on other observations", i);

    // Together with the next check, this leaves infinite odds as the one case where prob may or
    // may not be NaN. At p = 1, where prob must be NaN, odds can therefore be infinite or NaN but
    // not finite.
    check(!std::isnan(odds) || std::isnan(prob), kName, "NaN odds, prob not",
          i);
    check(!std::isfinite(odds) || !std::isnan(prob), kName,
          "finite odds, NaN prob", i);
    if (std::isnan(c.w1[i]) || std::isnan(c.w2[i]) || nan_parameter)
      check(std::isnan(prob) && std::isnan(odds), kName, "NaN input lost", i);
    if (negative_ratio)
      check(std::isnan(prob) && std::isnan(odds), kName, "dS/dT < 0, not NaN",
            i);
    if (p == 1.0) check(std::isnan(prob), kName, "p = 1, prob not NaN", i);
    // p is raw fuzz input and may be, say, 2.0 or -1.0, where these ranges need not hold.
    if (p_in_unit) {
      check(std::isnan(prob) || (prob >= 0.0 && prob <= 1.0), kName,
            "prob outside [0, 1]", i);
      check(std::isnan(odds) || odds >= 0.0, kName, "negative odds", i);
    }
    if (never_nan) {
      check(!std::isnan(prob) && !std::isnan(odds), kName,
            "well-posed input, NaN output", i);
      check(odds != HUGE_VAL || prob == 1.0, kName, "infinite odds, prob not 1",
            i);
      // Checked only for well-posed input, since a zero prior factor times a non-finite one would
      // be NaN. Negative zero passes as well.
      if (p == 0.0)
        check(odds == 0.0 && prob == 0.0, kName, "p = 0, not zero", i);
    }
  }
  return 0;
}
