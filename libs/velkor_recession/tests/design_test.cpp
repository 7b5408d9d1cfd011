// Design checks that no Python call reaches: the binding passes the columns
// of one 2-D array, so they never differ in length from one another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velkor_recession/design.hpp"
#include "velkor_recession/dynamic.hpp"

namespace velkor::recession {
namespace {

std::string message_of(const std::vector<Vector>& x) {
  Vector y(40);
  for (Index t = 0; t < 40; ++t) y[t] = t % 5 == 0 ? 1.0 : 0.0;
  try {
    validate(y, x);
  } catch (const RecessionError& e) {
    return e.what();
  }
  return "";
}

TEST(RecessionDesign, RaggedColumnsAreNamedByPosition) {
  const Vector ok = Vector::LinSpaced(40, 0.0, 1.0);
  const Vector short_col = Vector::Ones(39);
  EXPECT_EQ(message_of({ok, short_col}), "dimension mismatch: x column 1 (expected length 40, got 39)");
  EXPECT_EQ(message_of({ok, ok, ok, short_col}), "dimension mismatch: an x column (expected length 40, got 39)");
  // A column is checked for length, then for finiteness, before the next one.
  Vector nan_col = ok;
  nan_col[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(message_of({ok, nan_col, short_col}),
            "non-finite value (NaN or infinity) in x; the estimators do not skip missing values silently \u2014 clean "
            "the data first");
}

TEST(RecessionDesign, DynamicModelNamesEveryColumnAlike) {
  Vector y = Vector::Zero(40);
  y[7] = 1.0;
  try {
    fit_dynamic_probit(y, {Vector::LinSpaced(40, 0.0, 1.0), Vector::Ones(39)});
    FAIL();
  } catch (const RecessionError& e) {
    EXPECT_STREQ(e.what(), "dimension mismatch: an x covariate column (expected length 40, got 39)");
  }
}

TEST(RecessionDesign, InverseOfTheInformationMatrix) {
  Matrix a(2, 2);
  a << 4.0, 1.0, 1.0, 3.0;
  const Matrix inv = inv_spd_rowmajor(a);
  EXPECT_LT((inv * a - Matrix::Identity(2, 2)).cwiseAbs().maxCoeff(), 1e-14);
  Matrix singular(2, 2);
  singular << 1.0, 1.0, 1.0, 1.0;
  EXPECT_THROW(inv_spd_rowmajor(singular), RecessionError);
}

}  // namespace
}  // namespace velkor::recession
