/*
 * Common correlated effects mean-group estimator. It requires equal-length units and builds the
 * cross-section means of y and of each regressor. It regresses every unit on its own regressors
 * plus those means, then keeps each unit's k own slopes for assemble_mean_group to average.
 */
#include "velkor_panelts/cce.hpp"

#include "velkor_hac/ols.hpp"
#include "velkor_panelts/error.hpp"

namespace velkor::panelts {

MeanGroupFit cce_mean_group(const std::vector<PanelUnit>& units) {
  const std::size_t k = check_units(units);
  const Index t = units[0].y.size();
  for (std::size_t i = 0; i < units.size(); ++i)
    if (units[i].y.size() != t)
      throw PanelTsError::unbalanced(i, static_cast<std::uint64_t>(units[i].y.size()),
                                     static_cast<std::uint64_t>(t));

  // Cross-section averages, accumulated unit by unit, then divided by N.
  const double n = static_cast<double>(units.size());
  Vector ybar = Vector::Zero(t);
  std::vector<Vector> xbar(k, Vector::Zero(t));
  for (const PanelUnit& u : units) {
    ybar += u.y;
    for (std::size_t j = 0; j < k; ++j) xbar[j] += u.x[j];
  }
  ybar /= n;
  for (Vector& c : xbar) c /= n;

  std::vector<Vector> slopes;
  slopes.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    try {
      const hac::OlsFit fit =
          hac::ols(units[i].y, design_with_const({units[i].x, std::span(&ybar, 1), xbar}, static_cast<std::size_t>(t)));
      slopes.push_back(fit.params.segment(1, static_cast<Index>(k)));
    } catch (const hac::HacError& e) {
      throw PanelTsError::unit_ols(i, e);
    }
  }
  return assemble_mean_group(std::move(slopes), k);
}

}  // namespace velkor::panelts
