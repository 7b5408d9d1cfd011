// Welch's averaged periodogram and the magnitude-squared coherence.
#pragma once

#include <cstdint>
#include <optional>

#include "velkor_common/types.hpp"
#include "velkor_spectral/helpers.hpp"
#include "velkor_spectral/periodogram.hpp"
#include "velkor_spectral/window.hpp"

namespace velkor::spectral {

struct Coherence {
  Vector freqs;
  Vector coherence;  // in [0, 1]
};

// Half-complex transform of the detrended, tapered segment x[s .. s+L-1]
// (L = plan.size()), written to out (L values).
void segment_spectrum(const Vector& x, std::size_t s, Detrend detrend, const Vector& weights, const RealFft& plan,
                      double* out);

// Mean of the one-sided segment periodograms of length nperseg, the segments
// stepping by nperseg - noverlap (default noverlap nperseg / 2); observations
// after the last full segment are unused. Welch (1967). Throws SpectralError.
PowerSpectrum welch(const Vector& x, std::uint64_t nperseg, std::optional<std::uint64_t> noverlap, Window window,
                    Scaling scaling, Detrend detrend, double fs);

// |Sxy|^2 / (Sxx Syy) from Welch cross-spectra (density scaling), 0 where
// Sxx Syy = 0 and at most 1. Throws SpectralError.
Coherence coherence(const Vector& x, const Vector& y, std::uint64_t nperseg, std::optional<std::uint64_t> noverlap,
                    Window window, double fs, Detrend detrend);

}  // namespace velkor::spectral
