// Included first by every routine's source file.
//
// The routines promise the same bits from every build: each product and sum
// is rounded on its own, in the order written. Fused multiply-add would merge
// roundings and change results, and a user's R may add flags that allow it
// (GCC contracts by default in GNU modes, and on many targets), so contraction
// is switched off here rather than left to the command line.
#ifndef DORVANE_FP_STRICT_H
#define DORVANE_FP_STRICT_H

#if defined(__FAST_MATH__)
#error \
    "dorvane must be compiled without -ffast-math: it relies on IEEE 754 NaN and infinity semantics and on the order of operations"
#endif

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#endif  // DORVANE_FP_STRICT_H
