/*
 * Builds the fit record of a GARCH-family model from a parameter vector and produces its variance
 * forecasts. build recomputes the conditional variance path at theta, then derives the residuals,
 * volatilities, standardized residuals and information criteria from it. forecast_variance reads
 * only the stored spec, params, residuals, std_residuals and conditional_variance, so it needs a
 * record filled by build.
 */
#include "velkor_garch/results.hpp"

#include <cmath>
#include <new>

#include "velkor_garch/error.hpp"
#include "velkor_garch/recursion.hpp"

namespace velkor::garch {

GarchResults GarchResults::build(const GarchModel& model, std::span<const double> theta, StdErrors se,
                                 bool converged, double loglik) {
  GarchResults r;
  r.conditional_variance = garch::conditional_variance(model, theta);
  const GarchSpec& spec = model.spec();
  // Without a constant mean the residuals are the observations themselves.
  const double mu = spec.constant_mean ? theta[0] : 0.0;
  const std::span<const double> y = model.y();
  const std::size_t n = y.size();
  r.residuals.resize(n);
  r.conditional_volatility.resize(n);
  r.std_residuals.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    r.residuals[t] = y[t] - mu;
    r.conditional_volatility[t] = std::sqrt(r.conditional_variance[t]);
    r.std_residuals[t] = r.residuals[t] / r.conditional_volatility[t];
  }
  const double k = static_cast<double>(theta.size());
  r.spec = spec;
  r.params.assign(theta.begin(), theta.end());
  r.param_names = garch::param_names(spec);
  r.se_mle = std::move(se.se_mle);
  r.se_robust = std::move(se.se_robust);
  r.loglik = loglik;
  // k counts every entry of theta, nu included; for example k = 4, loglik = -500 and n = 300 give
  // aic = 1008 and bic = 4 ln 300 + 1000, about 1022.8.
  r.aic = 2.0 * k - 2.0 * loglik;
  r.bic = std::log(static_cast<double>(n)) * k - 2.0 * loglik;
  r.nobs = n;
  r.converged = converged;
  return r;
}

std::vector<double> GarchResults::forecast_variance(std::uint64_t horizon) const {
  if (horizon == 0) throw GarchError::invalid_spec("forecast horizon must be at least 1");
  const ParamBlocks b = split_params(spec, params);
  const std::size_t n = residuals.size();
  if (spec.vol.kind == VolKind::Egarch) {
    if (horizon >= 2) {
      throw GarchError::unsupported_forecast(
          "EGARCH multi-step forecasts require simulation (TODO(phase0)); only horizon = 1 is analytic");
    }
    double v = b.omega;
    // Reads the last p standardized residuals and the last q variances, so each order must not
    // exceed n; this is the EGARCH recursion one step past the sample.
    for (std::size_t i = 1; i <= b.alpha.size(); ++i) {
      v += b.alpha[i - 1] * (std::fabs(std_residuals[n - i]) - kSqrt2OverPi);
    }
    for (std::size_t i = 1; i <= b.gamma.size(); ++i) v += b.gamma[i - 1] * std_residuals[n - i];
    for (std::size_t j = 1; j <= b.beta.size(); ++j) v += b.beta[j - 1] * std::log(conditional_variance[n - j]);
    return {std::exp(v)};
  }
  std::vector<double> out;
  // Checked before resize, so the cast to size_t never narrows a horizon that does not fit.
  if (horizon > out.max_size()) throw std::bad_alloc();
  out.resize(static_cast<std::size_t>(horizon));
  for (std::size_t m = 1; m <= out.size(); ++m) {
    double v = b.omega;
    // Lag i of step m is the observed period n - 1 + m - i when i >= m.
    for (std::size_t i = 1; i <= b.alpha.size(); ++i) {
      // For m = 1 and i = 1 this reads residuals[n - 1]; for m = 2 and i = 1 it takes out[0], the
      // step-1 forecast standing in for E e^2.
      v += b.alpha[i - 1] * (i >= m ? residuals[n - 1 + m - i] * residuals[n - 1 + m - i] : out[m - i - 1]);
    }
    for (std::size_t i = 1; i <= b.gamma.size(); ++i) {
      double g;
      if (i >= m) {
        const double e = residuals[n - 1 + m - i];
        g = e < 0.0 ? e * e : 0.0;
      } else {
        // Beyond the sample, E e^2 [e < 0] is taken as half the forecast variance, the share of a
        // symmetric shock.
        g = 0.5 * out[m - i - 1];
      }
      v += b.gamma[i - 1] * g;
    }
    for (std::size_t j = 1; j <= b.beta.size(); ++j) {
      v += b.beta[j - 1] * (j >= m ? conditional_variance[n - 1 + m - j] : out[m - j - 1]);
    }
    out[m - 1] = v;
  }
  return out;
}

}  // namespace velkor::garch
