// Writes the fuzz targets' seed corpus: the rows of the shared tables of
// special cases (tests/cases/), their parameters with values that take the
// unusual paths, and a few ordinary data sets. Run from the source tree:
//   make_corpus fuzz/corpus tests/cases
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cases.h"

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

// The routines' arguments other than the data, one set per seed.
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
                 const std::vector<double>& weights) {
  Encoder e;
  e.count(n_field);
  for (double x : q.vprior) e.value(x);
  for (double x : q.sigma) e.value(x);
  for (std::size_t i = 0; i < d.size(); ++i)
    e.value(d[i].w1).value(d[i].w2).value(weights[i % weights.size()]);
  return e;
}

// A row of the shared table of special cases (tests/cases/).
struct Row {
  const case_table& t;
  const case_row& r;
  double operator[](const char* column) const {
    return case_value(&t, &r, column);
  }
  std::vector<double> list(const char* column) const {
    const case_field* f = case_get(&t, &r, column);
    return std::vector<double>(f->values, f->values + f->count);
  }
  std::vector<Pair> pairs() const {
    const std::vector<double> w1 = list("w1"), w2 = list("w2");
    std::vector<Pair> out;
    for (std::size_t i = 0; i < w1.size(); ++i) out.push_back({w1[i], w2[i]});
    return out;
  }
  Packed packed() const {
    return {{(*this)["v11"], (*this)["v12"], (*this)["v22"]},
            {(*this)["s11"], (*this)["s12"], (*this)["s22"]},
            0.0};
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
  const std::string cases = argc > 2 ? argv[2] : "tests/cases";
  int written = 0, failed = 0;
  auto save = [&](const std::string& routine, const std::string& name,
                  const Encoder& e) {
    (write(dir + "/" + routine + "/" + name, e) ? written : failed)++;
  };
  auto n_of = [](const std::vector<Pair>& d) {
    return static_cast<int>(d.size());
  };
  // Each row of the case tables as it stands, and its parameters with the
  // special values as data.
  static case_table table;
  case_table_read((cases + "/negloglik.csv").c_str(), &table);
  for (int k = 0; k < table.rows; ++k) {
    const Row row{table, table.row[k]};
    const Negloglik q{{row["p"], row["v11"], row["rho"], row["v22"]},
                      {row["s11"], row["s12"], row["s22"]}};
    const std::string name = case_name(&table, &row.r);
    save("negloglik", name,
         negloglik(case_count(&table, &row.r), q, row.pairs()));
    save("negloglik", name + "-specials",
         negloglik(n_of(kSpecialPairs), q, kSpecialPairs));
  }
  case_table_read((cases + "/calcodds.csv").c_str(), &table);
  for (int k = 0; k < table.rows; ++k) {
    const Row row{table, table.row[k]};
    Packed q = row.packed();
    q.p = row["p"];
    const std::string name = case_name(&table, &row.r);
    save("calcodds", name,
         calcodds(case_count(&table, &row.r), q, row.pairs()));
    save("calcodds", name + "-specials",
         calcodds(n_of(kSpecialPairs), q, kSpecialPairs));
  }
  case_table_read((cases + "/postmean.csv").c_str(), &table);
  for (int k = 0; k < table.rows; ++k) {
    const Row row{table, table.row[k]};
    const Packed q = row.packed();
    const std::string name = case_name(&table, &row.r);
    save("postmean", name,
         postmean(case_count(&table, &row.r), q, row.pairs(),
                  row.list("weight")));
    save("postmean", name + "-specials",
         postmean(n_of(kSpecialPairs), q, kSpecialPairs, {0.5, 0.0, kNaN}));
  }

  // Ordinary data sets, where nothing is special.
  const Negloglik ordinary_nll{{0.2, 1.75, -0.375, 0.625}, {1.125, 0.25, 0.75}};
  const Packed ordinary{{1.5, 0.25, 0.75}, {1.125, 0.125, 0.875}, 0.25};
  const std::vector<Pair> small = ordinary_pairs(1, 24, 4.0);
  const std::vector<Pair> wide = ordinary_pairs(2, 40, 60.0);
  save("negloglik", "ordinary-data", negloglik(24, ordinary_nll, small));
  save("negloglik", "wide-data", negloglik(40, ordinary_nll, wide));
  save("calcodds", "ordinary-data", calcodds(24, ordinary, small));
  save("calcodds", "wide-data", calcodds(40, ordinary, wide));
  save("postmean", "ordinary-data", postmean(24, ordinary, small, {0.75}));
  save("postmean", "wide-data", postmean(40, ordinary, wide, {0.75}));
  // A count beyond the data given: the missing values read as zero.
  const std::vector<Pair> one_point = {{1.0, -0.5}};
  save("negloglik", "count-beyond-data",
       negloglik(2147483647, ordinary_nll, one_point));
  save("calcodds", "count-beyond-data",
       calcodds(2147483647, ordinary, one_point));
  save("postmean", "count-beyond-data",
       postmean(2147483647, ordinary, one_point, {1.0}));
  std::printf("wrote %d corpus files under %s\n", written, dir.c_str());
  return failed == 0 ? 0 : 1;
}
