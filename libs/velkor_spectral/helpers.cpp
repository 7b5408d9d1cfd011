#include "velkor_spectral/helpers.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <pocketfft_hdronly.h>

namespace velkor::spectral {

struct RealFft::Plan {
  std::shared_ptr<const pocketfft::detail::pocketfft_r<double>> fft;
};

namespace {

using RealPlan = pocketfft::detail::pocketfft_r<double>;

// Making a plan costs O(N) sines and cosines, more than a short transform
// itself, so each thread keeps its few most recent plans of moderate length.
constexpr std::size_t kCachedPlans = 4;
constexpr std::size_t kCachedLength = std::size_t{1} << 16;

std::shared_ptr<const RealPlan> real_plan(std::size_t n) {
  if (n > kCachedLength) return std::make_shared<const RealPlan>(n);
  thread_local std::array<std::shared_ptr<const RealPlan>, kCachedPlans> recent;
  for (std::size_t i = 0; i < kCachedPlans; ++i) {
    if (recent[i] && recent[i]->length() == n) {
      std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i),
                  recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return recent[0];
    }
  }
  std::rotate(recent.begin(), recent.end() - 1, recent.end());
  recent[0] = std::make_shared<const RealPlan>(n);
  return recent[0];
}

}  // namespace

RealFft::RealFft(std::size_t n) : plan_(std::make_unique<Plan>(Plan{real_plan(n)})), n_(n) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(double* data) const { plan_->fft->exec(data, 1.0, true); }

Vector rfftfreq(std::size_t n, double fs) {
  const auto bins = static_cast<Index>(n / 2 + 1);
  const double nd = static_cast<double>(n);
  // j fs, then divided by n (j is exact as a double).
  return (Vector::LinSpaced(bins, 0.0, static_cast<double>(bins - 1)) * fs) / nd;
}

void segment_psd(const double* hc, std::size_t n, double c, double* acc) {
  acc[0] += c * (hc[0] * hc[0]);
  // Interior bins 1 .. (n-1)/2 sit in pairs (re, im) from hc[1] on; doubled.
  const std::size_t inner = (n - 1) / 2;
  for (std::size_t k = 1; k <= inner; ++k) {
    const double re = hc[2 * k - 1];
    const double im = hc[2 * k];
    acc[k] += (c * (re * re + im * im)) * 2.0;
  }
  // The Nyquist bin of an even n is real and not doubled.
  if (n % 2 == 0 && n > 0) acc[n / 2] += c * (hc[n - 1] * hc[n - 1]);
}

void segment_csd(const double* hx, const double* hy, std::size_t n, double c, std::complex<double>* acc) {
  const std::size_t bins = n / 2 + 1;
  for (std::size_t k = 0; k < bins; ++k) {
    const std::complex<double> x = bin(hx, n, k);
    const std::complex<double> y = bin(hy, n, k);
    // conj(X) Y
    std::complex<double> p(c * (x.real() * y.real() + x.imag() * y.imag()),
                           c * (x.real() * y.imag() - x.imag() * y.real()));
    if (k > 0 && 2 * k != n) p *= 2.0;
    acc[k] += p;
  }
}

}  // namespace velkor::spectral
