// What the three fuzz targets share: turning the fuzzer's bytes into a call,
// one exact-size heap block per vector, and checks that abort with a message
// (libFuzzer then keeps the input that broke them).
#ifndef DORVANE_FUZZ_HARNESS_H
#define DORVANE_FUZZ_HARNESS_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace dorvane_fuzz {

// Positive counts are folded into 1..kMaxCount so that every vector can be
// allocated at exactly n elements; zero and negative counts pass unchanged.
constexpr int kMaxCount = 128;

// Values a single tag byte selects: the ones that take unusual paths.
inline double special_value(unsigned tag) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  static const double kSpecials[32] = {
      0.0,           -0.0,    1.0,       -1.0,    0.5,     2.0,      0.1,
      0.99999,       kNaN,    -kNaN,     kInf,    -kInf,   DBL_MAX,  -DBL_MAX,
      1e308,         1e200,   -1e200,    1.4e154, DBL_MIN, -DBL_MIN, 5e-324,
      -5e-324,       1e-310,  1400.0,    60.0,    37.7,    -40.0,    1e-154,
      1.0 - 0x1p-53, 0x1p-53, 0x1p-1022, 1e-300};
  return kSpecials[tag % 32];
}

// Reads the fuzzer's bytes front to back; past the end everything is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  // Four raw bytes as the routine's int count.
  int count() {
    std::int32_t n = 0;
    take(&n, sizeof n);
    if (n > 0) n = 1 + (n - 1) % kMaxCount;
    return n;
  }

  // One tag byte: below 32 a special value, below 128 a multiple of 1/8 in
  // [-6, 5.875], otherwise the next eight bytes as a raw double, so every bit
  // pattern (NaN payloads, subnormals, huge values) can occur.
  double value() {
    std::uint8_t tag = 0;
    take(&tag, 1);
    if (tag < 32) return special_value(tag);
    if (tag < 128) return (static_cast<int>(tag) - 80) / 8.0;
    double x = 0.0;
    take(&x, sizeof x);
    return x;
  }

 private:
  void take(void* out, std::size_t bytes) {
    std::memset(out, 0, bytes);
    const std::size_t n = bytes < size_ - pos_ ? bytes : size_ - pos_;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One heap block of exactly `count` elements (none when count <= 0), so that
// AddressSanitizer reports a routine that touches one element too many.
template <typename T>
class Block {
 public:
  explicit Block(int count)
      : size_(count > 0 ? static_cast<std::size_t>(count) : 0),
        data_(static_cast<T*>(std::malloc(size_ * sizeof(T)))) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  // The raw bytes, to show afterwards that an input was left alone.
  std::vector<std::uint8_t> snapshot() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data_);
    return std::vector<std::uint8_t>(p, p + size_ * sizeof(T));
  }
  bool unchanged_since(const std::vector<std::uint8_t>& before) const {
    return before.size() == size_ * sizeof(T) &&
           (size_ == 0 ||
            std::memcmp(before.data(), data_, before.size()) == 0);
  }

 private:
  std::size_t size_;
  T* data_;
};

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Two signalling-NaN patterns to prefill outputs with. The routines form
// every output by arithmetic, which never yields a signalling NaN, so an
// element still holding its fill was not written.
inline double fill_a() { return from_bits(0x7ff4dead0000beefULL); }
inline double fill_b() { return from_bits(0xfff1c0de0000f00dULL); }

inline void fill(Block<double>& out, double value) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = value;
}

// NaN's sign and payload depend on operand order, which may differ between
// the code paths for different n; everything else must match to the bit.
inline bool same_value(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b);
}

[[noreturn]] inline void fail(const char* routine, const char* what,
                              long index) {
  std::fprintf(stderr, "%s: %s (index %ld)\n", routine, what, index);
  std::abort();
}

// `index` is -1 for checks about the whole call.
inline void check(bool ok, const char* routine, const char* what,
                  long index = -1) {
  if (!ok) fail(routine, what, index);
}

// A covariance whose determinant, inverse and quadratic forms stay finite and
// accurately positive: diagonal in [2^-8, 2^8], correlation at most 0.9.
inline bool well_scaled_definite(double m11, double m12, double m22) {
  auto in_range = [](double d) { return d >= 0x1p-8 && d <= 0x1p8; };
  return in_range(m11) && in_range(m22) && m12 * m12 <= 0.81 * (m11 * m22);
}

// A prior covariance with variances in [0, 2^8] that is positive
// semi-definite (a zero variance allowed).
inline bool bounded_semidefinite(double m11, double m12, double m22) {
  auto in_range = [](double d) { return d >= 0.0 && d <= 0x1p8; };
  return in_range(m11) && in_range(m22) && m12 * m12 <= m11 * m22;
}

// Data small enough that no square or quadratic form overflows.
inline bool moderate(double x) { return std::fabs(x) <= 0x1p400; }

// m11*m22 - m12^2, in the order the module forms determinants.
inline double determinant(double m11, double m12, double m22) {
  return m11 * m22 - m12 * m12;
}

}  // namespace dorvane_fuzz

#endif  // DORVANE_FUZZ_HARNESS_H
