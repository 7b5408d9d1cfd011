/*
 * Turns a scenario curve into weights on the FPCA eigenfunctions and prices those weights through
 * a fitted functional local projection. The result is one response and one standard error per
 * horizon. flp_scenario chains the two steps, so a caller passes a curve on the original grid and
 * never handles the weights.
 */
#include "velkor_funcshock/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkor::funcshock {

Vector scenario_weights(const Eigen::Ref<const Matrix>& eigenfunctions, const Vector& delta) {
  if (eigenfunctions.cols() == 0) throw FuncShockError::empty_input("eigenfunctions");
  const auto m = static_cast<std::uint64_t>(eigenfunctions.rows());
  if (static_cast<std::uint64_t>(delta.size()) != m)
    throw FuncShockError::dimension_mismatch("scenario curve delta vs the eigenfunction grid", m,
                                             static_cast<std::uint64_t>(delta.size()));
  if (!delta.allFinite()) throw FuncShockError::non_finite("delta (scenario curve)");
  // Each weight is the grid inner product of one eigenfunction column with delta, e.g. phi_1 =
  // (1,0,0) and delta = (2,5,1) give w_1 = 2.
  return eigenfunctions.transpose() * delta;
}

ScenarioResponse scenario_response(const FlpFit& fit, const Vector& w) {
  if (static_cast<std::uint64_t>(w.size()) != fit.n_factors)
    throw FuncShockError::dimension_mismatch("weights vs the fitted number of score regressors K", fit.n_factors,
                                             static_cast<std::uint64_t>(w.size()));
  if (!w.allFinite()) throw FuncShockError::non_finite("weights (scenario projection)");
  ScenarioResponse out;
  out.weights = w;
  // Iterates only over horizons that have both a coefficient vector and a covariance.
  const std::size_t count = std::min(fit.betas.size(), fit.covs.size());
  for (std::size_t j = 0; j < count; ++j) {
    const Matrix& cov = fit.covs[j];
    const double response = w.dot(fit.betas[j]);
    const double v = w.dot(cov * w);
    // The tolerance grows with the covariance's scale, e.g. diagonal (1e-4, 1e-4) gives -1e-10 *
    // 1.0002.
    const double tol = -1e-10 * (1.0 + cov.diagonal().cwiseAbs().sum());
    // Falls back to the position j as the horizon label when the fit lists fewer horizons.
    const std::uint64_t h = j < fit.horizons.size() ? fit.horizons[j] : j;
    // A NaN variance fails this comparison and so passes through. A negative variance stops the
    // whole call before anything is recorded for that horizon.
    if (v < tol) throw FuncShockError::negative_variance(v, h);
    out.horizons.push_back(h);
    out.response.push_back(response);
    // A NaN variance means the covariance could not be formed: NaN, not 0.
    out.se.push_back(std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(std::max(v, 0.0)));
  }
  return out;
}

ScenarioResponse flp_scenario(const Fpca& pca, const FlpFit& fit, const Vector& delta) {
  return scenario_response(fit, scenario_weights(pca.eigenfunctions, delta));
}

}  // namespace velkor::funcshock
