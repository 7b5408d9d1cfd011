// Python function of velkor_arima: arima_fit.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_arima/error.hpp"
#include "velkor_arima/results.hpp"
#include "velkor_arima/spec.hpp"

namespace velkor::py {
namespace {

// Upper bound for each of p, d and q, checked before any fitting starts. The docstring puts one
// likelihood evaluation at about n * m^3 with m = max(p, q + 1). So p = 1000 already means m =
// 1000.
constexpr std::uint64_t kMaxOrder = 1000;

// Reads the arguments and checks them, fits the model, then builds the result dict. Forecast keys
// are added only when forecast_steps is at least 1, and band keys only when conf_alpha is also
// given, so the dict's key set depends on both arguments.
PyObject* py_arima_fit(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t p = a.u64("p", 1);
  const std::uint64_t d = a.u64("d", 0);
  const std::uint64_t q = a.u64("q", 0);
  const bool constant = a.boolean("constant", true);
  const std::uint64_t steps = a.u64("forecast_steps", 0);
  const std::optional<double> alpha = a.opt_f64("conf_alpha");
  // The band block sits inside the steps >= 1 branch, so conf_alpha without a forecast would
  // otherwise be dropped silently. This check rejects that case before the fit runs.
  if (alpha && steps == 0) throw ValueError("conf_alpha requires forecast_steps >= 1 (there is no forecast to band)");
  // Runs before the ArimaSpec is built, so an oversized order never reaches the fitter.
  if (p > kMaxOrder || d > kMaxOrder || q > kMaxOrder)
    throw arima::ArimaError::invalid_argument("ARIMA orders p, d, q must each be at most 1000");

  const arima::ArimaSpec spec{p, d, q, constant};
  const arima::ArimaResults fit = spec.fit(y);
  Dict out;
  out.set("params", array(Vector(fit.params)))
      .set("param_names", list(fit.param_names))
      .put("loglik", fit.loglik)
      .put("aic", fit.aic)
      .put("bic", fit.bic);
  // With forecast_steps = 0, none of forecast_mean, forecast_se, forecast_lower or forecast_upper
  // appears in the dict.
  if (steps >= 1) {
    // Not const because its mean and se are moved out further down.
    arima::ArimaForecast fc = fit.forecast(steps);
    if (alpha) {
      // Gives one (lo, hi) pair per horizon. The pairs are split into two parallel arrays, so
      // index h of forecast_lower and forecast_upper refers to the same horizon.
      const auto bands = fc.conf_int(*alpha);
      std::vector<double> lower, upper;
      lower.reserve(bands.size());
      upper.reserve(bands.size());
      for (const auto& [lo, hi] : bands) {
        lower.push_back(lo);
        upper.push_back(hi);
      }
      out.set("forecast_lower", array(std::move(lower)))
          .set("forecast_upper", array(std::move(upper)))
          .put("conf_alpha", *alpha);
    }
    // This comes after conf_int has been called on fc, so moving mean and se out of it cannot
    // affect the bands already computed.
    out.set("forecast_mean", array(std::move(fc.mean))).set("forecast_se", array(std::move(fc.se)));
  }
  // Residuals are always present, whatever forecast_steps and conf_alpha are.
  out.set("residuals", array(fit.residuals()));
  return out.release();
}

}  // namespace

// The trailing 1 equals the number of leading names the signature line gives without a default
// (only y). The docstring begins with the signature, "--" and a blank line, the form CPython reads
// as the text signature.
const Function arima_fit{
    {"arima_fit", {"y", "p", "d", "q", "constant", "forecast_steps", "conf_alpha"}, 1},
    "arima_fit(y, p=1, d=0, q=0, constant=True, forecast_steps=0, conf_alpha=None)\n--\n\n"
    "ARIMA(p, d, q) by exact Gaussian maximum likelihood, with forecasts.\n"
    "\n"
    "y is differenced d times (simple differencing, as statsmodels'\n"
    "SARIMAX(..., simple_differencing=True)) and the ARMA(p, q) model\n"
    "w_t = const + sum_i ar.Li w_{t-i} + e_t + sum_j ma.Lj e_{t-j}, e_t ~ N(0, sigma2),\n"
    "is fitted by exact maximum likelihood: the Kalman-filter likelihood with a\n"
    "stationary start, maximised over a Monahan reparametrisation (stationary AR,\n"
    "invertible MA, positive variance) by L-BFGS with central-difference\n"
    "gradients and a Nelder-Mead polish, from Hannan-Rissanen starting values.\n"
    "`const` is the intercept of the equation, not the mean. Each likelihood\n"
    "evaluation costs about n * m^3 with m = max(p, q + 1), so large orders are slow.\n"
    "\n"
    "Forecasts are of the undifferenced series, with exact cumulative variance\n"
    "through the integration. With conf_alpha the bands are mean -+ z * se with z\n"
    "the 1 - conf_alpha/2 normal quantile (0.05 gives 95% bands, z = 1.96); the\n"
    "standard errors reflect innovation and filtering uncertainty only, not\n"
    "parameter uncertainty.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : 1-D float64 array\n"
    "    The series, oldest first; every value must be finite.\n"
    "p, d, q : int, default 1, 0, 0\n"
    "    AR order, number of differences, MA order (each at most 1000).\n"
    "constant : bool, default True\n"
    "    Include an intercept in the differenced-series equation.\n"
    "forecast_steps : int, default 0\n"
    "    Number of forecast horizons.\n"
    "conf_alpha : float or None\n"
    "    Significance level of forecast bands (needs forecast_steps >= 1).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    params (array, [const?, ar.L1.., ma.L1.., sigma2]), param_names (list of\n"
    "    str), loglik, aic (-2 loglik + 2k), bic (-2 loglik + k ln n, n = len(y) - d);\n"
    "    with conf_alpha: forecast_lower, forecast_upper, conf_alpha; with\n"
    "    forecast_steps >= 1: forecast_mean, forecast_se; residuals (the\n"
    "    standardised one-step prediction errors of the differenced series).\n",
    &py_arima_fit,
};

}  // namespace velkor::py
