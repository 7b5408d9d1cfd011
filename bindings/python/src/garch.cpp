// Python function of velkor_garch: garch_fit.
#include <span>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_garch/model.hpp"
#include "velkor_garch/results.hpp"

namespace velkor::py {
namespace {

// Arguments are converted in parameter order first; the option values are
// then checked, mean before vol before dist, before any work.
PyObject* py_garch_fit(Args& a) {
  const Vector y = a.vec1("y");
  const std::string vol = a.str("vol", "garch");
  const std::string mean = a.str("mean", "zero");
  const std::string dist = a.str("dist", "normal");
  const std::uint64_t p = a.u64("p", 1);
  const std::uint64_t o = a.u64("o", 1);
  const std::uint64_t q = a.u64("q", 1);
  const std::uint64_t horizon = a.u64("forecast_horizon", 0);

  // spec starts from GarchSpec's defaults, and each branch below only overrides a field. The zero
  // mean and normal distribution therefore need no assignment.
  garch::GarchSpec spec;
  if (mean == "constant") {
    spec.constant_mean = true;
  } else if (mean != "zero") {
    unknown_option("mean", mean, "zero/constant");
  }
  if (vol == "garch") {
    // Plain GARCH takes no o, so the asymmetry order is ignored here even when the caller passes
    // it. gjr and egarch use all three orders.
    spec.vol = garch::VolProcess::garch(p, q);
  } else if (vol == "gjr") {
    spec.vol = garch::VolProcess::gjr(p, o, q);
  } else if (vol == "egarch") {
    spec.vol = garch::VolProcess::egarch(p, o, q);
  } else {
    // unknown_option never returns, so the model is never built with an unrecognised vol. For
    // example, vol="arch" raises ValueError: unknown vol "arch"; expected garch/gjr/egarch.
    unknown_option("vol", vol, "garch/gjr/egarch");
  }
  if (dist == "t") {
    spec.student_t = true;
  } else if (dist != "normal") {
    unknown_option("dist", dist, "normal/t");
  }

  // The span is a non-owning view of y's storage, with the size cast to std::size_t for span. y
  // lives until the function returns.
  const garch::GarchModel model(std::span<const double>(y.data(), static_cast<std::size_t>(y.size())), spec);
  garch::GarchResults r = model.fit();
  Dict d;
  // params and std_residuals are copied rather than moved, so r still holds them when
  // forecast_variance runs below.
  d.set("params", array(std::vector<double>(r.params)))
      .set("param_names", list(r.param_names))
      .put("loglik", r.loglik)
      .put("aic", r.aic)
      .put("bic", r.bic)
      .set("se_mle", array(std::move(r.se_mle)))
      .set("se_robust", array(std::move(r.se_robust)))
      .set("conditional_volatility", array(std::move(r.conditional_volatility)))
      .set("std_residuals", array(std::vector<double>(r.std_residuals)));
  // With horizon 0, the default, variance_forecast is left out of the dict entirely. Horizon 5
  // adds a path of five variances for m = 1..5.
  if (horizon > 0) {
    // After the other keys; the forecast reads the residuals and variances kept in r.
    d.set("variance_forecast", array(r.forecast_variance(horizon)));
  }
  return d.release();
}

}  // namespace

// Only y is required. The signature line's defaults are text only and must match those read in
// py_garch_fit.
const Function garch_fit{
    {"garch_fit", {"y", "vol", "mean", "dist", "p", "o", "q", "forecast_horizon"}, 1},
    "garch_fit(y, vol=\"garch\", mean=\"zero\", dist=\"normal\", p=1, o=1, q=1, forecast_horizon=0)\n--\n\n"
    "Fit a univariate volatility model by QMLE.\n"
    "\n"
    "vol is \"garch\", \"gjr\" or \"egarch\"; mean is \"zero\" or \"constant\".\n"
    "dist is \"normal\" or \"t\". Conventions and results match the reference implementation,\n"
    "whose fixed-parameter log-likelihoods are reproduced at machine precision. Returns both\n"
    "MLE and Bollerslev-Wooldridge robust standard errors.\n"
    "\n"
    "When `forecast_horizon > 0`, `variance_forecast` is the analytic\n"
    "*point* path of conditional variances `E[sigma2_{T+m} | F_T]`,\n"
    "m = 1..horizon \u2014 it carries no interval or coverage level, and none\n"
    "is implied (forecast distributions for GARCH variance paths require\n"
    "simulation, which is not yet exposed).",
    &py_garch_fit,
};

}  // namespace velkor::py
