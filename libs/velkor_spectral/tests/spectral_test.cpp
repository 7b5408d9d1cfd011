// Library paths no Python function takes: the Spectrum scaling and the
// half-complex bin reader.
#include <gtest/gtest.h>

#include <cmath>

#include "velkor_spectral/periodogram.hpp"
#include "velkor_spectral/welch.hpp"

namespace velkor::spectral {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Samples A cos(2 pi k t / n) for t = 0 .. n-1, which is exactly k cycles, so all the power lands
// on bin k.
Vector cosine(Index n, double amplitude, Index k) {
  Vector x(n);
  for (Index t = 0; t < n; ++t) x[t] = amplitude * std::cos(kTwoPi * static_cast<double>(k * t) / static_cast<double>(n));
  return x;
}

TEST(Scaling, SpectrumGivesTheSquaredRmsAmplitude) {
  // A cosine of amplitude A on bin k: one-sided power spectrum A^2 / 2 there.
  for (Index n : {64, 63, 97}) {
    const PowerSpectrum p = periodogram(cosine(n, 3.0, 5), Window::Boxcar, Scaling::Spectrum, Detrend::None, 1.0);
    // |X_5| = 3n/2 and c = 1/n^2; the bin is doubled, giving 2 * 9/4 = 4.5 for every n, odd or
    // even.
    EXPECT_NEAR(p.psd[5], 4.5, 1e-12);
    EXPECT_NEAR(p.psd.sum(), 4.5, 1e-12);
  }
  // 16 cycles in 256 samples give 4 cycles per 64-sample segment, so bin 4 holds A^2/2 = 2.0; the
  // 7 segments at steps of 32 are identical.
  const PowerSpectrum w =
      welch(cosine(256, 2.0, 16), 64, std::nullopt, Window::Boxcar, Scaling::Spectrum, Detrend::Constant, 1.0);
  EXPECT_NEAR(w.psd[4], 2.0, 1e-12);
}

TEST(RealFft, BinsOfTheHalfComplexLayout) {
  // Lengths 1, 2 (Nyquist bin only), odd 5, even 8 and the prime 1009 reach every branch of bin.
  for (std::size_t n : {1u, 2u, 5u, 8u, 1009u}) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = std::sin(1.0 + 0.37 * static_cast<double>(t * t));
    std::vector<double> hc = x;
    RealFft(n).forward(hc.data());
    for (std::size_t k = 0; k <= n / 2; ++k) {
      std::complex<double> direct = 0.0;
      for (std::size_t t = 0; t < n; ++t)
        direct += x[t] * std::polar(1.0, -kTwoPi * static_cast<double>((k * t) % n) / static_cast<double>(n));
      const std::complex<double> b = bin(hc.data(), n, k);
      EXPECT_NEAR(b.real(), direct.real(), 1e-9);
      EXPECT_NEAR(b.imag(), direct.imag(), 1e-9);
    }
  }
}

}  // namespace
}  // namespace velkor::spectral
