// The periodogram: one transform of the whole series.
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_spectral/window.hpp"

namespace velkor::spectral {

// freqs and psd, N/2 + 1 values each (one-sided).
struct PowerSpectrum {
  Vector freqs;
  Vector psd;
};

// Throws SpectralError::non_finite at the first NaN or infinity of x.
void check_finite(const Vector& x);

// Detrended, tapered, one-sided periodogram of x (length N >= 1) on a plan of
// length N: O(N log N) for every N. Throws SpectralError.
PowerSpectrum periodogram(const Vector& x, Window window, Scaling scaling, Detrend detrend, double fs);

}  // namespace velkor::spectral
