// Tapers, detrending and spectral normalisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::spectral {

enum class Window : std::uint8_t {
  Boxcar,  // all weights 1
  Hann,    // periodic Hann 0.5 - 0.5 cos(2 pi i / N); N = 1 gives [1], as SciPy
};

enum class Detrend : std::uint8_t {
  None,      // unchanged copy
  Constant,  // minus the mean
  Linear,    // minus the least-squares line in t = 0 .. n-1 (n = 1: the mean)
};

enum class Scaling : std::uint8_t {
  Density,   // 1 / (fs sum w^2)
  Spectrum,  // 1 / (sum w)^2
};

// The N weights of the window.
Vector window_values(Window window, std::size_t n);

// A detrended copy of x[0 .. n-1] written to out (length n).
void detrend_into(Detrend detrend, const double* x, std::size_t n, double* out);

// The factor that turns squared bin magnitudes into spectral values.
double scaling_factor(Scaling scaling, const Vector& weights, double fs);

}  // namespace velkor::spectral
