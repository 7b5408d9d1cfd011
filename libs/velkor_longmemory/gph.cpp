// Geweke, J. and Porter-Hudak, S. (1983). The estimation and application of
// long memory time series models. Journal of Time Series Analysis 4(4), 221-238.
#include "velkor_longmemory/gph.hpp"

#include <cmath>
#include <vector>

#include "velkor_hac/ols.hpp"
#include "velkor_longmemory/error.hpp"
#include "velkor_longmemory/spectral.hpp"

namespace velkor::longmemory {

GphEstimate gph(const Vector& x, std::uint64_t m) {
  const auto n = static_cast<std::uint64_t>(x.size());
  if (n == 0) throw LongMemoryError::empty_input("x");
  // n is at least 1 here, so n - 1 cannot wrap. For example, n = 100 gives upper = 49, and n < 7
  // gives upper < 3, which rejects every m.
  const std::uint64_t upper = (n - 1) / 2;
  if (m < 3 || m > upper) throw LongMemoryError::invalid_bandwidth(m, n, 3, upper);
  const LowFrequencyPeriodogram p = low_frequency_periodogram(x, m);

  const auto mm = static_cast<Index>(m);
  Vector log_i(mm);
  std::vector<Vector> columns{Vector::Ones(mm), Vector(mm)};
  for (Index j = 0; j < mm; ++j) {
    log_i[j] = std::log(p.ordinates[j]);
    // The regressor is -2 ln(2 sin(lambda / 2)), so the slope on it is the memory estimate d.
    columns[1][j] = -2.0 * std::log(2.0 * std::sin(p.freqs[j] / 2.0));
  }
  GphEstimate out;
  try {
    // Columns are ordered intercept first, so params[0] is the intercept and params[1] is the
    // slope.
    const hac::OlsFit fit = hac::ols(log_i, columns);
    const hac::OlsInference inf = fit.inference(hac::SeType::nonrobust());
    out.d = fit.params[1];
    out.intercept = fit.params[0];
    out.se_ols = inf.bse[1];
  } catch (const hac::HacError& e) {
    throw LongMemoryError::ols(e);
  }
  // Depends only on m, not on the fit. For example, m = 24 gives pi / 24, about 0.131.
  out.se = 3.141592653589793 / std::sqrt(24.0 * static_cast<double>(m));
  out.m = m;
  return out;
}

}  // namespace velkor::longmemory
