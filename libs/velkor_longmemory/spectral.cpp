/*
 * Computes a boxcar density periodogram of the undetrended series and returns its first m
 * positive-frequency ordinates with their angular frequencies. Any ordinate that is non-finite or
 * not positive is rejected, so callers can take its logarithm.
 */
#include "velkor_longmemory/spectral.hpp"

#include <cmath>

#include "velkor_longmemory/error.hpp"
#include "velkor_spectral/periodogram.hpp"

namespace velkor::longmemory {

LowFrequencyPeriodogram low_frequency_periodogram(const Vector& x, std::uint64_t m) {
  spectral::PowerSpectrum p;
  try {
    p = spectral::periodogram(x, spectral::Window::Boxcar, spectral::Scaling::Density, spectral::Detrend::None, 1.0);
  } catch (const spectral::SpectralError& e) {
    throw LongMemoryError::periodogram(e);
  }
  const auto mm = static_cast<Index>(m);
  // Index 0, the zero frequency, is skipped, so the spectrum must hold index m as well.
  check_invariant(mm < p.psd.size(), "bandwidth beyond the periodogram");
  const double nd = static_cast<double>(x.size());
  LowFrequencyPeriodogram out{Vector(mm), Vector(mm)};
  for (Index j = 1; j <= mm; ++j) {
    const double ij = p.psd[j];
    if (!(std::isfinite(ij) && ij > 0.0)) throw LongMemoryError::non_positive_ordinate(static_cast<std::uint64_t>(j));
    out.ordinates[j - 1] = ij;
    // lambda_j = 2 pi j / n; for example, n = 100 and j = 1 give about 0.0628.
    out.freqs[j - 1] = static_cast<double>(j) * 6.283185307179586 / nd;
  }
  return out;
}

}  // namespace velkor::longmemory
