/*
 * Runs step one of the two-step models. It checks that there are at least two series of one
 * length, then fits the same spec to each series in order and stops at the first failure. The
 * standardized residuals and conditional variances are copied into T x k row-major matrices, which
 * the correlation step reads one date-row at a time. While copying, it rejects non-finite values
 * and sums the univariate Gaussian log-likelihood.
 */
#include "velkor_mgarch/stage.hpp"

#include <cmath>
#include <span>

#include "velkor_garch/model.hpp"
#include "velkor_mgarch/error.hpp"

namespace velkor::mgarch {

UnivariateStage UnivariateStage::fit(const std::vector<Vector>& series, const garch::GarchSpec& spec) {
  const std::size_t k = series.size();
  // The count is checked before series[0] is read, so an empty list never indexes.
  if (k < 2) throw MgarchError::too_few_series(k);
  const std::size_t t_count = static_cast<std::size_t>(series[0].size());
  // Every length is compared with that of series[0]. The first series that differs is reported, so
  // later mismatches never surface.
  for (std::size_t i = 0; i < k; ++i) {
    if (static_cast<std::size_t>(series[i].size()) != t_count) {
      throw MgarchError::ragged_input(i, static_cast<std::uint64_t>(series[i].size()), t_count);
    }
  }
  UnivariateStage stage;
  stage.fits.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    try {
      const garch::GarchModel model(std::span<const double>(series[i].data(), t_count), spec);
      // Fitting stops at the first failing series, and later series are not fitted.
      stage.fits.push_back(model.fit());
    } catch (const garch::GarchError& e) {
      throw MgarchError::univariate_failure(i, e);
    }
  }
  stage.k = k;
  stage.t_count = t_count;
  stage.std_residuals.resize(static_cast<Index>(t_count), static_cast<Index>(k));
  stage.variances.resize(static_cast<Index>(t_count), static_cast<Index>(k));
  double ll = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const garch::GarchResults& f = stage.fits[i];
    for (std::size_t t = 0; t < t_count; ++t) {
      const double s2 = f.conditional_variance[t];
      const double z = f.std_residuals[t];
      // Written as a negation so that a NaN variance or residual, for which every comparison is
      // false, is also rejected.
      if (!(std::isfinite(s2) && s2 > 0.0 && std::isfinite(z))) {
        throw MgarchError::non_finite("univariate standardized residual / conditional variance");
      }
      stage.std_residuals(static_cast<Index>(t), static_cast<Index>(i)) = z;
      stage.variances(static_cast<Index>(t), static_cast<Index>(i)) = s2;
      // For one series and date, -0.5 (ln sigma2 + ln 2 pi + z^2) is the Gaussian log-density
      // written in terms of z.
      ll += -0.5 * (std::log(s2) + kLog2Pi + z * z);
    }
  }
  stage.loglik = ll;
  return stage;
}

}  // namespace velkor::mgarch
