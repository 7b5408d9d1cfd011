// Granger-causality F test (declared on VarResults in results.hpp) and the F
// survival function behind its p-value.
#pragma once

#include <cstdint>

#include "velkor_var/results.hpp"

namespace velkor::var {

struct CausalityTest {
  double statistic = 0.0;  // Wald statistic / q
  double p_value = 0.0;    // P(F(q, k df_resid) > statistic)
  std::uint64_t df_num = 0;  // q = p |causing| |caused|
  std::uint64_t df_den = 0;  // k df_resid
};

// P(F(d1, d2) > x) = I_{d2/(d2 + d1 x)}(d2/2, d1/2) (Abramowitz & Stegun
// 26.6.2). Throws VarError for non-positive or non-finite degrees of freedom
// and a NaN x.
double f_sf(double x, double d1, double d2);

}  // namespace velkor::var
