// Kernel long-run variance of a demeaned series.
#pragma once

#include <cstdint>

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

// Newey and West (1994) rule of thumb for the Bartlett lag truncation with n
// observations: floor(4 (n/100)^(2/9)), e.g. 0 at n = 0, 1 at n = 1, 4 at n = 100.
std::uint64_t newey_west_bandwidth(std::uint64_t n) noexcept;

}  // namespace velkor::hac
