// Cdorvcalcodds through dlopen, on the default module and on the build whose
// odds are formed in plain doubles (as where long double is no wider): the
// special cases of the shared table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "module.h"

namespace {

using dorvane_test::Module;
using dorvane_test::sentinel;

class Calcodds : public ::testing::TestWithParam<std::string> {
 protected:
  Module& module() {
    static Module wide(DORVANE_MODULE_PATH);
    static Module narrow(DORVANE_NARROW_MODULE_PATH);
    return GetParam() == "wide" ? wide : narrow;
  }
};

// Every row of the shared table, on the wide and the narrow build.
TEST_P(Calcodds, SpecialCases) {
  const case_table& t = dorvane_test::case_table_of("calcodds");
  for (int k = 0; k < t.rows; ++k) {
    const case_row& r = t.row[k];
    SCOPED_TRACE(case_name(&t, &r));
    auto value = [&](const char* column) { return case_value(&t, &r, column); };
    const std::vector<double> w1 = dorvane_test::case_list(t, r, "w1");
    const std::vector<double> w2 = dorvane_test::case_list(t, r, "w2");
    const std::vector<double> v{value("v11"), value("v12"), value("v22")};
    const std::vector<double> s{value("s11"), value("s12"), value("s22")};
    const double p = value("p");
    const int n = case_count(&t, &r);
    // Two guard elements past the data, which must stay untouched.
    std::vector<double> prob(w1.size() + 2, sentinel());
    std::vector<double> odds(w1.size() + 2, sentinel());
    module().calcodds(&n, w1.data(), w2.data(), v.data(), s.data(), &p,
                      prob.data(), odds.data());
    const int written = n > 0 ? n : 0;
    dorvane_test::expect_outputs(t, r, "odds", odds, written);
    dorvane_test::expect_outputs(t, r, "prob", prob, written);
  }
}

INSTANTIATE_TEST_SUITE_P(OddsType, Calcodds,
                         ::testing::Values("wide", "narrow"));

}  // namespace
