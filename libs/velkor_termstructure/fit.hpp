// Least-squares fits of one yield curve on fixed loading columns.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::termstructure {

struct ColumnFit {
  Vector coefficients;  // one per column, in column order
  Vector residuals;     // observed minus fitted yield
  double rsquared = 0.0;  // 1 - RSS/TSS about the plain mean; NaN when TSS <= 0
};

// OLS of the yields on exactly these columns (the level column of ones is the
// intercept) through the one least-squares engine. Throws TermStructureError:
// the engine's non-finite-input error with its label, value and index; any
// other engine failure as Collinear {label}.
ColumnFit fit_columns(std::span<const double> yields, const std::vector<Vector>& columns, std::string_view label);

struct NelsonSiegelFit {
  Vector residuals;
  std::array<double, 3> factors{};  // level, slope, curvature
  double lambda = 0.0;              // the decay of the fit
  double rsquared = 0.0;
};

// Nelson-Siegel factors of one curve at a fixed decay (Diebold and Li 2006,
// eq. 3). Throws TermStructureError, checks in this order: empty maturities,
// a bad maturity, a bad decay, yields of another length, fewer than 4
// maturities, a non-finite yield, collinear loadings.
NelsonSiegelFit fit_nelson_siegel(std::span<const double> maturities, std::span<const double> yields, double lambda);

namespace detail {
// fit_nelson_siegel after its grid and decay checks, on the n x 3 loading
// matrix [level, slope, curvature] of that grid at lambda: the length, count
// and non-finite checks, then the fit. Lets a panel build its loadings once.
NelsonSiegelFit fit_nelson_siegel_on(const Matrix& loadings, std::span<const double> yields, double lambda);
// The same, taking the loadings over: the fit's design comes back in
// loadings afterwards (also after an error), so a caller may refill it.
NelsonSiegelFit fit_nelson_siegel_on(Matrix&& loadings, std::span<const double> yields, double lambda);
// The n x 3 loading matrix of nelson_siegel_loadings (which checks its input).
Matrix nelson_siegel_design(std::span<const double> maturities, double lambda);
// The yields checks of a fit on a grid of `rows` maturities: the length,
// at least 4 maturities, then the first non-finite yield.
void check_ns_yields(Index rows, std::span<const double> yields);
// 1 - RSS/TSS about the plain mean of y; NaN when TSS <= 0.
double centred_rsquared(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Vector>& resid);
}  // namespace detail

}  // namespace velkor::termstructure
