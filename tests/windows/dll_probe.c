/* Loads the dorvane module, calls each routine on a table of edge cases and
 * prints every output as the hex bit pattern of its double, one line each:
 *
 *   exact <routine>/<case>[<i>].<field> <hex>   must match bit for bit
 *   ulp   <routine>/<case>[<i>].<field> <hex>   exp/log inside: a few ulp
 *
 * The same program is built natively (dlopen of dorvane.so) and with
 * mingw-w64 (LoadLibrary of dorvane.dll, run under wine); compare_bits.c
 * compares the two outputs. The Windows build also prints
 *
 *   check <name> ok|FAIL <detail>             lookups by name and ordinal,
 *                                             reload, repeat, thread calls
 *   version <field> <value>                   read with the version API
 *   info <text>                               for the log only
 *
 * Usage: dll_probe MODULE
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
/* The C runtime's own exp, as the DLL imports it. */
__declspec(dllimport) double __cdecl exp(double);
#else
#include <dlfcn.h>
#endif

typedef void (*negloglik_fn)(const double *, const double *, const double *,
                             const double *, const int *, double *);
typedef void (*calcodds_fn)(const int *, const double *, const double *,
                            const double *, const double *, const double *,
                            double *, double *);
typedef void (*postmean_fn)(const int *, const double *, const double *,
                            const double *, const double *, const double *,
                            double *, double *);

struct routines {
  negloglik_fn negloglik;
  calcodds_fn calcodds;
  postmean_fn postmean;
};

enum { kMaxN = 6 };

/* Outputs start as this pattern, so an element the routine does not write
 * shows up (n = 0 must leave every output untouched). */
static const uint64_t kSentinel = 0x7ff4dead0000beefULL;

static uint64_t bits(const double *x) {
  uint64_t u;
  memcpy(&u, x, sizeof u);
  return u;
}

static void fill_sentinel(double *v, int count) {
  for (int i = 0; i < count; ++i) memcpy(&v[i], &kSentinel, sizeof v[i]);
}

/* Every result is also kept in a running hash so that the reload, repeat
 * and thread checks can compare whole passes. */
static uint64_t fnv(uint64_t h, const double *x) {
  uint64_t u = bits(x);
  for (int k = 0; k < 8; ++k) {
    h ^= (u >> (8 * k)) & 0xff;
    h *= 0x100000001b3ULL;
  }
  return h;
}

/* Outputs are printed from memory, never passed by value: on i686 a double
 * passed through the x87 stack would turn a signalling NaN quiet. */
static void emit(FILE *out, const char *cls, const char *key, int i,
                 const char *field, const double *x) {
  if (!out) return;
  if (i < 0)
    fprintf(out, "%s %s.%s %016llx\n", cls, key, field,
            (unsigned long long)bits(x));
  else
    fprintf(out, "%s %s[%d].%s %016llx\n", cls, key, i, field,
            (unsigned long long)bits(x));
}

struct pm_case {
  const char *name;
  int n;
  double w1[kMaxN], w2[kMaxN], weight[kMaxN];
  double vprior[3], sigma[3];
};

struct co_case {
  const char *name;
  int n;
  double w1[kMaxN], w2[kMaxN];
  double vprior[3], sigma[3], p;
};

struct nl_case {
  const char *name;
  int n;
  double w1[kMaxN], w2[kMaxN];
  double par[4], sigma[3];
};

#define INF INFINITY
#define QNAN NAN

static const struct pm_case pm_cases[] = {
    {"unit-noise",
     4,
     {0.3, -1.7, 2.5, 0.0},
     {-0.1, 0.9, -3.1, -0.0},
     {1.0, 0.25, 0.9, 1.0},
     {2.0, 1.0, 3.0},
     {1.0, 0.0, 1.0}},
    /* Weights and data with long mantissas, so that any change in the order
     * of the products and sums shows in the last bits. */
    {"spread",
     6,
     {0.7318, -2.0417, 1.3333, 5.9071, -0.0263, 3.14159},
     {1.618, 0.5772, -4.669, 2.7182, -1.4142, 0.3010},
     {0.3, 0.61, 0.123, 0.97, 0.45, 0.7},
     {1.7, -0.45, 2.3},
     {1.1, 0.35, 0.9}},
    {"correlated",
     5,
     {1e-300, 5e300, -2.2250738585072014e-308, 4.9e-324, 7.25},
     {-3.5, 1e300, 1.0, -4.9e-324, -0.125},
     {1.0, 1.0, -1.0, 0.5, 0.0},
     {0.7, -0.3, 1.9},
     {1.2, 0.4, 0.8}},
    {"singular-prior",
     2,
     {1.0, -2.0},
     {0.5, 3.0},
     {1.0, 1.0},
     {1.0, 1.0, 1.0},
     {1.0, 0.2, 1.0}},
    {"singular-noise",
     2,
     {1.0, -2.0},
     {0.5, 3.0},
     {1.0, 1.0},
     {2.0, 0.5, 1.0},
     {4.0, 2.0, 1.0}},
    {"non-finite",
     4,
     {INF, 0.0, -INF, 1.0},
     {1.0, 0.0, 2.0, 1.0},
     {1.0, INF, 1.0, 0.0},
     {2.0, 1.0, 3.0},
     {1.0, 0.0, 1.0}},
    {"empty", 0, {1.0}, {1.0}, {1.0}, {2.0, 1.0, 3.0}, {1.0, 0.0, 1.0}},
};

static const struct co_case co_cases[] = {
    {"typical",
     5,
     {0.3, 2.5, -4.0, 0.0, 1.25},
     {-0.1, 1.9, -3.1, 0.0, -2.0},
     {2.0, 1.0, 3.0},
     {1.0, 0.2, 1.0},
     0.1},
    {"capped-exponent",
     4,
     {60.0, 1e3, 1e200, -45.0},
     {-58.0, 1e3, 0.0, 50.0},
     {100.0, 0.0, 100.0},
     {1.0, 0.0, 1.0},
     0.5},
    {"capped-small-prior",
     2,
     {1e3, 80.0},
     {1e3, 80.0},
     {100.0, 20.0, 100.0},
     {1.0, 0.1, 1.0},
     1e-300},
    {"prior-zero",
     2,
     {0.5, 30.0},
     {-1.0, 30.0},
     {2.0, 1.0, 3.0},
     {1.0, 0.0, 1.0},
     0.0},
    {"prior-one",
     2,
     {0.5, 30.0},
     {-1.0, 30.0},
     {2.0, 1.0, 3.0},
     {1.0, 0.0, 1.0},
     1.0},
    {"singular-noise",
     2,
     {0.5, 3.0},
     {-1.0, 3.0},
     {2.0, 1.0, 3.0},
     {1.0, 1.0, 1.0},
     0.2},
    {"empty", 0, {1.0}, {1.0}, {2.0, 1.0, 3.0}, {1.0, 0.0, 1.0}, 0.2},
};

static const struct nl_case nl_cases[] = {
    {"typical",
     3,
     {0.3, 2.5, -4.0},
     {-0.1, 1.9, -3.1},
     {0.1, 2.0, 0.3, 1.5},
     {1.0, 0.2, 1.0}},
    /* The outlier (-35, -30) makes both components' densities underflow:
     * their exponents are about -916 and -794. Exponents below -1024 are
     * left out, because wine's msvcrt exp returns its argument there
     * instead of 0 (the probe prints exp(-1100) as info). */
    {"outlier-underflow",
     4,
     {0.3, -35.0, -1.0, 1.2},
     {-0.1, -30.0, 0.5, 0.7},
     {0.2, 0.3, -0.4, 0.25},
     {1.0, 0.3, 0.8}},
    {"prior-zero",
     2,
     {0.3, 2.5},
     {-0.1, 1.9},
     {0.0, 2.0, 0.3, 1.5},
     {1.0, 0.2, 1.0}},
    {"prior-one",
     2,
     {0.3, 2.5},
     {-0.1, 1.9},
     {1.0, 2.0, 0.3, 1.5},
     {1.0, 0.2, 1.0}},
    {"indefinite-noise",
     2,
     {0.3, 2.5},
     {-0.1, 1.9},
     {0.3, 2.0, 0.3, 1.5},
     {1.0, 2.0, 1.0}},
    {"nan-data",
     2,
     {QNAN, 2.5},
     {-0.1, 1.9},
     {0.3, 2.0, 0.3, 1.5},
     {1.0, 0.2, 1.0}},
    {"empty", 0, {1.0}, {1.0}, {0.3, 2.0, 0.3, 1.5}, {1.0, 0.2, 1.0}},
};

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const uint64_t kHashSeed = 0xcbf29ce484222325ULL;

static uint64_t run_postmean(const struct routines *r, FILE *out, uint64_t h) {
  char key[96];
  for (int c = 0; c < COUNT(pm_cases); ++c) {
    const struct pm_case *k = &pm_cases[c];
    double m1[kMaxN], m2[kMaxN];
    fill_sentinel(m1, kMaxN);
    fill_sentinel(m2, kMaxN);
    r->postmean(&k->n, k->w1, k->w2, k->vprior, k->sigma, k->weight, m1, m2);
    snprintf(key, sizeof key, "Cpostmean/%s", k->name);
    int shown = k->n > 0 ? k->n : 1;
    for (int i = 0; i < shown; ++i) {
      emit(out, "exact", key, i, "mean1", &m1[i]);
      emit(out, "exact", key, i, "mean2", &m2[i]);
      h = fnv(fnv(h, &m1[i]), &m2[i]);
    }
  }
  return h;
}

/* tag marks results computed under other conditions than the reference's
 * (it is appended to the routine name and ignored when comparing). */
static uint64_t run_calcodds(const struct routines *r, FILE *out, uint64_t h,
                             const char *tag) {
  char key[96];
  for (int c = 0; c < COUNT(co_cases); ++c) {
    const struct co_case *k = &co_cases[c];
    double prob[kMaxN], odds[kMaxN];
    fill_sentinel(prob, kMaxN);
    fill_sentinel(odds, kMaxN);
    r->calcodds(&k->n, k->w1, k->w2, k->vprior, k->sigma, &k->p, prob, odds);
    snprintf(key, sizeof key, "Cdorvcalcodds%s/%s", tag, k->name);
    int shown = k->n > 0 ? k->n : 1;
    for (int i = 0; i < shown; ++i) {
      emit(out, "ulp", key, i, "prob", &prob[i]);
      emit(out, "ulp", key, i, "odds", &odds[i]);
      h = fnv(fnv(h, &prob[i]), &odds[i]);
    }
  }
  return h;
}

static uint64_t run_negloglik(const struct routines *r, FILE *out, uint64_t h) {
  char key[96];
  for (int c = 0; c < COUNT(nl_cases); ++c) {
    const struct nl_case *k = &nl_cases[c];
    double value;
    fill_sentinel(&value, 1);
    r->negloglik(k->par, k->sigma, k->w1, k->w2, &k->n, &value);
    snprintf(key, sizeof key, "Cdorvnegloglik/%s", k->name);
    emit(out, "ulp", key, -1, "value", &value);
    h = fnv(h, &value);
  }
  return h;
}

/* One pass over every case; prints to out when out is not NULL and returns
 * the hash of every output. */
static uint64_t run_all(const struct routines *r, FILE *out) {
  uint64_t h = run_postmean(r, out, kHashSeed);
  h = run_calcodds(r, out, h, "");
  return run_negloglik(r, out, h);
}

#if defined(_WIN32)

static int failures = 0;

static void check(int ok, const char *name, const char *detail) {
  printf("check %s %s %s\n", name, ok ? "ok" : "FAIL", detail);
  if (!ok) ++failures;
}

static const char *const kNames[3] = {"Cdorvcalcodds", "Cdorvnegloglik",
                                      "Cpostmean"};

static int resolve(HMODULE m, struct routines *r) {
  r->calcodds = (calcodds_fn)(void (*)(void))GetProcAddress(m, kNames[0]);
  r->negloglik = (negloglik_fn)(void (*)(void))GetProcAddress(m, kNames[1]);
  r->postmean = (postmean_fn)(void (*)(void))GetProcAddress(m, kNames[2]);
  return r->calcodds && r->negloglik && r->postmean;
}

/* Ordinals 1, 2, 3 are the three routines in export order; 4 is nothing. */
static void check_ordinals(HMODULE m) {
  char detail[96];
  for (int k = 0; k < 3; ++k) {
    FARPROC by_ordinal = GetProcAddress(m, MAKEINTRESOURCEA(k + 1));
    FARPROC by_name = GetProcAddress(m, kNames[k]);
    snprintf(detail, sizeof detail, "ordinal %d is %s", k + 1, kNames[k]);
    check(by_ordinal != NULL && by_ordinal == by_name, "ordinal", detail);
  }
  check(GetProcAddress(m, MAKEINTRESOURCEA(4)) == NULL, "ordinal",
        "ordinal 4 is absent");
}

/* Calls through the ordinal entry points must give the by-name results. */
static uint64_t run_by_ordinal(HMODULE m) {
  struct routines r;
  r.calcodds =
      (calcodds_fn)(void (*)(void))GetProcAddress(m, MAKEINTRESOURCEA(1));
  r.negloglik =
      (negloglik_fn)(void (*)(void))GetProcAddress(m, MAKEINTRESOURCEA(2));
  r.postmean =
      (postmean_fn)(void (*)(void))GetProcAddress(m, MAKEINTRESOURCEA(3));
  if (!r.calcodds || !r.negloglik || !r.postmean) return 0;
  return run_all(&r, NULL);
}

static unsigned short x87_control_word(void) {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

/* Windows starts every new thread with the x87 unit at 53-bit precision
 * (control word 0x027F), whereas the mingw-w64 start-up code of the main
 * thread, like Linux, leaves it at 64 bits (0x037F). Cpostmean and
 * Cdorvnegloglik use SSE arithmetic only and must not notice; the long
 * double odds of Cdorvcalcodds do, so the thread prints them, tagged, for
 * the comparison with a few ulp. */
static struct routines thread_routines;
static unsigned short thread_cw;
static uint64_t thread_sse_hash;

static DWORD WINAPI thread_main(LPVOID arg) {
  (void)arg;
  thread_cw = x87_control_word();
  thread_sse_hash = run_negloglik(
      &thread_routines, NULL, run_postmean(&thread_routines, NULL, kHashSeed));
  char tag[16];
  snprintf(tag, sizeof tag, "@cw%04x", thread_cw);
  run_calcodds(&thread_routines, stdout, kHashSeed, tag);
  return 0;
}

static void print_version(const char *path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  static char block[8192];
  if (size == 0 || size > sizeof block ||
      !GetFileVersionInfoA(path, 0, size, block)) {
    check(0, "version-read", "GetFileVersionInfo failed");
    return;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT len = 0;
  if (VerQueryValueA(block, "\\", (void **)&fixed, &len) && fixed) {
    printf("version fixed-file %lu.%lu.%lu.%lu\n",
           (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS),
           (unsigned long)HIWORD(fixed->dwFileVersionLS),
           (unsigned long)LOWORD(fixed->dwFileVersionLS));
    printf("version fixed-product %lu.%lu.%lu.%lu\n",
           (unsigned long)HIWORD(fixed->dwProductVersionMS),
           (unsigned long)LOWORD(fixed->dwProductVersionMS),
           (unsigned long)HIWORD(fixed->dwProductVersionLS),
           (unsigned long)LOWORD(fixed->dwProductVersionLS));
  }
  WORD *translation = NULL;
  if (VerQueryValueA(block, "\\VarFileInfo\\Translation", (void **)&translation,
                     &len) &&
      translation && len >= 4) {
    printf("version translation %04X%04X\n", translation[0], translation[1]);
  }
  static const char *const fields[] = {"FileDescription", "FileVersion",
                                       "Compiled under R Version",
                                       "Project info"};
  for (int k = 0; k < 4; ++k) {
    char query[128];
    char *value = NULL;
    snprintf(query, sizeof query, "\\StringFileInfo\\040904E4\\%s", fields[k]);
    if (VerQueryValueA(block, query, (void **)&value, &len) && value)
      printf("version %s=%s\n", fields[k], value);
    else
      printf("version %s missing\n", fields[k]);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dll_probe MODULE\n");
    return 2;
  }
  HMODULE m = LoadLibraryA(argv[1]);
  check(m != NULL, "load", argv[1]);
  if (!m) return 1;
  struct routines r;
  check(resolve(m, &r), "lookup", "the three routines by name");
  if (!r.postmean || !r.calcodds || !r.negloglik) return 1;
  check_ordinals(m);

  const uint64_t first = run_all(&r, stdout);
  check(run_all(&r, NULL) == first, "repeat", "a second pass is identical");
  check(run_by_ordinal(m) == first, "ordinal-calls",
        "calls by ordinal give the by-name results");

  /* A thread brings DLL_THREAD_ATTACH and _DETACH to the load hook. */
  const uint64_t sse_hash =
      run_negloglik(&r, NULL, run_postmean(&r, NULL, kHashSeed));
  thread_routines = r;
  fflush(stdout);
  HANDLE t = CreateThread(NULL, 0, thread_main, NULL, 0, NULL);
  check(t != NULL && WaitForSingleObject(t, 60000) == WAIT_OBJECT_0 &&
            thread_sse_hash == sse_hash,
        "thread",
        "Cpostmean and Cdorvnegloglik on another thread are identical");
  if (t) CloseHandle(t);
  printf("info x87-control-word main %04x thread %04x\n", x87_control_word(),
         thread_cw);

  check(FreeLibrary(m) != 0, "unload", "FreeLibrary succeeds");
  m = LoadLibraryA(argv[1]);
  check(m != NULL && resolve(m, &r) && run_all(&r, NULL) == first, "reload",
        "a pass after unloading and loading again is identical");

  volatile double deep = -1100.0;
  const double crt_exp = exp(deep);
  printf("info C runtime exp(-1100) = %016llx\n",
         (unsigned long long)bits(&crt_exp));

  print_version(argv[1]);
  return failures == 0 ? 0 : 1;
}

#else

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dll_probe MODULE\n");
    return 2;
  }
  void *m = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    fprintf(stderr, "dll_probe: %s\n", dlerror());
    return 1;
  }
  struct routines r;
  *(void **)&r.calcodds = dlsym(m, "Cdorvcalcodds");
  *(void **)&r.negloglik = dlsym(m, "Cdorvnegloglik");
  *(void **)&r.postmean = dlsym(m, "Cpostmean");
  if (!r.calcodds || !r.negloglik || !r.postmean) {
    fprintf(stderr, "dll_probe: a routine is missing from %s\n", argv[1]);
    return 1;
  }
  run_all(&r, stdout);
  return 0;
}

#endif
