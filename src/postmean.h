// Cpostmean's arithmetic: the gain matrix, once per call, and each
// observation's weighted posterior mean, written once for a lane type L
// (double or Lanes, see two_lanes.h). The routine's loop (postmean.cpp) and
// the tests' one-pass reference loop both use it. Each formula states its
// order of operations; every result depends on it to the bit.
#ifndef DORVANE_POSTMEAN_H
#define DORVANE_POSTMEAN_H

#include "fp_strict.h"  // before any arithmetic below

#include <cfloat>
#include <cmath>

#include "covariance.h"
#include "two_lanes.h"

namespace dorvane {

// Rows of the gain matrix K = inv(inv(V) + inv(Sigma)) * inv(Sigma).
struct Gain {
  double k11;
  double k12;
  double k21;
  double k22;
};

// Built through the three inverses rather than as V * inv(V + Sigma), so a
// singular V or Sigma yields NaN throughout instead of a finite shortcut.
inline Gain gain(const double* vprior, const double* sigma) {
  const Packed s = load_packed(sigma);
  const Packed v = load_packed(vprior);
  const double det_s = determinant(s);
  const double det_v = determinant(v);
  const Packed g = inverse(s, det_s);
  const Packed inv_v = inverse(v, det_v);
  // Posterior precision H = inv(V) + inv(Sigma).
  const Packed h = add(inv_v, g);
  const double det_h = determinant(h);
  const Packed r = inverse(h, det_h);
  return {r.m11 * g.m11 + r.m12 * g.m12, r.m11 * g.m12 + r.m12 * g.m22,
          r.m12 * g.m11 + r.m22 * g.m12, r.m12 * g.m12 + r.m22 * g.m22};
}

// K (x, y) times the weight; the weight multiplies the finished sum, last.
template <typename L>
class PosteriorMeanTerms {
 public:
  using Lane = L;
  explicit PosteriorMeanTerms(const Gain& k)
      : k11_(k.k11), k12_(k.k12), k21_(k.k21), k22_(k.k22) {}

  L mean1(L x, L y, L weight) const { return (x * k11_ + y * k12_) * weight; }
  L mean2(L x, L y, L weight) const { return (x * k21_ + y * k22_) * weight; }

 private:
  L k11_;
  L k12_;
  L k21_;
  L k22_;
};

}  // namespace dorvane

#endif  // DORVANE_POSTMEAN_H
