// Python functions of the unit-root and stationarity tests (velkor_diag).
#include "functions.hpp"
#include "options.hpp"
#include "results.hpp"
#include "velkor_diag/unitroot.hpp"

namespace velkor::py {
namespace {

using diag::Autolag;
using diag::KpssLags;

// autolag (default "aic") carrying maxlag; None means maxlag is the fixed lag.
// Both arguments are converted before the autolag value is checked.
Autolag parse_autolag(const Args& a) {
  // rule stays empty only for an explicit autolag=None, because an omitted argument is not Py_None
  // and so takes the "aic" default through a.str.
  std::optional<std::string> rule;
  if (a.raw("autolag") != Py_None) rule = a.str("autolag", "aic");
  // maxlag is converted even when a rule is given, so a bad maxlag is reported before an unknown
  // autolag string; absent or None gives an empty optional.
  const auto maxlag = a.opt_u64("maxlag");
  // With autolag=None, maxlag is the lag itself, so autolag=None, maxlag=4 yields
  // Autolag::fixed(4).
  if (!rule) {
    if (!maxlag) throw ValueError("autolag=None requires an explicit maxlag (used as fixed lag)");
    return Autolag::fixed(*maxlag);
  }
  Autolag::Rule r;
  // Only the criteria accept both cases; "t-stat" is compared exactly, so "T-STAT" reaches
  // unknown_option.
  if (*rule == "aic" || *rule == "AIC") {
    r = Autolag::Rule::Aic;
  } else if (*rule == "bic" || *rule == "BIC") {
    r = Autolag::Rule::Bic;
  } else if (*rule == "t-stat") {
    r = Autolag::Rule::TStat;
  } else {
    unknown_option("autolag", *rule, "\"aic\", \"bic\", \"t-stat\", or None");
  }
  // An empty maxlag is passed through unchanged, leaving the search bound to diag; the docstring
  // gives that default.
  return Autolag::search(r, maxlag);
}

// Arguments are converted in parameter order first; the option values are
// then checked, autolag before regression.
PyObject* py_adf(Args& a) {
  // These conversions fix which error a caller sees first: y, then regression as text, then
  // autolag and maxlag inside parse_autolag, and only after that the regression value in
  // adf_regression.
  const Vector y = a.vec1("y");
  const std::string regression = a.str("regression", "c");
  const Autolag autolag = parse_autolag(a);
  // adf_regression turns the regression string into the number of deterministic terms that
  // diag::adf takes as ntrend.
  const unsigned ntrend = adf_regression(regression);
  const diag::AdfResult r = diag::adf(y, ntrend, autolag);
  Dict d;
  // The chained puts build the returned dict; crit is a nested dict built by crit_dict from the
  // 1%, 5% and 10% values.
  d.put("statistic", r.statistic)
      .put("p_value", r.p_value)
      .put("used_lag", r.used_lag)
      .put("nobs", r.nobs)
      .set("crit", crit_dict(r.crit.one, r.crit.five, r.crit.ten));
  // release hands the dict's reference to the Python caller.
  return d.release();
}

// nlags is any object, read after the regression option is checked.
PyObject* py_kpss(Args& a) {
  const Vector y = a.vec1("y");
  // Unlike adf, only "c" and "ct" are accepted here, so "n" is rejected; ct turns on detrending.
  const std::string regression = a.str("regression", "c");
  bool trend = false;
  if (regression == "ct") {
    trend = true;
  } else if (regression != "c") {
    unknown_option("regression", regression, "\"c\" or \"ct\"");
  }
  // A default KpssLags is used for an omitted nlags, for None and for "auto", so all three reach
  // diag::kpss identically.
  KpssLags lags;
  PyObject* raw = a.raw("nlags");
  // raw is nullptr when nlags was not passed, which is treated like None.
  if (raw != nullptr && raw != Py_None) {
    // Strings pick a rule; any other object goes through a.u64, so a float or negative value fails
    // in that conversion rather than here.
    if (PyUnicode_Check(raw)) {
      const std::string rule = a.str("nlags");
      if (rule == "legacy") {
        lags.rule = KpssLags::Rule::Legacy;
      } else if (rule != "auto") {
        unknown_option("nlags", rule, "\"auto\", \"legacy\", or an integer");
      }
    } else {
      // No bound against the series length is applied here; a fixed value is passed to diag::kpss
      // as is.
      lags = KpssLags::fixed(a.u64("nlags"));
    }
  }
  const diag::KpssResult r = diag::kpss(y, trend, lags);
  Dict d;
  // lags reports the bandwidth diag::kpss actually used, so for "auto" the caller sees the chosen
  // value.
  d.put("statistic", r.statistic).put("p_value", r.p_value).put("lags", r.lags);
  return d.release();
}

PyObject* py_check_stationarity(Args& a) {
  const Vector y = a.vec1("y");
  // alpha is passed on without a range check here; the docstring lists alpha outside (0, 1) among
  // the ValueErrors.
  const double alpha = a.f64("alpha", 0.05);
  // check_stationarity_at runs both tests and returns enum quadrant and recommendation, which
  // to_string turns into the strings the docstring lists.
  const diag::StationarityCheck c = diag::check_stationarity_at(y, alpha);
  Dict d;
  d.put("quadrant", diag::to_string(c.quadrant))
      .put("recommendation", diag::to_string(c.recommendation))
      .put("interpretation", c.interpretation)
      .put("adf_statistic", c.adf.statistic)
      .put("adf_p_value", c.adf.p_value)
      .put("kpss_statistic", c.kpss.statistic)
      .put("kpss_p_value", c.kpss.p_value)
      .put("alpha", c.alpha);
  return d.release();
}

}  // namespace

// A Function pairs the Python name, the parameter names in call order and a count, the docstring
// (whose part before "--" is the text signature read by Python's introspection), and the handler.
const Function adf{
    {"adf", {"y", "regression", "autolag", "maxlag"}, 1},
    "adf(y, regression=\"c\", autolag=..., maxlag=None)\n--\n\n"
    "Augmented Dickey-Fuller unit-root test with MacKinnon p-values.\n"
    "\n"
    "Regresses the first difference of `y` on its lagged level, lagged\n"
    "differences and deterministic terms; the null hypothesis is a unit root.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first.\n"
    "regression : {\"n\", \"c\", \"ct\"}, default \"c\"\n"
    "    Deterministic terms: none, a constant, or a constant and linear trend.\n"
    "autolag : {\"aic\", \"bic\", \"t-stat\"} or None, default \"aic\"\n"
    "    Lag selection over 0 ... maxlag on a common sample: Akaike or Schwarz\n"
    "    criterion, or the last lag whose t statistic has |t| >= 1.645. None uses\n"
    "    `maxlag` as a fixed lag (then `maxlag` is required). \"AIC\" and \"BIC\"\n"
    "    are accepted too.\n"
    "maxlag : int or None, default None\n"
    "    Largest lag searched; None uses min(n/2 - ntrend - 1,\n"
    "    ceil(12*(n/100)^(1/4))), ntrend the number of deterministic terms.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"statistic\" (float, the t statistic of the lagged level), \"p_value\"\n"
    "    (float, MacKinnon 1994), \"used_lag\" (int), \"nobs\" (int, observations\n"
    "    of the final regression, n - 1 - used_lag), \"crit\" (dict \"1%\", \"5%\",\n"
    "    \"10%\" of floats, MacKinnon 2010 at nobs).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown option, NaN or infinity in `y`, a constant or too short series,\n"
    "    a lag above n/2 - ntrend - 1, or a singular regression.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Agrees with statsmodels' `adfuller` (statistic, p-value, lag, nobs and\n"
    "critical values) to 1e-8.\n"
    "\n"
    "References\n"
    "----------\n"
    "Said, S. E. and Dickey, D. A. (1984). Biometrika 71, 599-607.\n"
    "MacKinnon, J. G. (1994). Journal of Business & Economic Statistics 12, 167-176.\n"
    "MacKinnon, J. G. (2010). Queen's Economics Department Working Paper 1227.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = adf(np.cumsum(np.random.default_rng(0).standard_normal(200)))\n"
    ">>> r[\"p_value\"] > 0.05\n"
    "True",
    &py_adf,
};

// The docstring's p-value bounds come from diag::kpss; this binding only copies the value into the
// dict.
const Function kpss{
    {"kpss", {"y", "regression", "nlags"}, 1},
    "kpss(y, regression=\"c\", nlags=None)\n--\n\n"
    "KPSS stationarity test; the null hypothesis is (level or trend) stationarity.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, n >= 4.\n"
    "regression : {\"c\", \"ct\"}, default \"c\"\n"
    "    Level stationarity (demeaned) or trend stationarity (detrended).\n"
    "nlags : {\"auto\", \"legacy\"}, int or None, default None\n"
    "    Bartlett bandwidth of the long-run variance: \"auto\" (or None) the\n"
    "    Hobijn-Franses-Ooms rule, \"legacy\" ceil(12*(n/100)^(1/4)), or a fixed\n"
    "    integer below n.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"statistic\" (float), \"p_value\" (float), \"lags\" (int, the bandwidth).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown option, NaN or infinity in `y`, a constant or too short series,\n"
    "    or nlags >= n.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The p-value is interpolated linearly in the critical values of\n"
    "Kwiatkowski et al. (1992, Table 1) and bounded to [0.01, 0.10], as in\n"
    "statsmodels' `kpss`.\n"
    "\n"
    "References\n"
    "----------\n"
    "Kwiatkowski, D., Phillips, P. C. B., Schmidt, P. and Shin, Y. (1992).\n"
    "Journal of Econometrics 54, 159-178.\n"
    "Hobijn, B., Franses, P. H. and Ooms, M. (2004). Statistica Neerlandica 58, 483-502.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> kpss(np.random.default_rng(0).standard_normal(200))[\"p_value\"]\n"
    "0.1",
    &py_kpss,
};

// Only y lacks a default in the text signature; alpha falls back to 0.05 inside
// py_check_stationarity.
const Function check_stationarity{
    {"check_stationarity", {"y", "alpha"}, 1},
    "check_stationarity(y, alpha=0.05)\n--\n\n"
    "Stationarity decision: ADF and KPSS run together and classified.\n"
    "\n"
    "Runs the ADF test (null: unit root; constant, lag by AIC) and the KPSS test\n"
    "(null: level stationarity; automatic bandwidth) on the same series and\n"
    "puts the pair of decisions at level `alpha` into the confirmatory quadrant,\n"
    "with a teaching interpretation and a concrete recommendation.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "alpha : float, default 0.05\n"
    "    Significance level, 0 < alpha < 1; a p-value equal to alpha does not reject.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"quadrant\" (str: \"Stationary\" ADF rejects only, \"UnitRoot\" KPSS rejects\n"
    "    only, \"Conflict\" both reject, \"Inconclusive\" neither), \"recommendation\"\n"
    "    (str: \"Proceed\", \"Difference\" or \"Detrend\"), \"interpretation\" (str),\n"
    "    \"adf_statistic\", \"adf_p_value\", \"kpss_statistic\", \"kpss_p_value\",\n"
    "    \"alpha\" (floats).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    alpha outside (0, 1), or any error of the ADF test (reported first) or\n"
    "    of the KPSS test.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The KPSS p-value lies in [0.01, 0.10], so KPSS never rejects at\n"
    "alpha <= 0.01 and always rejects at alpha > 0.10.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> check_stationarity(np.cumsum(np.random.default_rng(0).standard_normal(300)))[\"recommendation\"]\n"
    "'Difference'",
    &py_check_stationarity,
};

}  // namespace velkor::py
