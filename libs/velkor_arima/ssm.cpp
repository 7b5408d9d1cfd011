/*
 * Validates ARMA coefficients, intercept and innovation variance, in that order, then builds the
 * model through LinearGaussianSSM::arma, rethrowing its failures as ArimaError so callers see a
 * single error type.
 */
#include "velkor_arima/ssm.hpp"

#include <cmath>

#include "velkor_arima/error.hpp"

namespace velkor::arima {

ssm::LinearGaussianSSM arma_ssm(std::span<const double> ar, std::span<const double> ma, double sigma2,
                                double intercept) {
  for (double x : ar)
    if (!std::isfinite(x)) throw ArimaError::non_finite("ARMA coefficients");
  for (double x : ma)
    if (!std::isfinite(x)) throw ArimaError::non_finite("ARMA coefficients");
  if (!std::isfinite(intercept)) throw ArimaError::non_finite("intercept");
  // Written as a negated range test so that a NaN sigma2 fails it as well.
  if (!(sigma2 > 0.0 && sigma2 < INFINITY))
    throw ArimaError::invalid_argument("sigma2 must be strictly positive and finite");

  try {
    return ssm::LinearGaussianSSM::arma(ar, ma, sigma2, intercept);
  } catch (const ssm::SsmError& e) {
    throw ArimaError::state_space(e);
  }
}

}  // namespace velkor::arima
