/*
 * Produces iterated point forecasts, their MSE matrices and symmetric normal intervals from a
 * fitted VAR. forecast extends the stored sample with its own earlier forecasts. forecast_cov
 * accumulates Phi_i sigma_u Phi_i' over the MA matrices from ma_rep. forecast_interval combines
 * the two with a normal quantile taken from the stats library.
 */
#include "velkor_var/forecast.hpp"

#include <cmath>
#include <limits>
#include <new>

#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"
#include "velkor_var/error.hpp"

namespace velkor::var {

// Lütkepohl (2005), eq. (2.2.4): y_{N-1+h} = nu + sum_l A_l y_{N-1+h-l}, where
// values beyond the sample are the forecasts already made.
Matrix VarResults::forecast(std::uint64_t steps) const {
  if (steps == 0) throw VarError::invalid_argument("forecast needs at least one step");
  // A step count that cannot be an Eigen index is treated as an allocation failure.
  if (steps > static_cast<std::uint64_t>(std::numeric_limits<Index>::max())) throw std::bad_alloc();
  const auto s = static_cast<Index>(steps);
  const auto n = static_cast<Index>(k);
  const auto p = static_cast<Index>(lags);
  const Index last = endog.rows();
  Matrix out(s, n);
  // Row t of the extended path: observed for t < last, forecast row t - last beyond.
  auto value = [&](Index t, Index j) { return t < last ? endog(t, j) : out(t - last, j); };
  for (Index h = 0; h < s; ++h) {
    for (Index i = 0; i < n; ++i) {
      double y = intercept(i);
      for (Index l = 1; l <= p; ++l) {
        const Matrix& a = coefs[static_cast<std::size_t>(l - 1)];
        // At h = 0 and l = 1 this reads observed row last - 1; at h = 2 and l = 1 it reads
        // forecast row 1.
        for (Index j = 0; j < n; ++j) y += a(i, j) * value(last + h - l, j);
      }
      out(h, i) = y;
    }
  }
  return out;
}

std::vector<Matrix> VarResults::forecast_cov(std::uint64_t steps) const {
  if (steps == 0) throw VarError::invalid_argument("forecast_cov needs at least one step");
  // ma_rep(steps - 1) returns steps matrices Phi_0 to Phi_{steps-1}, one per horizon.
  const std::vector<Matrix> phi = ma_rep(steps - 1);
  std::vector<Matrix> mse;
  mse.reserve(phi.size());
  Matrix acc = Matrix::Zero(sigma_u.rows(), sigma_u.cols());
  for (const Matrix& m : phi) {
    // Entry h is sum_{i≤h} Phi_i Σ_u Phi_i', using the degrees-of-freedom-adjusted sigma_u. Since
    // Phi_0 = I, the one-step MSE is sigma_u itself.
    acc.noalias() += m * sigma_u * m.transpose();
    mse.push_back(acc);
  }
  return mse;
}

ForecastInterval VarResults::forecast_interval(std::uint64_t steps, double alpha) const {
  if (!(alpha > 0.0 && alpha < 1.0)) throw VarError::invalid_argument("alpha must lie strictly between 0 and 1");
  ForecastInterval out;
  out.point = forecast(steps);
  const std::vector<Matrix> mse = forecast_cov(steps);
  double z = 0.0;
  try {
    // Two-sided quantile: alpha = 0.05 gives z ≈ 1.96.
    z = stats::inv_norm_cdf(1.0 - alpha / 2.0);
  } catch (const stats::StatsError& e) {
    throw VarError::stats(e);
  }
  out.lower.resize(out.point.rows(), out.point.cols());
  out.upper.resize(out.point.rows(), out.point.cols());
  for (Index h = 0; h < out.point.rows(); ++h) {
    const Matrix& m = mse[static_cast<std::size_t>(h)];
    for (Index i = 0; i < out.point.cols(); ++i) {
      const double v = m(i, i);
      // Only the diagonal, the variance of each variable at that horizon, is used.
      const double se = v > 0.0 ? std::sqrt(v) : 0.0;  // NaN and negative variances give 0
      out.lower(h, i) = out.point(h, i) - z * se;
      out.upper(h, i) = z * se + out.point(h, i);
    }
  }
  return out;
}

}  // namespace velkor::var
