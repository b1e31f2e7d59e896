// Windows builds only: force-included ahead of every source (-include).
//
// mingw-w64 links its own static exp, log and sqrt (libmingwex) unless the
// functions are declared as imports, so without these declarations the DLL
// would not use the C runtime's math at all. Redeclaring them dllimport after
// <math.h> makes every call go through the runtime DLL's import table
// (msvcrt.dll, or ucrtbase with a UCRT toolchain). The sources and their
// order of operations stay as they are; only the routine behind the call
// changes.
#ifndef DORVANE_WIN_CRT_MATH_H
#define DORVANE_WIN_CRT_MATH_H

#include <math.h>

#if defined(_WIN32)
#if defined(__cplusplus)
extern "C" {
#endif
__declspec(dllimport) double __cdecl exp(double);
__declspec(dllimport) double __cdecl log(double);
__declspec(dllimport) double __cdecl sqrt(double);
#if defined(__cplusplus)
}
#endif
#endif

#endif  // DORVANE_WIN_CRT_MATH_H
