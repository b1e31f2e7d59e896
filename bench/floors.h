// Floor loops: the math calls and memory traffic each routine cannot avoid,
// on the same data, with no other work. Compiled with the module's flags in
// their own file, with C names so callgrind can select them.
#ifndef DORVANE_BENCH_FLOORS_H
#define DORVANE_BENCH_FLOORS_H

extern "C" {

// Two exp and one log per observation, independent of each other:
// sum of exp(a[i]) + exp(b[i]) + log(m[i]).
double dorvane_floor_lik_calls(const double* a, const double* b,
                               const double* m, int n);

// The likelihood's dependent pattern: sum of log(c0*exp(a[i]) + c1*exp(b[i])).
double dorvane_floor_lik_dependent(const double* a, const double* b, double c0,
                                   double c1, int n);

// One exp per observation: out[i] = exp(h[i]).
void dorvane_floor_exp(const double* h, double* out, int n);

// Read three vectors, write two: out1[i] = x[i]*w[i], out2[i] = y[i]*w[i].
void dorvane_floor_memory(const double* x, const double* y, const double* w,
                          double* out1, double* out2, int n);

}  // extern "C"

#endif  // DORVANE_BENCH_FLOORS_H
