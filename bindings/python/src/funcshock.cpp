// Python functions of velkor_funcshock: functional_pca, flp, flp_scenario and
// fvar_scenario.
#include <optional>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_funcshock/flp.hpp"
#include "velkor_funcshock/fpca.hpp"
#include "velkor_funcshock/fvar.hpp"
#include "velkor_funcshock/scenario.hpp"

namespace velkor::py {
namespace {

// Copies a Vector's elements, in order, into a std::vector<double> through the pointer range from
// data() to data() + size(). An empty Vector gives an empty vector. The result is the form list()
// takes, used wherever a result field must reach Python as plain lists rather than as an ndarray.
std::vector<double> to_std(const Vector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

// One row list per entry of a list of vectors.
Ref rows(const std::vector<Vector>& v) {
  // Each Vector becomes one inner list of floats. A fit with H + 1 horizons and K factors
  // therefore reads in Python as betas[h][k]. The inner Refs are moved into list(), so the
  // function keeps no reference of its own once it returns.
  std::vector<Ref> items;
  items.reserve(v.size());
  for (const Vector& row : v) items.push_back(list(to_std(row)));
  return list(std::move(items));
}

// Per horizon, the K x K covariance as K row lists.
Ref flp_covs_nested(const std::vector<Matrix>& covs) { return mats_to_vec3(covs); }

// Arguments are converted in parameter order, curves then n_factors. A bad curves array is
// therefore reported before a bad count. n_factors falls back to 3 when omitted.
PyObject* py_functional_pca(Args& a) {
  const Matrix curves = a.matrix("curves");
  const std::uint64_t n_factors = a.u64("n_factors", 3);
  // The range and finiteness checks (T >= 2, 1 <= K <= M, no identical curves) happen inside
  // funcshock::functional_pca, which throws. run_call turns that into the Python exception, so no
  // dict is built on failure.
  funcshock::Fpca r = funcshock::functional_pca(curves, n_factors);
  Dict d;
  // eigenfunctions is transposed before conversion. The transpose turns r.eigenfunctions into K
  // rows of M entries, the K lists of M floats the docstring promises, so eigenfunctions[k] is the
  // k-th curve shape. The other vector fields are moved because r is not read afterwards.
  // total_variance is put as a single float.
  d.set("mean_curve", array(std::move(r.mean)))
      .set("eigenfunctions", mat_to_vec2(r.eigenfunctions.transpose()))
      .set("scores", mat_to_vec2(r.scores))
      .set("eigenvalues", array(std::move(r.eigenvalues)))
      .set("explained", array(std::move(r.explained)))
      .put("total_variance", r.total);
  return d.release();
}

// y must have length T and scores shape T x K with any strides. The length match between them is
// checked by funcshock::flp itself, not by the converters.
PyObject* py_flp(Args& a) {
  const Vector y = a.vec1("y");
  const Matrix scores = a.matrix("scores");
  const std::uint64_t horizons = a.u64("horizons", 8);
  const std::uint64_t n_lag_controls = a.u64("n_lag_controls", 2);
  // hac_maxlags stays nullopt when absent, and flp then uses h + n_lag_controls for each horizon.
  // For example, with n_lag_controls 2 and no hac_maxlags, horizon 3 truncates at 5 lags. A given
  // value fixes one truncation for every horizon.
  const std::optional<std::uint64_t> hac_maxlags = a.opt_u64("hac_maxlags");
  // The call is qualified because the unqualified name flp in this namespace is the Function
  // object defined below, not the estimator.
  funcshock::FlpFit r = funcshock::flp(y, scores, horizons, n_lag_controls, hac_maxlags);
  Dict d;
  // betas and se become H + 1 row lists of K floats, and covs becomes one K x K nested list per
  // horizon. nobs is T - p - h per horizon: for example, T 100, p 2 and h 8 give 90.
  d.set("horizons", array(std::move(r.horizons)))
      .put("n_factors", r.n_factors)
      .set("betas", rows(r.betas))
      .set("covs", flp_covs_nested(r.covs))
      .set("se", rows(r.se))
      .set("nobs", array(std::move(r.nobs)));
  return d.release();
}

// All three steps run on one set of inputs. The same PCA supplies the scores fed to flp and the
// eigenfunctions that turn delta into weights, so the fit and the scenario always use the same K
// components.
PyObject* py_flp_scenario(Args& a) {
  const Vector y = a.vec1("y");
  const Matrix curves = a.matrix("curves");
  const Vector delta = a.vec1("delta");
  const std::uint64_t n_factors = a.u64("n_factors", 3);
  const std::uint64_t horizons = a.u64("horizons", 8);
  const std::uint64_t n_lag_controls = a.u64("n_lag_controls", 2);
  const std::optional<std::uint64_t> hac_maxlags = a.opt_u64("hac_maxlags");
  // Every argument, delta included, is converted before the PCA runs. A non-array delta therefore
  // fails first. delta's length against M is checked only inside flp_scenario, after the PCA and
  // flp have run, which gives the documented order: curve errors, then outcome and score errors,
  // then delta errors.
  const funcshock::Fpca pca = funcshock::functional_pca(curves, n_factors);
  const funcshock::FlpFit fit = funcshock::flp(y, pca.scores, horizons, n_lag_controls, hac_maxlags);
  funcshock::ScenarioResponse r = funcshock::flp_scenario(pca, fit, delta);
  Dict d;
  // fit.betas goes through rows() and pca.explained is copied into a fresh Vector, since pca and
  // fit are const and are not moved from. The fields of r are moved because r is not used
  // afterwards.
  d.set("horizons", array(std::move(r.horizons)))
      .set("weights", array(std::move(r.weights)))
      .set("response", array(std::move(r.response)))
      .set("se", array(std::move(r.se)))
      .set("betas", rows(fit.betas))
      .set("explained", array(Vector(pca.explained)));
  return d.release();
}

// Unlike flp_scenario, the weights are computed from the eigenfunctions and delta before the VAR
// runs. A delta of the wrong length is therefore refused before any outcome or score error.
PyObject* py_fvar_scenario(Args& a) {
  const Vector y = a.vec1("y");
  const Matrix curves = a.matrix("curves");
  const Vector delta = a.vec1("delta");
  const std::uint64_t n_factors = a.u64("n_factors", 3);
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const funcshock::Fpca pca = funcshock::functional_pca(curves, n_factors);
  const Vector w = funcshock::scenario_weights(pca.eigenfunctions, delta);
  // In the VAR the scores come first and y last. Each row of responses therefore holds the K score
  // responses followed by y's, and at h = 0 the score entries equal w.
  funcshock::FvarScenario r = funcshock::fvar_scenario(pca.scores, y, w, lags, horizon);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("weights", array(std::move(r.weights)))
      .set("response_outcome", array(std::move(r.response_outcome)))
      .set("responses", mat_to_vec2(r.responses))
      .put("implied_outcome_innovation", r.implied_outcome_innovation);
  return d.release();
}

}  // namespace

// The parameter names fix the positional order used when Args matches a call. required_count 1
// means only curves must be supplied. The doc string begins with the signature line and "--", the
// form CPython reads as __text_signature__, so help() shows the defaults written there.
const Function functional_pca{
    {"functional_pca", {"curves", "n_factors"}, 1},
    "functional_pca(curves, n_factors=3)\n--\n\n"
    "Functional principal components of a panel of curves on a shared grid.\n"
    "\n"
    "Demeans the T x M panel, eigendecomposes the covariance Xc'Xc / T\n"
    "(divisor T) and keeps the n_factors leading eigenfunctions, their\n"
    "eigenvalues, explained-variance shares (eigenvalue / trace) and scores\n"
    "Xc phi_k. Each eigenfunction is signed so that its entry of largest\n"
    "absolute value is positive. Agrees with ``numpy.linalg.eigh`` on the same\n"
    "covariance (with that sign rule) to 1e-10.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "curves : ndarray of float64, shape (T, M)\n"
    "    One curve per row (for example yield-curve changes on M maturities),\n"
    "    oldest first; T >= 2.\n"
    "n_factors : int, default 3\n"
    "    Number K of components kept, 1 <= K <= M.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``mean_curve`` (ndarray, M), ``eigenfunctions`` (K lists of M floats),\n"
    "    ``scores`` (T lists of K floats), ``eigenvalues`` (ndarray, K,\n"
    "    decreasing), ``explained`` (ndarray, K) and ``total_variance`` (float,\n"
    "    the trace of the covariance over all M eigenvalues).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An empty or non-finite panel, a single curve, n_factors outside 1..M,\n"
    "    or a panel of identical curves.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ramsay, J. O. and Silverman, B. W. (2005). Functional Data Analysis, 2nd\n"
    "ed., ch. 8. Springer.\n"
    "Inoue, A. and Rossi, B. (2021). A new approach to measuring economic\n"
    "policy shocks, with an application to conventional and unconventional\n"
    "monetary policy. Quantitative Economics 12(4), 1085-1138.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> pca = functional_pca(np.diff(yields, axis=0), n_factors=3)\n",
    &py_functional_pca,
};

// With required_count 2, y and scores must be supplied. The defaults in the signature line (8, 2,
// None) are only text and must be kept in step with those read in py_flp.
const Function flp{
    {"flp", {"y", "scores", "horizons", "n_lag_controls", "hac_maxlags"}, 2},
    "flp(y, scores, horizons=8, n_lag_controls=2, hac_maxlags=None)\n--\n\n"
    "Functional local projection of an outcome on functional-shock scores.\n"
    "\n"
    "For h = 0 ... horizons, OLS of y[t+h] jointly on a constant, all K scores\n"
    "of period t and n_lag_controls lags of y, with Newey-West Bartlett HAC\n"
    "errors (maxlags = h + n_lag_controls unless hac_maxlags is given, small-\n"
    "sample correction on). ``covs`` are the joint per-horizon covariances of\n"
    "the K score coefficients, whose off-diagonals the whole-curve scenarios\n"
    "need. Agrees with statsmodels ``OLS(...).fit(cov_type=\"HAC\",\n"
    "cov_kwds={\"maxlags\": B, \"use_correction\": True})`` per horizon to 1e-8.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome, oldest first.\n"
    "scores : ndarray of float64, shape (T, K)\n"
    "    Scores index-aligned with y (for example those of functional_pca).\n"
    "horizons : int, default 8\n"
    "    Largest horizon H.\n"
    "n_lag_controls : int, default 2\n"
    "    Lags p of y in every regression.\n"
    "hac_maxlags : int or None, default None\n"
    "    Bartlett lag truncation for every horizon; None uses h + p.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 ndarray, 0 ... H), ``n_factors`` (int, K),\n"
    "    ``betas`` (H + 1 lists of K floats), ``covs`` (H + 1 lists of K lists\n"
    "    of K floats), ``se`` (H + 1 lists of K floats) and ``nobs`` (uint64\n"
    "    ndarray, T - p - h).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty, misaligned or non-finite input, n_lag_controls >= T, a horizon\n"
    "    leaving nobs <= K + p + 1, or a singular design (a constant score).\n"
    "\n"
    "References\n"
    "----------\n"
    "Inoue, A. and Rossi, B. (2021). Quantitative Economics 12(4), 1085-1138.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = flp(gdp_growth, np.array(pca[\"scores\"]), horizons=8)\n",
    &py_flp,
};

// Three parameters are required: y, curves and delta. The rest mix functional_pca's n_factors with
// flp's three options. Their signature defaults must match those read in py_flp_scenario.
const Function flp_scenario{
    {"flp_scenario", {"y", "curves", "delta", "n_factors", "horizons", "n_lag_controls", "hac_maxlags"}, 3},
    "flp_scenario(y, curves, delta, n_factors=3, horizons=8, n_lag_controls=2, hac_maxlags=None)\n--\n\n"
    "One-call functional-shock impulse response to a whole-curve scenario.\n"
    "\n"
    "Runs functional_pca on the curves, the joint flp of y on the scores, and\n"
    "the response to the entire curve moving by delta: weights w = Phi' delta,\n"
    "response w' beta_h and standard error sqrt(w' Cov_h w). Agrees with the\n"
    "composition of ``numpy.linalg.eigh``, statsmodels' HAC OLS and this\n"
    "closed form to 1e-8.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome, oldest first.\n"
    "curves : ndarray of float64, shape (T, M)\n"
    "    Curve panel, one row per period.\n"
    "delta : ndarray of float64, shape (M,)\n"
    "    Scenario move of the whole curve, on the grid of the curves.\n"
    "n_factors, horizons, n_lag_controls, hac_maxlags\n"
    "    As in functional_pca and flp.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 ndarray), ``weights`` (ndarray, K), ``response``\n"
    "    and ``se`` (ndarray, H + 1), ``betas`` (H + 1 lists of K floats) and\n"
    "    ``explained`` (ndarray, K).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Curve errors first, then outcome and score errors, then delta errors.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = flp_scenario(gdp_growth, curves, delta=np.linspace(0.25, 0.0, curves.shape[1]))\n",
    &py_flp_scenario,
};

// lags and horizon replace flp_scenario's horizons, n_lag_controls and hac_maxlags, and horizon
// defaults to 10. No standard error is returned, so there is no HAC option.
const Function fvar_scenario{
    {"fvar_scenario", {"y", "curves", "delta", "n_factors", "lags", "horizon"}, 3},
    "fvar_scenario(y, curves, delta, n_factors=3, lags=2, horizon=10)\n--\n\n"
    "Functional VAR response of an outcome to a whole-curve scenario.\n"
    "\n"
    "A VAR(lags) with a constant on [scores, y], scores ordered first and the\n"
    "outcome last. The reduced-form score innovations are set to\n"
    "w = Phi' delta and the outcome's own structural (Cholesky) shock to zero;\n"
    "the responses are read off the orthogonalised impulse responses. The\n"
    "impact response of y is the in-sample regression of its innovation on the\n"
    "score innovations: credible under announcement-day timing, an assumption\n"
    "otherwise. At h = 0 the score responses equal the weights exactly. Agrees\n"
    "with statsmodels ``VAR(...).fit(lags, trend=\"c\").orth_ma_rep(horizon)``\n"
    "and a triangular solve to 1e-8.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome, oldest first.\n"
    "curves : ndarray of float64, shape (T, M)\n"
    "    Curve panel, one row per period.\n"
    "delta : ndarray of float64, shape (M,)\n"
    "    Scenario move of the whole curve.\n"
    "n_factors : int, default 3\n"
    "    Number K of components.\n"
    "lags : int, default 2\n"
    "    VAR lag order.\n"
    "horizon : int, default 10\n"
    "    Largest horizon H.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 ndarray), ``weights`` (ndarray, K),\n"
    "    ``response_outcome`` (ndarray, H + 1), ``responses`` (H + 1 lists of\n"
    "    K + 1 floats: the scores, then y) and ``implied_outcome_innovation``\n"
    "    (float, the response of y at h = 0).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Curve errors first, then delta errors, then outcome and score errors,\n"
    "    then VAR-engine errors.\n"
    "\n"
    "References\n"
    "----------\n"
    "Inoue, A. and Rossi, B. (2021). Quantitative Economics 12(4), 1085-1138.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = fvar_scenario(gdp_growth, curves, delta, lags=2, horizon=12)\n",
    &py_fvar_scenario,
};

}  // namespace velkor::py
