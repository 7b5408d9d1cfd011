// Python functions of velkor_ident: sign_restricted_svar, fry_pagan_svar and
// structural_fevd.
#include <utility>

#include "functions.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/fry_pagan.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/structural_fevd.hpp"

namespace velkor::py {
namespace {

// Median with the 68 % and 90 % credible bands.
const std::vector<double> kBandProbs{0.05, 0.16, 0.50, 0.84, 0.95};

// Minnesota prior of the set-identified functions: intercept tightness 100,
// lag decay 1, own-first-lag mean 0.
bayes::NiwPosterior minnesota(const Matrix& data, std::uint64_t lags, double lambda1) {
  return bayes::fit_minnesota(data, lags, 100.0, lambda1, 1.0, 0.0);
}

// "+"/"positive" and "-"/"negative", compared exactly.
bool sign_is_negative(const std::string& word) {
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  unknown_option("sign", word, "\"+\" or \"-\"");
}

std::vector<ident::SignRestriction> sign_records(const std::vector<IndexTuple>& tuples) {
  std::vector<ident::SignRestriction> out;
  out.reserve(tuples.size());
  for (const IndexTuple& t : tuples) {
    ident::SignRestriction r;
    r.variable = t.idx[0];
    r.shock = t.idx[1];
    r.horizon_lo = r.horizon_hi = t.idx[2];
    r.negative = sign_is_negative(t.tag);
    out.push_back(r);
  }
  return out;
}

struct SignRun {
  ident::SignRestrictionSet set;
  ident::SignSampleResult result;
};

// The arguments the sign-restricted functions share, in parameter order.
struct SignArgs {
  Matrix data;
  std::vector<IndexTuple> restrictions;
  std::uint64_t lags = 0;
  std::uint64_t horizon = 0;
  std::uint64_t n_draws = 0;
  std::uint64_t max_tries = 0;
  std::uint64_t seed = 0;
  double lambda1 = 0.0;
};

SignArgs read_sign_args(Args& a) {
  SignArgs s;
  s.data = a.matrix("data");
  s.restrictions = a.sign_tuples("restrictions");
  s.lags = a.u64("lags", 2);
  s.horizon = a.u64("horizon", 12);
  s.n_draws = a.u64("n_draws", 500);
  s.max_tries = a.u64("max_tries", 400);
  s.seed = a.u64("seed", 0);
  s.lambda1 = a.f64("lambda1", 0.2);
  return s;
}

// Posterior, sign words, the set, the sampler settings and the run, in that
// order.
SignRun run_sign_sampler(const SignArgs& s) {
  const bayes::NiwPosterior post = minnesota(s.data, s.lags, s.lambda1);
  std::vector<ident::SignRestriction> records = sign_records(s.restrictions);
  ident::SignRestrictionSet set =
      ident::SignRestrictionSet::build(std::move(records), static_cast<std::uint64_t>(s.data.cols()), s.horizon);
  const ident::SignSampler sampler = ident::SignSampler::build(kBandProbs, s.horizon, s.n_draws, s.max_tries);
  ident::SignSampleResult result = sampler.run(post, set, s.seed);
  return {std::move(set), std::move(result)};
}

Ref diagnostics(const ident::SignSampleResult& r) {
  Dict d;
  d.put("posterior_draws_used", r.posterior_draws_used)
      .put("rotations_tried", r.rotations_tried)
      .put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate);
  return Ref(d.release());
}

// Nested lists [h][i][j] of one field of every band point, read through
// StructuralIrfSummary::point.
template <class F>
Ref band_lists(const ident::StructuralIrfSummary& s, F&& field) {
  const std::uint64_t n = s.n_vars;
  Ref outer = checked(PyList_New(static_cast<Py_ssize_t>(s.horizon + 1)));
  for (std::uint64_t h = 0; h <= s.horizon; ++h) {
    Ref rows = checked(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::uint64_t i = 0; i < n; ++i) {
      Ref row = checked(PyList_New(static_cast<Py_ssize_t>(n)));
      for (std::uint64_t j = 0; j < n; ++j)
        PyList_SetItem(row.get(), static_cast<Py_ssize_t>(j), field(s.point(h, i, j)).release());
      PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i), row.release());
    }
    PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(h), rows.release());
  }
  return outer;
}

PyObject* py_sign_restricted_svar(Args& a) {
  const SignRun run = run_sign_sampler(read_sign_args(a));
  const ident::StructuralIrfSummary& s = run.result.summary;
  Dict d;
  d.set("probs", list(s.probs))
      .set("quantiles", band_lists(s, [](const ident::IrfBandPoint& p) { return list(p.quantiles); }))
      .set("set_min", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_min); }))
      .set("set_max", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_max); }))
      .set("diagnostics", diagnostics(run.result));
  return d.release();
}

PyObject* py_fry_pagan_svar(Args& a) {
  const SignArgs args = read_sign_args(a);
  const std::string target = a.str("target", "restricted");
  const SignRun run = run_sign_sampler(args);
  const std::uint64_t n = run.set.n_vars();
  std::vector<std::uint64_t> shocks;
  if (target == "all") {
    for (std::uint64_t j = 0; j < n; ++j) shocks.push_back(j);
  } else if (target == "restricted") {
    shocks = run.set.restricted_shocks();
  } else {
    unknown_option("target", target, "\"restricted\" or \"all\"");
  }
  std::vector<ident::TargetCell> cells;
  for (std::uint64_t h = 0; h <= run.set.horizon(); ++h)
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j : shocks) cells.push_back({i, j, h});
  const ident::MedianTargetResult mt = ident::median_target(run.result.accepted_draws, cells);
  Dict d;
  d.set("median_target_irf", mats_to_vec3(run.result.accepted_draws[static_cast<std::size_t>(mt.mt_index)]))
      .set("median_irf", mats_to_vec3(mt.median_irf))
      .put("mt_index", mt.mt_index)
      .put("mt_statistic", mt.mt_statistic)
      .put("n_accepted", run.result.accepted)
      .set("diagnostics", diagnostics(run.result));
  return d.release();
}

PyObject* py_structural_fevd(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const std::string trend = a.str("trend", "c");
  const std::optional<Matrix> impact = a.opt_matrix("impact");
  const std::string sigma = a.str("sigma", "dfadj");
  const var::VarResults fit = var_results(data, lags, trend);
  const auto n = static_cast<Index>(data.cols());
  const Matrix b = coefs_with_intercept(fit);
  std::vector<Matrix> fevd;
  Matrix used;
  if (impact) {
    if (impact->rows() != n || impact->cols() != n)
      throw ValueError(fmt::format("impact must be {}x{}, got {}x{}", static_cast<std::uint64_t>(n),
                                   static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(impact->rows()),
                                   static_cast<std::uint64_t>(impact->cols())));
    fevd = ident::structural_fevd(b, *impact, lags, horizon);
    used = *impact;
  } else {
    const Matrix* cov = nullptr;
    if (sigma == "dfadj") {
      cov = &fit.sigma_u;
    } else if (sigma == "mle") {
      cov = &fit.sigma_u_mle;
    } else {
      unknown_option("sigma", sigma, "\"dfadj\" or \"mle\"");
    }
    const std::vector<Matrix> theta = bayes::cholesky_irf(b, *cov, lags, horizon);
    used = theta[0];
    fevd = ident::structural_fevd_from_theta(theta);
  }
  Dict d;
  d.set("fevd", mats_to_vec3(fevd)).set("impact", mat_to_vec2(used));
  return d.release();
}

}  // namespace

const Function sign_restricted_svar{
    {"sign_restricted_svar",
     {"data", "restrictions", "lags", "horizon", "n_draws", "max_tries", "seed", "lambda1"},
     2},
    "sign_restricted_svar(data, restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, "
    "lambda1=0.2)\n--\n\n"
    "Sign-restricted Bayesian SVAR (Uhlig 2005; Rubio-Ramirez-Waggoner-Zha\n"
    "2010) on the Minnesota-NIW posterior.\n"
    "\n"
    "`restrictions` is a list of `(variable, shock, horizon, sign)` tuples with\n"
    "`sign` in {\"+\", \"-\"}. Returns, per (horizon, variable, shock), the\n"
    "identified-set envelope (`set_min`/`set_max`) and posterior `quantiles` at\n"
    "`probs = [0.05, 0.16, 0.50, 0.84, 0.95]` (median + 68/90% credible bands),\n"
    "plus the mandatory acceptance `diagnostics` \u2014 in set-identified settings\n"
    "the diagnostics are the inference.",
    &py_sign_restricted_svar,
};

const Function structural_fevd{
    {"structural_fevd", {"data", "lags", "horizon", "trend", "impact", "sigma"}, 1},
    "structural_fevd(data, lags=2, horizon=10, trend=\"c\", impact=None, sigma=\"dfadj\")\n--\n\n"
    "Structural forecast-error variance decomposition for an arbitrary structural\n"
    "impact matrix `A0` \u2014 the gap `var_fevd` (recursive-Cholesky only) leaves.\n"
    "\n"
    "`impact` is an optional (n x n) structural impact matrix A0 (columns =\n"
    "one-standard-deviation structural shocks, A0 A0' = Sigma; from any\n"
    "identification \u2014 sign, zero, proxy, max-share, long-run). If None, A0 is the\n"
    "lower Cholesky of the innovation covariance and `fevd[h][i][j]` equals\n"
    "`var_fevd(data, lags, horizon + 1, trend)[i][h][j]`.\n"
    "`sigma` ('dfadj'|'mle') selects the default Cholesky's df scaling;\n"
    "the FEVD shares are INVARIANT to it (numerator and denominator scale\n"
    "together) \u2014 it only rescales the reported `impact`.\n"
    "\n"
    "Returns `fevd` [horizon+1][variable][shock] (each row sums to 1) and the\n"
    "`impact` [n][n] A0 used.",
    &py_structural_fevd,
};

const Function fry_pagan_svar{
    {"fry_pagan_svar",
     {"data", "restrictions", "lags", "horizon", "n_draws", "max_tries", "seed", "lambda1", "target"},
     2},
    "fry_pagan_svar(data, restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2, "
    "target=\"restricted\")\n--\n\n"
    "Fry-Pagan (2011) median-target SVAR: the single accepted sign-restricted\n"
    "draw whose structural IRFs are jointly closest to the pointwise median.",
    &py_fry_pagan_svar,
};

}  // namespace velkor::py

// narrative_svar and the narrative-restriction reader.
#include "velkor_ident/narrative.hpp"

namespace velkor::py {
namespace {

// Sign words of narrative_svar and historical_decomposition: no list of
// expected values in the message.
bool narrative_sign_is_negative(const std::string& word) {
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  throw ValueError(fmt::format("unknown sign {}", quote_option(word)));
}

std::vector<ident::SignRestriction> narrative_sign_records(const std::vector<IndexTuple>& tuples) {
  std::vector<ident::SignRestriction> out;
  out.reserve(tuples.size());
  for (const IndexTuple& t : tuples) {
    ident::SignRestriction r;
    r.variable = t.idx[0];
    r.shock = t.idx[1];
    r.horizon_lo = r.horizon_hi = t.idx[2];
    r.negative = narrative_sign_is_negative(t.tag);
    out.push_back(r);
  }
  return out;
}

PyObject* dict_key(PyObject* dict, const char* key) {
  PyObject* v = PyDict_GetItemString(dict, key);  // borrowed
  if (v == nullptr) throw ValueError(fmt::format("narrative restriction missing key {}", quote_option(key)));
  return v;
}

bool dict_sign(PyObject* dict) {
  const std::string word = item_str(dict_key(dict, "sign"));
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  throw ValueError(fmt::format("unknown sign {}; expected \"+\" or \"-\"", quote_option(word)));
}

}  // namespace

// The narrative dicts, in order and key by key, then the set's checks.
ident::NarrativeRestrictionSet parse_narrative_restrictions(const std::vector<Ref>& dicts, std::uint64_t n_vars,
                                                            std::uint64_t t_eff) {
  using NR = ident::NarrativeRestriction;
  std::vector<NR> records;
  records.reserve(dicts.size());
  for (const Ref& ref : dicts) {
    PyObject* d = ref.get();
    const std::string type = item_str(dict_key(d, "type"));
    if (type == "shock_sign") {
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t period = item_u64(dict_key(d, "period"));
      records.push_back(NR::shock_sign(shock, period, dict_sign(d)));
    } else if (type == "contribution") {
      const std::string rule = item_str(dict_key(d, "rule"));
      if (rule != "most" && rule != "least")
        throw ValueError(fmt::format("unknown rule {}; expected \"most\"|\"least\"", quote_option(rule)));
      bool strong = false;
      if (PyObject* st = PyDict_GetItemString(d, "strong")) strong = item_bool(st);
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      records.push_back(NR::contribution(rule == "least", strong, variable, shock, start, end));
    } else if (type == "contribution_sign") {
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      records.push_back(NR::contribution_sign(variable, shock, start, end, dict_sign(d)));
    } else {
      throw ValueError(fmt::format("unknown narrative restriction type {}", quote_option(type)));
    }
  }
  return ident::NarrativeRestrictionSet::build(std::move(records), n_vars, t_eff);
}

namespace {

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
  if (!tuples.empty()) sign = ident::SignRestrictionSet::build(narrative_sign_records(tuples), k, horizon);
  std::optional<ident::NarrativeRestrictionSet> narrative;
  if (!dicts.empty()) narrative = parse_narrative_restrictions(dicts, k, t_rows - lags);
  const auto sampler = ident::NarrativeSampler::build(horizon, n_draws, max_tries, n_weight_draws);
  const ident::NarrativeSampleResult r =
      sampler.run(post, data, sign ? &*sign : nullptr, narrative ? &*narrative : nullptr, seed);
  const ident::StructuralIrfSummary s = r.irf_summary(horizon);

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
  d.set("probs", list(s.probs))
      .set("quantiles", band_lists(s, [](const ident::IrfBandPoint& p) { return list(p.quantiles); }))
      .set("set_min", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_min); }))
      .set("set_max", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_max); }))
      .set("weights", list(r.weights))
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

}  // namespace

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

}  // namespace velkor::py

// historical_decomposition.
#include "velkor_ident/histdecomp.hpp"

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

  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  const auto n = static_cast<std::uint64_t>(data.cols());
  if (t_rows <= lags) throw ValueError("need more than `lags` observations");
  const std::uint64_t t_eff = t_rows - lags;
  Ref times = checked(PyList_New(static_cast<Py_ssize_t>(t_eff)));
  for (std::uint64_t t = 0; t < t_eff; ++t) PyList_SetItem(times.get(), static_cast<Py_ssize_t>(t), to_python(t).release());
  if (identification != "cholesky" && identification != "sign")
    unknown_option("identification", identification, "\"cholesky\"|\"sign\"");

  Dict d;
  d.set("times", std::move(times));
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

  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  const std::uint64_t h = horizon ? *horizon : 12;
  std::optional<ident::SignRestrictionSet> sign;
  if (!tuples.empty()) sign = ident::SignRestrictionSet::build(narrative_sign_records(tuples), n, h);
  std::optional<ident::NarrativeRestrictionSet> narrative;
  if (!dicts.empty()) narrative = parse_narrative_restrictions(dicts, n, t_eff);
  const auto sampler = ident::NarrativeSampler::build(h, n_draws, max_tries, n_weight_draws);
  const ident::NarrativeSampleResult r =
      sampler.run(post, data, sign ? &*sign : nullptr, narrative ? &*narrative : nullptr, seed);
  const ident::HdSetSummary hd = r.hd_summary();
  Dict diag;
  diag.put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate)
      .put("ess", r.ess)
      .put("narrative_acceptance_rate", r.narrative_acceptance_rate)
      .put("min_ptilde", r.min_ptilde);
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

// robust_svar_bounds.
#include "velkor_ident/robust_bounds.hpp"

namespace velkor::py {
namespace {

// Nested lists [h][i][j] of one field of every robust cell.
template <class F>
Ref robust_lists(const ident::RobustBounds& r, F&& field) {
  const std::uint64_t n = r.n_vars;
  Ref outer = checked(PyList_New(static_cast<Py_ssize_t>(r.horizon + 1)));
  for (std::uint64_t h = 0; h <= r.horizon; ++h) {
    Ref rows = checked(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::uint64_t i = 0; i < n; ++i) {
      Ref row = checked(PyList_New(static_cast<Py_ssize_t>(n)));
      for (std::uint64_t j = 0; j < n; ++j)
        PyList_SetItem(row.get(), static_cast<Py_ssize_t>(j), field(r.point(h, i, j)).release());
      PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i), row.release());
    }
    PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(h), rows.release());
  }
  return outer;
}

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
  const ident::SignRestrictionSet set =
      ident::SignRestrictionSet::build(sign_records(tuples), static_cast<std::uint64_t>(data.cols()), horizon);
  const ident::RobustBounds r = ident::robust_svar_bounds(post, set, horizon, n_draws, seed, kBandProbs, alpha);
  using P = ident::RobustBoundPoint;
  Ref shocks = checked(PyList_New(static_cast<Py_ssize_t>(r.restricted_shocks.size())));
  for (std::size_t s = 0; s < r.restricted_shocks.size(); ++s)
    PyList_SetItem(shocks.get(), static_cast<Py_ssize_t>(s), to_python(r.restricted_shocks[s]).release());
  Dict diag;
  diag.put("posterior_draws_used", r.posterior_draws_used)
      .put("nonempty_draws", r.nonempty_draws)
      .put("empty_set_rate", r.empty_set_rate);
  Dict d;
  d.set("set_lower_mean", robust_lists(r, [](const P& p) { return to_python(p.set_lower_mean); }))
      .set("set_upper_mean", robust_lists(r, [](const P& p) { return to_python(p.set_upper_mean); }))
      .set("robust_ci_lower", robust_lists(r, [](const P& p) { return to_python(p.robust_ci_lower); }))
      .set("robust_ci_upper", robust_lists(r, [](const P& p) { return to_python(p.robust_ci_upper); }))
      .set("lower_quantiles", robust_lists(r, [](const P& p) { return list(p.lower_quantiles); }))
      .set("upper_quantiles", robust_lists(r, [](const P& p) { return list(p.upper_quantiles); }))
      .set("probs", list(r.probs))
      .put("alpha", r.alpha)
      .set("restricted_shocks", std::move(shocks))
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

}  // namespace

const Function robust_svar_bounds{
    {"robust_svar_bounds", {"data", "restrictions", "lags", "horizon", "n_draws", "seed", "lambda1", "alpha"}, 2},
    "robust_svar_bounds(data, restrictions, lags=2, horizon=12, n_draws=500, seed=0, lambda1=0.2, alpha=0.10)\n--\n\n"
    "Giacomini-Kitagawa (2021) prior-robust identified-set bounds for a sign-\n"
    "restricted SVAR on the Minnesota-NIW posterior.",
    &py_robust_svar_bounds,
};

}  // namespace velkor::py
