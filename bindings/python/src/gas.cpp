// Python function of velkor_gas: gas_volatility.
#include <string>
#include <utility>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_gas/model.hpp"

namespace velkor::py {
namespace {

PyObject* py_gas_volatility(Args& a) {
  // "density" is compared exactly. "student_t" and its short form "t" pick the Student-t density,
  // and "gaussian" (the default) keeps the Gaussian one. Any other spelling, such as "Gaussian",
  // goes to unknown_option with the two accepted names.
  const std::string density = a.str("density", "gaussian");
  bool student_t = false;
  if (density == "student_t" || density == "t") {
    student_t = true;
  } else if (density != "gaussian") {
    unknown_option("density", density, "\"gaussian\" or \"student_t\"");
  }
  const Vector y = a.vec1("y");
  // A horizon of 0, the default, means no "forecast" key is added at the end.
  const std::uint64_t horizon = a.u64("horizon", 0);
  const auto n = static_cast<std::uint64_t>(y.size());
  // The length check runs before the finiteness check. An empty or one-element y therefore reports
  // insufficient data against the minimum of 2, not a non-finite error.
  if (n <= 1) throw gas::GasError::insufficient_data(n, 2);
  if (!y.allFinite()) throw gas::GasError::non_finite("y");

  // The student_t flag chosen above fixes the density for the fit, and the information criteria
  // are then derived from the fitted results.
  gas::GasResults r = gas::GasModel(y, student_t).fit();
  const gas::GasCriteria ic = gas::information_criteria(r);
  Dict d;
  d.put("omega", r.params.omega).put("a", r.params.a).put("b", r.params.b);
  // The "nu" key exists only for the Student-t density, so Gaussian results have no such key.
  if (student_t) d.put("nu", r.params.nu);
  // variance and std_resid are moved into arrays, so those two members of r are not read
  // afterwards. The scalar fields and params used later are untouched.
  d.set("variance", array(std::move(r.variance)))
      .set("std_resid", array(std::move(r.std_resid)))
      .put("loglik", r.loglik)
      .put("aic", ic.aic)
      .put("bic", ic.bic)
      .put("next_variance", r.next_variance)
      .put("converged", r.converged)
      .put("iterations", r.iterations);
  // The forecast is built from the one-step next_variance and the omega and b parameters only; a
  // is not passed.
  if (horizon > 0) d.set("forecast", array(gas::forecast_from(horizon, r.next_variance, r.params.omega, r.params.b)));
  return d.release();
}

}  // namespace

const Function gas_volatility{
    {"gas_volatility", {"y", "density", "horizon"}, 1},
    "gas_volatility(y, density=\"gaussian\", horizon=0)\n--\n\n"
    "GAS(1,1) score-driven volatility (Creal-Koopman-Lucas 2013).\n"
    "\n"
    "Fits a time-varying-variance model by maximum likelihood, driving the\n"
    "variance by the scaled score of the observation density with the\n"
    "inverse-information scaling. `density`: `\"gaussian\"` or `\"student_t\"`\n"
    "(heavy-tailed, robust to outliers; estimates the degrees of freedom\n"
    "`nu`). Returns the fitted `omega`/`a`/`b` (and `nu` for Student-t), the\n"
    "filtered conditional `variance` path, `std_resid`, `loglik`, `aic`,\n"
    "`bic`, the one-step-ahead `next_variance`, convergence info, and \u2014 if\n"
    "`horizon > 0` \u2014 an `h`-step variance `forecast`.",
    py_gas_volatility};

}  // namespace velkor::py
