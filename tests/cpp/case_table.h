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

// A list column of the row, as a vector.
inline std::vector<double> case_list(const case_table& t, const case_row& r,
                                     const char* column) {
  const case_field* f = case_get(&t, &r, column);
  return std::vector<double>(f->values, f->values + f->count);
}

// out holds the routine's output `column` with guard elements after it:
// the first `written` must be what the row promises, if it promises values,
// and the rest must still hold the sentinel.
inline void expect_outputs(const case_table& t, const case_row& r,
                           const std::string& column,
                           const std::vector<double>& out, int written) {
  SCOPED_TRACE(column);
  const case_field* expected = case_get(&t, &r, column.c_str());
  if (expected->count > 0) {
    ASSERT_EQ(expected->count, written) << "values in the table";
    const double tolerance =
        case_value(&t, &r, (column + "_tolerance").c_str());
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
