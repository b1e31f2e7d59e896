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
  dorvane_test::for_each_case(
      "calcodds", [&](const dorvane_test::CaseRow& row) {
        const std::vector<double> w1 = row.list("w1"), w2 = row.list("w2");
        const std::vector<double> v = row.packed("v"), s = row.packed("s");
        const double p = row["p"];
        const int n = row.count();
        std::vector<double> prob = row.output(), odds = row.output();
        module().calcodds(&n, w1.data(), w2.data(), v.data(), s.data(), &p,
                          prob.data(), odds.data());
        dorvane_test::expect_outputs(row, "odds", odds, row.written());
        dorvane_test::expect_outputs(row, "prob", prob, row.written());
      });
}

INSTANTIATE_TEST_SUITE_P(OddsType, Calcodds,
                         ::testing::Values("wide", "narrow"));

}  // namespace
