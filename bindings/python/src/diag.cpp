// Python functions of velkor_diag: autocorrelation, portmanteau, ARCH-LM and
// normality tests.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_diag/acf.hpp"

namespace velkor::py {
namespace {

PyObject* py_acf(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t nlags = a.u64("nlags", 20);
  const bool adjusted = a.boolean("adjusted", false);
  diag::AcfResult r = diag::acf(y, nlags, adjusted);
  Dict d;
  d.set("acf", array(std::move(r.acf))).set("bartlett_se", array(std::move(r.bartlett_se)));
  return d.release();
}

PyObject* py_pacf(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t nlags = a.u64("nlags", 20);
  const std::string method = a.str("method", "yw");
  if (method == "yw") return array(diag::pacf_yw(y, nlags)).release();
  if (method == "ols") return array(diag::pacf_ols(y, nlags)).release();
  unknown_option("pacf method", method, "\"yw\" or \"ols\"");
}

}  // namespace

const Function acf{
    {"acf", {"y", "nlags", "adjusted"}, 1},
    "acf(y, nlags=20, adjusted=False)\n--\n\n"
    "Autocorrelation function with Bartlett standard errors, following\n"
    "statsmodels' conventions exactly (validated to 1e-12).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, 1-D\n"
    "    The series, oldest first. NaN and inf are errors.\n"
    "nlags : int, default 20\n"
    "    Highest lag, 1 <= nlags <= len(y) - 1.\n"
    "adjusted : bool, default False\n"
    "    Divide the lag-j cross product by n - j instead of n.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"acf\" : ndarray (nlags + 1,), r_0 = 1, r_1, ..., r_nlags.\n"
    "    \"bartlett_se\" : ndarray (nlags + 1,), 0 at lag 0, then\n"
    "    sqrt((1 + 2 * sum_{i<j} r_i**2) / n) at lag j.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Non-finite values, fewer than 2 observations, nlags out of range or\n"
    "    a constant series.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Agrees with statsmodels.tsa.stattools.acf(y, nlags=nlags,\n"
    "adjusted=adjusted, fft=False); the standard errors are Bartlett's (1946)\n"
    "under the null that the autocorrelations beyond lag j - 1 are zero, as\n"
    "behind statsmodels' confidence bands.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np, velkor\n"
    ">>> y = np.random.default_rng(0).standard_normal(200)\n"
    ">>> velkor.acf(y, nlags=4)[\"acf\"].shape\n"
    "(5,)",
    &py_acf,
};

const Function pacf{
    {"pacf", {"y", "nlags", "method"}, 1},
    "pacf(y, nlags=20, method=\"yw\")\n--\n\n"
    "Partial autocorrelation function. \"yw\" is Yule-Walker in statsmodels'\n"
    "variant with biased (divisor n) autocovariances (method=\"ywm\"), \"ols\"\n"
    "the regression method.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, 1-D\n"
    "    The series, oldest first. NaN and inf are errors.\n"
    "nlags : int, default 20\n"
    "    Highest lag, 1 <= nlags < len(y) / 2.\n"
    "method : {\"yw\", \"ols\"}, default \"yw\"\n"
    "    \"yw\": Durbin-Levinson recursion on the sample autocorrelations.\n"
    "    \"ols\": the lag-k coefficient of a regression of y_t on a constant\n"
    "    and y_{t-1}, ..., y_{t-k}, each k on its own largest sample.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "ndarray (nlags + 1,)\n"
    "    1 at lag 0, then the partial autocorrelations (an array, not a dict).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown method, non-finite values, nlags out of range, a constant\n"
    "    series or (\"ols\") collinear lags.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np, velkor\n"
    ">>> y = np.random.default_rng(0).standard_normal(200)\n"
    ">>> velkor.pacf(y, nlags=4, method=\"ols\").shape\n"
    "(5,)",
    &py_pacf,
};

}  // namespace velkor::py
