// Python functions of the narrative restrictions and the prior-robust
// bounds: narrative_svar and robust_svar_bounds.
#include <optional>
#include <vector>

#include "functions.hpp"
#include "ident_common.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/narrative.hpp"
#include "velkor_ident/robust_bounds.hpp"
#include "velkor_ident/sign.hpp"

namespace velkor::py {
namespace {

// Both restriction kinds are optional here. With neither given, the sampler runs with two null
// pointers.
PyObject* py_narrative_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<IndexTuple> tuples =
      a.present("sign_restrictions") ? a.sign_tuples("sign_restrictions") : std::vector<IndexTuple>{};
  const std::vector<Ref> dicts =
      a.present("narrative_restrictions") ? a.dict_seq("narrative_restrictions") : std::vector<Ref>{};
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::uint64_t n_draws = a.u64("n_draws", 500);
  const std::uint64_t max_tries = a.u64("max_tries", 400);
  const std::uint64_t seed = a.u64("seed", 0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const std::uint64_t n_weight_draws = a.u64("n_weight_draws", 200);

  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  const auto k = static_cast<std::uint64_t>(data.cols());
  if (lags >= t_rows) throw ValueError("need more than `lags` observations");
  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  std::optional<ident::SignRestrictionSet> sign;
  // Sign words go through the short unknown-sign message, as in `historical_decomposition`.
  if (!tuples.empty()) sign = ident::SignRestrictionSet::build(sign_records(tuples, kUnknownSign), k, horizon);
  std::optional<ident::NarrativeRestrictionSet> narrative;
  if (!dicts.empty()) narrative = parse_narrative_restrictions(dicts, k, t_rows - lags);
  const auto sampler = ident::NarrativeSampler::build(horizon, n_draws, max_tries, n_weight_draws);
  const ident::NarrativeSampleResult r =
      sampler.run(post, data, sign ? &*sign : nullptr, narrative ? &*narrative : nullptr, seed);
  // The band summary uses the same horizon the sign set and the sampler were built with.
  const ident::StructuralIrfSummary s = r.irf_summary(horizon);

  // The diagnostics carry both acceptance stages: the sign stage (`accepted`, `acceptance_rate`)
  // and the narrative stage. They also carry the importance-weight measures `ess`, `mean_weight`
  // and `min_ptilde`.
  Dict diag;
  diag.put("posterior_draws_used", r.posterior_draws_used)
      .put("rotations_tried", r.rotations_tried)
      .put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate)
      .put("narrative_accepted", r.narrative_accepted)
      .put("narrative_acceptance_rate", r.narrative_acceptance_rate)
      .put("ess", r.ess)
      .put("mean_weight", r.mean_weight)
      .put("min_ptilde", r.min_ptilde);
  Dict d;
  put_bands(d, s);
  d.set("weights", list(r.weights))
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

// `restrictions` is required here. The count 2 in this function's record matches the two
// parameters without defaults in its signature text. This function makes no row-count check before
// building the posterior.
PyObject* py_robust_svar_bounds(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<IndexTuple> tuples = a.sign_tuples("restrictions");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::uint64_t n_draws = a.u64("n_draws", 500);
  const std::uint64_t seed = a.u64("seed", 0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const double alpha = a.f64("alpha", 0.10);

  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  // The restriction set is sized from the data's column count and this call's horizon. Unknown
  // sign words get the message listing "+" and "-".
  const ident::SignRestrictionSet set = ident::SignRestrictionSet::build(
      sign_records(tuples, kUnknownSignExpected), static_cast<std::uint64_t>(data.cols()), horizon);
  // The quantiles are taken at `kBandProbs` (median with 68 % and 90 % bands), and `alpha` is
  // passed on and returned as `r.alpha`.
  const ident::RobustBounds r = ident::robust_svar_bounds(post, set, horizon, n_draws, seed, kBandProbs, alpha);
  using P = ident::RobustBoundPoint;
  // The indices of the shocks that carry at least one restriction are copied into a Python list
  // one by one.
  Ref shocks = checked(PyList_New(static_cast<Py_ssize_t>(r.restricted_shocks.size())));
  for (std::size_t s = 0; s < r.restricted_shocks.size(); ++s)
    PyList_SetItem(shocks.get(), static_cast<Py_ssize_t>(s), to_python(r.restricted_shocks[s]).release());
  Dict diag;
  diag.put("posterior_draws_used", r.posterior_draws_used)
      .put("nonempty_draws", r.nonempty_draws)
      .put("empty_set_rate", r.empty_set_rate);
  Dict d;
  // `band_lists` works on `RobustBounds` directly, because it has `n_vars`, `horizon` and
  // `point(h, i, j)`. Each key is one field laid out as [h][i][j].
  d.set("set_lower_mean", band_lists(r, [](const P& p) { return to_python(p.set_lower_mean); }))
      .set("set_upper_mean", band_lists(r, [](const P& p) { return to_python(p.set_upper_mean); }))
      .set("robust_ci_lower", band_lists(r, [](const P& p) { return to_python(p.robust_ci_lower); }))
      .set("robust_ci_upper", band_lists(r, [](const P& p) { return to_python(p.robust_ci_upper); }))
      .set("lower_quantiles", band_lists(r, [](const P& p) { return list(p.lower_quantiles); }))
      .set("upper_quantiles", band_lists(r, [](const P& p) { return list(p.upper_quantiles); }))
      .set("probs", list(r.probs))
      .put("alpha", r.alpha)
      .set("restricted_shocks", std::move(shocks))
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

}  // namespace

// The count 1 matches the single parameter without a default, `data`.
const Function narrative_svar{
    {"narrative_svar",
     {"data", "sign_restrictions", "narrative_restrictions", "lags", "horizon", "n_draws", "max_tries", "seed",
      "lambda1", "n_weight_draws"},
     1},
    "narrative_svar(data, sign_restrictions=..., narrative_restrictions=None, lags=2, horizon=12, n_draws=500, "
    "max_tries=400, seed=0, lambda1=0.2, n_weight_draws=200)\n--\n\n"
    "Narrative sign-restricted Bayesian SVAR (Antol\u00edn-D\u00edaz & Rubio-Ram\u00edrez 2018).\n"
    "Superset of sign_restricted_svar; narrative None + weights all 1 reproduces it.",
    &py_narrative_svar,
};

const Function robust_svar_bounds{
    {"robust_svar_bounds", {"data", "restrictions", "lags", "horizon", "n_draws", "seed", "lambda1", "alpha"}, 2},
    "robust_svar_bounds(data, restrictions, lags=2, horizon=12, n_draws=500, seed=0, lambda1=0.2, alpha=0.10)\n--\n\n"
    "Giacomini-Kitagawa (2021) prior-robust identified-set bounds for a sign-\n"
    "restricted SVAR on the Minnesota-NIW posterior.",
    &py_robust_svar_bounds,
};

}  // namespace velkor::py
