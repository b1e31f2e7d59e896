/* Reads the shared tables of special cases, tests/cases/<routine>.csv, for
 * the C++ tests, the fuzz seed corpus and the Windows probe (C99, so that
 * the probe can use it too; the R tests read the same files with read.csv).
 *
 * The tables: one row per case; lines starting with '#' are comments, the
 * first other line names the columns. Columns:
 *   case       a name, unique in its table
 *   n          the count passed to the routine; blank: the length of w1
 *   inputs     the routine's arguments by name (p, v11, rho, ..., w1, w2,
 *              weight); a list of observations is separated by spaces
 *   X, X_tolerance
 *              for each output X, the values the routine promises: the
 *              likelihood's one value, or one per observation written
 *              (max(n, 0)). Blank: the row promises no values; the suites
 *              still run it and check that nothing past n is written. An
 *              expected NaN must be NaN; with tolerance 0 the bits must
 *              match; otherwise |actual - expected| <= tolerance *
 *              |expected|.
 *   tags       words: deep-underflow marks an exp argument below -1024,
 *              where wine's msvcrt returns its argument instead of 0 (the
 *              Windows probe leaves these rows out)
 *   note       where an expected value comes from (no commas)
 * Numbers are decimal, or hexadecimal where a decimal with many digits and
 * a large exponent would not be read to the bit everywhere (R's reader
 * rounds it in long double, which valgrind runs as double); NaN, Inf and
 * -Inf are written so. */
#ifndef DORVANE_TEST_CASES_H
#define DORVANE_TEST_CASES_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
/* mingw-w64's own strtod rounds correctly, unlike the C runtime's, so the
 * probe reads the same bits on both sides. */
#define dorvane_cases_strtod __mingw_strtod
#else
#define dorvane_cases_strtod strtod
#endif

enum {
  kCaseMaxColumns = 20,
  kCaseMaxValues = 8,
  kCaseMaxRows = 48,
  kCaseTextLen = 160
};

struct case_field {
  int count; /* number of values; 0 for a blank field */
  double values[kCaseMaxValues];
  char text[kCaseTextLen];
};

struct case_row {
  struct case_field field[kCaseMaxColumns];
};

struct case_table {
  char path[256];
  int columns;
  char column[kCaseMaxColumns][32];
  int rows;
  struct case_row row[kCaseMaxRows];
};

static inline void case_fail(const struct case_table *t, const char *what,
                             const char *detail) {
  fprintf(stderr, "%s: %s %s\n", t->path, what, detail);
  exit(2);
}

static inline void case_copy(const struct case_table *t, char *to, size_t size,
                             const char *from) {
  if (strlen(from) >= size) case_fail(t, "text too long:", from);
  memcpy(to, from, strlen(from) + 1);
}

static inline void case_parse_field(const struct case_table *t,
                                    const char *text, struct case_field *f) {
  char *end;
  const char *p = text;
  case_copy(t, f->text, sizeof f->text, text);
  f->count = 0;
  while (*p == ' ') ++p;
  while (*p != '\0') {
    const double x = dorvane_cases_strtod(p, &end);
    if (end == p) return; /* not a number: a name, tags or a note */
    if (f->count == kCaseMaxValues) case_fail(t, "too many values:", text);
    f->values[f->count++] = x;
    p = end;
    while (*p == ' ') ++p;
  }
}

/* Fills t from the file at path; exits with a message when it cannot. */
static inline void case_table_read(const char *path, struct case_table *t) {
  char line[1024];
  FILE *in = fopen(path, "r");
  memset(t, 0, sizeof *t);
  snprintf(t->path, sizeof t->path, "%s", path);
  if (!in) case_fail(t, "cannot be read", "");
  while (fgets(line, sizeof line, in)) {
    char *start = line;
    int column = 0;
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '#' || line[0] == '\0') continue;
    if (t->rows == kCaseMaxRows) case_fail(t, "too many rows", "");
    for (;;) {
      char *comma = strchr(start, ',');
      if (comma) *comma = '\0';
      if (column == kCaseMaxColumns) case_fail(t, "too many columns:", line);
      if (t->columns == 0 || column >= t->columns) {
        if (t->columns != 0) case_fail(t, "a row has too many fields:", line);
        case_copy(t, t->column[column], sizeof t->column[column], start);
      } else {
        case_parse_field(t, start, &t->row[t->rows].field[column]);
      }
      ++column;
      if (!comma) break;
      start = comma + 1;
    }
    if (t->columns == 0) {
      t->columns = column;
    } else {
      if (column != t->columns) case_fail(t, "a row has too few fields:", line);
      ++t->rows;
    }
  }
  fclose(in);
  if (t->rows == 0) case_fail(t, "has no rows", "");
}

static inline const struct case_field *case_get(const struct case_table *t,
                                                const struct case_row *r,
                                                const char *column) {
  for (int c = 0; c < t->columns; ++c)
    if (strcmp(t->column[c], column) == 0) return &r->field[c];
  case_fail(t, "has no column", column);
  return NULL;
}

/* The one value of a scalar column. */
static inline double case_value(const struct case_table *t,
                                const struct case_row *r, const char *column) {
  const struct case_field *f = case_get(t, r, column);
  if (f->count != 1) case_fail(t, "needs one value in", column);
  return f->values[0];
}

static inline const char *case_name(const struct case_table *t,
                                    const struct case_row *r) {
  return case_get(t, r, "case")->text;
}

/* The count passed to the routine. */
static inline int case_count(const struct case_table *t,
                             const struct case_row *r) {
  const struct case_field *n = case_get(t, r, "n");
  return n->count ? (int)n->values[0] : case_get(t, r, "w1")->count;
}

static inline int case_has_tag(const struct case_table *t,
                               const struct case_row *r, const char *tag) {
  const char *tags = case_get(t, r, "tags")->text;
  const size_t len = strlen(tag);
  for (const char *p = strstr(tags, tag); p; p = strstr(p + 1, tag))
    if ((p == tags || p[-1] == ' ') && (p[len] == '\0' || p[len] == ' '))
      return 1;
  return 0;
}

static inline uint64_t case_bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

/* Whether actual is the value the table promises (see the top). */
static inline int case_agrees(double actual, double expected,
                              double tolerance) {
  if (isnan(expected)) return isnan(actual);
  if (tolerance == 0.0) return case_bits(actual) == case_bits(expected);
  if (isinf(expected)) return actual == expected;
  return fabs(actual - expected) <= tolerance * fabs(expected);
}

#endif /* DORVANE_TEST_CASES_H */
