/* Loads the dorvane module, calls each routine on every row of the shared
 * tables of special cases (tests/cases/, read with cases.h; rows tagged
 * deep-underflow are left out) and prints every output as the hex bit
 * pattern of its double, one line each:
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
 * Usage: dll_probe MODULE CASES_DIR
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cases.h"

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

/* Room for every row's outputs, and for the guard element shown when a
 * row writes none. */
enum { kMaxN = kCaseMaxValues + 1 };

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

/* The three tables, read once by main. */
static struct case_table nl_cases, co_cases, pm_cases;

static void read_cases(const char *dir) {
  char path[512];
  snprintf(path, sizeof path, "%s/negloglik.csv", dir);
  case_table_read(path, &nl_cases);
  snprintf(path, sizeof path, "%s/calcodds.csv", dir);
  case_table_read(path, &co_cases);
  snprintf(path, sizeof path, "%s/postmean.csv", dir);
  case_table_read(path, &pm_cases);
}

/* The packed triple (prefix11, prefix12, prefix22) of a row. */
static void packed(const struct case_table *t, const struct case_row *r,
                   char prefix, double *out) {
  char column[4] = {prefix, '1', '1', '\0'};
  out[0] = case_value(t, r, column);
  column[2] = '2';
  out[1] = case_value(t, r, column);
  column[1] = '2';
  out[2] = case_value(t, r, column);
}

static int skipped(const struct case_table *t, const struct case_row *r) {
  return case_has_tag(t, r, "deep-underflow");
}

static const uint64_t kHashSeed = 0xcbf29ce484222325ULL;

static uint64_t run_postmean(const struct routines *r, FILE *out, uint64_t h) {
  char key[96];
  for (int c = 0; c < pm_cases.rows; ++c) {
    const struct case_row *k = &pm_cases.row[c];
    if (skipped(&pm_cases, k)) continue;
    const int n = case_count(&pm_cases, k);
    double vprior[3], sigma[3], m1[kMaxN], m2[kMaxN];
    packed(&pm_cases, k, 'v', vprior);
    packed(&pm_cases, k, 's', sigma);
    fill_sentinel(m1, kMaxN);
    fill_sentinel(m2, kMaxN);
    r->postmean(&n, case_get(&pm_cases, k, "w1")->values,
                case_get(&pm_cases, k, "w2")->values, vprior, sigma,
                case_get(&pm_cases, k, "weight")->values, m1, m2);
    snprintf(key, sizeof key, "Cpostmean/%s", case_name(&pm_cases, k));
    int shown = n > 0 ? n : 1;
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
  for (int c = 0; c < co_cases.rows; ++c) {
    const struct case_row *k = &co_cases.row[c];
    if (skipped(&co_cases, k)) continue;
    const int n = case_count(&co_cases, k);
    const double p = case_value(&co_cases, k, "p");
    double vprior[3], sigma[3], prob[kMaxN], odds[kMaxN];
    packed(&co_cases, k, 'v', vprior);
    packed(&co_cases, k, 's', sigma);
    fill_sentinel(prob, kMaxN);
    fill_sentinel(odds, kMaxN);
    r->calcodds(&n, case_get(&co_cases, k, "w1")->values,
                case_get(&co_cases, k, "w2")->values, vprior, sigma, &p, prob,
                odds);
    snprintf(key, sizeof key, "Cdorvcalcodds%s/%s", tag,
             case_name(&co_cases, k));
    int shown = n > 0 ? n : 1;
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
  for (int c = 0; c < nl_cases.rows; ++c) {
    const struct case_row *k = &nl_cases.row[c];
    if (skipped(&nl_cases, k)) continue;
    const int n = case_count(&nl_cases, k);
    const double par[4] = {
        case_value(&nl_cases, k, "p"), case_value(&nl_cases, k, "v11"),
        case_value(&nl_cases, k, "rho"), case_value(&nl_cases, k, "v22")};
    double sigma[3], value;
    packed(&nl_cases, k, 's', sigma);
    fill_sentinel(&value, 1);
    r->negloglik(par, sigma, case_get(&nl_cases, k, "w1")->values,
                 case_get(&nl_cases, k, "w2")->values, &n, &value);
    snprintf(key, sizeof key, "Cdorvnegloglik/%s", case_name(&nl_cases, k));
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
  if (argc != 3) {
    fprintf(stderr, "usage: dll_probe MODULE CASES_DIR\n");
    return 2;
  }
  read_cases(argv[2]);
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
  if (argc != 3) {
    fprintf(stderr, "usage: dll_probe MODULE CASES_DIR\n");
    return 2;
  }
  read_cases(argv[2]);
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
