// percentile_linear, which the Python function reaches only through the
// per-period quartiles.
#include <gtest/gtest.h>

#include <vector>

#include "velkor_survey/disagreement.hpp"

namespace velkor::survey {
namespace {

TEST(SurveyPercentile, LinearBetweenOrderStatistics) {
  const std::vector<double> v{4, 1, 3, 2};
  EXPECT_EQ(percentile_linear(v, 25), 1.75);
  EXPECT_EQ(percentile_linear(v, 50), 2.5);
  EXPECT_EQ(percentile_linear(v, 75), 3.25);
  EXPECT_EQ(percentile_linear(v, 0), 1.0);
  EXPECT_EQ(percentile_linear(v, 100), 4.0);
  EXPECT_EQ(percentile_linear({7.5}, 30), 7.5);
}

}  // namespace
}  // namespace velkor::survey
