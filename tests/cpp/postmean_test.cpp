// Cpostmean through dlopen: the special cases of the shared table (gain
// matrices, singular covariances, NaN at its index, exactly-n writes).
#include <gtest/gtest.h>

#include <vector>

#include "case_table.h"
#include "module.h"

namespace {

TEST(Postmean, SpecialCases) {
  dorvane_test::for_each_case("postmean", [](const dorvane_test::CaseRow& row) {
    const std::vector<double> w1 = row.list("w1"), w2 = row.list("w2");
    const std::vector<double> v = row.packed("v"), s = row.packed("s");
    const std::vector<double> weight = row.list("weight");
    const int n = row.count();
    std::vector<double> mean1 = row.output(), mean2 = row.output();
    dorvane_test::default_module().postmean(&n, w1.data(), w2.data(), v.data(),
                                            s.data(), weight.data(),
                                            mean1.data(), mean2.data());
    dorvane_test::expect_outputs(row, "mean1", mean1, row.written());
    dorvane_test::expect_outputs(row, "mean2", mean2, row.written());
  });
}

}  // namespace
