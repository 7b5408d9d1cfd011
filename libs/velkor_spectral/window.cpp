/*
 * Supplies the taper weights, the detrending and the scaling constant that the periodogram and
 * Welch code apply around each transform. Hann is the periodic form, and Boxcar keeps the ones it
 * starts from.
 */
#include "velkor_spectral/window.hpp"

#include <cmath>

namespace velkor::spectral {
namespace {
constexpr double kTwoPi = 6.283185307179586;
}

Vector window_values(Window window, std::size_t n) {
  Vector w = Vector::Ones(static_cast<Index>(n));
  // SciPy's length-1 Hann window is [1]; the formula would give [0] and a NaN
  // density, so the single weight is 1 as there.
  if (window == Window::Hann && n > 1) {
    const double nd = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i)
      w[static_cast<Index>(i)] = 0.5 - std::cos((static_cast<double>(i) * kTwoPi) / nd) * 0.5;
  }
  return w;
}

void detrend_into(Detrend detrend, const double* x, std::size_t n, double* out) {
  // With n = 0 nothing is copied or read.
  if (detrend == Detrend::None || n == 0) {
    std::copy(x, x + n, out);
    return;
  }
  double sum = 0.0;
  for (std::size_t t = 0; t < n; ++t) sum += x[t];
  const double mean = sum / static_cast<double>(n);
  // A line through one point has no slope, so n = 1 falls back to subtracting the mean, which
  // leaves 0.
  if (detrend == Detrend::Constant || n == 1) {
    for (std::size_t t = 0; t < n; ++t) out[t] = x[t] - mean;
    return;
  }
  // Centring t makes the intercept and slope separable; for n = 4, tc = 1.5, dt = -1.5, -0.5, 0.5,
  // 1.5 and stt = 5.
  const double tc = static_cast<double>(n - 1) * 0.5;
  double sxy = 0.0, stt = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double dt = static_cast<double>(t) - tc;
    sxy += dt * (x[t] - mean);
    stt += dt * dt;
  }
  // stt is positive for every n >= 2 reaching here; the guard keeps the slope at 0 otherwise.
  const double slope = stt > 0.0 ? sxy / stt : 0.0;
  const double intercept = mean - tc * slope;
  for (std::size_t t = 0; t < n; ++t) out[t] = x[t] - (intercept + slope * static_cast<double>(t));
}

double scaling_factor(Scaling scaling, const Vector& weights, double fs) {
  // For Boxcar with N = 64 and fs = 1 this gives 1/64.
  if (scaling == Scaling::Density) return 1.0 / (fs * weights.squaredNorm());
  const double s = weights.sum();
  return 1.0 / (s * s);
}

}  // namespace velkor::spectral
