// Option readers shared by the bindings of several families: an option
// string in, a library enum out, ValueError for an unknown value.
#pragma once

#include <string_view>

#include "velkor_hac/ols.hpp"

namespace velkor::py {

// "bartlett" or "newey-west", "parzen", "qs" or "quadratic-spectral",
// "truncated"; compared exactly. Else ValueError
// unknown kernel "<name>"; expected bartlett/parzen/qs/truncated
hac::HacKernel hac_kernel(std::string_view name);

}  // namespace velkor::py
