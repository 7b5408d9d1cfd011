/*
 * Computes the one-sided periodogram of a whole series. It checks the length, the values and fs,
 * detrends a copy of x, applies the window and picks the scaling factor, transforms once with a
 * RealFft of length N, and folds the half-complex result into N/2 + 1 powers with their
 * frequencies.
 */
#include "velkor_spectral/periodogram.hpp"

#include <cmath>
#include <vector>

#include "velkor_common/finite.hpp"
#include "velkor_spectral/error.hpp"
#include "velkor_spectral/helpers.hpp"

namespace velkor::spectral {

void check_finite(const Vector& x) {
  // A quick all-finite pass comes first; only when it fails does a second scan find the index to
  // report.
  if (all_finite(x.data(), static_cast<std::size_t>(x.size()))) return;
  for (Index i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i])) throw SpectralError::non_finite(static_cast<std::uint64_t>(i));
}

PowerSpectrum periodogram(const Vector& x, Window window, Scaling scaling, Detrend detrend, double fs) {
  const auto n = static_cast<std::size_t>(x.size());
  // The length is checked before the values, so an empty series reports its length.
  if (n == 0) throw SpectralError::invalid_parameter("x.len()", 0.0, "at least 1 observation");
  check_finite(x);
  if (!(fs > 0.0)) throw SpectralError::invalid_parameter("fs", fs, "a positive sampling frequency");

  std::vector<double> u(n);
  detrend_into(detrend, x.data(), n, u.data());
  double c;
  if (window == Window::Boxcar) {
    // All weights 1: sum w^2 = sum w = N exactly, and the taper is the identity.
    const double nd = static_cast<double>(n);
    // For example, N = 64 with Spectrum scaling gives c = 1/4096.
    c = scaling == Scaling::Density ? 1.0 / (fs * nd) : 1.0 / (nd * nd);
  } else {
    const Vector w = window_values(window, n);
    c = scaling_factor(scaling, w, fs);
    Eigen::Map<Vector>(u.data(), x.size()).array() *= w.array();
  }
  RealFft(n).forward(u.data());
  PowerSpectrum out;
  out.psd = Vector::Zero(static_cast<Index>(n / 2 + 1));
  segment_psd(u.data(), n, c, out.psd.data());
  out.freqs = rfftfreq(n, fs);
  return out;
}

}  // namespace velkor::spectral
