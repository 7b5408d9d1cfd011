/*
 * Demeans a series and passes it to the HAC library's Bartlett long-run variance, using the lag
 * count as bandwidth, and rewraps that library's errors as ForecastError.
 */
#include "velkor_forecast/hac.hpp"

#include "velkor_forecast/error.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_hac/lrv.hpp"

namespace velkor::forecast::hac {

double bartlett_lrv(Series x, std::uint64_t lags, std::string_view what) {
  const std::size_t n = x.size();
  // Checking lags here, before any work, puts the caller's name into the error; n - 1 is the
  // largest lag count accepted.
  if (lags >= n) throw ForecastError::invalid_lrv_lags(what, lags, n);
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mean = sum / static_cast<double>(n);
  Vector demeaned(static_cast<Index>(n));
  for (std::size_t t = 0; t < n; ++t) demeaned[static_cast<Index>(t)] = x[t] - mean;
  try {
    return velkor::hac::lrv(demeaned, velkor::hac::HacKernel::Bartlett, static_cast<double>(lags));
  } catch (const velkor::hac::HacError& e) {
    throw ForecastError::long_run_variance(e);
  }
}

}  // namespace velkor::forecast::hac
