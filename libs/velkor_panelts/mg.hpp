// Heterogeneous panels, one regression per unit: the unit record, the
// shared unit checks and the mean-group estimator of Pesaran and Smith
// (1995), per-unit OLS slopes averaged with dispersion standard errors.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::panelts {

// One unit: y (T_i values, oldest first) and k regressor columns aligned
// with it. No intercept column; the estimators add one.
struct PanelUnit {
  Vector y;
  std::vector<Vector> x;
};

struct MeanGroupFit {
  Vector coef;                         // k cross-unit means of the unit slopes
  Vector se;                           // k: sd(b_i) / sqrt(N)
  Vector tstat;                        // coef / se, plain division
  std::vector<Vector> coef_per_unit;  // N slope vectors, unit order
  std::size_t n_units = 0;
  std::size_t k = 0;
};

// Unit checks shared by every estimator of the library, first failure thrown
// as PanelTsError: N < 2 (TooFewUnits); unit 0 without regressors; then per
// unit no regressors, a different k (SlopeDimension), then column by column
// a length other than the unit's T (ColumnLength). Values are not checked.
// Returns k.
std::size_t check_units(const std::vector<PanelUnit>& units);

// [1, columns...]: a t x (1 + count) design whose first column is t ones,
// followed by copies of the columns of every group, in order.
Matrix design_with_const(std::initializer_list<std::span<const Vector>> groups, std::size_t t);

// Cross-unit mean, dispersion standard error and t-statistic per coefficient.
MeanGroupFit assemble_mean_group(std::vector<Vector> slopes, std::size_t k);

// Mean group: each unit's y on [1, x_i] by velkor_hac's ols; the slopes
// (intercept dropped) are averaged. Throws PanelTsError: the unit checks,
// then UnitOls for the first unit whose regression fails.
MeanGroupFit mean_group(const std::vector<PanelUnit>& units);

}  // namespace velkor::panelts
