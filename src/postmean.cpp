// Weighted posterior mean of the signal given that it is present.
#include "fp_strict.h"

#include "covariance.h"
#include "dorvane.h"
#include "two_lanes.h"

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
  int i = 0;
#if DORVANE_TWO_LANES
  // Two observations at a time, each lane in the scalar order below.
  const __m128d k11 = _mm_set1_pd(k.k11), k12 = _mm_set1_pd(k.k12),
                k21 = _mm_set1_pd(k.k21), k22 = _mm_set1_pd(k.k22);
  for (; i + 2 <= count; i += 2) {
    const __m128d x = _mm_loadu_pd(w1 + i), y = _mm_loadu_pd(w2 + i);
    const __m128d wt = _mm_loadu_pd(weight + i);
    _mm_storeu_pd(
        mean1 + i,
        _mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, k11), _mm_mul_pd(y, k12)), wt));
    _mm_storeu_pd(
        mean2 + i,
        _mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, k21), _mm_mul_pd(y, k22)), wt));
  }
#endif
  for (; i < count; ++i) {
    const double x = w1[i];
    const double y = w2[i];
    const double wt = weight[i];
    // The weight multiplies the finished sum, last.
    mean1[i] = (x * k.k11 + y * k.k12) * wt;
    mean2[i] = (x * k.k21 + y * k.k22) * wt;
  }
}
