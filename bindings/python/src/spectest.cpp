// Python functions of velkor_spectest: chow_test, reset_test, cusum_test and
// heteroskedasticity_test.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_spectest/breusch_pagan.hpp"
#include "velkor_spectest/chow.hpp"
#include "velkor_spectest/cusum.hpp"
#include "velkor_spectest/reset.hpp"
#include "velkor_spectest/white.hpp"

namespace velkor::py {
namespace {

// Reads y, the design columns and split, runs the Chow test, and copies all seven result fields
// into a dict. For example, n = 100, k = 2 and split = 50 give df_num = 2 and df_den = 100 - 4 =
// 96. This function does not check the split range k < split < n - k; split reaches chow_test
// unchanged.
PyObject* py_chow_test(Args& a) {
  const Vector y = a.vec1("y");
  const spectest::Columns x = a.design_columns("x");
  const std::uint64_t split = a.u64("split");
  // Nothing is caught here, so an exception thrown by chow_test leaves this function as it is.
  const spectest::ChowTest r = spectest::chow_test(y, x, split);
  // put stores plain values such as doubles and counts. set stores Python objects that are already
  // built, such as arrays.
  Dict d;
  d.put("fstat", r.fstat)
      .put("df_num", r.df_num)
      .put("df_den", r.df_den)
      .put("pvalue", r.pvalue)
      .put("ssr_pooled", r.ssr_pooled)
      .put("ssr1", r.ssr1)
      .put("ssr2", r.ssr2);
  // release() hands the dict's reference to the caller, so the Dict no longer owns it when it goes
  // out of scope.
  return d.release();
}

// max_power defaults to 3. That adds yhat^2 and yhat^3, giving df_num = 2. The binding does not
// check the minimum of 2; reset_test receives the value as given.
PyObject* py_reset_test(Args& a) {
  const Vector y = a.vec1("y");
  const spectest::Columns x = a.design_columns("x");
  const std::uint64_t max_power = a.u64("max_power", 3);
  const spectest::ResetTest r = spectest::reset_test(y, x, max_power);
  Dict d;
  d.put("fstat", r.fstat).put("df_num", r.df_num).put("df_den", r.df_den).put("pvalue", r.pvalue);
  return d.release();
}

// Runs the CUSUM test and returns its path and two bound lines as arrays, plus sigma. For example,
// n = 50 and k = 2 give three arrays of n - k = 48 entries each.
PyObject* py_cusum_test(Args& a) {
  const Vector y = a.vec1("y");
  const spectest::Columns x = a.design_columns("x");
  // r is not const because its three vectors are moved into array() below.
  spectest::CusumTest r = spectest::cusum_test(y, x);
  Dict d;
  d.set("path", array(std::move(r.path)))
      .set("bound_upper", array(std::move(r.bound_upper)))
      .set("bound_lower", array(std::move(r.bound_lower)))
      .put("sigma", r.sigma);
  return d.release();
}

// test defaults to "white". "bp" is accepted as a second spelling of "breusch_pagan", but the
// error text names only the two long forms.
PyObject* py_heteroskedasticity_test(Args& a) {
  const Vector y = a.vec1("y");
  const spectest::Columns x = a.design_columns("x");
  const std::string test = a.str("test", "white");
  // r is default-constructed so that either branch can assign it. If unknown_option returned
  // normally, this default HetTest would be what gets reported.
  spectest::HetTest r;
  // The comparison is exact and case-sensitive, so a string such as "White" goes to
  // unknown_option.
  if (test == "white") {
    r = spectest::white_test(y, x);
  } else if (test == "breusch_pagan" || test == "bp") {
    r = spectest::breusch_pagan_test(y, x);
  } else {
    unknown_option("test", test, "\"white\" or \"breusch_pagan\"");
  }
  // Both result forms are returned: the LM statistic with its df and p-value, and the F form with
  // its own p-value.
  Dict d;
  d.put("statistic", r.statistic)
      .put("df", r.df)
      .put("pvalue", r.pvalue)
      .put("fstat", r.fstat)
      .put("f_pvalue", r.f_pvalue);
  return d.release();
}

}  // namespace

// The entry holds the name, the parameter names in positional order, and the count of leading
// required parameters (all three here). A docstring that starts with "name(args)\n--\n\n" is the
// form CPython exposes as __text_signature__.
const Function chow_test{
    {"chow_test", {"y", "x", "split"}, 3},
    "chow_test(y, x, split)\n--\n\n"
    "Chow test for a structural break at a known, 0-indexed split.\n"
    "\n"
    "F test that the regression of `y` on the n x k design `x` has the same\n"
    "coefficients before and after the split:\n"
    "F = ((SSR_pooled - SSR_1 - SSR_2) / k) / ((SSR_1 + SSR_2) / (n - 2k)).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response, oldest first.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    Design, used as given: include a column of ones for an intercept.\n"
    "split : int\n"
    "    Index of the first observation of the second sub-sample (the size of\n"
    "    the first); requires k < split < n - k.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``fstat`` (float), ``df_num`` (int, k), ``df_den`` (int, n - 2k),\n"
    "    ``pvalue`` (float), ``ssr_pooled`` (float, all n observations),\n"
    "    ``ssr1`` and ``ssr2`` (float, the two sub-samples).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, an invalid split, a singular sub-sample\n"
    "    design, or an F statistic of 0/0 (all three fits exact).\n"
    "\n"
    "References\n"
    "----------\n"
    "Chow, G. C. (1960). Tests of equality between sets of coefficients in\n"
    "two linear regressions. Econometrica 28(3), 591-605.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = chow_test(y, np.column_stack([np.ones(len(y)), x1]), split=100)\n",
    &py_chow_test,
};

// Only y and x are required. max_power is optional, matching the default of 3 read in
// py_reset_test.
const Function reset_test{
    {"reset_test", {"y", "x", "max_power"}, 2},
    "reset_test(y, x, max_power=3)\n--\n\n"
    "Ramsey RESET test of functional form.\n"
    "\n"
    "F test of the powers yhat^2 ... yhat^max_power of the fitted values added\n"
    "to the OLS of `y` on the n x k design `x` (the fitted values unscaled).\n"
    "Agrees with statsmodels ``linear_reset(..., test_type=\"fitted\",\n"
    "use_f=True)``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    Design, used as given: include a column of ones for an intercept.\n"
    "max_power : int, default 3\n"
    "    Highest power of the fitted values; at least 2.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``fstat`` (float), ``df_num`` (int, max_power - 1), ``df_den`` (int,\n"
    "    n - k - df_num), ``pvalue`` (float).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, max_power < 2, too few observations for\n"
    "    the augmented regression, or a singular design.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ramsey, J. B. (1969). Tests for specification errors in classical linear\n"
    "least-squares regression analysis. JRSS B 31(2), 350-371.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = reset_test(y, np.column_stack([np.ones(len(y)), x1]), max_power=3)\n",
    &py_reset_test,
};

// Both y and x are required, and no option is read.
const Function cusum_test{
    {"cusum_test", {"y", "x"}, 2},
    "cusum_test(y, x)\n--\n\n"
    "CUSUM test of Brown, Durbin and Evans (1975) on recursive residuals.\n"
    "\n"
    "Cumulates the recursive residuals w_k ... w_{n-1} of the OLS of `y` on\n"
    "the n x k design `x`, divided by the full-sample residual standard\n"
    "deviation sigma = sqrt(SSR / (n - k)). The coefficients are unstable at\n"
    "the 5 % level if the path crosses a bound line\n"
    "+-0.948 (sqrt(m) + 2 r / sqrt(m)), m = n - k, r = 1 ... m.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response, oldest first.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    Design, used as given: include a column of ones for an intercept.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``path``, ``bound_upper``, ``bound_lower`` (ndarray of float64, shape\n"
    "    (n - k,)) and ``sigma`` (float).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, n <= k, an exact fit (sigma = 0), or a\n"
    "    rank-deficient first window of k observations.\n"
    "\n"
    "References\n"
    "----------\n"
    "Brown, R. L., Durbin, J. and Evans, J. M. (1975). Techniques for testing\n"
    "the constancy of regression relationships over time. JRSS B 37(2),\n"
    "149-192.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = cusum_test(y, np.column_stack([np.ones(len(y)), x1]))\n",
    &py_cusum_test,
};

// y and x are required. test is optional and falls back to "white" in py_heteroskedasticity_test.
const Function heteroskedasticity_test{
    {"heteroskedasticity_test", {"y", "x", "test"}, 2},
    "heteroskedasticity_test(y, x, test=\"white\")\n--\n\n"
    "Heteroskedasticity test on the OLS regression of y on x.\n"
    "\n"
    "The n x k design `x` must include a constant column. ``test=\"white\"``\n"
    "regresses the squared residuals on all squares and cross-products of the\n"
    "columns (White 1980); ``test=\"breusch_pagan\"`` (or ``\"bp\"``) on the\n"
    "design itself, in Koenker's studentised form. The LM statistic is\n"
    "n R^2 of that auxiliary regression, chi-square with df = (auxiliary\n"
    "columns - 1); the F form tests the same auxiliary slopes.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    Design with a constant column, used as given.\n"
    "test : {\"white\", \"breusch_pagan\"}, default \"white\"\n"
    "    Which test.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``statistic`` (float, LM), ``df`` (int), ``pvalue`` (float),\n"
    "    ``fstat`` (float), ``f_pvalue`` (float).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, no constant column, too few observations,\n"
    "    a singular auxiliary design (e.g. White with a dummy), squared\n"
    "    residuals without variation, or an unknown `test`.\n"
    "\n"
    "References\n"
    "----------\n"
    "White, H. (1980). A heteroskedasticity-consistent covariance matrix\n"
    "estimator and a direct test for heteroskedasticity. Econometrica 48(4).\n"
    "Koenker, R. (1981). A note on studentizing a test for\n"
    "heteroscedasticity. Journal of Econometrics 17(1), 107-112.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = heteroskedasticity_test(y, np.column_stack([np.ones(len(y)), x1]), test=\"bp\")\n",
    &py_heteroskedasticity_test,
};

}  // namespace velkor::py
