// Python functions of velkor_diag: autocorrelation, portmanteau, ARCH-LM and
// normality tests.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_diag/acf.hpp"
#include "velkor_diag/arch.hpp"
#include "velkor_diag/normality.hpp"
#include "velkor_diag/portmanteau.hpp"

namespace velkor::py {
namespace {

// nlags defaults to 20 and adjusted to false. Both result vectors hold nlags + 1 entries and are
// moved into arrays, not copied.
PyObject* py_acf(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t nlags = a.u64("nlags", 20);
  const bool adjusted = a.boolean("adjusted", false);
  // adjusted changes only the divisor of each lag-j cross product. With n = 100, lag 5 is divided
  // by 95 instead of 100, which scales that autocorrelation up by 100 / 95 relative to the
  // unadjusted one.
  diag::AcfResult r = diag::acf(y, nlags, adjusted);
  Dict d;
  d.set("acf", array(std::move(r.acf))).set("bartlett_se", array(std::move(r.bartlett_se)));
  return d.release();
}

// Returns a bare array rather than a dict. The method string is compared exactly, so "YW" or "ywm"
// is rejected like any other unknown value; method defaults to "yw" and nlags to 20.
PyObject* py_pacf(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t nlags = a.u64("nlags", 20);
  const std::string method = a.str("method", "yw");
  if (method == "yw") return array(diag::pacf_yw(y, nlags)).release();
  if (method == "ols") return array(diag::pacf_ols(y, nlags)).release();
  // Reached for every method other than the two above; the message names the option and lists the
  // accepted spellings.
  unknown_option("pacf method", method, "\"yw\" or \"ols\"");
}

PyObject* py_ljung_box(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t nlags = a.u64("nlags", 10);
  // r is non-const so its five vectors can be moved. "lags" holds the lag numbers 1 .. nlags
  // themselves, and each of the other four arrays has one entry per lag.
  diag::LjungBoxResult r = diag::ljung_box(y, nlags);
  Dict d;
  d.set("lags", array(std::move(r.lags)))
      .set("lb_stat", array(std::move(r.lb_stat)))
      .set("lb_pvalue", array(std::move(r.lb_pvalue)))
      .set("bp_stat", array(std::move(r.bp_stat)))
      .set("bp_pvalue", array(std::move(r.bp_pvalue)));
  return d.release();
}

// The result is const and holds only scalars, so all four values are copied out with put; nlags
// defaults to 4.
PyObject* py_arch_lm(Args& a) {
  const Vector resid = a.vec1("resid");
  const std::uint64_t nlags = a.u64("nlags", 4);
  const diag::ArchLmResult r = diag::arch_lm(resid, nlags);
  Dict d;
  d.put("statistic", r.statistic).put("p_value", r.p_value).put("df", r.df).put("nobs", r.nobs);
  return d.release();
}

// Takes no options. The observation count is exposed under the key "n", whereas arch_lm names its
// count "nobs".
PyObject* py_jarque_bera(Args& a) {
  const Vector x = a.vec1("x");
  const diag::JarqueBeraResult r = diag::jarque_bera(x);
  Dict d;
  d.put("statistic", r.statistic)
      .put("p_value", r.p_value)
      .put("skewness", r.skewness)
      .put("kurtosis", r.kurtosis)
      .put("n", r.nobs);
  return d.release();
}

}  // namespace

// Only y is required; nlags and adjusted fall back to 20 and false as read in py_acf.
const Function acf{
    {"acf", {"y", "nlags", "adjusted"}, 1},
    "acf(y, nlags=20, adjusted=False)\n--\n\n"
    "Autocorrelation function with Bartlett standard errors.\n"
    "\n"
    "Follows statsmodels' conventions exactly (validated to 1e-12).\n"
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

// This docstring documents the array return that py_pacf produces for both methods, and a bound of
// nlags < len(y) / 2, which is tighter than the bound of acf and ljung_box.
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

// Worked statistic: with n = 200 and r_1 = 0.1, Q(1) = 200 * 202 * 0.01 / 199, about 2.03, against
// a Box-Pierce value of 200 * 0.01 = 2. The Ljung-Box weight n + 2 over n - j always makes it the
// larger of the two.
const Function ljung_box{
    {"ljung_box", {"y", "nlags"}, 1},
    "ljung_box(y, nlags=10)\n--\n\n"
    "Ljung-Box and Box-Pierce portmanteau tests for lags 1..=nlags.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, 1-D\n"
    "    The series (typically model residuals), oldest first.\n"
    "nlags : int, default 10\n"
    "    Highest lag, 1 <= nlags <= len(y) - 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"lags\" : uint64 ndarray, 1 .. nlags.\n"
    "    \"lb_stat\", \"lb_pvalue\" : ndarray (nlags,), Ljung-Box Q(k) =\n"
    "    n (n + 2) sum_{j<=k} r_j**2 / (n - j) and its chi2(k) p-value.\n"
    "    \"bp_stat\", \"bp_pvalue\" : ndarray (nlags,), Box-Pierce Q(k) =\n"
    "    n sum_{j<=k} r_j**2 and its chi2(k) p-value.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Non-finite values, fewer than 2 observations, nlags out of range or\n"
    "    a constant series.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Agrees with statsmodels' acorr_ljungbox(y, lags=nlags, boxpierce=True).\n"
    "\n"
    "References\n"
    "----------\n"
    "Box, G. E. P. and Pierce, D. A. (1970). JASA 65, 1509-1526.\n"
    "Ljung, G. M. and Box, G. E. P. (1978). Biometrika 65, 297-303.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np, velkor\n"
    ">>> y = np.random.default_rng(0).standard_normal(200)\n"
    ">>> velkor.ljung_box(y, nlags=5)[\"lb_pvalue\"].shape\n"
    "(5,)",
    &py_ljung_box,
};

// The example traces as follows. For x = [0, 1] the mean is 0.5, m2 = 0.25, m3 = 0 and m4 =
// 0.0625. That gives S = 0 and K = 1, so the statistic is 2 / 6 * (0 + (1 - 3)**2 / 4) = 1/3.
const Function jarque_bera{
    {"jarque_bera", {"x"}, 1},
    "jarque_bera(x)\n--\n\n"
    "Jarque-Bera normality test.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, 1-D\n"
    "    The sample, at least 2 finite values.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"statistic\" : float, n / 6 * (S**2 + (K - 3)**2 / 4).\n"
    "    \"p_value\" : float, chi2(2) upper tail.\n"
    "    \"skewness\" : float, S = m3 / m2**1.5 (moments with divisor n).\n"
    "    \"kurtosis\" : float, K = m4 / m2**2, raw (3 for normal data).\n"
    "    \"n\" : int, the number of observations.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Non-finite values, fewer than 2 observations or a constant sample.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Agrees with statsmodels.stats.stattools.jarque_bera and\n"
    "scipy.stats.jarque_bera.\n"
    "\n"
    "References\n"
    "----------\n"
    "Jarque, C. M. and Bera, A. K. (1987). International Statistical Review\n"
    "55, 163-172.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np, velkor\n"
    ">>> velkor.jarque_bera(np.array([0.0, 1.0]))[\"statistic\"]\n"
    "0.3333333333333333",
    &py_jarque_bera,
};

// With the default nlags = 4, a series needs at least 10 residuals. A series of 500, as in the
// example, gives a regression on 496 observations, and "df" is simply nlags.
const Function arch_lm{
    {"arch_lm", {"resid", "nlags"}, 1},
    "arch_lm(resid, nlags=4)\n--\n\n"
    "Engle's ARCH-LM test following statsmodels' convention (het_arch).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "resid : ndarray of float64, 1-D\n"
    "    Residuals, oldest first; they are squared as given, not demeaned.\n"
    "nlags : int, default 4\n"
    "    Lags of the squared residuals, nlags >= 1 and\n"
    "    len(resid) >= 2 * nlags + 2.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"statistic\" : float, (n - nlags) * R**2 of the regression of\n"
    "    resid_t**2 on a constant and nlags of its lags.\n"
    "    \"p_value\" : float, chi2(nlags) upper tail.\n"
    "    \"df\" : int, nlags.\n"
    "    \"nobs\" : int, n - nlags, the regression's sample size.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Non-finite values, nlags = 0, too short a series, or squared\n"
    "    residuals whose lags are collinear (for example constant).\n"
    "\n"
    "References\n"
    "----------\n"
    "Engle, R. F. (1982). Autoregressive conditional heteroscedasticity with\n"
    "estimates of the variance of United Kingdom inflation. Econometrica 50,\n"
    "987-1007.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np, velkor\n"
    ">>> e = np.random.default_rng(0).standard_normal(500)\n"
    ">>> velkor.arch_lm(e, nlags=4)[\"df\"]\n"
    "4",
    &py_arch_lm,
};

}  // namespace velkor::py
