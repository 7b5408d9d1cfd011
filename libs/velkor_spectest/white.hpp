// White (1980) heteroskedasticity test.
#pragma once

#include "velkor_spectest/common.hpp"

namespace velkor::spectest {

// LM test n R^2 of the squared OLS residuals on the k(k+1)/2 products
// x_i * x_j (i <= j) of the design, which must hold a constant column.
// Throws SpecTestError.
HetTest white_test(const Vector& y, const Columns& columns);

}  // namespace velkor::spectest
