// Ramsey (1969) RESET test of functional form.
#pragma once

#include <cstdint>

#include "velkor_spectest/common.hpp"

namespace velkor::spectest {

struct ResetTest {
  double fstat = 0.0;
  std::uint64_t df_num = 0;  // q = max_power - 1 added columns
  std::uint64_t df_den = 0;  // n - k - q
  double pvalue = 0.0;
};

// F test of the fitted-value powers yhat^2 .. yhat^max_power added to the
// OLS of y on the k columns (yhat = y - e, unscaled). Throws SpecTestError.
ResetTest reset_test(const Vector& y, const Columns& columns, std::uint64_t max_power);

}  // namespace velkor::spectest
