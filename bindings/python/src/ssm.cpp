// Python functions of velkor_ssm: local_level_smooth and ar_loglik.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_ssm/filter.hpp"
#include "velkor_ssm/model.hpp"
#include "velkor_ssm/smoother.hpp"

namespace velkor::py {
namespace {

// The n x 1 observation matrix of a 1-D series (a view, no copy).
Eigen::Map<const Matrix> column(const Vector& y) { return Eigen::Map<const Matrix>(y.data(), y.size(), 1); }

// Entry (0, 0) of each matrix of a list, as an array (the list's own buffer
// for 1 x 1 matrices).
Ref first_entries(ssm::MatrixList&& list) {
  // A 1 x 1 matrix is exactly its entry (0, 0), so the list's storage can serve as the array as it
  // is.
  if (list.rows() == 1 && list.cols() == 1) return array(std::move(list).take());
  // For any larger state, only entry (0, 0) of each matrix is kept; for example, a 2 x 2 state
  // drops three of its four entries. The array always has list.size() entries.
  Vector out(static_cast<Index>(list.size()));
  for (std::size_t t = 0; t < list.size(); ++t) out[static_cast<Index>(t)] = list[t](0, 0);
  return array(std::move(out));
}

// Builds the local-level model at the given variances and runs one smoothing pass. The filter
// results come back inside out.filter and the smoother results beside them. Each per-period list
// is reduced to a 1-D array by first_entries.
PyObject* py_local_level_smooth(Args& a) {
  const Vector y = a.vec1("y");
  const double sigma2_eps = a.f64("sigma2_eps");
  const double sigma2_eta = a.f64("sigma2_eta");
  // obs is a view over y's buffer. y is declared earlier in this function and lives until it
  // returns, so the view stays valid through the smoother call.
  const auto obs = column(y);
  const ssm::LinearGaussianSSM model = ssm::LinearGaussianSSM::local_level(sigma2_eps, sigma2_eta);
  // out is not const because its four matrix lists are moved into first_entries below.
  ssm::SmootherOutput out = ssm::smooth_univariate(model, obs);
  Dict d;
  d.put("loglik", out.filter.loglik)
      .put("d_diffuse", out.filter.d_diffuse)
      .set("filtered_state", first_entries(std::move(out.filter.filtered_states)))
      .set("filtered_state_var", first_entries(std::move(out.filter.filtered_pstar)))
      .set("smoothed_state", first_entries(std::move(out.smoothed_states)))
      .set("smoothed_state_var", first_entries(std::move(out.smoothed_state_vars)));
  return d.release();
}

// Builds an AR model from coeffs, whose length sets p, plus sigma2 and intercept, and returns its
// exact log-likelihood as a Python float. For example, coeffs [0.5] with intercept 1.0 imply a
// mean of 1 / (1 - 0.5) = 2.
PyObject* py_ar_loglik(Args& a) {
  const Vector y = a.vec1("y");
  const std::vector<double> coeffs = a.f64_seq("coeffs");
  const double sigma2 = a.f64("sigma2");
  const double intercept = a.f64("intercept", 0.0);
  const auto obs = column(y);
  const ssm::LinearGaussianSSM model = ssm::LinearGaussianSSM::ar(coeffs, sigma2, intercept);
  // obs again views y, which is still in scope while loglike runs.
  return to_python(model.loglike(obs)).release();
}

}  // namespace

// All three parameters are required, and no option is read.
const Function local_level_smooth{
    {"local_level_smooth", {"y", "sigma2_eps", "sigma2_eta"}, 3},
    "local_level_smooth(y, sigma2_eps, sigma2_eta)\n--\n\n"
    "Exact-diffuse Kalman filter and smoother of the local level model at fixed variances.\n"
    "\n"
    "The model is y_t = mu_t + eps_t, mu_{t+1} = mu_t + eta_t, eps_t ~ N(0, sigma2_eps),\n"
    "eta_t ~ N(0, sigma2_eta), with a diffuse initial level (exact-diffuse\n"
    "initialisation). Nothing is estimated: one filter and smoother pass at the\n"
    "given variances. NaN entries of y are missing values. Agrees with statsmodels'\n"
    "UnobservedComponents(y, \"llevel\", use_exact_diffuse=True).smooth([sigma2_eps,\n"
    "sigma2_eta]) to about 1e-11.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : 1-D float64 array\n"
    "    The series; NaN marks a missing value, +-inf is refused.\n"
    "sigma2_eps : float\n"
    "    Observation-noise variance (>= 0).\n"
    "sigma2_eta : float\n"
    "    Level-disturbance variance (>= 0).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    loglik : float, the exact diffuse log-likelihood.\n"
    "    d_diffuse : int, the number of diffuse periods (1 when y[0] is observed).\n"
    "    filtered_state, filtered_state_var : arrays of length n, the filtered level\n"
    "        a_t|t and its variance (the non-diffuse part P*_t|t).\n"
    "    smoothed_state, smoothed_state_var : arrays of length n, the smoothed level\n"
    "        and its variance.\n",
    &py_local_level_smooth,
};

// y, coeffs and sigma2 are required. intercept is optional and defaults to 0.0 in py_ar_loglik.
const Function ar_loglik{
    {"ar_loglik", {"y", "coeffs", "sigma2", "intercept"}, 3},
    "ar_loglik(y, coeffs, sigma2, intercept=0.0)\n--\n\n"
    "Exact Gaussian log-likelihood of an AR(p) with intercept at fixed parameters.\n"
    "\n"
    "The model is y_t = intercept + sum_i coeffs[i-1] * y_{t-i} + eta_t,\n"
    "eta_t ~ N(0, sigma2), with the first observations drawn from the stationary\n"
    "distribution (a state-space Kalman filter with stationary initialisation).\n"
    "`intercept` is the constant of the equation, not the mean; the mean is\n"
    "intercept / (1 - sum(coeffs)). This matches the constant-trend convention of\n"
    "statsmodels' SARIMAX(y, order=(p, 0, 0), trend=\"c\").loglike([intercept,\n"
    "*coeffs, sigma2]). NaN entries of y are missing values and are skipped.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : 1-D float64 array\n"
    "    The series; NaN marks a missing value, +-inf is refused.\n"
    "coeffs : sequence of float\n"
    "    AR coefficients phi_1 ... phi_p (at least one; stationary).\n"
    "sigma2 : float\n"
    "    Innovation variance (>= 0).\n"
    "intercept : float, default 0.0\n"
    "    Constant term of the AR equation.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The log-likelihood summed over the observed values.\n",
    &py_ar_loglik,
};

}  // namespace velkor::py
