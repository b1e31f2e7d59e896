// Cpostmean through dlopen: the special cases of the shared table (gain
// matrices, singular covariances, NaN at its index, exactly-n writes).
#include <gtest/gtest.h>

#include <vector>

#include "case_table.h"
#include "module.h"

namespace {

using dorvane_test::sentinel;

TEST(Postmean, SpecialCases) {
  const case_table& t = dorvane_test::case_table_of("postmean");
  for (int k = 0; k < t.rows; ++k) {
    const case_row& r = t.row[k];
    SCOPED_TRACE(case_name(&t, &r));
    auto value = [&](const char* column) { return case_value(&t, &r, column); };
    const std::vector<double> w1 = dorvane_test::case_list(t, r, "w1");
    const std::vector<double> w2 = dorvane_test::case_list(t, r, "w2");
    const std::vector<double> weight = dorvane_test::case_list(t, r, "weight");
    const std::vector<double> v{value("v11"), value("v12"), value("v22")};
    const std::vector<double> s{value("s11"), value("s12"), value("s22")};
    const int n = case_count(&t, &r);
    // Two guard elements past the data, which must stay untouched.
    std::vector<double> mean1(w1.size() + 2, sentinel());
    std::vector<double> mean2(w1.size() + 2, sentinel());
    dorvane_test::default_module().postmean(&n, w1.data(), w2.data(), v.data(),
                                            s.data(), weight.data(),
                                            mean1.data(), mean2.data());
    const int written = n > 0 ? n : 0;
    dorvane_test::expect_outputs(t, r, "mean1", mean1, written);
    dorvane_test::expect_outputs(t, r, "mean2", mean2, written);
  }
}

}  // namespace
