// Two observations at a time on x86-64. SSE2 arithmetic is IEEE double
// arithmetic, lane by lane, so each lane here performs exactly the scalar
// operations of covariance.h in the same order and gives the same bits;
// the loops that use it finish odd remainders with the scalar code.
// Elsewhere DORVANE_TWO_LANES is 0 and only the scalar code is built.
#ifndef DORVANE_TWO_LANES_H
#define DORVANE_TWO_LANES_H

#include "fp_strict.h"  // before any arithmetic below

#include "covariance.h"

#if defined(__SSE2__)
#define DORVANE_TWO_LANES 1
#include <emmintrin.h>

namespace dorvane {

using Lanes = __m128d;

// The coefficients of a quadratic form, one copy per lane.
struct FormLanes {
  Lanes xx;
  Lanes xy;
  Lanes yy;
};

inline FormLanes broadcast(const QuadraticForm& q) {
  return {_mm_set1_pd(q.xx), _mm_set1_pd(q.xy), _mm_set1_pd(q.yy)};
}

// evaluate() of covariance.h: x^2-term plus cross term (xy*x)*y, then plus
// the y^2-term.
inline Lanes evaluate(const FormLanes& q, Lanes x, Lanes y) {
  const Lanes xx_term = _mm_mul_pd(q.xx, _mm_mul_pd(x, x));
  const Lanes xy_term = _mm_mul_pd(_mm_mul_pd(q.xy, x), y);
  const Lanes yy_term = _mm_mul_pd(q.yy, _mm_mul_pd(y, y));
  return _mm_add_pd(_mm_add_pd(xx_term, xy_term), yy_term);
}

}  // namespace dorvane

#else
#define DORVANE_TWO_LANES 0
#endif

#endif  // DORVANE_TWO_LANES_H
