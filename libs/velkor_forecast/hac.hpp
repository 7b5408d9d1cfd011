// Bartlett long-run variance shared by the Giacomini-White and Clark-West tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast::hac {

// gamma_0 + 2 sum_{j=1}^{lags} (1 - j/(lags + 1)) gamma_j of the demeaned x,
// gamma_j = sum_t x_t x_{t+j} / n (Newey & West 1987). Throws ForecastError:
// InvalidLrvLags (lags >= n, under `what`), LongRunVariance (the HAC layer).
double bartlett_lrv(Series x, std::uint64_t lags, std::string_view what);

}  // namespace velkor::forecast::hac
