// A fitted ARIMA model: its state-space form, forecasts of the undifferenced
// series, standardised residuals and forecast intervals.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velkor_arima/spec.hpp"
#include "velkor_common/types.hpp"
#include "velkor_ssm/model.hpp"

namespace velkor::arima {

struct ArimaForecast {
  std::vector<double> mean;  // horizons 1..h, in the units of y
  std::vector<double> se;    // forecast standard errors

  // (mean - z se, mean + z se) with z the 1 - alpha/2 normal quantile.
  // Throws ArimaError (alpha outside (0, 1), Distribution).
  std::vector<std::pair<double, double>> conf_int(double alpha) const;
};

class ArimaResults {
 public:
  Vector params;                        // fitted theta, [const?, ar.., ma.., sigma2]
  std::vector<std::string> param_names;
  Vector differenced;                   // the series w the model was fitted to
  std::vector<double> tails;            // last values of y, dy, ..., d^{d-1} y
  ArimaSpec spec;
  double loglik = 0.0;                  // maximised exact log-likelihood of w
  double aic = 0.0;
  double bic = 0.0;
  std::uint64_t nobs = 0;               // length of w
  std::uint64_t n_params = 0;
  bool converged = false;

  // The fitted ARMA model (arma_ssm). Throws ArimaError.
  ssm::LinearGaussianSSM model() const;
  // h-step forecasts of y from the filtered last state, integrated through an
  // augmented state carrying the d levels; standard errors include the
  // innovation variance and the filtering uncertainty of the last state, not
  // parameter uncertainty. Throws ArimaError (h = 0, StateSpace).
  ArimaForecast forecast(std::uint64_t h) const;
  // Standardised one-step prediction errors v_t / sqrt(F_t) of w (n values).
  // Throws ArimaError (StateSpace, NonFinite when F_t is not finite and > 0).
  std::vector<double> residuals() const;
};

}  // namespace velkor::arima
