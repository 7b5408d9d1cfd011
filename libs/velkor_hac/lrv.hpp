// Kernel long-run variance of a demeaned series.
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::hac {

// gamma_0 + 2 sum_j w_j gamma_j for a series the caller has already demeaned
// (or a residual series), gamma_j = (1/n) sum_t x_{t+j} x_t (divided by n,
// not n - j), with the weights of kernel_weight() (Newey and West 1987;
// Andrews 1991). The sign of the result is not checked: the truncated kernel
// can give a negative value. Throws HacError: n < 2, a non-finite value,
// then an invalid bandwidth.
double lrv(const Eigen::Ref<const Vector>& x, HacKernel kernel, double bandwidth);

}  // namespace velkor::hac
