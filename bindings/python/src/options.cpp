/*
 * Turns option strings into library enums or deterministic-term counts by comparing against each
 * accepted spelling in turn, with aliases such as "newey-west" and "quadratic-spectral" yielding
 * the same value as their short forms. Every function ends in unknown_option with no return after
 * it, so that call has to leave by throwing for control never to run off the end.
 */
#include "options.hpp"

#include "frame.hpp"

namespace velkor::py {

hac::HacKernel hac_kernel(std::string_view name) {
  if (name == "bartlett" || name == "newey-west") return hac::HacKernel::Bartlett;
  if (name == "parzen") return hac::HacKernel::Parzen;
  if (name == "qs" || name == "quadratic-spectral") return hac::HacKernel::QuadraticSpectral;
  if (name == "truncated") return hac::HacKernel::Truncated;
  unknown_option("kernel", name, "bartlett/parzen/qs/truncated");
}

unsigned adf_regression(std::string_view text) {
  if (text == "n") return 0;
  if (text == "c") return 1;
  if (text == "ct") return 2;
  unknown_option("regression", text, "\"n\", \"c\", or \"ct\"");
}

spectral::Window spectral_window(std::string_view text) {
  if (text == "boxcar") return spectral::Window::Boxcar;
  if (text == "hann") return spectral::Window::Hann;
  unknown_option("window", text, "\"boxcar\" or \"hann\"");
}

spectral::Detrend spectral_detrend(std::string_view text) {
  if (text == "none") return spectral::Detrend::None;
  if (text == "constant") return spectral::Detrend::Constant;
  if (text == "linear") return spectral::Detrend::Linear;
  unknown_option("detrend", text, "none/constant/linear");
}

}  // namespace velkor::py
