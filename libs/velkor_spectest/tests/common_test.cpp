// Column-by-column input checks: a 2-D array from Python always has columns
// of one length, so ragged designs are reachable only from C++.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "velkor_spectest/breusch_pagan.hpp"
#include "velkor_spectest/chow.hpp"
#include "velkor_spectest/cusum.hpp"
#include "velkor_spectest/reset.hpp"
#include "velkor_spectest/white.hpp"

namespace velkor::spectest {
namespace {

using SpecTest = std::function<void(const Vector&, const Columns&)>;

// Each entry runs one test on the given y and columns, with its extra parameters fixed (Chow split
// at 3, RESET powers up to 3), so all five face the same input checks.
const SpecTest kTests[] = {
    [](const Vector& y, const Columns& c) { chow_test(y, c, 3); },
    [](const Vector& y, const Columns& c) { reset_test(y, c, 3); },
    [](const Vector& y, const Columns& c) { cusum_test(y, c); },
    [](const Vector& y, const Columns& c) { white_test(y, c); },
    [](const Vector& y, const Columns& c) { breusch_pagan_test(y, c); },
};

// Returns the SpecTestError text, or "no error" when the call returns; an exception of any other
// type escapes and fails the test.
std::string message(const SpecTest& test, const Vector& y, const Columns& c) {
  try {
    test(y, c);
  } catch (const SpecTestError& e) {
    return e.what();
  }
  return "no error";
}

// Column j holds n evenly spaced values from 1 to 2 + j, so no two columns are equal and none is
// constant.
Columns six_columns(Index n) {
  Columns c;
  for (int j = 0; j < 6; ++j) c.push_back(Vector::LinSpaced(n, 1.0, 2.0 + j));
  return c;
}

// The faults are applied in the order nan_column, nan_y, column, and may be combined in one case.
struct Case {
  int column;  // column made ragged (length 9 instead of 10), or -1
  int nan_column;  // column holding a NaN, or -1
  bool nan_y;
  std::string expected;
};

// Expected text when a design column holds NaN and nothing else is wrong.
const char kNaNDesign[] =
    "non-finite value (NaN or infinity) in a design column; the tests do not skip missing values silently \u2014 "
    "clean the data first";

class CommonChecks : public ::testing::TestWithParam<Case> {};

// Each of the five tests must report the same first failure for the same combination of faults.
TEST_P(CommonChecks, FirstFailureWithColumnText) {
  const Case& c = GetParam();
  Vector y = Vector::LinSpaced(10, 0.0, 3.0);
  Columns cols = six_columns(10);
  if (c.nan_column >= 0) cols[static_cast<std::size_t>(c.nan_column)][4] = std::nan("");
  if (c.nan_y) y[2] = INFINITY;
  // conservativeResize keeps the first 9 values, so a NaN written at index 4 stays in the
  // shortened column.
  if (c.column >= 0) cols[static_cast<std::size_t>(c.column)].conservativeResize(9);
  for (const SpecTest& test : kTests) EXPECT_EQ(message(test, y, cols), c.expected);
}

// The expected texts fix the order of the checks: a ragged column is reported before a non-finite
// y or design value, and a non-finite y before a non-finite design column; columns 0, 2 and 3 are
// named in the text, columns 4 and 5 are not.
INSTANTIATE_TEST_SUITE_P(
    Order, CommonChecks,
    ::testing::Values(
        Case{0, -1, false, "dimension mismatch: design column 0 (expected length 10, got 9)"},
        Case{2, -1, false, "dimension mismatch: design column 2 (expected length 10, got 9)"},
        Case{3, -1, false, "dimension mismatch: design column 3 (expected length 10, got 9)"},
        Case{4, -1, false, "dimension mismatch: a design column (expected length 10, got 9)"},
        Case{5, 0, true, "dimension mismatch: a design column (expected length 10, got 9)"},
        Case{-1, 5, false, kNaNDesign},
        Case{-1, 5, true,
             "non-finite value (NaN or infinity) in y; the tests do not skip missing values silently \u2014 "
             "clean the data first"}));

// With an empty y and no columns at all, each test reports the empty response.
TEST(CommonChecks, EmptyResponseBeatsMissingColumns) {
  for (const SpecTest& test : kTests) {
    EXPECT_EQ(message(test, Vector(), Columns{}),
              "empty input: y; supply a response and at least one design column");
  }
}


// The recursive-residual inverse: a pivot that is not strictly positive,
// NaN included (overflowing cross products), gives no inverse.
TEST(CusumInverse, PivotNotStrictlyPositiveGivesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Matrix s;
    bool has_inverse;
  };
  // pd = [[4,2],[2,3]] has determinant 8, so its inverse is [[3,-2],[-2,4]] / 8 =
  // [[0.375,-0.25],[-0.25,0.5]], the want matrix below.
  Matrix pd(2, 2), singular(2, 2), overflow(2, 2), nan_diag(2, 2);
  pd << 4, 2, 2, 3;
  singular << 1, 1, 1, 1;
  // All-infinite entries, as left by overflowing cross products.
  overflow << inf, inf, inf, inf;
  nan_diag << 1, 0, 0, std::nan("");
  for (const Case& c : {Case{"positive definite", pd, true}, Case{"singular", singular, false},
                        Case{"overflowed (NaN pivot)", overflow, false}, Case{"NaN diagonal", nan_diag, false}}) {
    SCOPED_TRACE(c.what);
    const std::optional<Matrix> inv = inv_spd(c.s);
    ASSERT_EQ(inv.has_value(), c.has_inverse);
    if (inv) {
      Matrix want(2, 2);
      want << 0.375, -0.25, -0.25, 0.5;
      EXPECT_LT((*inv - want).cwiseAbs().maxCoeff(), 1e-15);
      // Exact equality: the returned inverse must be symmetric bit for bit.
      EXPECT_EQ(*inv, inv->transpose());
    }
  }
}

}  // namespace
}  // namespace velkor::spectest
