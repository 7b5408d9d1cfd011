// Python function of velkor_panelroot: panel_unit_root.
#include "functions.hpp"
#include "options.hpp"
#include "results.hpp"
#include "velkor_panelroot/dispatch.hpp"

namespace velkor::py {
namespace {

using diag::Autolag;
using panelroot::PanelRootTest;

// A 2-D array (rows = units), else a sequence of 1-D arrays; the error of
// the first attempt is cleared before the second.
std::vector<Vector> panel_units(const Args& a) {
  // First reading: a 2-D float array whose rows are copied out one by one as unit series, so an
  // array of shape (3, 50) yields three units of 50 observations each, all of equal length.
  try {
    const Matrix m = a.matrix("data");
    std::vector<Vector> units;
    units.reserve(static_cast<std::size_t>(m.rows()));
    for (Index i = 0; i < m.rows(); ++i) units.emplace_back(m.row(i).transpose());
    return units;
  } catch (const PyErrSet&) {
    // A failed conversion leaves a Python exception pending; it is cleared so the second reading
    // starts without it and cannot return with a stale error still set.
    PyErr_Clear();
  }
  try {
    // Second reading: a sequence of 1-D arrays, one per unit, each keeping its own length, which
    // is the route by which units of different lengths arrive.
    return a.vec1_list("data");
  } catch (const PyErrSet&) {
    PyErr_Clear();
  }
  // Only PyErrSet is caught above, so any other exception from either reading propagates as it is;
  // this message stands in for both cleared errors.
  throw ValueError("data must be a 2-D array (rows = units) or a list of 1-D per-unit arrays");
}

// None: AIC; an int: that fixed lag; "aic"/"AIC", "bic"/"BIC", "t-stat".
Autolag parse_lags(const Args& a) {
  PyObject* raw = a.raw("lags");
  // An omitted argument (raw is null) and an explicit None both mean an AIC search; the max lag
  // stays unset here and is filled in by the caller from max_lags.
  if (raw == nullptr || raw == Py_None) return Autolag::search(Autolag::Rule::Aic, std::nullopt);
  if (PyUnicode_Check(raw)) {
    // Matching is exact: only the listed spellings are accepted, so "Aic" or "T-STAT" go to
    // unknown_option.
    const std::string s = a.str("lags");
    if (s == "aic" || s == "AIC") return Autolag::search(Autolag::Rule::Aic, std::nullopt);
    if (s == "bic" || s == "BIC") return Autolag::search(Autolag::Rule::Bic, std::nullopt);
    if (s == "t-stat") return Autolag::search(Autolag::Rule::TStat, std::nullopt);
    unknown_option("lags", s, "None, an int, or \"aic\"/\"bic\"/\"t-stat\"");
  }
  // Python bool is a subclass of int and supports __index__, so it is excluded explicitly;
  // otherwise True would be read as a fixed lag of 1.
  if (PyIndex_Check(raw) && !PyBool_Check(raw)) {
    // Ref owns the new reference PyNumber_Index returns, and it is null when that call fails with
    // an exception set.
    Ref idx(PyNumber_Index(raw));
    if (idx) {
      // The conversion reports failure as the all-ones value with an exception set; a negative int
      // such as -2 or one above 64 bits fails this way, while that same value with no error
      // pending is still accepted as a lag.
      const unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
      if (!(v == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Autolag::fixed(v);
    }
    // Whatever failed above left an exception set; clearing it lets the ValueError below be the
    // one the caller sees.
    PyErr_Clear();
  }
  throw ValueError("lags must be None, an int, or one of \"aic\"/\"bic\"/\"t-stat\"");
}

PyObject* py_panel_unit_root(Args& a) {
  // Data is converted before any option is read, so a bad data argument is reported ahead of a bad
  // test name or lag setting.
  const std::vector<Vector> units = panel_units(a);
  const std::string test_name = a.str("test", "ips");
  // Ips is the default; "ips" itself matches no branch, and any name other than "llc" and "fisher"
  // goes to unknown_option.
  PanelRootTest test = PanelRootTest::Ips;
  if (test_name == "llc") {
    test = PanelRootTest::Llc;
  } else if (test_name == "fisher") {
    test = PanelRootTest::Fisher;
  } else if (test_name != "ips") {
    unknown_option("test", test_name, "\"ips\", \"llc\", or \"fisher\"");
  }
  const std::string regression = a.str("regression", "c");
  // adf_regression turns the regression string into a deterministic-term count; the string itself
  // is kept for the result dict.
  const unsigned ntrend = adf_regression(regression);
  Autolag autolag = parse_lags(a);
  const auto max_lags = a.opt_u64("max_lags");
  // max_lags applies only to automatic rules: with a fixed lag it is dropped, and when omitted its
  // empty optional overwrites maxlag, leaving it unset just as parse_lags built it.
  if (autolag.rule != Autolag::Rule::Fixed) autolag.maxlag = max_lags;
  // The long-run-variance settings are read for every test choice, so an error from hac_kernel or
  // the bandwidth conversion surfaces whichever test is chosen.
  panelroot::LlcLrvOptions lrv_options;
  lrv_options.kernel = hac_kernel(a.str("lrv_kernel", "bartlett"));
  lrv_options.bandwidth = a.opt_f64("lrv_bandwidth");

  panelroot::PanelRootResult r = panelroot::panel_unit_root(units, test, ntrend, autolag, lrv_options);
  // Per-unit lag orders and observation counts are copied into std::int64_t vectors so the arrays
  // built from them have a signed 64-bit element type.
  std::vector<std::int64_t> lags(r.unit_lags.begin(), r.unit_lags.end());
  std::vector<std::int64_t> nobs(r.unit_nobs.begin(), r.unit_nobs.end());
  Dict d;
  d.put("test", test_name)
      .put("statistic", r.statistic)
      .put("p_value", r.p_value)
      .set("per_unit_tstat", array(std::move(r.unit_tstat)))
      .set("per_unit_pvalue", array(std::move(r.unit_pvalue)))
      .set("per_unit_lags", array(std::move(lags)))
      .set("per_unit_nobs", array(std::move(nobs)))
      .put("n_units", r.n_units)
      .put("regression", regression);
  // Each test adds its own fields after the common ones; for Fisher, maddala_wu repeats statistic
  // under its own name next to the Choi values.
  switch (test) {
    case PanelRootTest::Ips:
      d.put("t_bar", r.t_bar);
      break;
    case PanelRootTest::Llc:
      d.put("delta_hat", r.llc.delta_hat)
          .put("t_delta", r.llc.t_delta)
          .put("s_n", r.llc.s_n)
          .put("t_bar_periods", r.llc.t_bar_periods);
      break;
    case PanelRootTest::Fisher:
      d.put("maddala_wu", r.statistic).put("choi_z", r.choi_z).put("choi_z_pvalue", r.choi_z_pvalue);
      break;
  }
  return d.release();
}

}  // namespace

// The docstring opens with the signature, then "--" and a blank line, the CPython text-signature
// form; the trailing 1 matches data, the only parameter without a default.
const Function panel_unit_root{
    {"panel_unit_root", {"data", "test", "lags", "regression", "max_lags", "lrv_kernel", "lrv_bandwidth"}, 1},
    "panel_unit_root(data, test=\"ips\", lags=None, regression=\"c\", max_lags=None, lrv_kernel=\"bartlett\", "
    "lrv_bandwidth=None)\n--\n\n"
    "First-generation panel unit-root tests: Levin-Lin-Chu, Im-Pesaran-Shin,\n"
    "and the Fisher-type combinations of Maddala-Wu and Choi.\n"
    "\n"
    "Each unit gets its own augmented Dickey-Fuller regression (MacKinnon\n"
    "p-values); the test then combines the units. \"ips\" standardises the mean\n"
    "unit t-statistic t_bar with the Im-Pesaran-Shin (2003) moment tables, read at\n"
    "each unit's lag order and regression sample size (W statistic, lower-tail\n"
    "normal p-value). \"fisher\" combines the unit p-values, clamped to\n"
    "[1e-16, 1 - 2**-53]: Maddala-Wu P = -2 sum ln p_i against chi-square(2N),\n"
    "and Choi Z = sum Phi^-1(p_i) / sqrt(N). \"llc\" pools the orthogonalised\n"
    "unit regressions under a common root and adjusts the t-ratio with the\n"
    "Levin-Lin-Chu (2002) tables (t*, lower-tail normal p-value). The null is a\n"
    "unit root in every unit.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "data : ndarray of float64, shape (N, T), or list of 1-D float64 arrays\n"
    "    A balanced N x T array, each row a unit, or a list of per-unit series,\n"
    "    oldest first. Unbalanced data are fine for \"ips\" and \"fisher\";\n"
    "    \"llc\" needs a common length. At least 2 units; no NaN or infinity.\n"
    "test : {\"ips\", \"llc\", \"fisher\"}, default \"ips\"\n"
    "lags : None, int or {\"aic\", \"bic\", \"t-stat\"}, default None\n"
    "    None for per-unit automatic AIC lag selection, an int for a fixed lag\n"
    "    common to all units, or the automatic rule (\"AIC\"/\"BIC\" also read).\n"
    "regression : {\"c\", \"ct\", \"n\"}, default \"c\"\n"
    "    Intercept, intercept and linear trend, or none; \"n\" is invalid for\n"
    "    \"ips\", whose moments are tabulated only for \"c\" and \"ct\".\n"
    "max_lags : int, optional\n"
    "    Largest lag of the automatic rules (default min(T/2 - W - 1,\n"
    "    ceil(12 (T/100)^(1/4)))); ignored with a fixed lag.\n"
    "lrv_kernel : str, default \"bartlett\"\n"
    "lrv_bandwidth : float, optional\n"
    "    Kernel (\"bartlett\", \"parzen\", \"qs\", \"truncated\") and bandwidth\n"
    "    of the LLC long-run variance of the differenced units; the default\n"
    "    bandwidth is 3.21 T^(1/3) rounded. Only \"llc\" uses them.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``test``, ``statistic`` (IPS: W; LLC: t*; Fisher: P), ``p_value``,\n"
    "    ``per_unit_tstat`` and ``per_unit_pvalue`` (float64 arrays),\n"
    "    ``per_unit_lags`` and ``per_unit_nobs`` (int64 arrays), ``n_units``,\n"
    "    ``regression``; then ``t_bar`` (\"ips\"); ``delta_hat``, ``t_delta``,\n"
    "    ``s_n``, ``t_bar_periods`` (\"llc\"); ``maddala_wu``, ``choi_z``,\n"
    "    ``choi_z_pvalue`` (\"fisher\").\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Bad data or options, fewer than 2 units, a non-finite value, an\n"
    "    unbalanced \"llc\" panel, \"ips\" with \"n\", or a failed unit regression.\n"
    "\n"
    "References\n"
    "----------\n"
    "Im, K. S., Pesaran, M. H. and Shin, Y. (2003). Testing for unit roots in\n"
    "heterogeneous panels. Journal of Econometrics 115(1), 53-74.\n"
    "Levin, A., Lin, C.-F. and Chu, C.-S. J. (2002). Unit root tests in panel\n"
    "data: asymptotic and finite-sample properties. Journal of Econometrics\n"
    "108(1), 1-24.\n"
    "Maddala, G. S. and Wu, S. (1999). A comparative study of unit root tests\n"
    "with panel data and a new simple test. Oxford Bulletin of Economics and\n"
    "Statistics 61(S1), 631-652.\n"
    "Choi, I. (2001). Unit root tests for panel data. Journal of International\n"
    "Money and Finance 20(2), 249-272.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = panel_unit_root(np.cumsum(rng.standard_normal((20, 100)), axis=1))\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The unit regressions, and with them the Fisher combination, agree with the\n"
    "standard ADF implementation; the standard panel unit-root implementation\n"
    "agrees with \"ips\" and \"llc\" only within its own lag and table conventions.\n",
    &py_panel_unit_root,
};

}  // namespace velkor::py
