// Weighted posterior mean of the signal given that it is present.
#include "fp_strict.h"

#include "covariance.h"
#include "dorvane.h"

namespace {

using dorvane::Packed;

// Rows of the gain matrix K = inv(inv(V) + inv(Sigma)) * inv(Sigma).
struct Gain {
  double k11;
  double k12;
  double k21;
  double k22;
};

// Built through the three inverses rather than as V * inv(V + Sigma), so a
// singular V or Sigma yields NaN throughout instead of a finite shortcut.
Gain gain(const Packed& v, const Packed& s) {
  const double det_s = dorvane::determinant(s);
  const double det_v = dorvane::determinant(v);
  const Packed g = dorvane::inverse(s, det_s);
  const Packed inv_v = dorvane::inverse(v, det_v);
  // Posterior precision H = inv(V) + inv(Sigma).
  const Packed h = dorvane::add(inv_v, g);
  const double det_h = dorvane::determinant(h);
  const Packed r = dorvane::inverse(h, det_h);
  return {r.m11 * g.m11 + r.m12 * g.m12, r.m11 * g.m12 + r.m12 * g.m22,
          r.m12 * g.m11 + r.m22 * g.m12, r.m12 * g.m12 + r.m22 * g.m22};
}

}  // namespace

extern "C" void Cpostmean(const int* n, const double* w1, const double* w2,
                          const double* vprior, const double* sigma,
                          const double* weight, double* mean1, double* mean2) {
  const int count = *n;
  const Gain k =
      gain(dorvane::load_packed(vprior), dorvane::load_packed(sigma));
  for (int i = 0; i < count; ++i) {
    const double x = w1[i];
    const double y = w2[i];
    const double wt = weight[i];
    // The weight multiplies the finished sum, last.
    mean1[i] = (x * k.k11 + y * k.k12) * wt;
    mean2[i] = (x * k.k21 + y * k.k22) * wt;
  }
}
