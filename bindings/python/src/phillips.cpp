// Python functions of the Phillips-Perron and Phillips-Ouliaris tests (velkor_diag).
#include "functions.hpp"
#include "options.hpp"
#include "results.hpp"
#include "velkor_diag/phillips.hpp"

namespace velkor::py {
namespace {

// Absent critical values map to None; Py_NewRef takes a new reference so the Ref owns its own
// count on None, just as it owns the dict returned otherwise.
Ref crit_or_none(const std::optional<diag::CriticalValues>& c) {
  if (!c) return Ref(Py_NewRef(Py_None));
  return crit_dict(c->one, c->five, c->ten);
}

// Arguments are converted in parameter order first; the option values are
// then checked, test_type first.
PyObject* py_phillips_perron(Args& a) {
  const Vector y = a.vec1("y");
  const std::string regression = a.str("regression", "c");
  const std::string test_type = a.str("test_type", "tau");
  const std::optional<std::uint64_t> lags = a.opt_u64("lags");
  // The flag is passed to the library, and ztau and zalpha are both put in the result dict
  // whatever its value.
  bool rho = false;
  // Matching is case-sensitive: only "tau" and "rho" are accepted.
  if (test_type == "rho") {
    rho = true;
  } else if (test_type != "tau") {
    unknown_option("test_type", test_type, "\"tau\" or \"rho\"");
  }
  // regression is validated only after test_type, through the same adf_regression mapping that
  // panel_unit_root uses.
  const unsigned ntrend = adf_regression(regression);
  // An omitted lags stays std::nullopt and the choice is left to phillips_perron; the value that
  // comes back in r.lags is what the dict reports as "lags".
  const diag::PpResult r = diag::phillips_perron(y, ntrend, rho, lags);
  Dict d;
  d.put("stat", r.stat)
      .put("ztau", r.ztau)
      .put("zalpha", r.zalpha)
      .put("pvalue", r.pvalue)
      .put("lags", r.lags)
      .put("nobs", r.nobs)
      .set("crit", crit_dict(r.crit.one, r.crit.five, r.crit.ten));
  return d.release();
}

PyObject* py_phillips_ouliaris(Args& a) {
  // All five arguments are converted before any option is checked, so a conversion error in
  // bandwidth wins over an unknown test_type.
  const Vector y = a.vec1("y");
  const Matrix x = a.matrix("x");
  const std::string trend = a.str("trend", "c");
  const std::string test_type = a.str("test_type", "Zt");
  const std::optional<std::uint64_t> bandwidth = a.opt_u64("bandwidth");
  bool zt = true;
  // Only the first letter's case varies: "Zt"/"zt" and "Za"/"za" are accepted; "ZT" or "zA" go to
  // unknown_option.
  if (test_type == "Za" || test_type == "za") {
    zt = false;
  } else if (test_type != "Zt" && test_type != "zt") {
    unknown_option("test_type", test_type, "\"Zt\" or \"Za\"");
  }
  // The column check runs after test_type and before trend, so an x of shape (T, 0) fails here
  // even with a bad trend string; with m columns the test has 1 + m variables, at least 2.
  if (x.cols() == 0)
    throw ValueError(
        "phillips_ouliaris requires at least one regressor column in x (n_vars = 1 + ncols(x) must be >= 2)");
  // The trend string is mapped locally to a deterministic-term count: "n" 0, "c" 1, "ct" 2; ntrend
  // starts at 0 so "n" needs no assignment.
  unsigned ntrend = 0;
  if (trend == "c") {
    ntrend = 1;
  } else if (trend == "ct") {
    ntrend = 2;
  } else if (trend != "n") {
    unknown_option("trend", trend, "\"n\", \"c\", or \"ct\"");
  }
  // bandwidth is optional; std::nullopt leaves the choice to phillips_ouliaris.
  const diag::PoResult r = diag::phillips_ouliaris(y, x, ntrend, zt, bandwidth);
  Dict d;
  // Only the statistic selected by zt is returned as stat; unlike phillips_perron there are no
  // separate entries for both statistics.
  d.put("stat", r.stat)
      .put("pvalue", r.pvalue)
      .set("crit", crit_or_none(r.crit))
      .put("lags", r.lags)
      .put("nobs", r.nobs)
      .put("n_vars", r.n_vars);
  return d.release();
}

}  // namespace

// The trailing 1 matches y, the only parameter without a default.
const Function phillips_perron{
    {"phillips_perron", {"y", "regression", "test_type", "lags"}, 1},
    "phillips_perron(y, regression=\"c\", test_type=\"tau\", lags=None)\n--\n\n"
    "Phillips-Perron unit-root test; the null hypothesis is a unit root.\n"
    "\n"
    "Semiparametric: the first-order levels regression of `y` on its lag and\n"
    "deterministic terms is corrected for serial correlation by a Bartlett\n"
    "long-run variance of its residuals instead of added lagged differences.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first.\n"
    "regression : {\"n\", \"c\", \"ct\"}, default \"c\"\n"
    "    Deterministic terms: none, a constant, or a constant and linear trend.\n"
    "test_type : {\"tau\", \"rho\"}, default \"tau\"\n"
    "    Statistic reported as \"stat\": Z-tau (\"tau\") or Z-alpha (\"rho\").\n"
    "lags : int or None, default None\n"
    "    Bandwidth of the Bartlett long-run variance, at most n - 1; None uses\n"
    "    ceil(12*(n/100)^(1/4)) with the full length n.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"stat\" (float, the statistic of `test_type`), \"ztau\", \"zalpha\"\n"
    "    (floats, both statistics), \"pvalue\" (float), \"lags\" (int, the\n"
    "    bandwidth), \"nobs\" (int, rows of the levels regression, n - 1), \"crit\"\n"
    "    (dict \"1%\", \"5%\", \"10%\" of floats at nobs).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown option, NaN or infinity in `y`, a constant or too short series,\n"
    "    lags above n - 1, or a degenerate regression.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Z-tau p-values and critical values are MacKinnon's (1994, 2010); Z-alpha\n"
    "ones come from the Z-alpha response surfaces used by arch. Statistic,\n"
    "p-value and critical values agree with arch's `PhillipsPerron` to better\n"
    "than 1e-10.\n"
    "\n"
    "References\n"
    "----------\n"
    "Phillips, P. C. B. and Perron, P. (1988). Biometrika 75, 335-346.\n"
    "MacKinnon, J. G. (1994). Journal of Business & Economic Statistics 12, 167-176.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = phillips_perron(np.cumsum(np.random.default_rng(0).standard_normal(200)))\n"
    ">>> r[\"pvalue\"] > 0.05\n"
    "True",
    &py_phillips_perron,
};

// The trailing 2 matches y and x, the two parameters without defaults.
const Function phillips_ouliaris{
    {"phillips_ouliaris", {"y", "x", "trend", "test_type", "bandwidth"}, 2},
    "phillips_ouliaris(y, x, trend=\"c\", test_type=\"Zt\", bandwidth=None)\n--\n\n"
    "Phillips-Ouliaris residual-based cointegration test; the null hypothesis\n"
    "is no cointegration.\n"
    "\n"
    "Regresses `y` on the columns of `x` and the deterministic terms of `trend`,\n"
    "then tests the AR(1) coefficient of the residuals with a Bartlett\n"
    "long-run-variance correction.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    The dependent series.\n"
    "x : ndarray of float64, shape (T, m), m >= 1\n"
    "    The m stochastic regressors, used as they are. Deterministic terms come\n"
    "    from `trend`; do not add a constant column.\n"
    "trend : {\"n\", \"c\", \"ct\"}, default \"c\"\n"
    "    Deterministic terms: none, a constant, or a constant and linear trend.\n"
    "test_type : {\"Zt\", \"Za\"}, default \"Zt\"\n"
    "    The t-type (\"Zt\") or coefficient-type (\"Za\") statistic; \"zt\" and \"za\"\n"
    "    are accepted too.\n"
    "bandwidth : int or None, default None\n"
    "    Bandwidth of the Bartlett long-run variance of the AR(1) residuals;\n"
    "    None uses floor(4*((T-1)/100)^(2/9)).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"stat\" (float), \"pvalue\" (float; NaN when there is none), \"crit\" (dict\n"
    "    \"1%\", \"5%\", \"10%\" of floats, or None when there are none), \"lags\"\n"
    "    (int, the bandwidth), \"nobs\" (int, T), \"n_vars\" (int, 1 + m).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown option, x without columns or with another number of rows than\n"
    "    y, NaN or infinity, a too short sample, or a degenerate regression.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Za is statistic-only (p-value NaN, crit None). The Zt p-value and critical\n"
    "values come from the MacKinnon (1994, 2010) cointegration surfaces in\n"
    "N = 1 + m, as statsmodels' `coint` uses them: the p-value exists for\n"
    "N <= 6, the critical values for trend \"c\" or \"ct\" and N <= 12. The\n"
    "statistic agrees with arch's `phillips_ouliaris` (Bartlett kernel, same\n"
    "bandwidth); arch's p-values come from its own tables.\n"
    "\n"
    "References\n"
    "----------\n"
    "Phillips, P. C. B. and Ouliaris, S. (1990). Econometrica 58, 165-193.\n"
    "MacKinnon, J. G. (2010). Queen's Economics Department Working Paper 1227.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> rng = np.random.default_rng(0)\n"
    ">>> x = np.cumsum(rng.standard_normal(300))\n"
    ">>> r = phillips_ouliaris(x + rng.standard_normal(300), x[:, None])\n"
    ">>> r[\"pvalue\"] < 0.01\n"
    "True",
    &py_phillips_ouliaris,
};

}  // namespace velkor::py
