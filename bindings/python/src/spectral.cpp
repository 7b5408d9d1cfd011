// Python functions of velkor_spectral: periodogram, welch and coherence.
#include "functions.hpp"
#include "options.hpp"
#include "results.hpp"
#include "velkor_spectral/periodogram.hpp"
#include "velkor_spectral/welch.hpp"

namespace velkor::py {
namespace {

// Shared by periodogram and welch. It moves the frequency and density vectors of a spectrum into a
// dict of two arrays. The rvalue parameter lets the temporary result of the spectral call be
// consumed here without being named.
PyObject* spectrum_dict(spectral::PowerSpectrum&& s) {
  Dict d;
  d.set("freqs", array(std::move(s.freqs))).set("psd", array(std::move(s.psd)));
  return d.release();
}

// Reads the series and its options (fs 1.0, window "boxcar", detrend "none") and computes a
// density-scaled periodogram. Scaling is fixed to Density, so Python has no other scaling to
// choose.
PyObject* py_periodogram(Args& a) {
  const Vector x = a.vec1("x");
  const double fs = a.f64("fs", 1.0);
  const std::string window = a.str("window", "boxcar");
  const std::string detrend = a.str("detrend", "none");
  // Both option strings are turned into enums before any spectral work, so an unknown name fails
  // before the transform runs.
  const spectral::Window w = spectral_window(window);
  const spectral::Detrend dt = spectral_detrend(detrend);
  // For example, N = 8 and fs = 4 give N//2 + 1 = 5 frequencies k * fs / N: 0, 0.5, 1.0, 1.5 and
  // 2.0.
  return spectrum_dict(spectral::periodogram(x, w, spectral::Scaling::Density, dt, fs));
}

// Same option handling as the periodogram, except the window defaults to "hann" and nperseg to
// 256. The 256 is not shrunk here, so a series shorter than 256 with the default nperseg reaches
// welch unchanged.
PyObject* py_welch(Args& a) {
  const Vector x = a.vec1("x");
  const std::uint64_t nperseg = a.u64("nperseg", 256);
  const double fs = a.f64("fs", 1.0);
  // When noverlap is not given, the optional stays empty and welch applies the None rule of
  // nperseg // 2. For example, 256 gives an overlap of 128 and a step of 128.
  const std::optional<std::uint64_t> noverlap = a.opt_u64("noverlap");
  const std::string window = a.str("window", "hann");
  const std::string detrend = a.str("detrend", "none");
  const spectral::Window w = spectral_window(window);
  const spectral::Detrend dt = spectral_detrend(detrend);
  // With n = 1000, nperseg = 256 and a step of 128, segments start at 0, 128, …, 640. That is six
  // segments, and observations 896 to 999 are unused.
  return spectrum_dict(spectral::welch(x, nperseg, noverlap, w, spectral::Scaling::Density, dt, fs));
}

// Reads the same options as welch, now for two series x and y. Equal lengths are checked inside
// spectral::coherence, not here.
PyObject* py_coherence(Args& a) {
  const Vector x = a.vec1("x");
  const Vector y = a.vec1("y");
  const std::uint64_t nperseg = a.u64("nperseg", 256);
  const double fs = a.f64("fs", 1.0);
  const std::optional<std::uint64_t> noverlap = a.opt_u64("noverlap");
  const std::string window = a.str("window", "hann");
  const std::string detrend = a.str("detrend", "none");
  const spectral::Window w = spectral_window(window);
  const spectral::Detrend dt = spectral_detrend(detrend);
  // The argument order differs from welch: there is no Scaling argument, and fs comes before the
  // detrend enum.
  spectral::Coherence r = spectral::coherence(x, y, nperseg, noverlap, w, fs, dt);
  Dict d;
  // The second key is "coherence" rather than "psd", so spectrum_dict is not reused here.
  d.set("freqs", array(std::move(r.freqs))).set("coherence", array(std::move(r.coherence)));
  return d.release();
}

}  // namespace

// Only x is required; fs, window and detrend are optional and keep the defaults read in
// py_periodogram.
const Function periodogram{
    {"periodogram", {"x", "fs", "window", "detrend"}, 1},
    "periodogram(x, fs=1.0, window=\"boxcar\", detrend=\"none\")\n--\n\n"
    "One-sided power spectral density of a series by the periodogram.\n"
    "\n"
    "The series is detrended, tapered and transformed once at its own length\n"
    "N (any N, in O(N log N): large prime lengths included), then density-scaled:\n"
    "psd_k = c |X_k|^2 with c = 1 / (fs sum w^2), doubled for 0 < k < N/2.\n"
    "Agrees with ``scipy.signal.periodogram(x, fs, window, detrend,\n"
    "scaling=\"density\")`` to about 1e-15 (relative).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (N,)\n"
    "    The series; N >= 1.\n"
    "fs : float, default 1.0\n"
    "    Sampling frequency, > 0 (observations per unit of time).\n"
    "window : {\"boxcar\", \"hann\"}, default \"boxcar\"\n"
    "    Taper; \"hann\" is the periodic Hann window.\n"
    "detrend : {\"none\", \"constant\", \"linear\"}, default \"none\"\n"
    "    Removed before tapering: nothing, the mean, or the least-squares line.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``freqs`` (ndarray, shape (N//2 + 1,), k fs / N) and ``psd`` (ndarray,\n"
    "    same shape).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown window or detrend option, an empty series, a NaN or\n"
    "    infinite value, fs not > 0.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = periodogram(np.diff(np.log(gdp)), fs=4.0, detrend=\"constant\")\n",
    &py_periodogram,
};

// Only x is required. The five options keep the defaults read in py_welch, with noverlap None when
// omitted.
const Function welch{
    {"welch", {"x", "nperseg", "fs", "noverlap", "window", "detrend"}, 1},
    "welch(x, nperseg=256, fs=1.0, noverlap=None, window=\"hann\", detrend=\"none\")\n--\n\n"
    "Power spectral density by Welch's averaged periodogram.\n"
    "\n"
    "The series is cut into segments of nperseg observations stepping by\n"
    "nperseg - noverlap; each is detrended on its own, tapered and transformed\n"
    "(one plan for all), and the one-sided density periodograms are averaged.\n"
    "Observations after the last full segment are unused. By default the\n"
    "periodic Hann window with 50 % overlap. Agrees with ``scipy.signal.welch``\n"
    "(scaling=\"density\", average=\"mean\") given the same nperseg, noverlap,\n"
    "window and detrend; unlike SciPy, detrend defaults to \"none\" and an\n"
    "nperseg above the sample size is an error rather than shrunk.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n,)\n"
    "    The series.\n"
    "nperseg : int, default 256\n"
    "    Segment length L, 1 <= L <= n.\n"
    "fs : float, default 1.0\n"
    "    Sampling frequency, > 0.\n"
    "noverlap : int or None, default None\n"
    "    Overlap of consecutive segments, < nperseg; None means nperseg // 2.\n"
    "window : {\"boxcar\", \"hann\"}, default \"hann\"\n"
    "detrend : {\"none\", \"constant\", \"linear\"}, default \"none\"\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``freqs`` (ndarray, shape (L//2 + 1,)) and ``psd`` (ndarray, same shape).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown option, a NaN or infinite value, fs not > 0, nperseg = 0\n"
    "    or above n, noverlap >= nperseg.\n"
    "\n"
    "References\n"
    "----------\n"
    "Welch, P. D. (1967). The use of fast Fourier transform for the estimation\n"
    "of power spectra. IEEE Transactions on Audio and Electroacoustics 15(2), 70-73.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = welch(returns, nperseg=128)\n",
    &py_welch,
};

// x and y are required; the remaining five parameters are optional.
const Function coherence{
    {"coherence", {"x", "y", "nperseg", "fs", "noverlap", "window", "detrend"}, 2},
    "coherence(x, y, nperseg=256, fs=1.0, noverlap=None, window=\"hann\", detrend=\"none\")\n--\n\n"
    "Magnitude-squared coherence of two series from Welch cross-spectra.\n"
    "\n"
    "C_k = |Sxy_k|^2 / (Sxx_k Syy_k), with values in [0, 1]: 0 where\n"
    "Sxx Syy = 0 (SciPy gives NaN there) and clamped at 1 against rounding.\n"
    "Segments, window and detrending as in ``welch``. Agrees with\n"
    "``scipy.signal.coherence`` given the same options.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x, y : ndarray of float64, shape (n,)\n"
    "    The two series, of equal length.\n"
    "nperseg : int, default 256\n"
    "    Segment length L, 1 <= L <= n.\n"
    "fs : float, default 1.0\n"
    "    Sampling frequency, > 0.\n"
    "noverlap : int or None, default None\n"
    "    Overlap of consecutive segments, < nperseg; None means nperseg // 2.\n"
    "window : {\"boxcar\", \"hann\"}, default \"hann\"\n"
    "detrend : {\"none\", \"constant\", \"linear\"}, default \"none\"\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``freqs`` (ndarray, shape (L//2 + 1,)) and ``coherence`` (ndarray,\n"
    "    same shape).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown option, a NaN or infinite value, lengths that differ, fs\n"
    "    not > 0, nperseg = 0 or above n, noverlap >= nperseg.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = coherence(inflation, wages, nperseg=64, fs=12.0)\n",
    &py_coherence,
};

}  // namespace velkor::py
