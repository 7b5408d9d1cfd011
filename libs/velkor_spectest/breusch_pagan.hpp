// Breusch and Pagan (1979) heteroskedasticity test, studentised as in
// Koenker (1981).
#pragma once

#include "velkor_spectest/common.hpp"

namespace velkor::spectest {

// LM test n R^2 of the squared OLS residuals on the design itself, which
// must hold a constant column. Throws SpecTestError.
HetTest breusch_pagan_test(const Vector& y, const Columns& columns);

}  // namespace velkor::spectest
