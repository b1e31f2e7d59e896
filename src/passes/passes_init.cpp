// The .Call entry points of the mixture passes (R/mixture-likelihood.R
// and R/mixture-posterior.R call them) and of the null widths' bins
// (R/empirical-null.R), registered, with dynamic lookup off.
// The R layer checks lengths and types before it calls; these checks only keep
// a wrong call from reading out of bounds.
#include "../fp_strict.h"
#include "mixture_kernels.h"
#include "mixture_posterior.h"
#include "null_bins.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include <cstring>

// R's pnorm(), declared as R exports it (Rmath.h's names are macros that
// would cover <cmath>'s).
extern "C" double Rf_pnorm5(double x, double mu, double sigma, int lower_tail,
                            int log_p);

namespace {

using dorvane_passes::Components;
using dorvane_passes::Pairs;

const double* doubles(SEXP x, R_xlen_t length, const char* what) {
  if (TYPEOF(x) != REALSXP) Rf_error("'%s' must be a double vector", what);
  if (length >= 0 && XLENGTH(x) != length)
    Rf_error("'%s' must have length %lld", what,
             static_cast<long long>(length));
  return REAL(x);
}

// A scale vector: one number, or one per pair.
std::ptrdiff_t scale_step(SEXP a, R_xlen_t n, const char* what) {
  if (TYPEOF(a) != REALSXP || (XLENGTH(a) != 1 && XLENGTH(a) != n))
    Rf_error("'%s' must be one number or one per pair", what);
  return XLENGTH(a) == 1 ? 0 : 1;
}

Pairs pairs_of(SEXP z1, SEXP z2, SEXP a1, SEXP a2, SEXP r) {
  Pairs p;
  p.n = XLENGTH(z1);
  p.z1 = doubles(z1, -1, "z1");
  p.z2 = doubles(z2, p.n, "z2");
  p.a1_step = scale_step(a1, p.n, "a1");
  p.a2_step = scale_step(a2, p.n, "a2");
  p.a1 = REAL(a1);
  p.a2 = REAL(a2);
  p.r = doubles(r, 1, "r")[0];
  return p;
}

// comp: list(u11, u12, u22, det_u), each one number per component.
Components components_of(SEXP comp) {
  if (TYPEOF(comp) != VECSXP || XLENGTH(comp) != 4)
    Rf_error("'comp' must be a list of u11, u12, u22 and det_u");
  Components c;
  c.count = XLENGTH(VECTOR_ELT(comp, 0));
  c.u11 = doubles(VECTOR_ELT(comp, 0), c.count, "u11");
  c.u12 = doubles(VECTOR_ELT(comp, 1), c.count, "u12");
  c.u22 = doubles(VECTOR_ELT(comp, 2), c.count, "u22");
  c.det_u = doubles(VECTOR_ELT(comp, 3), c.count, "det_u");
  return c;
}

// The (n + extra) x K matrix of log densities; the extra rows are zero.
SEXP passes_log_densities(SEXP z1, SEXP z2, SEXP a1, SEXP a2, SEXP r, SEXP comp,
                          SEXP extra) {
  const Pairs p = pairs_of(z1, z2, a1, a2, r);
  const Components c = components_of(comp);
  if (TYPEOF(extra) != INTSXP || XLENGTH(extra) != 1 || INTEGER(extra)[0] < 0)
    Rf_error("'extra' must be a count");
  const R_xlen_t rows = p.n + INTEGER(extra)[0];
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows),
                                    static_cast<int>(c.count)));
  double* x = REAL(out);
  dorvane_passes::log_densities(p, c, x, rows);
  for (R_xlen_t k = 0; k < c.count; ++k)
    for (R_xlen_t i = p.n; i < rows; ++i) x[i + k * rows] = 0.0;
  UNPROTECT(1);
  return out;
}

// c(sum_i log sum_k pi_k N(z_i; 0, M_ik), sum_i log N(z_i; 0, M_i1)), or
// with `per_pair` TRUE the vector of each pair's first value.
SEXP passes_log_marginal(SEXP z1, SEXP z2, SEXP a1, SEXP a2, SEXP r, SEXP comp,
                         SEXP log_pi, SEXP per_pair) {
  const Pairs p = pairs_of(z1, z2, a1, a2, r);
  const Components c = components_of(comp);
  const double* lp = doubles(log_pi, c.count, "log_pi");
  if (Rf_asLogical(per_pair) == TRUE) {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, p.n));
    dorvane_passes::log_marginal(p, c, lp, REAL(out), nullptr);
    UNPROTECT(1);
    return out;
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = dorvane_passes::log_marginal(p, c, lp, nullptr, REAL(out) + 1);
  UNPROTECT(1);
  return out;
}

// The normal tails of the false sign rates: R's own pnorm(), as the R
// code's.
double r_normal_tail(double t) { return Rf_pnorm5(t, 0.0, 1.0, 1, 0); }

// The columns of the posterior table named in `columns` (NULL: all), in z units
// (mean_diff in the units c1, c2: one number each, or one per pair), as a
// named list in the table's order; prob_null is lfdr.
SEXP passes_posterior_table(SEXP z1, SEXP z2, SEXP a1, SEXP a2, SEXP r,
                            SEXP comp, SEXP log_pi, SEXP c1, SEXP c2,
                            SEXP columns) {
  const Pairs p = pairs_of(z1, z2, a1, a2, r);
  const Components c = components_of(comp);
  if (c.count < 1) Rf_error("'comp' must hold the null component at least");
  const double* lp = doubles(log_pi, c.count, "log_pi");
  const dorvane_passes::Units units{
      REAL(c1), REAL(c2), scale_step(c1, p.n, "c1"), scale_step(c2, p.n, "c2")};
  const bool every = columns == nullptr || TYPEOF(columns) == NILSXP;
  if (!every && TYPEOF(columns) != STRSXP)
    Rf_error("'columns' must be names or NULL");
  static const char* const names[] = {
      "prob",       "odds",       "mean1",       "mean2",      "lfdr",
      "sd1",        "sd2",        "lfsr1",       "lfsr2",      "prob_null",
      "prob_only1", "prob_only2", "prob_shared", "lfdr_only1", "lfdr_only2",
      "mean_diff",  "lfsr_diff"};
  constexpr int kColumns = sizeof names / sizeof names[0];
  constexpr int kLfdr = 4;
  constexpr int kNull = 9;  // prob_null: the lfdr column again
  bool wanted[kColumns] = {};
  int count = 0;
  for (int j = 0; every && j < kColumns; ++j) wanted[j] = true;
  if (every) count = kColumns;
  for (R_xlen_t j = 0; !every && j < XLENGTH(columns); ++j) {
    const char* name = CHAR(STRING_ELT(columns, j));
    int at = 0;
    while (at < kColumns && std::strcmp(names[at], name) != 0) ++at;
    if (at == kColumns) Rf_error("no posterior column '%s'", name);
    if (!wanted[at]) ++count;
    wanted[at] = true;
  }
  // prob_null is written as lfdr.
  const bool lfdr_kept = wanted[kLfdr];
  if (wanted[kNull]) wanted[kLfdr] = true;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, count));
  double* col[kColumns] = {};
  SEXP lfdr = nullptr;  // (set before prob_null, which follows it)
  for (int j = 0, at = 0; j < kColumns; ++j) {
    if (!wanted[j]) continue;
    if (j == kNull) {
      SET_VECTOR_ELT(out, at, lfdr);
    } else {
      SEXP v = Rf_allocVector(REALSXP, p.n);
      if (j == kLfdr) lfdr = v;
      if (j != kLfdr || lfdr_kept) SET_VECTOR_ELT(out, at, v);
      PROTECT(v);
      col[j] = REAL(v);
    }
    if (j != kLfdr || lfdr_kept)
      SET_STRING_ELT(out_names, at++, Rf_mkChar(names[j]));
  }
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  const dorvane_passes::PosteriorColumns table{
      col[0], col[1],  col[2],  col[3],  col[4],  col[5],  col[6],  col[7],
      col[8], col[10], col[11], col[12], col[13], col[14], col[15], col[16]};
  dorvane_passes::posterior_table(p, c, lp, units, table, r_normal_tail);
  int allocated = 0;
  for (int j = 0; j < kColumns; ++j) allocated += col[j] != nullptr;
  UNPROTECT(2 + allocated);
  return out;
}

// lfdr alone, with the table's bits.
SEXP passes_posterior_lfdr(SEXP z1, SEXP z2, SEXP a1, SEXP a2, SEXP r,
                           SEXP comp, SEXP log_pi) {
  const Pairs p = pairs_of(z1, z2, a1, a2, r);
  const Components c = components_of(comp);
  if (c.count < 1) Rf_error("'comp' must hold the null component at least");
  const double* lp = doubles(log_pi, c.count, "log_pi");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p.n));
  dorvane_passes::posterior_lfdr(p, c, lp, REAL(out));
  UNPROTECT(1);
  return out;
}

// list(a, b) with the names given; a and b are the caller's two latest
// protected objects, and their protection ends here with the list's.
SEXP named_pair(SEXP a, const char* a_name, SEXP b, const char* b_name) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, a);
  SET_VECTOR_ELT(out, 1, b);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar(a_name));
  SET_STRING_ELT(names, 1, Rf_mkChar(b_name));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}

std::ptrdiff_t matrix_rows(SEXP x, std::ptrdiff_t* cols) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
    Rf_error("'x' must be a double matrix");
  *cols = Rf_ncols(x);
  return Rf_nrows(x);
}

// list(scaled = exp(x - top), top = each row's largest entry).
SEXP passes_scale_rows(SEXP x) {
  std::ptrdiff_t cols = 0;
  const std::ptrdiff_t rows = matrix_rows(x, &cols);
  SEXP scaled = PROTECT(
      Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(cols)));
  SEXP top = PROTECT(Rf_allocVector(REALSXP, rows));
  dorvane_passes::scale_rows(REAL(x), rows, cols, REAL(scaled), REAL(top));
  return named_pair(scaled, "scaled", top, "top");
}

SEXP passes_row_logsumexp(SEXP x) {
  std::ptrdiff_t cols = 0;
  const std::ptrdiff_t rows = matrix_rows(x, &cols);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, rows));
  dorvane_passes::row_logsumexp(REAL(x), rows, cols, REAL(out));
  UNPROTECT(1);
  return out;
}

// list(near, far): the binned sizes of the z-scores w / scale (see
// null_bins.h), for the null's width.
SEXP passes_null_bins(SEXP w, SEXP scale) {
  const R_xlen_t n = XLENGTH(w);
  const double* x = doubles(w, -1, "w");
  const double s = doubles(scale, 1, "scale")[0];
  SEXP near = PROTECT(Rf_allocVector(INTSXP, dorvane_passes::kNullNearBins));
  const std::ptrdiff_t m =
      dorvane_passes::null_bins_near(x, n, s, INTEGER(near));
  SEXP far = PROTECT(Rf_allocVector(REALSXP, m));
  dorvane_passes::null_bins_far(x, n, s, REAL(far));
  return named_pair(near, "near", far, "far");
}

// R's table takes every routine as a DL_FUNC (through a pointer to void:
// the direct cast between function types draws a warning).
template <typename F>
DL_FUNC routine(F f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void*>(f));
}

const R_CallMethodDef kCallMethods[] = {
    {"passes_log_densities", routine(&passes_log_densities), 7},
    {"passes_log_marginal", routine(&passes_log_marginal), 8},
    {"passes_scale_rows", routine(&passes_scale_rows), 1},
    {"passes_row_logsumexp", routine(&passes_row_logsumexp), 1},
    {"passes_posterior_table", routine(&passes_posterior_table), 10},
    {"passes_posterior_lfdr", routine(&passes_posterior_lfdr), 7},
    {"passes_null_bins", routine(&passes_null_bins), 2},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" attribute_visible void R_init_dorvane_passes(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
