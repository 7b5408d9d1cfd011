// The yield-adjustment term of the arbitrage-free Nelson-Siegel model.
#pragma once

#include <array>
#include <span>

#include "velkor_common/types.hpp"

namespace velkor::termstructure {

// -C(tau)/tau of Christensen, Diebold and Rudebusch (2011, eq. 9 with a
// diagonal volatility matrix) at each maturity: the closed form, with no
// series for small lambda*tau (it cancels there: about 3e-5 relative error in
// the curvature term at lambda*tau = 0.01). Throws TermStructureError: empty
// or bad maturities, a bad decay, then the first negative or non-finite sigma.
Vector afns_yield_adjustment(std::span<const double> maturities, const std::array<double, 3>& sigma, double lambda);

}  // namespace velkor::termstructure
