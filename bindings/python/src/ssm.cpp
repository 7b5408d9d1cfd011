// Python functions of velkor_ssm: ar_loglik.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_ssm/filter.hpp"
#include "velkor_ssm/model.hpp"

namespace velkor::py {
namespace {

// The n x 1 observation matrix of a 1-D series.
Matrix column(Vector&& y) {
  Matrix out(y.size(), 1);
  out.col(0) = y;
  return out;
}

PyObject* py_ar_loglik(Args& a) {
  Vector y = a.vec1("y");
  const std::vector<double> coeffs = a.f64_seq("coeffs");
  const double sigma2 = a.f64("sigma2");
  const double intercept = a.f64("intercept", 0.0);
  const Matrix obs = column(std::move(y));
  const ssm::LinearGaussianSSM model = ssm::LinearGaussianSSM::ar(coeffs, sigma2, intercept);
  return to_python(model.loglike(obs)).release();
}

}  // namespace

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
