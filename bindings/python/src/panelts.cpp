// Python functions of velkor_panelts: panel_mean_group and panel_pmg.
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_panelts/cce.hpp"
#include "velkor_panelts/mg.hpp"
#include "velkor_panelts/pmg.hpp"

namespace velkor::py {
namespace {

// ys[i] with the columns of xs[i] (column order), after the unit-count check.
std::vector<panelts::PanelUnit> make_units(std::vector<Vector> ys, const std::vector<Matrix>& xs) {
  // The unit counts are compared before anything is moved, so a mismatch such as 3 responses and 2
  // design matrices raises with both sizes in the message.
  if (ys.size() != xs.size())
    throw ValueError(fmt::format("ys and xs must have the same number of units; got {} and {}", ys.size(),
                                 xs.size()));
  std::vector<panelts::PanelUnit> units(ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) {
    // ys arrives by value, so each response is moved into its unit rather than copied.
    units[i].y = std::move(ys[i]);
    units[i].x.reserve(static_cast<std::size_t>(xs[i].cols()));
    // Each column of xs[i] becomes one regressor vector, in column order; the row count of xs[i]
    // is not compared with the length of ys[i] here.
    for (Index j = 0; j < xs[i].cols(); ++j) units[i].x.push_back(xs[i].col(j));
  }
  return units;
}

PyObject* py_panel_mean_group(Args& a) {
  // Both lists are converted and the units built before method is checked, so an input conversion
  // or unit-count error is reported ahead of an unknown method.
  std::vector<Vector> ys = a.vec1_list("ys");
  const std::vector<Matrix> xs = a.to_matrix_list("xs");
  const std::string method = a.str("method", "mg");
  const std::vector<panelts::PanelUnit> units = make_units(std::move(ys), xs);
  panelts::MeanGroupFit r;
  // "mg" and "cce" both fill a MeanGroupFit, so the result dict below has the same keys for either
  // method.
  if (method == "mg") {
    r = panelts::mean_group(units);
  } else if (method == "cce") {
    r = panelts::cce_mean_group(units);
  } else {
    unknown_option("method", method, "\"mg\" or \"cce\"");
  }
  std::vector<Ref> per_unit;
  per_unit.reserve(r.coef_per_unit.size());
  // Each unit's coefficient vector becomes a plain Python list of floats, giving a list of lists
  // indexed [unit][coef] rather than a 2-D array.
  for (const Vector& b : r.coef_per_unit) per_unit.push_back(list(std::vector<double>(b.begin(), b.end())));
  Dict d;
  d.set("coef", array(std::move(r.coef)))
      .set("se", array(std::move(r.se)))
      .set("tstat", array(std::move(r.tstat)))
      .set("coef_per_unit", list(std::move(per_unit)))
      .put("n_units", static_cast<std::uint64_t>(r.n_units))
      .put("k", static_cast<std::uint64_t>(r.k));
  return d.release();
}

PyObject* py_panel_pmg(Args& a) {
  std::vector<Vector> ys = a.vec1_list("ys");
  const std::vector<Matrix> xs = a.to_matrix_list("xs");
  // PMG takes the same unit layout as the mean-group path and has no method option; the units are
  // built inline and passed straight to pmg.
  panelts::PooledMeanGroup r = panelts::pmg(make_units(std::move(ys), xs));
  Dict d;
  d.set("theta", array(std::move(r.theta)))
      .set("theta_se", array(std::move(r.theta_se)))
      .put("phi_bar", r.phi_bar)
      .set("phi", array(std::move(r.phi)))
      .set("sigma2", array(std::move(r.sigma2)))
      .put("loglik", r.loglik)
      .put("iterations", r.iterations)
      .put("n_units", static_cast<std::uint64_t>(r.n_units))
      .put("k", static_cast<std::uint64_t>(r.k));
  return d.release();
}

}  // namespace

const Function panel_mean_group{
    {"panel_mean_group", {"ys", "xs", "method"}, 2},
    "panel_mean_group(ys, xs, method=\"mg\")\n--\n\n"
    "Mean-group estimator (Pesaran-Smith 1995) and its common-correlated-effects\n"
    "variant (Pesaran 2006, CCE-MG) for heterogeneous panels.\n"
    "\n"
    "`ys` is a list of per-unit responses (1-D) and `xs` a list of per-unit\n"
    "`T_i x k` regressor matrices (no constant; one is added per unit); the\n"
    "time lengths may differ between units for \"mg\". \"mg\" averages the\n"
    "per-unit OLS slopes, with cross-unit standard errors from their\n"
    "dispersion, sd(b_i)/sqrt(N). \"cce\" augments each unit's regression with\n"
    "the cross-section averages of y and X and needs a balanced panel.\n"
    "\n"
    "Returns `coef`, `se`, `tstat` (k each), `coef_per_unit` ([unit][coef]),\n"
    "`n_units` and `k`.",
    &py_panel_mean_group,
};

const Function panel_pmg{
    {"panel_pmg", {"ys", "xs"}, 2},
    "panel_pmg(ys, xs)\n--\n\n"
    "Pooled mean-group ARDL(1,1) panel estimator (Pesaran-Shin-Smith 1999):\n"
    "long-run coefficients pooled across units and estimated by maximum\n"
    "likelihood, with unit-specific error-correction speeds, short-run\n"
    "dynamics and innovation variances.\n"
    "\n"
    "`ys` and `xs` are per-unit lists as for `panel_mean_group` (lengths may\n"
    "differ). Returns `theta` and `theta_se` (pooled long run), `phi_bar` (mean\n"
    "adjustment speed), `phi` and `sigma2` (per unit), `loglik`, and the\n"
    "iteration/shape info `iterations`, `n_units`, `k`. PMG pools the long run;\n"
    "the mean-group and CCE-MG estimators of `panel_mean_group` do not.",
    &py_panel_pmg,
};

}  // namespace velkor::py
