// Loads a built dorvane module with dlopen and resolves its routines by
// name, the way R finds them.
#ifndef DORVANE_TEST_MODULE_H
#define DORVANE_TEST_MODULE_H

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dorvane_test {

using NegloglikFn = void (*)(const double*, const double*, const double*,
                             const double*, const int*, double*);
using CalcoddsFn = void (*)(const int*, const double*, const double*,
                            const double*, const double*, const double*,
                            double*, double*);
using PostmeanFn = void (*)(const int*, const double*, const double*,
                            const double*, const double*, const double*,
                            double*, double*);

class Module {
 public:
  explicit Module(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    negloglik = lookup<NegloglikFn>("Cdorvnegloglik");
    calcodds = lookup<CalcoddsFn>("Cdorvcalcodds");
    postmean = lookup<PostmeanFn>("Cpostmean");
  }
  ~Module() { dlclose(handle_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  NegloglikFn negloglik;
  CalcoddsFn calcodds;
  PostmeanFn postmean;

 private:
  template <typename Fn>
  Fn lookup(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name);
    return reinterpret_cast<Fn>(symbol);
  }
  void* handle_;
};

// The module built with the project's default flags.
inline Module& default_module() {
  static Module module(DORVANE_MODULE_PATH);
  return module;
}

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// A value no routine produces, to show which output elements were written.
inline double sentinel() {
  const std::uint64_t u = 0x7ff4dead0000beefULL;  // a signalling-NaN pattern
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

}  // namespace dorvane_test

#endif  // DORVANE_TEST_MODULE_H
