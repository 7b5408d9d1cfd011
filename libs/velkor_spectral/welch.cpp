// Welch, P. D. (1967). The use of fast Fourier transform for the estimation of
// power spectra. IEEE Transactions on Audio and Electroacoustics 15(2), 70-73.
#include "velkor_spectral/welch.hpp"

#include <algorithm>
#include <complex>
#include <vector>

#include "velkor_spectral/error.hpp"

namespace velkor::spectral {
namespace {

// length is nperseg, step is the hop between segment starts, and count is the number of full
// segments that fit.
struct Segments {
  std::size_t length, step, count;
};

// Checks fs, nperseg and noverlap against n (in this order) and lays out the segments.
Segments segments(std::size_t n, double fs, std::uint64_t nperseg, std::optional<std::uint64_t> noverlap) {
  if (!(fs > 0.0)) throw SpectralError::invalid_parameter("fs", fs, "a positive sampling frequency");
  if (nperseg == 0) throw SpectralError::invalid_parameter("nperseg", 0.0, "a positive segment length");
  if (static_cast<std::uint64_t>(n) < nperseg) throw SpectralError::segment_too_long(nperseg, n);
  // The default overlap is half a segment; nperseg = 64 gives 32.
  const std::uint64_t v = noverlap ? *noverlap : nperseg / 2;
  if (v >= nperseg)
    throw SpectralError::invalid_parameter("noverlap", static_cast<double>(v), "noverlap < nperseg");
  const auto len = static_cast<std::size_t>(nperseg);
  const auto step = static_cast<std::size_t>(nperseg - v);
  // For n = 256, len 64, step 32: (256 - 64) / 32 + 1 = 7 segments starting at 0, 32, ..., 192;
  // for n = 250 there are 6 segments, and samples 224 .. 249 go unused.
  return {len, step, (n - len) / step + 1};
}

}  // namespace

// The caller must ensure that x holds s + L values and that weights has length L; the layout from
// segments guarantees the first.
void segment_spectrum(const Vector& x, std::size_t s, Detrend detrend, const Vector& weights, const RealFft& plan,
                      double* out) {
  const std::size_t len = plan.size();
  detrend_into(detrend, x.data() + s, len, out);
  Eigen::Map<Vector>(out, static_cast<Index>(len)).array() *= weights.array();
  plan.forward(out);
}

PowerSpectrum welch(const Vector& x, std::uint64_t nperseg, std::optional<std::uint64_t> noverlap, Window window,
                    Scaling scaling, Detrend detrend, double fs) {
  // Values are checked before the parameters, so a NaN is reported ahead of a bad fs or nperseg.
  check_finite(x);
  const Segments seg = segments(static_cast<std::size_t>(x.size()), fs, nperseg, noverlap);
  const Vector w = window_values(window, seg.length);
  const double c = scaling_factor(scaling, w, fs);
  const RealFft plan(seg.length);
  // A single buffer is reused for every segment, because segment_psd adds into out.psd rather than
  // overwriting it.
  std::vector<double> buf(seg.length);
  PowerSpectrum out;
  out.psd = Vector::Zero(static_cast<Index>(seg.length / 2 + 1));
  for (std::size_t k = 0; k < seg.count; ++k) {
    segment_spectrum(x, k * seg.step, detrend, w, plan, buf.data());
    segment_psd(buf.data(), seg.length, c, out.psd.data());
  }
  // The summed segment periodograms become their mean.
  out.psd /= static_cast<double>(seg.count);
  out.freqs = rfftfreq(seg.length, fs);
  return out;
}

Coherence coherence(const Vector& x, const Vector& y, std::uint64_t nperseg, std::optional<std::uint64_t> noverlap,
                    Window window, double fs, Detrend detrend) {
  check_finite(x);
  check_finite(y);
  // Lengths are compared after finiteness and before the segment checks.
  if (x.size() != y.size())
    throw SpectralError::length_mismatch(static_cast<std::uint64_t>(x.size()), static_cast<std::uint64_t>(y.size()));
  const Segments seg = segments(static_cast<std::size_t>(x.size()), fs, nperseg, noverlap);
  const Vector w = window_values(window, seg.length);
  // The constant c and the doubling of interior bins scale sxy, sxx and syy alike, so they cancel
  // in the ratio below.
  const double c = scaling_factor(Scaling::Density, w, fs);
  const RealFft plan(seg.length);
  const std::size_t bins = seg.length / 2 + 1;
  std::vector<double> bx(seg.length), by(seg.length), sxx(bins, 0.0), syy(bins, 0.0);
  std::vector<std::complex<double>> sxy(bins);
  for (std::size_t k = 0; k < seg.count; ++k) {
    segment_spectrum(x, k * seg.step, detrend, w, plan, bx.data());
    // Both series use the same segment start, so each cross-spectrum pairs aligned samples.
    segment_spectrum(y, k * seg.step, detrend, w, plan, by.data());
    segment_psd(bx.data(), seg.length, c, sxx.data());
    segment_psd(by.data(), seg.length, c, syy.data());
    segment_csd(bx.data(), by.data(), seg.length, c, sxy.data());
  }
  // Sums, not means: the ratio does not depend on the segment count.
  Coherence out;
  out.coherence.resize(static_cast<Index>(bins));
  for (std::size_t k = 0; k < bins; ++k) {
    const double den = sxx[k] * syy[k];
    const double num = sxy[k].real() * sxy[k].real() + sxy[k].imag() * sxy[k].imag();
    // min clips rounding that pushes the ratio past 1; a zero product, such as a series with no
    // power in a bin, gives 0 instead of a division by zero.
    out.coherence[static_cast<Index>(k)] = den > 0.0 ? std::min(num / den, 1.0) : 0.0;
  }
  out.freqs = rfftfreq(seg.length, fs);
  return out;
}

}  // namespace velkor::spectral
