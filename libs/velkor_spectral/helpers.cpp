#include "velkor_spectral/helpers.hpp"

#include <pocketfft_hdronly.h>

namespace velkor::spectral {

struct RealFft::Plan {
  explicit Plan(std::size_t n) : fft(n) {}
  pocketfft::detail::pocketfft_r<double> fft;
};

RealFft::RealFft(std::size_t n) : plan_(std::make_unique<Plan>(n)), n_(n) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(double* data) const { plan_->fft.exec(data, 1.0, true); }

Vector rfftfreq(std::size_t n, double fs) {
  const std::size_t bins = n / 2 + 1;
  Vector f(static_cast<Index>(bins));
  const double nd = static_cast<double>(n);
  for (std::size_t j = 0; j < bins; ++j) f[static_cast<Index>(j)] = (static_cast<double>(j) * fs) / nd;
  return f;
}

void segment_psd(const double* hc, std::size_t n, double c, double* acc) {
  const std::size_t bins = n / 2 + 1;
  acc[0] += c * (hc[0] * hc[0]);
  for (std::size_t k = 1; k < bins; ++k) {
    const std::complex<double> x = bin(hc, n, k);
    double p = c * (x.real() * x.real() + x.imag() * x.imag());
    if (2 * k != n) p *= 2.0;
    acc[k] += p;
  }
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
