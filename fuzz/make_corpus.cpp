// Writes the fuzz targets' seed corpus: the documented cases, the values
// that take the unusual paths, and a few ordinary data sets. Run from the
// source tree: make_corpus fuzz/corpus
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The byte format harness.h reads: a raw int32 count, then one tag byte per
// value (a multiple of 1/8 in [-6, 5.875] is a single tag; anything else is
// tag 255 followed by its eight raw bytes).
class Encoder {
 public:
  Encoder& count(std::int32_t n) { return raw(&n, sizeof n); }
  Encoder& value(double x) {
    const double eighths = x * 8.0;
    const bool negative_zero = x == 0.0 && std::signbit(x);
    if (eighths >= -48 && eighths <= 47 && eighths == std::floor(eighths) &&
        !negative_zero) {
      bytes_.push_back(static_cast<std::uint8_t>(80 + eighths));
      return *this;
    }
    bytes_.push_back(255);
    return raw(&x, sizeof x);
  }
  Encoder& values(std::initializer_list<double> xs) {
    for (double x : xs) value(x);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  Encoder& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

bool write(const std::string& path, const Encoder& e) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok =
      std::fwrite(e.bytes().data(), 1, e.bytes().size(), f) == e.bytes().size();
  return std::fclose(f) == 0 && ok;
}

struct Pair {
  double w1, w2;
};

std::vector<Pair> ordinary_pairs(std::uint64_t seed, int n, double scale) {
  std::mt19937_64 rng(seed);
  std::vector<Pair> out;
  for (int i = 0; i < n; ++i) {
    // Uniform on [-scale, scale] in steps that survive the round trip.
    auto draw = [&] {
      return scale * (static_cast<double>(rng() % 2001) / 1000.0 - 1.0);
    };
    out.push_back({draw(), draw()});
  }
  return out;
}

// A value for each special path, paired with an ordinary partner.
const std::vector<Pair> kSpecialPairs = {
    {0.0, -0.0},  {60.0, 0.0},  {1e200, 0.0},  {1e200, -1e200},
    {kNaN, 1.0},  {kInf, 0.0},  {-kInf, kInf}, {1e308, 1e308},
    {5e-324, 0},  {1e-310, 2},  {37.7, 0.0},   {40.0, -40.0},
    {1.4e154, 1}, {-0.0, kNaN}, {2.0, 0.0},    {-60.0, 61.0}};

struct Negloglik {
  std::vector<double> par, sigma;
};
struct Packed {
  std::vector<double> vprior, sigma;
  double p;
};

Encoder negloglik(int n_field, const Negloglik& q, const std::vector<Pair>& d) {
  Encoder e;
  e.count(n_field);
  for (double x : q.par) e.value(x);
  for (double x : q.sigma) e.value(x);
  for (const Pair& w : d) e.value(w.w1).value(w.w2);
  return e;
}

Encoder calcodds(int n_field, const Packed& q, const std::vector<Pair>& d) {
  Encoder e;
  e.count(n_field);
  for (double x : q.vprior) e.value(x);
  for (double x : q.sigma) e.value(x);
  e.value(q.p);
  for (const Pair& w : d) e.value(w.w1).value(w.w2);
  return e;
}

Encoder postmean(int n_field, const Packed& q, const std::vector<Pair>& d,
                 double weight) {
  Encoder e;
  e.count(n_field);
  for (double x : q.vprior) e.value(x);
  for (double x : q.sigma) e.value(x);
  for (const Pair& w : d) e.value(w.w1).value(w.w2).value(weight);
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
  int written = 0, failed = 0;
  auto save = [&](const std::string& routine, const std::string& name,
                  const Encoder& e) {
    (write(dir + "/" + routine + "/" + name, e) ? written : failed)++;
  };
  auto n_of = [](const std::vector<Pair>& d) {
    return static_cast<int>(d.size());
  };

  // Parameter sets: ordinary, the documented cases, and degenerate ones.
  const std::vector<std::pair<std::string, Negloglik>> nll_sets = {
      {"ordinary", {{0.2, 1.75, -0.375, 0.625}, {1.125, 0.25, 0.75}}},
      {"origin", {{0.5, 1, 0, 1}, {1, 0, 1}}},
      {"pairing", {{0, 1, 0, 1}, {1, 0, 4}}},
      {"p0", {{0, 7, 0.375, 3}, {2, 0, 2}}},
      {"p1", {{1, 1, 0.5, 1}, {1, 0, 1}}},
      {"p1.5", {{1.5, 1, 0, 1}, {1, 0, 1}}},
      {"outlier", {{0.5, 0.01, 0, 0.01}, {1, 0, 1}}},
      {"tiny-p", {{5e-324, 256, 1, 256}, {0.00390625, 0, 0.00390625}}},
      {"rho1", {{0.999, 256, -1, 256}, {0.00390625, 0.0035, 0.00390625}}},
      {"negative-v", {{0.5, -1, 0, 1}, {1, 0, 1}}},
      {"singular", {{0.5, 1, 0, 1}, {1, 1, 1}}},
      {"nan-par", {{0.5, kNaN, 0, 1}, {1, 0, 1}}},
      {"huge-sigma", {{0.5, 1, 0, 1}, {1e300, 0, 1e300}}},
      {"tiny-sigma", {{0.5, 1, 0, 1}, {1e-150, 5e-151, 1e-150}}},
  };
  const std::vector<std::pair<std::string, Packed>> packed_sets = {
      {"ordinary", {{1.5, 0.25, 0.75}, {1.125, 0.125, 0.875}, 0.25}},
      {"identity", {{1, 0, 1}, {1, 0, 1}, 0.5}},
      {"pairing", {{2, 0, 0}, {1, 0, 3}, 0.5}},
      {"full-k", {{2, 1, 3}, {1, 0.2, 2}, 0.5}},
      {"p0", {{1, 0.25, 3}, {1, 0, 1}, 0}},
      {"p1", {{1, 0, 1}, {1, 0, 1}, 1}},
      {"p-near-1", {{1, 0, 1}, {1, 0, 1}, 0.99999}},
      {"p-outside", {{1, 0, 1}, {1, 0, 1}, 2.5}},
      {"indefinite", {{-3, 0, 1}, {1, 0, 1}, 0.5}},
      {"v-zero", {{0, 0, 0}, {1, 0, 1}, 0.5}},
      {"v-singular", {{1, 1, 1}, {1, 0, 1}, 0.5}},
      {"sigma-singular", {{1, 0, 1}, {1, 1, 1}, 0.5}},
      {"nan-v", {{kNaN, 0, 1}, {1, 0, 1}, 0.5}},
      {"extreme-scale", {{256, -230, 256}, {0.00390625, 0, 0.00390625}, 0.125}},
  };

  const std::vector<Pair> ordinary = ordinary_pairs(1, 24, 4.0);
  const std::vector<Pair> wide = ordinary_pairs(2, 40, 60.0);
  const std::vector<Pair> one_point = {{1.0, -0.5}};
  for (const auto& [name, q] : nll_sets) {
    save("negloglik", name + "-one", negloglik(1, q, one_point));
    save("negloglik", name + "-specials",
         negloglik(n_of(kSpecialPairs), q, kSpecialPairs));
  }
  for (const auto& [name, q] : packed_sets) {
    save("calcodds", name + "-one", calcodds(1, q, one_point));
    save("calcodds", name + "-specials",
         calcodds(n_of(kSpecialPairs), q, kSpecialPairs));
    save("postmean", name + "-one", postmean(1, q, one_point, 1.0));
    save("postmean", name + "-specials",
         postmean(n_of(kSpecialPairs), q, kSpecialPairs, 0.5));
    save("postmean", name + "-weight0", postmean(1, q, one_point, 0.0));
    save("postmean", name + "-nan-weight", postmean(1, q, one_point, kNaN));
  }
  save("negloglik", "ordinary-data",
       negloglik(24, nll_sets[0].second, ordinary));
  save("negloglik", "wide-data", negloglik(40, nll_sets[0].second, wide));
  save("calcodds", "ordinary-data",
       calcodds(24, packed_sets[0].second, ordinary));
  save("calcodds", "wide-data", calcodds(40, packed_sets[0].second, wide));
  save("postmean", "ordinary-data",
       postmean(24, packed_sets[0].second, ordinary, 0.75));
  save("postmean", "wide-data",
       postmean(40, packed_sets[0].second, wide, 0.75));

  // Counts: none, negative, the most negative, and one beyond the data
  // given (the missing values read as zero).
  for (std::int32_t n : {0, -1, -2147483647 - 1, 2147483647}) {
    const std::string name = "count" + std::to_string(n);
    save("negloglik", name, negloglik(n, nll_sets[0].second, one_point));
    save("calcodds", name, calcodds(n, packed_sets[0].second, one_point));
    save("postmean", name, postmean(n, packed_sets[0].second, one_point, 1.0));
  }
  std::printf("wrote %d corpus files under %s\n", written, dir.c_str());
  return failed == 0 ? 0 : 1;
}
