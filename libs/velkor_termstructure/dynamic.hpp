// The two-step dynamic Nelson-Siegel model of Diebold and Li (2006).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::termstructure {

// AR(1) x_t = intercept + phi x_{t-1} + e_t of one factor series.
struct Ar1 {
  double intercept = 0.0;
  double phi = 0.0;
};

struct DynamicNsForecast {
  Vector yields;                    // one-step forecast curve, one per maturity
  std::array<double, 3> factors{};  // forecast level, slope, curvature
  std::array<Ar1, 3> ar1{};         // level, slope, curvature
};

struct DynamicNsFit {
  Vector maturities;
  std::vector<std::array<double, 3>> factors;  // per date: level, slope, curvature
  Vector rsquared;                             // per date
  double lambda = 0.0;

  // Step two: an AR(1) per factor by OLS, the one-step factor forecast and
  // its Nelson-Siegel curve. Throws TermStructureError.
  DynamicNsForecast forecast() const;
};

// Step one: fit_nelson_siegel of every row of panel (dates x maturities, one
// curve per date, oldest first) at one decay. Throws TermStructureError:
// empty or bad maturities, a bad decay, no rows, rows of the wrong length,
// then per date that date's fit error unchanged.
DynamicNsFit fit_dynamic_ns(const Eigen::Ref<const Matrix>& panel, std::span<const double> maturities,
                            double lambda);

// OLS of x_1..x_{T-1} on [1, x_0..x_{T-2}]. Throws TermStructureError: fewer
// than 4 values, a non-finite value, a singular design (a constant series).
Ar1 ar1_fit(std::span<const double> series);

}  // namespace velkor::termstructure
