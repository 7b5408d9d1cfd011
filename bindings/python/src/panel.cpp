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
#include "velkor_panel/mean_group.hpp"

namespace velkor::py {
namespace {

// The se_type option: "nonrobust", "cluster"/"cluster_entity" (the bandwidth
// is ignored), "driscoll_kraay"/"dk" (the bandwidth is checked by the fit).
panel::PanelSeType panel_se(std::string_view text, double bandwidth) {
  // Returns the factory value matching the spelling; e.g. "dk" with bandwidth 4.0 gives
  // driscoll_kraay(4.0), exactly as "driscoll_kraay" does.
  if (text == "nonrobust") return panel::PanelSeType::nonrobust();
  if (text == "cluster" || text == "cluster_entity") return panel::PanelSeType::cluster_entity();
  if (text == "driscoll_kraay" || text == "dk") return panel::PanelSeType::driscoll_kraay(bandwidth);
  unknown_option("se_type", text, "nonrobust/cluster/driscoll_kraay");
}

// array3 yields one matrix per regressor, regressors[j] being the N x T panel of regressor j.
PyObject* py_panel_fe(Args& a) {
  Matrix outcome = a.matrix("outcome");
  std::vector<Matrix> regressors = a.array3("regressors");
  const std::string se_type = a.str("se_type", "cluster");
  const double bandwidth = a.f64("bandwidth", 4.0);

  std::vector<std::pair<std::string, Matrix>> named;
  named.reserve(regressors.size());
  // Regressor j is named x{j} in input order, e.g. x0, x1, x2 for k = 3, so params follow the
  // order of regressors; each matrix is moved out, leaving moved-from matrices in regressors that
  // are not read again.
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

// Unlike panel_fe, se_type is parsed before the fit, so an unknown se_type is reported even when
// the data would also be rejected.
PyObject* py_panel_lp(Args& a) {
  Matrix outcome = a.matrix("outcome");
  const Vector shock = a.vec1("shock");
  const std::uint64_t horizon = a.u64("horizon", 8);
  const std::uint64_t n_lag_controls = a.u64("n_lag_controls", 2);
  const std::string se_type = a.str("se_type", "driscoll_kraay");
  const double bandwidth = a.f64("bandwidth", 4.0);
  const bool cumulative = a.boolean("cumulative", false);
  const bool jackknife = a.boolean("jackknife", false);

  // The panel holds only the outcome, with no named regressors; the shock is a separate vector
  // passed straight to panel_lp.
  const panel::PanelData data = panel::PanelData::balanced(std::move(outcome), {});
  panel::PanelLpOptions o;
  o.se_type = panel_se(se_type, bandwidth);
  // The bandwidth is stored both inside se_type and on its own in the options, and n_lag_controls
  // sets the shock and outcome lag counts to the same value.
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

PyObject* py_mean_group_var(Args& a) {
  const std::uint64_t lags = a.u64("lags", 1);
  const std::string trend = a.str("trend", "c");
  const std::uint64_t horizon = a.u64("horizon", 10);
  // response and impulse are not checked against the VAR size until after the fit.
  const std::uint64_t response = a.u64("response", 0);
  const std::uint64_t impulse = a.u64("impulse", 0);
  // The trend is checked before any array is copied.
  if (trend != "c" && trend != "n") unknown_option("trend", trend, "\"c\" or \"n\"");
  const std::vector<Matrix> entities = a.to_matrix_list("entities");
  // trend "c" is passed to the fit as true, "n" as false.
  panel::MeanGroupVar r = panel::mean_group_var(entities, lags, trend == "c", horizon);

  Dict d;
  d.set("intercept", array(std::move(r.intercept)))
      .set("intercept_se", array(std::move(r.intercept_se)))
      .set("coefs", mats_to_vec3(r.coefs))
      .set("coefs_se", mats_to_vec3(r.coefs_se))
      .set("orth_irfs", mats_to_vec3(r.orth_irfs))
      .set("orth_irfs_se", mats_to_vec3(r.orth_irfs_se));
  // The path is extracted after the full-matrix fields are already in d; an empty result is
  // reported as a ValueError carrying response, impulse and neqs.
  auto path = panel::mg_irf_path(r, response, impulse);
  if (!path)
    throw ValueError(fmt::format("mg_irf_path indices out of range: response={}, impulse={}, neqs={}", response,
                                 impulse, r.equations));
  // first and second of the pair become irf_path and irf_path_se; entities and equations are
  // widened to uint64 for put.
  d.set("irf_path", array(std::move(path->first)))
      .set("irf_path_se", array(std::move(path->second)))
      .put("n_entities", static_cast<std::uint64_t>(r.entities))
      .put("neqs", static_cast<std::uint64_t>(r.equations))
      .put("lags", r.lags);
  return d.release();
}

}  // namespace

// The trailing 2 equals the count of leading parameters with no default, outcome and regressors;
// the names here match those py_panel_fe reads from Args.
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

// Its 2 covers outcome and shock; the docstring gives the signature but not the return layout,
// which py_panel_lp builds as irf, se and nobs arrays.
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

// The 1 covers entities, the only parameter without a default; the doc's signature line is what
// inspect.signature reports.
const Function mean_group_var{
    {"mean_group_var", {"entities", "lags", "trend", "horizon", "response", "impulse"}, 1},
    "mean_group_var(entities, lags=1, trend=\"c\", horizon=10, response=0, impulse=0)\n--\n\n"
    "Pesaran-Smith (1995) mean-group panel VAR: fit a reduced-form VAR(p)\n"
    "to every entity by equation-by-equation OLS through velkor's VAR engine\n"
    "and average the entity estimates, with dispersion standard errors\n"
    "`sd(theta_i)/sqrt(N)`.\n"
    "\n"
    "`entities` is a list of per-entity `T_i x k` matrices (rows are\n"
    "observations, oldest first); the time dimensions may differ, k may not.\n"
    "`trend` is \"c\" (a constant in every equation) or \"n\" (no deterministic\n"
    "term). The impulse responses are Cholesky-orthogonalised entity by entity\n"
    "and then averaged. N >= 2 entities are required.\n"
    "\n"
    "Returns `intercept`, `intercept_se` (k); `coefs`, `coefs_se`\n"
    "([lag][row][col]); `orth_irfs`, `orth_irfs_se` ([h][response][shock]);\n"
    "`irf_path`, `irf_path_se` (the `response` to `impulse` path, h = 0..H);\n"
    "`n_entities`, `neqs` and `lags`.",
    &py_mean_group_var,
};

}  // namespace velkor::py
