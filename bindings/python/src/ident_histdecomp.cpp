// Python function of the historical decomposition: historical_decomposition.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "ident_common.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_ident/histdecomp.hpp"
#include "velkor_ident/narrative.hpp"
#include "velkor_ident/sign.hpp"

namespace velkor::py {
namespace {

PyObject* py_historical_decomposition(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<IndexTuple> tuples =
      a.present("restrictions") ? a.sign_tuples("restrictions") : std::vector<IndexTuple>{};
  const std::uint64_t lags = a.u64("lags", 2);
  const std::optional<std::uint64_t> horizon = a.opt_u64("horizon");
  const std::string identification = a.str("identification", "cholesky");
  const std::uint64_t n_draws = a.u64("n_draws", 500);
  const std::uint64_t max_tries = a.u64("max_tries", 400);
  const std::uint64_t seed = a.u64("seed", 0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const std::vector<Ref> dicts =
      a.present("narrative_restrictions") ? a.dict_seq("narrative_restrictions") : std::vector<Ref>{};
  const std::uint64_t n_weight_draws = a.u64("n_weight_draws", 200);

  // The sample arithmetic is unsigned. For example, 100 rows with lags 2 give t_eff 98, and
  // `times` then holds the indices 0 to 97 of the effective sample.
  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  const auto n = static_cast<std::uint64_t>(data.cols());
  // This test must come before `t_rows - lags` on the next line, because an unsigned subtraction
  // with `t_rows` below `lags` would wrap around. It also rejects `t_rows == lags`, which would
  // give an empty sample.
  if (t_rows <= lags) throw ValueError("need more than `lags` observations");
  const std::uint64_t t_eff = t_rows - lags;
  // The time list is built before `identification` is validated. It is stored in both branches, so
  // both results share the same `times` key.
  Ref times = checked(PyList_New(static_cast<Py_ssize_t>(t_eff)));
  for (std::uint64_t t = 0; t < t_eff; ++t) PyList_SetItem(times.get(), static_cast<Py_ssize_t>(t), to_python(t).release());
  // Only "cholesky" and "sign" go on. Any other word is passed to `unknown_option` before any
  // model is fitted.
  if (identification != "cholesky" && identification != "sign")
    unknown_option("identification", identification, "\"cholesky\"|\"sign\"");

  Dict d;
  d.set("times", std::move(times));
  // The Cholesky branch fits a VAR with a constant ("c") and ignores `restrictions`,
  // `narrative_restrictions`, `n_draws`, `max_tries`, `seed`, `lambda1` and `n_weight_draws`.
  if (identification == "cholesky") {
    const var::VarResults fit = var_results(data, lags, "c");
    // Nothing returned reads responses beyond T_eff - 1: a larger horizon is
    // checked, then capped.
    const std::uint64_t h = horizon && *horizon < t_eff - 1 ? *horizon : t_eff - 1;
    const ident::HistoricalDecomposition hd =
        ident::decompose(data, fit.params, fit.sigma_u_mle, Matrix::Identity(static_cast<Index>(n), static_cast<Index>(n)),
                         lags, h);
    d.set("baseline", mat_to_vec2(hd.baseline)).set("hd", mats_to_vec3(hd.contributions)).set("shocks", mat_to_vec2(hd.shocks));
    return d.release();
  }

  // The sign branch samples from the Minnesota posterior tightened by `lambda1`.
  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  // Here a missing horizon defaults to 12 and is not capped at t_eff - 1.
  const std::uint64_t h = horizon ? *horizon : 12;
  std::optional<ident::SignRestrictionSet> sign;
  // With no tuples, no sign set is built and the sampler receives a null sign pointer. Unknown
  // sign words use the short message without the expected words.
  if (!tuples.empty()) sign = ident::SignRestrictionSet::build(sign_records(tuples, kUnknownSign), n, h);
  std::optional<ident::NarrativeRestrictionSet> narrative;
  // Narrative restrictions are checked against the variable count and the effective sample length
  // t_eff, not the raw row count.
  if (!dicts.empty()) narrative = parse_narrative_restrictions(dicts, n, t_eff);
  const auto sampler = ident::NarrativeSampler::build(h, n_draws, max_tries, n_weight_draws);
  // The optionals live until the end of the function, so the pointers passed here stay valid for
  // the whole run.
  const ident::NarrativeSampleResult r =
      sampler.run(post, data, sign ? &*sign : nullptr, narrative ? &*narrative : nullptr, seed);
  const ident::HdSetSummary hd = r.hd_summary();
  Dict diag;
  diag.put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate)
      .put("ess", r.ess)
      .put("narrative_acceptance_rate", r.narrative_acceptance_rate)
      .put("min_ptilde", r.min_ptilde);
  // This wraps a field extractor so that `band_lists` walks `hd.summary` and builds nested
  // [h][i][j] lists of that field.
  const auto cells = [&](auto&& field) {
    return band_lists(hd.summary, [&](const ident::IrfBandPoint& p) { return field(p); });
  };
  d.set("probs", list(hd.summary.probs))
      .set("baseline", mat_to_vec2(hd.baseline))
      .set("hd_quantiles", cells([](const ident::IrfBandPoint& p) { return list(p.quantiles); }))
      .set("hd_set_min", cells([](const ident::IrfBandPoint& p) { return to_python(p.set_min); }))
      .set("hd_set_max", cells([](const ident::IrfBandPoint& p) { return to_python(p.set_max); }))
      .set("weights", list(r.weights))
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

}  // namespace

const Function historical_decomposition{
    {"historical_decomposition",
     {"data", "restrictions", "lags", "horizon", "identification", "n_draws", "max_tries", "seed", "lambda1",
      "narrative_restrictions", "n_weight_draws"},
     1},
    "historical_decomposition(data, restrictions=..., lags=2, horizon=None, identification=\"cholesky\", "
    "n_draws=500, max_tries=400, seed=0, lambda1=0.2, narrative_restrictions=None, n_weight_draws=200)\n--\n\n"
    "Historical decomposition (Kilian & L\u00fctkepohl 2017, ch.4): per-(time, variable,\n"
    "shock) structural-shock contributions.",
    &py_historical_decomposition,
};

}  // namespace velkor::py
