// Nelson-Siegel fit with the decay chosen by least squares.
#pragma once

#include <span>

#include "velkor_termstructure/fit.hpp"

namespace velkor::termstructure {

// Residual sum of squares of the fixed-decay fit at lambda; +inf where that
// fit fails (a decay <= 0, say) or the sum is not finite. Never throws a
// TermStructureError.
double decay_profile_ssr(std::span<const double> maturities, std::span<const double> yields, double lambda);

// Fits at lambda0 first (so every input check of fit_nelson_siegel applies,
// with its error), then minimises decay_profile_ssr by Nelder-Mead from
// [lambda0] (initial step 5%, adaptive, x_tol = f_tol = 1e-8, no restarts)
// and refits at the best decay. Throws TermStructureError.
NelsonSiegelFit fit_nelson_siegel_optimal_lambda(std::span<const double> maturities, std::span<const double> yields,
                                                 double lambda0);

}  // namespace velkor::termstructure
