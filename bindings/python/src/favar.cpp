// Python functions of velkor_favar.
#include <optional>
#include <span>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_favar/criteria.hpp"
#include "velkor_favar/favar.hpp"
#include "velkor_favar/pca.hpp"

namespace velkor::py {
namespace {

// Fits the principal-component model once and reads every output from it. Factors and loadings
// keep the first n_factors (default 2) columns, and the same eigenvalues feed both the Bai-Ng
// criteria and the eigenvalue ratio, each searching up to kmax (default 8).
PyObject* py_factor_model(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t n_factors = a.u64("n_factors", 2);
  const std::uint64_t kmax = a.u64("kmax", 8);
  const favar::FactorModel fm = favar::FactorModel::fit(data);
  const Matrix factors = fm.factors(n_factors);
  const Matrix loadings = fm.loadings(n_factors);
  const Vector& e = fm.eigenvalues();
  // A non-owning view of the eigenvalues' contiguous storage. It stays valid because e refers into
  // fm, which lives until the function returns.
  const std::span<const double> ev(e.data(), static_cast<std::size_t>(e.size()));
  const favar::BaiNg bn = favar::bai_ng(ev, fm.nobs(), fm.n_series(), kmax);
  // er is non-const so its ratios can be moved into an array below.
  favar::EigenvalueRatio er = favar::eigenvalue_ratio(ev, kmax);
  Dict d;
  // The eigenvalues are copied through Vector(e) because e is a const reference into fm, while
  // er.ratios is moved. The five counts go in through put as plain integers.
  d.set("factors", mat_to_vec2(factors))
      .set("loadings", mat_to_vec2(loadings))
      .set("eigenvalues", array(Vector(e)))
      .put("icp1", bn.k_ic_p1)
      .put("icp2", bn.k_ic_p2)
      .put("pcp1", bn.k_pc_p1)
      .put("pcp2", bn.k_pc_p2)
      .put("er", er.k)
      .set("er_ratios", array(std::move(er.ratios)));
  return d.release();
}

// panel and policy are required. The factor count, lags, trend, horizon and orth default to 2, 2,
// "c", 20 and true.
PyObject* py_favar(Args& a) {
  const Matrix panel = a.matrix("panel");
  const Vector policy = a.vec1("policy");
  const std::uint64_t r = a.u64("n_factors", 2);
  const std::uint64_t lags = a.u64("lags", 2);
  const std::string trend = a.str("trend", "c");
  std::optional<std::vector<std::uint64_t>> slow;
  // slow stays empty unless the caller supplied slow_indices, and that emptiness alone chooses the
  // estimator below.
  if (a.present("slow_indices")) slow = a.u64_seq("slow_indices");
  const std::uint64_t horizon = a.u64("horizon", 20);
  const bool orth = a.boolean("orth", true);
  // Checked before fitting because only "c" and "n" map onto has_const. Any other string, such as
  // "ct", is rejected rather than read as no constant.
  if (trend != "c" && trend != "n") unknown_option("trend", trend, "\"c\" or \"n\"");
  const bool has_const = trend == "c";

  const favar::Favar f = slow ? favar::Favar::two_step_slow_fast(panel, *slow, policy, r, lags, has_const)
                              : favar::Favar::two_step(panel, policy, r, lags, has_const);
  const var::VarResults& v = f.var_results();
  Dict d;
  // n_factors and n_endog are written from r here, not read from the fit. With r = 2 the VAR has 3
  // variables, the policy series being the third; policy_index comes from f.
  d.set("factors", mat_to_vec2(f.var_factors()))
      .set("params", mat_to_vec2(v.params))
      .set("sigma_u", mat_to_vec2(v.sigma_u))
      .put("n_factors", r)
      .put("n_endog", r + 1)
      .put("policy_index", f.policy_index());
  // Shocks variable r, which is the policy series because it follows the r factors in the VAR
  // ordering. orth is passed through for the choice of shock identification.
  favar::Favar::Responses resp = f.responses(r, horizon, orth);
  Ref irf_policy = array(std::move(resp.policy));
  // The panel responses become nested lists, and the policy array built above is moved in.
  d.set("irf_panel", mat_to_vec2(resp.panel)).set("irf_policy", std::move(irf_policy));
  return d.release();
}

}  // namespace

// Only data is required. The docstring's limit kmax < min(T, N) means the default kmax of 8 needs
// at least 9 observations and 9 series.
const Function factor_model{
    {"factor_model", {"data", "n_factors", "kmax"}, 1},
    "factor_model(data, n_factors=2, kmax=8)\n--\n\n"
    "Static approximate factor model by principal components, with the\n"
    "Bai-Ng (2002) factor-count criteria.\n"
    "\n"
    "`data` is a T x N panel (one observation per row). Each column is\n"
    "standardised by its mean and population standard deviation, and the\n"
    "thin SVD Z = U diag(s) V' gives the principal components; the sign of\n"
    "each component makes its largest-magnitude loading positive.\n"
    "\n"
    "Returns a dict:\n"
    "  factors      T x r list of rows, U diag(s), first r = `n_factors` columns\n"
    "               (standardised units)\n"
    "  loadings     N x r list of rows, V, first r columns\n"
    "  eigenvalues  float64 array of all min(T, N) eigenvalues s**2 / T of the\n"
    "               correlation matrix, decreasing (they sum to N)\n"
    "  icp1, icp2, pcp1, pcp2\n"
    "               factor counts selected by the Bai-Ng IC_p1, IC_p2, PC_p1\n"
    "               and PC_p2 criteria over k = 0 .. `kmax` (first minimum)\n"
    "  er           count selected by the eigenvalue ratio (1 .. `kmax`)\n"
    "  er_ratios    float64 array of the `kmax` ratios e[i-1] / e[i]\n"
    "\n"
    "The factors and loadings agree with a plain NumPy principal-component\n"
    "computation on the standardised panel, `numpy.linalg.svd((X - X.mean(0))\n"
    "/ X.std(0), full_matrices=False)`, to 1e-6, up to the sign of each\n"
    "component. `kmax` must be below min(T, N).",
    &py_factor_model,
};

// The 2 covers panel and policy, the two arguments read without defaults. slow_indices is read
// only when present.
const Function favar{
    {"favar", {"panel", "policy", "n_factors", "lags", "trend", "slow_indices", "horizon", "orth"}, 2},
    "favar(panel, policy, n_factors=2, lags=2, trend=\"c\", slow_indices=None, horizon=20, orth=True)\n--\n\n"
    "Two-step factor-augmented VAR of Bernanke, Boivin and Eliasz (2005).\n"
    "\n"
    "Step 1 extracts r = `n_factors` principal-component factors from the\n"
    "standardised T x N `panel` (as `factor_model`). Step 2 fits a VAR(`lags`)\n"
    "on [factors, `policy`] with the policy series ordered last, with a\n"
    "constant for `trend=\"c\"` and none for `trend=\"n\"`; with `orth=True` the\n"
    "policy shock is identified recursively (lower Cholesky factor of sigma_u).\n"
    "Responses of every panel series are the factor responses mapped through\n"
    "the whole-panel loadings, in standardised units.\n"
    "\n"
    "Without `slow_indices` the estimator is `Favar::two_step`. With\n"
    "`slow_indices` (the columns of slow-moving series, at least r of them)\n"
    "it is `Favar::two_step_slow_fast`: r factors of the slow series are\n"
    "extracted, each whole-panel factor is regressed on [slow factors,\n"
    "policy, 1], and its policy term is removed before the VAR, so the factors\n"
    "do not respond to the policy series within the period.\n"
    "\n"
    "Returns a dict:\n"
    "  factors       T x r factors that entered the VAR (purged with slow_indices)\n"
    "  params        VAR coefficients, intercept row first, then lags 1 .. p\n"
    "  sigma_u       (r + 1) x (r + 1) residual covariance (df-adjusted)\n"
    "  n_factors     r\n"
    "  n_endog       r + 1\n"
    "  policy_index  r\n"
    "  irf_panel     N x (horizon + 1): [i][h] response of panel series i to\n"
    "                the policy shock\n"
    "  irf_policy    float64 array of horizon + 1: response of the policy\n"
    "                series to its own shock",
    &py_favar,
};

}  // namespace velkor::py
