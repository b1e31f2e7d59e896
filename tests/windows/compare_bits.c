/* Compares the value lines of two dll_probe outputs.
 *
 * Usage: compare_bits REFERENCE CANDIDATE MAX_ULP
 *
 * Every "exact KEY HEX" line of the candidate must carry the reference's
 * bits; every "ulp KEY HEX" line must lie within MAX_ULP units in the last
 * place of the reference. In both, two NaNs agree whatever their sign and
 * payload: a compiler may swap the operands of a commutative operation, and
 * with two NaN operands that decides which one propagates. A tag
 * "@..." after the routine name in a candidate key marks results computed
 * under other conditions; it is dropped to find the reference. Lines are
 * grouped by routine/case; each group passes or fails as a whole, and every
 * reference group must appear in the candidate.
 *
 * Prints one line per group, with the largest distance in ulp that its
 * values showed, and closes with "N passed, M failed".
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxLines = 4096, kKeyLen = 128 };

struct line {
  char cls[8];
  char key[kKeyLen];
  uint64_t bits;
};

struct group {
  char name[kKeyLen];
  int failed;
  int seen;
  uint64_t max_ulp;  // largest distance seen among its "ulp" lines
};

static int read_lines(const char *path, struct line *out, int cap) {
  FILE *f = fopen(path, "r");
  if (!f) {
    perror(path);
    exit(2);
  }
  char buf[512];
  int count = 0;
  while (fgets(buf, sizeof buf, f)) {
    struct line l;
    char hex[32];
    if (sscanf(buf, "%7s %127s %31s", l.cls, l.key, hex) != 3) continue;
    if (strcmp(l.cls, "exact") != 0 && strcmp(l.cls, "ulp") != 0) continue;
    l.bits = strtoull(hex, NULL, 16);
    if (count == cap) {
      fprintf(stderr, "%s: too many lines\n", path);
      exit(2);
    }
    out[count++] = l;
  }
  fclose(f);
  return count;
}

/* "routine@tag/case[i].field" -> "routine/case[i].field" */
static void untagged(const char *key, char *out) {
  const char *at = strchr(key, '@');
  const char *slash = strchr(key, '/');
  if (at && slash && at < slash) {
    memcpy(out, key, (size_t)(at - key));
    strcpy(out + (at - key), slash);
  } else {
    strcpy(out, key);
  }
}

/* "routine/case[i].field" -> "routine/case" */
static void group_of(const char *key, char *out) {
  strcpy(out, key);
  out[strcspn(out, "[.")] = '\0';
}

static int is_nan(uint64_t u) {
  return (u & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL &&
         (u & 0x000fffffffffffffULL) != 0;
}

/* Doubles as integers that order like the values; -0 and +0 meet at 0. */
static int64_t ordered(uint64_t u) {
  int64_t magnitude = (int64_t)(u & 0x7fffffffffffffffULL);
  return (u >> 63) ? -magnitude : magnitude;
}

static uint64_t ulp_distance(uint64_t a, uint64_t b) {
  int64_t x = ordered(a), y = ordered(b);
  return x > y ? (uint64_t)x - (uint64_t)y : (uint64_t)y - (uint64_t)x;
}

static struct group *find_group(struct group *groups, int *count,
                                const char *name) {
  for (int i = 0; i < *count; ++i)
    if (strcmp(groups[i].name, name) == 0) return &groups[i];
  struct group *g = &groups[(*count)++];
  strcpy(g->name, name);
  g->failed = 0;
  g->seen = 0;
  g->max_ulp = 0;
  return g;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: compare_bits REFERENCE CANDIDATE MAX_ULP\n");
    return 2;
  }
  static struct line ref[kMaxLines], cand[kMaxLines];
  static struct group groups[kMaxLines];
  const int nref = read_lines(argv[1], ref, kMaxLines);
  const int ncand = read_lines(argv[2], cand, kMaxLines);
  const uint64_t max_ulp = strtoull(argv[3], NULL, 10);
  int ngroups = 0;

  for (int i = 0; i < ncand; ++i) {
    char key[kKeyLen], name[kKeyLen];
    untagged(cand[i].key, key);
    group_of(cand[i].key, name);
    struct group *g = find_group(groups, &ngroups, name);
    g->seen = 1;
    const struct line *r = NULL;
    for (int j = 0; j < nref && !r; ++j)
      if (strcmp(ref[j].key, key) == 0) r = &ref[j];
    if (!r) {
      printf("  %s: no reference\n", cand[i].key);
      g->failed = 1;
      continue;
    }
    int ok;
    if (is_nan(r->bits) || is_nan(cand[i].bits)) {
      ok = is_nan(r->bits) && is_nan(cand[i].bits);
    } else if (strcmp(r->cls, "exact") == 0) {
      ok = r->bits == cand[i].bits;
    } else {
      const uint64_t d = ulp_distance(r->bits, cand[i].bits);
      if (d > g->max_ulp) g->max_ulp = d;
      ok = d <= max_ulp;
    }
    if (!ok) {
      printf("  %s: %016" PRIx64 " expected %016" PRIx64 " (%s)\n", cand[i].key,
             cand[i].bits, r->bits, r->cls);
      g->failed = 1;
    }
  }
  /* Every reference group must have been produced untagged. */
  for (int j = 0; j < nref; ++j) {
    char name[kKeyLen];
    group_of(ref[j].key, name);
    struct group *g = find_group(groups, &ngroups, name);
    if (!g->seen) {
      printf("  %s: missing from %s\n", ref[j].key, argv[2]);
      g->seen = 1;
      g->failed = 1;
    }
  }

  int passed = 0, failed = 0;
  for (int i = 0; i < ngroups; ++i) {
    printf("%s %s (max %" PRIu64 " ulp)\n", groups[i].failed ? "FAIL" : "ok",
           groups[i].name, groups[i].max_ulp);
    if (groups[i].failed)
      ++failed;
    else
      ++passed;
  }
  if (nref == 0) ++failed;
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
