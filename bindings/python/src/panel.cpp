// Python functions of velkor_panel: panel_fe and panel_lp.
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_panel/data.hpp"
#include "velkor_panel/fe.hpp"
#include "velkor_panel/lp.hpp"

namespace velkor::py {
namespace {

// The se_type option: "nonrobust", "cluster"/"cluster_entity" (the bandwidth
// is ignored), "driscoll_kraay"/"dk" (the bandwidth is checked by the fit).
panel::PanelSeType panel_se(std::string_view text, double bandwidth) {
  if (text == "nonrobust") return panel::PanelSeType::nonrobust();
  if (text == "cluster" || text == "cluster_entity") return panel::PanelSeType::cluster_entity();
  if (text == "driscoll_kraay" || text == "dk") return panel::PanelSeType::driscoll_kraay(bandwidth);
  unknown_option("se_type", text, "nonrobust/cluster/driscoll_kraay");
}

PyObject* py_panel_fe(Args& a) {
  Matrix outcome = a.matrix("outcome");
  std::vector<Matrix> regressors = a.array3("regressors");
  const std::string se_type = a.str("se_type", "cluster");
  const double bandwidth = a.f64("bandwidth", 4.0);

  std::vector<std::pair<std::string, Matrix>> named;
  named.reserve(regressors.size());
  for (std::size_t j = 0; j < regressors.size(); ++j)
    named.emplace_back(fmt::format("x{}", j), std::move(regressors[j]));
  const panel::PanelData data = panel::PanelData::balanced(std::move(outcome), std::move(named));
  panel::FePanelOls fe = panel::panel_ols_fe(data);
  // Read only now, so a data error wins over an unknown se_type.
  const panel::PanelSeType se = panel_se(se_type, bandwidth);
  panel::PanelInference inf = fe.fit.inference(se);

  Dict d;
  d.set("params", array(std::move(fe.params)))
      .set("bse", array(std::move(inf.bse)))
      .set("tvalues", array(std::move(inf.tvalues)))
      .put("se_type", se_type);
  return d.release();
}

PyObject* py_panel_lp(Args& a) {
  Matrix outcome = a.matrix("outcome");
  const Vector shock = a.vec1("shock");
  const std::uint64_t horizon = a.u64("horizon", 8);
  const std::uint64_t n_lag_controls = a.u64("n_lag_controls", 2);
  const std::string se_type = a.str("se_type", "driscoll_kraay");
  const double bandwidth = a.f64("bandwidth", 4.0);
  const bool cumulative = a.boolean("cumulative", false);
  const bool jackknife = a.boolean("jackknife", false);

  const panel::PanelData data = panel::PanelData::balanced(std::move(outcome), {});
  panel::PanelLpOptions o;
  o.se_type = panel_se(se_type, bandwidth);
  o.bandwidth = bandwidth;
  o.horizon = horizon;
  o.shock_lags = n_lag_controls;
  o.outcome_lags = n_lag_controls;
  o.cumulative = cumulative;
  o.jackknife = jackknife;
  panel::PanelLpResult r = panel::panel_lp(data, shock, o);

  Dict d;
  d.set("irf", array(std::move(r.irf))).set("se", array(std::move(r.se))).set("nobs", array(std::move(r.nobs)));
  return d.release();
}

}  // namespace

const Function panel_fe{
    {"panel_fe", {"outcome", "regressors", "se_type", "bandwidth"}, 2},
    "panel_fe(outcome, regressors, se_type=\"cluster\", bandwidth=4.0)\n--\n\n"
    "Fixed-effects (within) panel OLS with panel-robust standard errors.\n"
    "\n"
    "`outcome` is an `N x T` balanced panel (entities in rows, periods in\n"
    "columns, oldest first) and `regressors` is `k x N x T` (regressor j is\n"
    "`regressors[j]`); no constant is added, the entity effects are absorbed\n"
    "by demeaning each entity. `se_type`:\n"
    "\n"
    "- \"nonrobust\": homoskedastic, SSR / (n - N - k);\n"
    "- \"cluster\" (or \"cluster_entity\"): clustered by entity, scaled by\n"
    "  n / (n - k); `bandwidth` is ignored;\n"
    "- \"driscoll_kraay\" (or \"dk\"): Driscoll-Kraay with Bartlett weights\n"
    "  1 - j / (bandwidth + 1), scaled by n / (n - N - k).\n"
    "\n"
    "n = N * T. The conventions are those of the standard entity-effects panel\n"
    "OLS (entity effects, debiased covariance, automatic degrees of freedom).\n"
    "Returns `params`, `bse`, `tvalues` and `se_type` (as passed).",
    &py_panel_fe,
};

const Function panel_lp{
    {"panel_lp",
     {"outcome", "shock", "horizon", "n_lag_controls", "se_type", "bandwidth", "cumulative", "jackknife"},
     2},
    "panel_lp(outcome, shock, horizon=8, n_lag_controls=2, se_type=\"driscoll_kraay\", bandwidth=4.0, "
    "cumulative=False, jackknife=False)\n--\n\n"
    "Panel local projection of a common shock (Jord\u00e0 2005 for panels), with\n"
    "fixed effects and panel-robust standard errors, the Ramey-Zubairy\n"
    "`cumulative` option, and the Dhaene-Jochmans half-panel `jackknife`\n"
    "Nickell-bias correction.",
    &py_panel_lp,
};

}  // namespace velkor::py
