// Option readers shared by the bindings of several families: an option
// string in, a library enum out, ValueError for an unknown value.
#pragma once

#include <string_view>

#include "velkor_hac/ols.hpp"
#include "velkor_spectral/window.hpp"

namespace velkor::py {

// "bartlett" or "newey-west", "parzen", "qs" or "quadratic-spectral",
// "truncated"; compared exactly. Else ValueError
// unknown kernel "<name>"; expected bartlett/parzen/qs/truncated
hac::HacKernel hac_kernel(std::string_view name);

// The `regression` option of the unit-root tests: "n" -> 0, "c" -> 1,
// "ct" -> 2 deterministic terms; compared exactly. Else ValueError
// unknown regression "<value>"; expected "n", "c", or "ct"
unsigned adf_regression(std::string_view text);

// The spectral taper: "boxcar" or "hann", compared exactly. Else ValueError
// unknown window "<value>"; expected "boxcar" or "hann"
spectral::Window spectral_window(std::string_view text);

// The spectral detrending: "none", "constant" or "linear". Else ValueError
// unknown detrend "<value>"; expected none/constant/linear
spectral::Detrend spectral_detrend(std::string_view text);

}  // namespace velkor::py
