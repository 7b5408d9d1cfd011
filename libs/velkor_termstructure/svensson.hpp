// The Svensson (1994) extension: a second curvature column at a second decay.
#pragma once

#include <array>
#include <span>

#include "velkor_common/types.hpp"

namespace velkor::termstructure {

struct SvenssonFit {
  Vector residuals;
  std::array<double, 4> factors{};  // level, slope, first and second curvature
  double lambda1 = 0.0;
  double lambda2 = 0.0;
  double rsquared = 0.0;
};

// Throws TermStructureError, checks in this order: empty maturities, a bad
// maturity, lambda1, lambda2, yields of another length, fewer than 5
// maturities, a non-finite yield, collinear loadings (lambda1 = lambda2).
SvenssonFit fit_svensson(std::span<const double> maturities, std::span<const double> yields, double lambda1,
                         double lambda2);

}  // namespace velkor::termstructure
