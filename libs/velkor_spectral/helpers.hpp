// The FFT plan and the one-sided spectrum helpers.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::spectral {

// Forward real-input transform plan for one length N >= 1 (pocketfft, the
// FFT of NumPy and SciPy: mixed radix, Bluestein for large prime factors).
// Made once per estimate and reused for every segment.
class RealFft {
 public:
  explicit RealFft(std::size_t n);
  ~RealFft();
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;
  std::size_t size() const noexcept { return n_; }
  // Transforms data[0 .. N-1] in place into the half-complex layout
  // r0, r1, i1, r2, i2, ... (r_{N/2} last when N is even): X_k = sum x_t e^{-2 pi i k t / N}.
  void forward(double* data) const;

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
  std::size_t n_;
};

// Bin k of a half-complex transform of length n, for k = 0 .. n/2.
inline std::complex<double> bin(const double* hc, std::size_t n, std::size_t k) {
  if (k == 0) return {hc[0], 0.0};
  if (2 * k == n) return {hc[n - 1], 0.0};
  return {hc[2 * k - 1], hc[2 * k]};
}

// (j fs) / n for j = 0 .. n/2.
Vector rfftfreq(std::size_t n, double fs);

// One-sided c |X_k|^2 of a half-complex transform of length n, added to acc
// (n/2 + 1 values): doubled for k > 0 except the Nyquist bin of an even n.
void segment_psd(const double* hc, std::size_t n, double c, double* acc);

// One-sided c conj(X_k) Y_k added to acc, doubled under the same rule.
void segment_csd(const double* hx, const double* hy, std::size_t n, double c, std::complex<double>* acc);

}  // namespace velkor::spectral
