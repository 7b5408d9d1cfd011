// Chow (1960) test for a structural break at a known date.
#pragma once

#include <cstdint>

#include "velkor_spectest/common.hpp"

namespace velkor::spectest {

struct ChowTest {
  double fstat = 0.0;
  std::uint64_t df_num = 0;  // k
  std::uint64_t df_den = 0;  // n - 2k
  double pvalue = 0.0;
  double ssr_pooled = 0.0;
  double ssr1 = 0.0;  // observations [0, split)
  double ssr2 = 0.0;  // observations [split, n)
};

// F = ((SSR_p - SSR_1 - SSR_2)/k) / ((SSR_1 + SSR_2)/(n - 2k)) for the
// regression of y on the k columns, split = first observation of the second
// sub-sample; needs k < split < n - k. Throws SpecTestError.
ChowTest chow_test(const Vector& y, const Columns& columns, std::uint64_t split);

}  // namespace velkor::spectest
