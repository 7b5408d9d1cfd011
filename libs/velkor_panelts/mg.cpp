/*
 * Implements the unit checks, design building and averaging shared by the mean-group estimators.
 * mean_group validates the panel with check_units and builds each unit's constant-led design with
 * design_with_const. It regresses the unit's y on that design, keeps only the slopes and passes
 * them to assemble_mean_group for the mean, dispersion standard error and t-statistic. A
 * least-squares failure is rethrown with the index of the unit that failed.
 */
#include "velkor_panelts/mg.hpp"

#include <cmath>

#include "velkor_hac/ols.hpp"
#include "velkor_panelts/error.hpp"

namespace velkor::panelts {

std::size_t check_units(const std::vector<PanelUnit>& units) {
  if (units.size() < 2) throw PanelTsError::too_few_units(units.size());
  const std::size_t k = units[0].x.size();
  // Unit 0 fixes k, so it is tested before the loop compares every unit against it.
  if (k == 0) throw PanelTsError::no_regressors(0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PanelUnit& u = units[i];
    if (u.x.empty()) throw PanelTsError::no_regressors(i);
    if (u.x.size() != k) throw PanelTsError::slope_dimension(i, u.x.size(), k);
    for (std::size_t j = 0; j < k; ++j)
      if (u.x[j].size() != u.y.size())
        throw PanelTsError::column_length(i, j, static_cast<std::uint64_t>(u.x[j].size()),
                                          static_cast<std::uint64_t>(u.y.size()));
  }
  return k;
}

// cols starts at 1 for the ones column, so one group of 2 columns with t = 50 gives a 50 x 3
// matrix; every column copied in must hold t values.
Matrix design_with_const(std::initializer_list<std::span<const Vector>> groups, std::size_t t) {
  Index cols = 1;
  for (const auto& g : groups) cols += static_cast<Index>(g.size());
  Matrix x(static_cast<Index>(t), cols);
  x.col(0).setOnes();
  Index j = 1;
  for (const auto& g : groups)
    for (const Vector& c : g) x.col(j++) = c;
  return x;
}

MeanGroupFit assemble_mean_group(std::vector<Vector> slopes, std::size_t k) {
  const Index kk = static_cast<Index>(k);
  const double n = static_cast<double>(slopes.size());
  MeanGroupFit out;
  out.coef = Vector::Zero(kk);
  for (const Vector& b : slopes) out.coef += b;
  out.coef /= n;
  Vector ss = Vector::Zero(kk);
  for (const Vector& b : slopes) ss.array() += (b - out.coef).array().square();
  // Sample variance over N - 1, then divided by N: for slopes 1, 2, 3, 6 the mean is 3, ss = 4 + 1
  // + 0 + 9 = 14, the variance is 14/3 and se = sqrt(14/3) / 2 ≈ 1.08.
  out.se = (ss.array() / (n - 1.0)).sqrt() / std::sqrt(n);
  // Plain IEEE division: a coefficient whose slopes are identical in every unit has se 0, so its
  // t-statistic is ±infinity or NaN.
  out.tstat = out.coef.array() / out.se.array();
  out.n_units = slopes.size();
  out.k = k;
  out.coef_per_unit = std::move(slopes);
  return out;
}

MeanGroupFit mean_group(const std::vector<PanelUnit>& units) {
  const std::size_t k = check_units(units);
  std::vector<Vector> slopes;
  slopes.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PanelUnit& u = units[i];
    try {
      const hac::OlsFit fit = hac::ols(u.y, design_with_const({u.x}, static_cast<std::size_t>(u.y.size())));
      // Column 0 of the design is the constant, so the last k parameters are the slopes, in
      // x-column order.
      slopes.push_back(fit.params.tail(static_cast<Index>(k)));
    } catch (const hac::HacError& e) {
      throw PanelTsError::unit_ols(i, e);
    }
  }
  return assemble_mean_group(std::move(slopes), k);
}

}  // namespace velkor::panelts
