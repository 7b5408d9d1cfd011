// Python functions of velkor_midas: midas_weights, umidas and weighted_midas.
#include <cmath>
#include <utility>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_hac/lrv.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_midas/umidas.hpp"
#include "velkor_midas/weighted.hpp"
#include "velkor_midas/weights.hpp"

namespace velkor::py {
namespace {

// Names the accepted schemes in the error that unknown_option raises when weight_scheme meets any
// other string.
constexpr const char* kSchemes = "\"exp_almon\" or \"beta\"";

// Names are matched exactly and case-sensitively, so "Beta" or "exp-almon" falls through to the
// error.
midas::WeightScheme weight_scheme(const std::string& scheme) {
  if (scheme == "exp_almon") return midas::WeightScheme::ExpAlmon;
  if (scheme == "beta") return midas::WeightScheme::Beta;
  // No return follows this call, so the function relies on unknown_option not returning normally;
  // the docstrings report the outcome as a ValueError.
  unknown_option("scheme", scheme, kSchemes);
}

// All four arguments are read before the scheme string is checked, so a bad k, such as the
// negative value the docstring lists as OverflowError, is reported ahead of an unknown scheme.
PyObject* py_midas_weights(Args& a) {
  const std::string scheme = a.str("scheme");
  const double theta1 = a.f64("theta1");
  const double theta2 = a.f64("theta2");
  const std::uint64_t k = a.u64("k");
  // The binding does no range check on the thetas or on k; the docstring's ValueErrors for them,
  // such as k below 2 for "beta", come from this call.
  return array(midas::weights(weight_scheme(scheme), {theta1, theta2}, k)).release();
}

PyObject* py_umidas(Args& a) {
  const Vector y = a.vec1("y");
  // Not const because the columns are moved into midas::umidas below, after their row count has
  // been read for the bandwidth.
  std::vector<Vector> lags = a.design_columns("hf_lags");
  // se_type defaults to "hac" and maxlags to absent; maxlags is still read for "nonrobust", where
  // it has no effect.
  const std::string se_type = a.str("se_type", "hac");
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");

  // Each branch below either assigns se or ends in unknown_option, so se is not used without a
  // value.
  hac::SeType se;
  if (se_type == "hac") {
    // Newey and West (1994) rule of thumb on R, the rows of hf_lags.
    const auto rows = static_cast<std::uint64_t>(lags.empty() ? y.size() : lags[0].size());
    // An explicit maxlags always wins, 0 included; otherwise the rule of thumb applies, e.g.
    // floor(4 (300/100)^(2/9)) = floor(5.11) = 5 for 300 rows.
    const double bandwidth = maxlags ? static_cast<double>(*maxlags) : static_cast<double>(hac::newey_west_bandwidth(rows));
    // The Bartlett kernel at this bandwidth gives the Newey-West errors that the docstring matches
    // to the HAC covariance of statsmodels with use_correction.
    se = hac::SeType::hac(hac::HacKernel::Bartlett, true, bandwidth);
  } else if (se_type == "nonrobust") {
    se = hac::SeType::nonrobust();
  } else {
    unknown_option("se_type", se_type, "nonrobust/hac");
  }

  // lags is moved here and must not be read after this line.
  midas::UmidasFit fit = midas::umidas(y, std::move(lags), se);
  Dict d;
  // Only params, bse and rsquared reach Python; the other fields of the fit and of its inference
  // are dropped.
  d.set("params", array(std::move(fit.params)))
      .set("bse", array(std::move(fit.inference.bse)))
      .put("rsquared", fit.rsquared);
  return d.release();
}

PyObject* py_weighted_midas(Args& a) {
  const Vector y = a.vec1("y");
  // Kept const and passed on without moving, unlike in py_umidas.
  const std::vector<Vector> lags = a.design_columns("hf_lags");
  const std::string scheme = a.str("scheme", "exp_almon");
  // Absent means the scheme's own starting point, (0, -0.1) or (1, 3) per the docstring; a value
  // that is not a tuple raises TypeError while it is read.
  const std::optional<std::pair<double, double>> start = a.opt_f64_pair("weight_start");

  // The scheme is resolved only after every argument has been read, so argument type errors are
  // reported before an unknown scheme.
  const midas::WeightScheme ws = weight_scheme(scheme);
  midas::WeightedMidasFit fit = midas::weighted_midas(y, lags, ws, start);
  // A two-element Eigen vector filled by the comma initializer, which needs exactly as many values
  // as the size given here.
  Vector params(2);
  params << fit.theta1, fit.theta2;
  Dict d;
  // The name is written back from the resolved enum, and weight_scheme yields only these two
  // values, so the output always holds one of the two canonical names.
  d.put("scheme", ws == midas::WeightScheme::Beta ? "beta" : "exp_almon")
      .put("intercept", fit.intercept)
      .put("slope", fit.slope)
      .set("weight_params", array(std::move(params)))
      .set("weights", array(std::move(fit.weights)))
      .set("fitted", array(std::move(fit.fitted)))
      .set("residuals", array(std::move(fit.residuals)))
      .put("ssr", fit.ssr)
      .put("rsquared", fit.rsquared)
      .put("converged", fit.converged)
      .put("iterations", fit.iterations);
  return d.release();
}

}  // namespace

// All four arguments are required, as the trailing count says.
const Function midas_weights{
    {"midas_weights", {"scheme", "theta1", "theta2", "k"}, 4},
    "midas_weights(scheme, theta1, theta2, k)\n--\n\n"
    "Normalised MIDAS lag weights: Beta polynomial or exponential Almon.\n"
    "\n"
    "The k weights are formed in logs, shifted by their maximum and\n"
    "normalised to sum one (Ghysels, Sinko and Valkanov 2007):\n"
    "\n"
    "- \"beta\": w_k ~ x_k^(theta1 - 1) (1 - x_k)^(theta2 - 1) with\n"
    "  x_k = (k - 1)/(K - 1) clamped to [1e-8, 0.99999999], so shapes below 1\n"
    "  put large but finite mass on the first or last lag;\n"
    "- \"exp_almon\": w_k ~ exp(theta1 k + theta2 k^2), any finite thetas.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "scheme : {\"exp_almon\", \"beta\"}\n"
    "theta1, theta2 : float\n"
    "    Shape hyperparameters; finite, and strictly positive for \"beta\".\n"
    "k : int\n"
    "    Number of lags K; at least 2 for \"beta\", 1 for \"exp_almon\".\n"
    "\n"
    "Returns\n"
    "-------\n"
    "ndarray of float64, shape (k,)\n"
    "    Non-negative weights summing to one; index 0 is lag 1.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown scheme, too few lags, an invalid hyperparameter, or\n"
    "    hyperparameters so extreme that the weights cannot be normalised.\n"
    "OverflowError\n"
    "    A negative k.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ghysels, E., Sinko, A. and Valkanov, R. (2007). MIDAS regressions:\n"
    "further results and new directions. Econometric Reviews 26(1), 53-90.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> w = midas_weights(\"beta\", 1.0, 5.0, 12)\n",
    &py_midas_weights,
};

// y and hf_lags are required; se_type and maxlags are optional and take their defaults in
// py_umidas, not here.
const Function umidas{
    {"umidas", {"y", "hf_lags", "se_type", "maxlags"}, 2},
    "umidas(y, hf_lags, se_type=\"hac\", maxlags=None)\n--\n\n"
    "Unrestricted MIDAS regression (U-MIDAS): OLS on a constant and every lag.\n"
    "\n"
    "Regresses the low-frequency target on a constant and the K aligned\n"
    "high-frequency lag columns without restricting their coefficients\n"
    "(Foroni, Marcellino and Schumacher 2015). \"hac\" standard errors are\n"
    "Newey-West (Bartlett kernel) with the n/(n - k) small-sample correction,\n"
    "as statsmodels' ``OLS.fit(cov_type=\"HAC\", cov_kwds={\"maxlags\": B,\n"
    "\"use_correction\": True})``; \"nonrobust\" are the classical ones.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (nobs,)\n"
    "    Low-frequency target.\n"
    "hf_lags : ndarray of float64, shape (nobs, K)\n"
    "    One column per high-frequency lag, most recent first, aligned to y.\n"
    "se_type : {\"hac\", \"nonrobust\"}, default \"hac\"\n"
    "maxlags : int or None, default None\n"
    "    HAC lag truncation B; None uses floor(4 (nobs/100)^(2/9)) (4 for 100\n"
    "    rows). Ignored for \"nonrobust\".\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"params\" : ndarray (K + 1,), constant then lag 1 .. lag K;\n"
    "    \"bse\" : ndarray (K + 1,), standard errors;\n"
    "    \"rsquared\" : float, centred R-squared (NaN for a constant y).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown se_type, no lag columns, mismatched lengths, NaN or\n"
    "    infinite values, too few rows or collinear lags.\n"
    "\n"
    "References\n"
    "----------\n"
    "Foroni, C., Marcellino, M. and Schumacher, C. (2015). Unrestricted mixed\n"
    "data sampling (MIDAS). JRSS A 178(1), 57-82.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = umidas(gdp_growth, monthly_lags, se_type=\"nonrobust\")\n",
    &py_umidas,
};

// Two required arguments; scheme and weight_start take their defaults in py_weighted_midas.
const Function weighted_midas{
    {"weighted_midas", {"y", "hf_lags", "scheme", "weight_start"}, 2},
    "weighted_midas(y, hf_lags, scheme=\"exp_almon\", weight_start=None)\n--\n\n"
    "Weighted MIDAS regression by nonlinear least squares.\n"
    "\n"
    "Fits y_t = alpha + beta sum_k w_k(theta1, theta2) x_(t,k) + e_t with\n"
    "normalised exponential-Almon or Beta-polynomial weights (Ghysels,\n"
    "Santa-Clara and Valkanov 2004), minimising the residual sum of squares\n"
    "with the adaptive Nelder-Mead simplex (two restarts) from the OLS fit at\n"
    "the starting weights; Beta shapes are searched as logarithms. As the\n"
    "weights sum to one, the slope is comparable to the sum of the U-MIDAS\n"
    "lag coefficients. A search stopped by its iteration or evaluation limit\n"
    "returns its best point with \"converged\" False.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (nobs,)\n"
    "hf_lags : ndarray of float64, shape (nobs, K)\n"
    "    One column per high-frequency lag, most recent first, aligned to y.\n"
    "scheme : {\"exp_almon\", \"beta\"}, default \"exp_almon\"\n"
    "weight_start : tuple of two floats or None, default None\n"
    "    Starting (theta1, theta2) in natural space; None uses (0, -0.1) for\n"
    "    \"exp_almon\" and (1, 3) for \"beta\".\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"scheme\" : str; \"intercept\", \"slope\" : float;\n"
    "    \"weight_params\" : ndarray (2,), (theta1, theta2) in natural space;\n"
    "    \"weights\" : ndarray (K,), lag 1 first; \"fitted\", \"residuals\" :\n"
    "    ndarray (nobs,); \"ssr\" : float; \"rsquared\" : float (NaN for a\n"
    "    constant y); \"converged\" : bool; \"iterations\" : int.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown scheme, too few lags (one for \"beta\"), NaN or infinite\n"
    "    values (with their row-major index in hf_lags), mismatched lengths,\n"
    "    an invalid weight_start, a failed warm-start regression.\n"
    "TypeError\n"
    "    weight_start not a tuple.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ghysels, E., Santa-Clara, P. and Valkanov, R. (2004). The MIDAS touch:\n"
    "mixed data sampling regression models. UCLA working paper.\n"
    "Ghysels, E., Sinko, A. and Valkanov, R. (2007). MIDAS regressions:\n"
    "further results and new directions. Econometric Reviews 26(1), 53-90.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = weighted_midas(gdp_growth, monthly_lags, scheme=\"beta\")\n",
    &py_weighted_midas,
};

}  // namespace velkor::py
