// Python functions of velkor_quantile: quantile_regression, quantile_lp and
// growth_at_risk.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_quantile/gar.hpp"
#include "velkor_quantile/lp.hpp"
#include "velkor_quantile/qreg.hpp"

namespace velkor::py {
namespace {

// Returns the parsed taus argument when present, otherwise the default passed in; dflt is taken by
// value so it can be moved out.
std::vector<double> taus_or(const Args& a, std::vector<double> dflt) {
  return a.present("taus") ? a.f64_seq("taus") : std::move(dflt);
}

// Builds a Python list of lists from a nested vector, one inner list per row; a row of k floats
// becomes a list of length k, and an empty outer vector gives an empty list.
Ref rows(const std::vector<std::vector<double>>& v) {
  std::vector<Ref> items;
  items.reserve(v.size());
  // Each inner list is held as an owned Ref until the outer list is built from all of them.
  for (const auto& row : v) items.push_back(list(row));
  return list(std::move(items));
}

// y is read as one vector and x through design_columns as separate columns, so the design is used
// as given, with no intercept added here.
PyObject* py_quantile_regression(Args& a) {
  const Vector y = a.vec1("y");
  const quantile::Columns x = a.design_columns("x");
  // given separates an absent taus from a supplied one; the sequence is parsed before se is
  // checked, so a malformed taus is reported first.
  std::optional<std::vector<double>> given;
  if (a.present("taus")) given = a.f64_seq("taus");
  const std::string se = a.str("se", "robust");
  // Any se other than "robust" raises here, before any fitting; quote_option formats the rejected
  // value for the message.
  if (se != "robust") {
    throw ValueError(fmt::format("unknown se {}; only \"robust\" (the Powell kernel sandwich) is implemented",
                                 quote_option(se)));
  }
  // Without taus the five levels 0.05, 0.25, 0.5, 0.75 and 0.95 are fitted; a supplied sequence is
  // moved in and used in its own order.
  const std::vector<double> taus = given ? std::move(*given) : std::vector<double>{0.05, 0.25, 0.5, 0.75, 0.95};
  // The loop below keeps the order of fits, so row j of every output comes from fits[j].
  const std::vector<quantile::QuantileFit> fits = quantile::quantile_regression(y, x, taus);

  std::vector<std::vector<double>> params, bse, tvalues;
  std::vector<std::uint64_t> iterations;
  std::vector<double> bandwidth, sparsity;
  // converged is the AND over all fits: one fit that did not converge makes it False, and with no
  // fits at all it stays True.
  bool converged = true;
  for (const quantile::QuantileFit& f : fits) {
    // Each fit's Eigen vectors are copied into plain std::vector<double> rows so rows() can turn
    // them into nested Python lists.
    params.emplace_back(f.params.data(), f.params.data() + f.params.size());
    bse.emplace_back(f.bse.data(), f.bse.data() + f.bse.size());
    tvalues.emplace_back(f.tvalues.data(), f.tvalues.data() + f.tvalues.size());
    iterations.push_back(f.iterations);
    converged = converged && f.converged;
    bandwidth.push_back(f.bandwidth);
    sparsity.push_back(f.sparsity);
  }
  Dict d;
  // taus is const, so it is copied into the array rather than moved.
  d.set("taus", array(std::vector<double>(taus)))
      .set("params", rows(params))
      .set("bse", rows(bse))
      .set("tvalues", rows(tvalues))
      .set("iterations", list(iterations))
      .put("converged", converged)
      .set("bandwidth", array(std::move(bandwidth)))
      .set("sparsity", array(std::move(sparsity)));
  return d.release();
}

PyObject* py_quantile_lp(Args& a) {
  // Arguments are read in parameter order: y, shock, taus, horizons, n_lag_controls; taus defaults
  // to 0.1, 0.5 and 0.9, horizons to 12 and the lag count to 4.
  const Vector y = a.vec1("y");
  const Vector shock = a.vec1("shock");
  std::vector<double> taus = taus_or(a, {0.1, 0.5, 0.9});
  const std::uint64_t horizons = a.u64("horizons", 12);
  const std::uint64_t n_lag_controls = a.u64("n_lag_controls", 4);
  quantile::QuantileLpResult r = quantile::quantile_lp(y, shock, taus, horizons, n_lag_controls);
  Dict d;
  // taus and horizons in the dict come from the result r rather than from the arguments; irf and
  // se become nested lists, one inner list per row of the result.
  d.set("taus", array(std::move(r.taus)))
      .set("horizons", array(std::move(r.horizons)))
      .set("irf", rows(r.irf))
      .set("se", rows(r.se));
  return d.release();
}

PyObject* py_growth_at_risk(Args& a) {
  const Vector y = a.vec1("y");
  // returns_to_series splits conditions into a vector of Vector series; horizon defaults to 1 and
  // rearrange to true.
  const std::vector<Vector> conditions = a.returns_to_series("conditions");
  const std::uint64_t horizon = a.u64("horizon", 1);
  // The default grid is the same five levels as in quantile_regression, wider than the three-level
  // default of quantile_lp.
  std::vector<double> taus = taus_or(a, {0.05, 0.25, 0.5, 0.75, 0.95});
  const bool rearrange = a.boolean("rearrange", true);
  // rearrange is only passed through; fitted and fitted_raw are both put in the dict whatever its
  // value.
  quantile::GarResult r = quantile::growth_at_risk(y, conditions, horizon, taus, rearrange);
  Dict d;
  d.set("taus", array(std::move(r.taus)))
      .put("horizon", r.horizon)
      .set("params", rows(r.params))
      .set("bse", rows(r.bse))
      .set("fitted", rows(r.fitted))
      .set("fitted_raw", rows(r.fitted_raw))
      .put("crossing", r.crossing)
      .set("current", array(std::move(r.current)));
  return d.release();
}

}  // namespace

// The trailing 2 matches y and x; taus and se have defaults.
const Function quantile_regression{
    {"quantile_regression", {"y", "x", "taus", "se"}, 2},
    "quantile_regression(y, x, taus=None, se=\"robust\")\n--\n\n"
    "Linear quantile regression at one or several quantile levels.\n"
    "\n"
    "Minimises the check loss sum_i rho_tau(y_i - x_i'b) by iteratively\n"
    "reweighted least squares (start b = 1 with unit weights, so the first step\n"
    "is OLS; residuals floored at 1e-6; stop when no coefficient moves by more\n"
    "than 1e-6, or after 1000 steps). Standard errors are the Powell kernel\n"
    "sandwich (X'X)^-1 X'DX (X'X)^-1 with an Epanechnikov density estimate of\n"
    "the residuals at zero and the Hall-Sheather bandwidth scaled by\n"
    "min(std(y), IQR(resid)/1.34). Agrees with statsmodels\n"
    "``QuantReg(y, x).fit(q=tau, vcov=\"robust\", kernel=\"epa\",\n"
    "bandwidth=\"hsheather\", max_iter=1000, p_tol=1e-6)``: ``params`` to 1e-6\n"
    "(the stopping tolerance), ``bse``, ``bandwidth`` and ``sparsity`` to 1e-6\n"
    "relative.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Regressand.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    Design, used as given: include a column of ones for an intercept.\n"
    "taus : sequence of float, optional\n"
    "    Quantile levels in (0, 1), fitted in the order given; default\n"
    "    [0.05, 0.25, 0.5, 0.75, 0.95].\n"
    "se : {\"robust\"}, default \"robust\"\n"
    "    Covariance: the Powell kernel sandwich (the only one implemented).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``taus`` (ndarray, J), ``params``, ``bse`` and ``tvalues`` (lists of J\n"
    "    lists of k floats), ``iterations`` (list of J ints, IRLS solves per\n"
    "    tau), ``converged`` (bool, true only if every fit converged),\n"
    "    ``bandwidth`` (ndarray, J, in units of y) and ``sparsity`` (ndarray, J,\n"
    "    1 / f(0)).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown ``se``; no taus or a tau outside (0, 1); empty, misaligned\n"
    "    or non-finite input; n <= k; collinear columns; a sample too short for\n"
    "    the Hall-Sheather offset at an extreme tau (tau = 0.05 needs n >= 77)\n"
    "    or a constant regressand.\n"
    "\n"
    "References\n"
    "----------\n"
    "Koenker, R. (2005). Quantile Regression. Cambridge University Press.\n"
    "Hall, P. and Sheather, S. J. (1988). On the distribution of a studentized\n"
    "quantile. JRSS B 50(3), 381-391.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = quantile_regression(y, np.column_stack([np.ones(len(y)), x1]), taus=[0.1, 0.5, 0.9])\n",
    &py_quantile_regression,
};

// y and shock are required; the other three parameters have defaults shown in the signature line.
const Function quantile_lp{
    {"quantile_lp", {"y", "shock", "taus", "horizons", "n_lag_controls"}, 2},
    "quantile_lp(y, shock, taus=None, horizons=12, n_lag_controls=4)\n--\n\n"
    "Quantile local projections: check-loss impulse responses of y to shock.\n"
    "\n"
    "For each tau and each horizon h = 0 ... horizons, a linear quantile\n"
    "regression of y[t+h] on [shock_t, 1, y_{t-1} ... y_{t-p}, shock_{t-1} ...\n"
    "shock_{t-p}] (p = n_lag_controls, rows t = p ... T-1-h); the impulse\n"
    "coefficient is design column 0, as in the local projections. Each fit is\n"
    "that of ``quantile_regression``: agrees with statsmodels ``QuantReg`` per\n"
    "(tau, horizon) on the identical design to 1e-6, with ``se`` from the\n"
    "Powell kernel sandwich.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y, shock : ndarray of float64, shape (T,)\n"
    "    Outcome and shock, oldest first.\n"
    "taus : sequence of float, optional\n"
    "    Quantile levels in (0, 1); default [0.1, 0.5, 0.9].\n"
    "horizons : int, default 12\n"
    "    Largest horizon H.\n"
    "n_lag_controls : int, default 4\n"
    "    Lags p of both y and shock in the design.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``taus`` (ndarray), ``horizons`` (uint64 ndarray, 0 ... H), ``irf`` and\n"
    "    ``se`` (lists, one per tau, of H + 1 floats).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Bad taus; empty, misaligned or non-finite input; a horizon that\n"
    "    leaves T - p - h <= 2p + 2 rows; a constant shock (collinear with the\n"
    "    constant); a sample too short for the Hall-Sheather offset.\n"
    "\n"
    "References\n"
    "----------\n"
    "Jorda, O. (2005). Estimation and inference of impulse responses by local\n"
    "projections. AER 95(1), 161-182.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = quantile_lp(gdp_growth, shock, horizons=8, n_lag_controls=2)\n",
    &py_quantile_lp,
};

// y and conditions are required; conditions is read through returns_to_series rather than
// design_columns.
const Function growth_at_risk{
    {"growth_at_risk", {"y", "conditions", "horizon", "taus", "rearrange"}, 2},
    "growth_at_risk(y, conditions, horizon=1, taus=None, rearrange=True)\n--\n\n"
    "Growth-at-risk: conditional quantiles of y h periods ahead.\n"
    "\n"
    "The Adrian-Boyarchenko-Giannone (2019) regression: at each tau, a linear\n"
    "quantile regression of y[t+h] on [1, conditions_t, y_t] (canonically\n"
    "output growth on a financial-conditions index and its own growth). The\n"
    "fitted quantiles are evaluated at all n observations, optionally made\n"
    "monotone in tau by the Chernozhukov-Fernandez-Val-Galichon rearrangement\n"
    "(a sort across taus per observation), and their values at the last\n"
    "observation are the current risk read. Agrees with statsmodels\n"
    "``QuantReg`` per tau followed by a plain sort, to 1e-6.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Outcome, oldest first.\n"
    "conditions : ndarray of float64, shape (n, m)\n"
    "    Condition series, one per column (m may be 0).\n"
    "horizon : int, default 1\n"
    "    Periods ahead h; at least 1.\n"
    "taus : sequence of float, optional\n"
    "    Strictly increasing quantile levels in (0, 1); default\n"
    "    [0.05, 0.25, 0.5, 0.75, 0.95].\n"
    "rearrange : bool, default True\n"
    "    Sort the fitted quantiles across taus at every observation.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``taus`` (ndarray, J), ``horizon`` (int), ``params`` and ``bse`` (J\n"
    "    lists of m + 2 floats: intercept, conditions, y_t), ``fitted`` and\n"
    "    ``fitted_raw`` (J lists of n floats), ``crossing`` (bool, whether the\n"
    "    raw paths of adjacent taus cross), ``current`` (ndarray, J, the last\n"
    "    column of ``fitted``).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    horizon 0; bad or unsorted taus; empty, misaligned or non-finite\n"
    "    input; n - h <= m + 2; a fit that fails (see quantile_regression).\n"
    "\n"
    "References\n"
    "----------\n"
    "Adrian, T., Boyarchenko, N. and Giannone, D. (2019). Vulnerable growth.\n"
    "AER 109(4), 1263-1289.\n"
    "Chernozhukov, V., Fernandez-Val, I. and Galichon, A. (2010). Quantile and\n"
    "probability curves without crossing. Econometrica 78(3), 1093-1125.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = growth_at_risk(gdp_growth, nfci[:, None], horizon=4)\n",
    &py_growth_at_risk,
};

}  // namespace velkor::py
