// The lane types the per-observation formulas (negloglik.h, calcodds.h,
// postmean.h) are written for:
// double, one observation, and where SSE2 exists (x86-64; i686 built with
// -msse2) Lanes, two observations in one register. SSE2 arithmetic is IEEE double arithmetic, lane by lane, so
// a formula gives the same bits in either type. for_each_observation runs a
// loop two observations at a time and finishes odd remainders one at a
// time, with the same formula.
//
// DORVANE_TWO_LANES is 1 where SSE2 exists and 0 elsewhere (ARM64, for
// one); -DDORVANE_TWO_LANES=0 builds the one-lane loops on any platform, so
// the tests can hold them to the two-lane ones.
#ifndef DORVANE_TWO_LANES_H
#define DORVANE_TWO_LANES_H

#include "fp_strict.h"  // before any arithmetic below

#include <type_traits>

#if !defined(DORVANE_TWO_LANES)
#if defined(__SSE2__)
#define DORVANE_TWO_LANES 1
#else
#define DORVANE_TWO_LANES 0
#endif
#endif

#if DORVANE_TWO_LANES
#include <emmintrin.h>
#endif

namespace dorvane {

template <typename L>
L load(const double* p);

template <>
inline double load<double>(const double* p) {
  return *p;
}

inline void store(double* p, double x) { *p = x; }

// a < b ? a : b, the rule of SSE2's MINPD: a NaN in b comes through.
inline double minimum(double a, double b) { return a < b ? a : b; }

#if DORVANE_TWO_LANES

struct Lanes {
  explicit Lanes(double x) : v(_mm_set1_pd(x)) {}  // the same value in both
  explicit Lanes(__m128d x) : v(x) {}
  __m128d v;
};

inline Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm_add_pd(a.v, b.v)); }
inline Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm_mul_pd(a.v, b.v)); }
inline Lanes operator/(Lanes a, Lanes b) { return Lanes(_mm_div_pd(a.v, b.v)); }
inline Lanes minimum(Lanes a, Lanes b) { return Lanes(_mm_min_pd(a.v, b.v)); }

template <>
inline Lanes load<Lanes>(const double* p) {
  return Lanes(_mm_loadu_pd(p));
}

inline void store(double* p, Lanes x) { _mm_storeu_pd(p, x.v); }

#endif  // DORVANE_TWO_LANES

// Observations per block in the likelihood's and the odds' loops: each
// block is taken through its passes while it is still in the cache.
constexpr int kBlock = 256;

// The lane type of a kernel object (negloglik.h, calcodds.h, postmean.h),
// which names it as Lane.
template <typename Kernel>
using LaneOf = typename std::decay_t<Kernel>::Lane;

// Calls body(j, kernel) for j = 0, 1, ..., len - 1 in steps of the lane
// width: body handles observations j .. j + width - 1 with kernel, a
// Kernel<Lanes> or a Kernel<double> built from setup before its loop.
template <template <typename> class Kernel, typename Setup, typename Body>
inline void for_each_observation(int len, const Setup& setup, Body body) {
  int j = 0;
#if DORVANE_TWO_LANES
  const Kernel<Lanes> two(setup);
  const int even = len & ~1;  // the largest even count <= len
  for (; j < even; j += 2) body(j, two);
#endif
  const Kernel<double> one(setup);
  for (; j < len; ++j) body(j, one);
}

}  // namespace dorvane

#endif  // DORVANE_TWO_LANES_H
