// Response surfaces of the Phillips-Perron Z-alpha statistic and of the
// residual-based (Engle-Granger / Phillips-Ouliaris) cointegration t statistic.
#pragma once

#include <cstdint>
#include <optional>

#include "velkor_diag/mackinnon.hpp"

namespace velkor::diag {

// Asymptotic p-value of a Z-alpha statistic z: cubic in ln|z| at or below the
// surface's cut-off, cubic in z above it; no clipping to 0 or 1.
double mackinnon_z_p(unsigned ntrend, double z);

// Z-alpha critical values c0 + c1/T + c2/T^2 + c3/T^3 at T = nobs.
CriticalValues mackinnon_z_crit(unsigned ntrend, std::uint64_t nobs);

// Asymptotic p-value of the cointegration t statistic tau with n_vars
// variables in the cointegrating regression (MacKinnon 1994); NaN unless
// 2 <= n_vars <= 6.
double mackinnon_coint_p(unsigned ntrend, std::uint64_t n_vars, double tau);

// Cointegration critical values at T = nobs (MacKinnon 2010); absent for
// ntrend = 0 and unless 2 <= n_vars <= 12.
std::optional<CriticalValues> mackinnon_coint_crit(unsigned ntrend, std::uint64_t n_vars, std::uint64_t nobs);

}  // namespace velkor::diag
