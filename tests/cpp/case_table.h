// The shared tables of special cases (tests/cases/) for the gtest suites:
// one table per routine, and the check of a row's outputs.
#ifndef DORVANE_TEST_CASE_TABLE_H
#define DORVANE_TEST_CASE_TABLE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "module.h"

namespace dorvane_test {

// tests/cases/<routine>.csv, read once.
inline const case_table& case_table_of(const std::string& routine) {
  static std::vector<std::pair<std::string, std::unique_ptr<case_table>>> read;
  for (const auto& [name, table] : read)
    if (name == routine) return *table;
  auto table = std::make_unique<case_table>();
  case_table_read(
      (std::string(DORVANE_CASES_DIR) + "/" + routine + ".csv").c_str(),
      table.get());
  read.emplace_back(routine, std::move(table));
  return *read.back().second;
}

// One row of a table, with its columns by name.
class CaseRow {
 public:
  CaseRow(const case_table& t, const case_row& r) : t_(t), r_(r) {}
  const case_table& table() const { return t_; }
  const case_row& row() const { return r_; }
  double operator[](const char* column) const {
    return case_value(&t_, &r_, column);
  }
  std::vector<double> list(const char* column) const {
    const case_field* f = case_get(&t_, &r_, column);
    return std::vector<double>(f->values, f->values + f->count);
  }
  // The packed triple (m11, m12, m22) of the columns named m11, m12, m22.
  std::vector<double> packed(const std::string& m) const {
    return {(*this)[(m + "11").c_str()], (*this)[(m + "12").c_str()],
            (*this)[(m + "22").c_str()]};
  }
  int count() const { return case_count(&t_, &r_); }
  // The elements of a per-observation output the routine writes.
  int written() const { return count() > 0 ? count() : 0; }
  // A vector for a per-observation output: one element per observation
  // given, and two guard elements after them, all holding the sentinel.
  std::vector<double> output() const {
    return std::vector<double>(list("w1").size() + 2, sentinel());
  }

 private:
  const case_table& t_;
  const case_row& r_;
};

// Calls check(row) for every row of tests/cases/<routine>.csv.
template <typename Check>
void for_each_case(const std::string& routine, Check check) {
  const case_table& t = case_table_of(routine);
  for (int k = 0; k < t.rows; ++k) {
    SCOPED_TRACE(case_name(&t, &t.row[k]));
    check(CaseRow(t, t.row[k]));
  }
}

// out holds the routine's output `column` with guard elements after it:
// the first `written` must be what the row promises, if it promises values,
// and the rest must still hold the sentinel.
inline void expect_outputs(const CaseRow& row, const std::string& column,
                           const std::vector<double>& out, int written) {
  SCOPED_TRACE(column);
  const case_table& t = row.table();
  const case_field* expected = case_get(&t, &row.row(), column.c_str());
  if (expected->count > 0) {
    ASSERT_EQ(expected->count, written) << "values in the table";
    const double tolerance = row[(column + "_tolerance").c_str()];
    for (int i = 0; i < written; ++i) {
      EXPECT_TRUE(case_agrees(out[i], expected->values[i], tolerance))
          << "index " << i << ": " << out[i] << " instead of "
          << expected->values[i];
    }
  }
  for (std::size_t i = written; i < out.size(); ++i)
    EXPECT_EQ(bits(out[i]), bits(sentinel())) << "written past n at " << i;
}

}  // namespace dorvane_test

#endif  // DORVANE_TEST_CASE_TABLE_H
