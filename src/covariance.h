// Packed 2x2 covariance algebra shared by the three routines.
//
// A symmetric matrix [[m11, m12], [m12, m22]] travels as three consecutive
// doubles (m11, m12, m22). Everything here is evaluated once per call, except
// evaluate(), which runs once per observation, on one observation (L =
// double) or on two at a time (L = Lanes, two_lanes.h). Each function spells
// out its order of operations, because callers depend on the exact bits.
#ifndef DORVANE_COVARIANCE_H
#define DORVANE_COVARIANCE_H

#include "fp_strict.h"  // before any arithmetic below

#include <cmath>

namespace dorvane {

struct Packed {
  double m11;
  double m12;
  double m22;
};

inline Packed load_packed(const double* triple) {
  return {triple[0], triple[1], triple[2]};
}

// A plain product: it equals pow(x, 2.0) exactly and costs one multiply.
template <typename L>
L square(L x) {
  return x * x;
}

// Entry by entry, as T = V + Sigma.
inline Packed add(const Packed& a, const Packed& b) {
  return {a.m11 + b.m11, a.m12 + b.m12, a.m22 + b.m22};
}

// m11*m22 first, then the square of m12 subtracted from it.
inline double determinant(const Packed& m) {
  return m.m11 * m.m22 - square(m.m12);
}

// The inverse entries [[m22/d, -m12/d], [-m12/d, m11/d]]; the off-diagonal
// negates m12 before dividing.
inline Packed inverse(const Packed& m, double det) {
  return {m.m22 / det, -m.m12 / det, m.m11 / det};
}

// Coefficients of Q(x, y) = xx*x^2 + xy*x*y + yy*y^2 for a given inverse,
// one copy per lane.
template <typename L>
struct QuadraticFormOf {
  L xx;
  L xy;  // twice the inverse's off-diagonal, formed by adding it to itself
  L yy;
};
using QuadraticForm = QuadraticFormOf<double>;

template <typename L>
QuadraticFormOf<L> broadcast(const QuadraticForm& q) {
  return {L(q.xx), L(q.xy), L(q.yy)};
}

inline QuadraticForm quadratic_form(const Packed& inv) {
  return {inv.m11, inv.m12 + inv.m12, inv.m22};
}

// Summed x^2-term, cross term, y^2-term; the cross term is (xy*x)*y.
template <typename L>
L evaluate(const QuadraticFormOf<L>& q, L x, L y) {
  return q.xx * square(x) + q.xy * x * y + q.yy * square(y);
}

// 2*pi as the double 6.283185307179586.
constexpr double kTwoPi = 6.283185307179586;

// N_M = 2*pi*sqrt(det M), the bivariate normal's normaliser.
inline double normaliser(double det) { return kTwoPi * std::sqrt(det); }

}  // namespace dorvane

#endif  // DORVANE_COVARIANCE_H
