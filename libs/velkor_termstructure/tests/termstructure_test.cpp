#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_hac/error.hpp"
#include "velkor_termstructure/dynamic.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const TermStructureError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TermStructureLoadings, SvenssonChecksBothDecaysInOrder) {
  const std::vector<double> tau{3.0, 12.0, 60.0};
  EXPECT_EQ(message_of([&] { svensson_loadings(std::vector<double>{}, 0.0, 0.0); }).substr(0, 27),
            "the maturity grid is empty;");
  EXPECT_EQ(message_of([&] { svensson_loadings(tau, kNaN, 0.0); }).substr(0, 30), "lambda1 = NaN is invalid: the ");
  EXPECT_EQ(message_of([&] { svensson_loadings(tau, 0.06, -kInf); }).substr(0, 31), "lambda2 = -inf is invalid: the ");
  const SvenssonLoadings l = svensson_loadings(tau, 0.06, 0.2);
  EXPECT_DOUBLE_EQ(l.curvature2(1), (1.0 - std::exp(-2.4)) / 2.4 - std::exp(-2.4));
  // Below |x| = 1e-6 the slope is its series: no division by a tiny x.
  const NelsonSiegelLoadings tiny = nelson_siegel_loadings(tau, 1e-300);
  EXPECT_EQ(tiny.slope(0), 1.0);
  EXPECT_EQ(tiny.curvature(0), 0.0);
}

TEST(TermStructureAr1, ChecksAndEngineErrors) {
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{1.0, 2.0, 3.0}); }),
            "AR(1) factor dynamics: the panel has 3 dates but needs at least 4; supply a longer factor history");
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{1.0, 2.0, kInf, 3.0}); }),
            "AR(1) series: contains a non-finite value (inf) at index 2; clean or impute NaN/inf observations before "
            "fitting");
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{2.0, 2.0, 2.0, 2.0, 2.0}); }).substr(0, 60),
            "AR(1) factor dynamics: the loading columns are numerically c");
  const Ar1 a = ar1_fit(std::vector<double>{1.0, 0.5, 0.25, 0.125, 0.0625});
  EXPECT_NEAR(a.intercept, 0.0, 1e-12);
  EXPECT_NEAR(a.phi, 0.5, 1e-12);
  // An engine non-finite error keeps its own label, value and index.
  const TermStructureError e = TermStructureError::from_ols(hac::HacError::non_finite("OLS response", 4, kNaN), "x");
  EXPECT_EQ(std::string(e.what()),
            "OLS response: contains a non-finite value (NaN) at index 4; clean or impute NaN/inf observations before "
            "fitting");
}

TEST(TermStructureDynamic, ForecastOfAnEmptyFit) {
  const DynamicNsFit empty;
  EXPECT_EQ(message_of([&] { empty.forecast(); }),
            "dynamic Nelson-Siegel forecast: the panel has 0 dates but needs at least 4; supply a longer factor "
            "history");
}

}  // namespace
}  // namespace velkor::termstructure
