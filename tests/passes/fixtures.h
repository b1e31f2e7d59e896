// What the passes' C++ tests share: a grid of components of every rank,
// pairs with strong and per-pair-scaled members, and builds of the kernels
// with other flags loaded side by side.
#ifndef DORVANE_PASSES_TEST_FIXTURES_H
#define DORVANE_PASSES_TEST_FIXTURES_H

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel_variant.h"
#include "mixture_kernels.h"

namespace dorvane_passes_test {

using dorvane_passes::Components;
using dorvane_passes::Pairs;

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

struct Grid {
  std::vector<double> u11, u12, u22, det_u;
  void add(double v11, double v12, double v22) {
    u11.push_back(v11);
    u12.push_back(v12);
    u22.push_back(v22);
    det_u.push_back(v11 * v22 - v12 * v12);
  }
  Components view() const {
    return {u11.data(), u12.data(), u22.data(), det_u.data(),
            static_cast<std::ptrdiff_t>(u11.size())};
  }
};

// The null, one-coordinate components, rank-one shared ones (correlation
// +-1) and full-rank ones, at scales from 0.1 to 20.
inline Grid make_grid() {
  Grid g;
  g.add(0, 0, 0);
  for (double s : {0.1, 1.0, 4.0, 20.0}) {
    const double v = s * s;
    g.add(v, 0, 0);
    g.add(0, 0, v);
    g.add(v, v, v);
    g.add(v, -v, v);
    g.add(v, 0.5 * v, v);
    g.add(v, 0.45 * v, 0.25 * v);
  }
  g.det_u[3] = 0.0;  // exact, as the R layer gives rank one
  return g;
}

struct Data {
  std::vector<double> z1, z2, a1, a2;
  Pairs view(double r, bool per_pair) const {
    return {z1.data(),
            z2.data(),
            a1.data(),
            a2.data(),
            per_pair ? 1 : 0,
            per_pair ? 1 : 0,
            r,
            static_cast<std::ptrdiff_t>(z1.size())};
  }
};

// Ordinary pairs, signals, and strong pairs of |z| 80 in one or both
// coordinates; per-pair scales from 0.2 to 5.
inline Data make_data(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Data d;
  for (int i = 0; i < n; ++i) {
    const double scale = i % 5 == 0 ? 4.0 : 1.0;
    d.z1.push_back(scale * normal(rng));
    d.z2.push_back(scale * normal(rng));
    d.a1.push_back(std::exp(std::log(0.2) + unit(rng) * std::log(25.0)));
    d.a2.push_back(std::exp(std::log(0.2) + unit(rng) * std::log(25.0)));
  }
  const double strong[][2] = {{80, 0}, {0, -80}, {80, 80}, {-80, 80}};
  for (int j = 0; j < 4 && j < n; ++j) {
    d.z1[j] = strong[j][0];
    d.z2[j] = strong[j][1];
  }
  return d;
}

// Unequal log weights of `count` components, k + 1 in proportion.
inline std::vector<double> rising_log_weights(std::ptrdiff_t count) {
  std::vector<double> log_pi;
  for (std::ptrdiff_t k = 0; k < count; ++k)
    log_pi.push_back(std::log((k + 1.0) / (count * (count + 1) / 2.0)));
  return log_pi;
}

// log N(z_i; 0, M_ik) formed directly in long double.
inline long double reference_log_density(const Pairs& p, const Components& c,
                                         std::ptrdiff_t i, std::ptrdiff_t k) {
  const long double a1 = p.a1[i * p.a1_step], a2 = p.a2[i * p.a2_step];
  const long double m11 = a1 * a1 * c.u11[k] + 1.0L;
  const long double m12 = a1 * a2 * c.u12[k] + p.r;
  const long double m22 = a2 * a2 * c.u22[k] + 1.0L;
  // det M as m11 m22 - m12^2 cancels for a rank-one U with r near -+1,
  // and valgrind computes long double as double: the sum of the parts'
  // determinants instead (R/mixture-likelihood.R), all of them positive.
  const long double w11 = a1 * a1 * c.u11[k], w12 = a1 * a2 * c.u12[k],
                    w22 = a2 * a2 * c.u22[k];
  const long double det = a1 * a1 * a2 * a2 * c.det_u[k] +
                          (1.0L - p.r) * (1.0L + p.r) + w11 + w22 -
                          2.0L * p.r * w12;
  const long double z1 = p.z1[i], z2 = p.z2[i];
  const long double quad =
      (m22 * z1 * z1 - 2 * m12 * z1 * z2 + m11 * z2 * z2) / det;
  return -std::log(2.0L * 3.14159265358979323846264338327950288L) -
         0.5L * std::log(det) - 0.5L * quad;
}

class Variant {
 public:
  explicit Variant(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    auto get = reinterpret_cast<const dorvane_passes_test::Kernels* (*)()>(
        dlsym(handle_, "dorvane_passes_kernels"));
    if (get == nullptr) throw std::runtime_error("no kernel table in " + path);
    kernels = get();
  }
  ~Variant() { dlclose(handle_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  const dorvane_passes_test::Kernels* kernels;

 private:
  void* handle_;
};

}  // namespace dorvane_passes_test

#endif  // DORVANE_PASSES_TEST_FIXTURES_H
