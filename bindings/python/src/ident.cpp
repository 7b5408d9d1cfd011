// Python functions of velkor_ident: sign_restricted_svar, zero_sign_svar,
// fry_pagan_svar, structural_fevd, the point identifications max_share_svar,
// long_run_svar and proxy_svar, and the statistical ones hetero_svar and
// nongaussian_svar.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "functions.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/fry_pagan.hpp"
#include "velkor_ident/hetero.hpp"
#include "velkor_ident/histdecomp.hpp"
#include "velkor_ident/long_run.hpp"
#include "velkor_ident/max_share.hpp"
#include "velkor_ident/narrative.hpp"
#include "velkor_ident/nongaussian.hpp"
#include "velkor_ident/proxy.hpp"
#include "velkor_ident/robust_bounds.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/structural_fevd.hpp"
#include "velkor_ident/zero.hpp"
#include "velkor_ident/zero_sampler.hpp"

namespace velkor::py {
namespace {

// Median with the 68 % and 90 % credible bands.
const std::vector<double> kBandProbs{0.05, 0.16, 0.50, 0.84, 0.95};

// Minnesota prior of the set-identified functions: intercept tightness 100,
// lag decay 1, own-first-lag mean 0.
bayes::NiwPosterior minnesota(const Matrix& data, std::uint64_t lags, double lambda1) {
  // Every set-identified function in this file draws from this one prior, so only data, lags and
  // lambda1 vary between them. That covers sign, zero-sign, Fry-Pagan, narrative, the sign branch
  // of the historical decomposition and the robust bounds.
  return bayes::fit_minnesota(data, lags, 100.0, lambda1, 1.0, 0.0);
}

// "+"/"positive" and "-"/"negative", compared exactly.
bool sign_is_negative(const std::string& word) {
  // The comparison is exact, so words such as " +" or "Positive" go to unknown_option with the two
  // short forms listed.
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  unknown_option("sign", word, "\"+\" or \"-\"");
}

// Each tuple maps idx[0] to the variable, idx[1] to the shock and idx[2] to a one-horizon window.
// For example, (1, 0, 4, "-") asks that variable 1's response to shock 0 at horizon 4 be negative.
// Records keep the tuple order, and the first bad sign word stops the loop.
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

// The restriction set is kept next to the sampler output because fry_pagan_svar still needs its
// variable count, horizon and restricted shocks after the run.
struct SignRun {
  ident::SignRestrictionSet set;
  ident::SignSampleResult result;
};

// The arguments the sign-restricted functions share, in parameter order.
struct SignArgs {
  Matrix data;
  std::vector<IndexTuple> restrictions;
  // These zero defaults are never used as they stand, because read_sign_args overwrites every
  // field.
  std::uint64_t lags = 0;
  std::uint64_t horizon = 0;
  std::uint64_t n_draws = 0;
  std::uint64_t max_tries = 0;
  std::uint64_t seed = 0;
  double lambda1 = 0.0;
};

// Arguments are read in this fixed order, with defaults lags 2, horizon 12, n_draws 500, max_tries
// 400, seed 0 and lambda1 0.2. A conversion error is therefore reported for the first bad argument
// in that order.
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
  // The posterior is fitted before the sign words are checked, so a bad sign word is reported only
  // after one posterior fit.
  const bayes::NiwPosterior post = minnesota(s.data, s.lags, s.lambda1);
  std::vector<ident::SignRestriction> records = sign_records(s.restrictions);
  ident::SignRestrictionSet set =
      ident::SignRestrictionSet::build(std::move(records), static_cast<std::uint64_t>(s.data.cols()), s.horizon);
  // The sampler gets the fixed band probabilities, while the seed is given only to run.
  const ident::SignSampler sampler = ident::SignSampler::build(kBandProbs, s.horizon, s.n_draws, s.max_tries);
  ident::SignSampleResult result = sampler.run(post, set, s.seed);
  return {std::move(set), std::move(result)};
}

// zero_sign_svar and narrative_svar build these same four counts inline. This helper wraps them as
// a Ref so set can nest them.
Ref diagnostics(const ident::SignSampleResult& r) {
  Dict d;
  d.put("posterior_draws_used", r.posterior_draws_used)
      .put("rotations_tried", r.rotations_tried)
      .put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate);
  return Ref(d.release());
}

// Nested lists [h][i][j] of one field of every cell of a summary with
// n_vars, horizon and point(h, i, j): the band summaries and the robust bounds.
template <class S, class F>
Ref band_lists(const S& s, F&& field) {
  const std::uint64_t n = s.n_vars;
  // Horizons run from 0 to horizon inclusive, hence horizon + 1 entries. With horizon 12 and 3
  // variables that is 13 lists of 3 rows of 3 cells.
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
  // One sampler run feeds every key, and the three band_lists calls each walk the same summary
  // once.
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

PyObject* py_zero_sign_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<IndexTuple> sign_tuples = a.sign_tuples("sign_restrictions");
  const std::vector<IndexTuple> zero_tuples = a.zero_tuples("zero_restrictions");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::uint64_t n_draws = a.u64("n_draws", 500);
  const std::uint64_t max_tries = a.u64("max_tries", 400);
  const std::uint64_t seed = a.u64("seed", 0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const bool weighted = a.boolean("weighted", true);
  // At least one restriction list must be non-empty, and this is checked before the posterior is
  // fitted.
  if (sign_tuples.empty() && zero_tuples.empty())
    throw ValueError("at least one of sign_restrictions / zero_restrictions must be non-empty");
  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  const auto n = static_cast<std::uint64_t>(data.cols());
  std::optional<ident::SignRestrictionSet> signs;
  // Without sign tuples no set is built, and the sampler receives nullptr for the signs.
  if (!sign_tuples.empty()) signs.emplace(ident::SignRestrictionSet::build(sign_records(sign_tuples), n, horizon));
  std::vector<ident::ZeroRestriction> zeros;
  zeros.reserve(zero_tuples.size());
  // Zero tuples carry no sign word. Their indices are taken in the order variable, shock, horizon.
  for (const IndexTuple& t : zero_tuples) zeros.push_back({t.idx[0], t.idx[1], t.idx[2]});
  // The zero set is built even when empty, as it is in a sign-only call.
  const ident::ZeroRestrictionSet zero_set = ident::ZeroRestrictionSet::build(std::move(zeros), n, horizon);
  const ident::ZeroSignSampler sampler = ident::ZeroSignSampler::build(horizon, n_draws, max_tries, weighted);
  const ident::ZeroSignSampleResult r = sampler.run(post, signs ? &*signs : nullptr, zero_set, seed);
  // The sampler's fields are copied into a StructuralIrfSummary so that band_lists and the same
  // lambdas as sign_restricted_svar can produce the nested lists.
  ident::StructuralIrfSummary s;
  s.probs = r.probs;
  s.points = r.points;
  s.n_vars = r.n_vars;
  s.horizon = r.horizon;
  Dict diag;
  diag.put("posterior_draws_used", r.posterior_draws_used)
      .put("rotations_tried", r.rotations_tried)
      .put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate);
  Dict d;
  d.set("probs", list(s.probs))
      .set("quantiles", band_lists(s, [](const ident::IrfBandPoint& p) { return list(p.quantiles); }))
      .set("set_min", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_min); }))
      .set("set_max", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_max); }))
      .set("weights", list(r.weights))
      .put("ess", r.ess)
      .set("diagnostics", Ref(diag.release()));
  return d.release();
}

PyObject* py_fry_pagan_svar(Args& a) {
  // The shared arguments are read before target, but target is validated only after the sampler
  // has run. An unknown target is therefore reported only after a full sampling run.
  const SignArgs args = read_sign_args(a);
  const std::string target = a.str("target", "restricted");
  const SignRun run = run_sign_sampler(args);
  const std::uint64_t n = run.set.n_vars();
  std::vector<std::uint64_t> shocks;
  if (target == "all") {
    // "all" targets every shock from 0 to n-1, while "restricted" takes the shocks listed by the
    // set.
    for (std::uint64_t j = 0; j < n; ++j) shocks.push_back(j);
  } else if (target == "restricted") {
    shocks = run.set.restricted_shocks();
  } else {
    unknown_option("target", target, "\"restricted\" or \"all\"");
  }
  std::vector<ident::TargetCell> cells;
  // Cells run horizon by horizon, then variable, then shock. For horizon 12, 3 variables and one
  // restricted shock that is 13 x 3 x 1 = 39 cells.
  for (std::uint64_t h = 0; h <= run.set.horizon(); ++h)
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j : shocks) cells.push_back({i, j, h});
  // median_target works on the accepted draws, so mt_index is a position in that vector and
  // indexes it directly below.
  const ident::MedianTargetResult mt = ident::median_target(run.result.accepted_draws, cells);
  Dict d;
  // The chosen draw's full response array is returned alongside the pointwise median.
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
  // When impact is given, sigma is never consulted, so an unknown sigma word is reported only in
  // the Cholesky path.
  const std::optional<Matrix> impact = a.opt_matrix("impact");
  const std::string sigma = a.str("sigma", "dfadj");
  const var::VarResults fit = var_results(data, lags, trend);
  const auto n = static_cast<Index>(data.cols());
  // The coefficient matrix with the intercept is the input both FEVD paths consume.
  const Matrix b = coefs_with_intercept(fit);
  std::vector<Matrix> fevd;
  Matrix used;
  if (impact) {
    // The impact shape is checked against the number of data columns only. With 3 variables, a 2x3
    // matrix gives "impact must be 3x3, got 2x3".
    if (impact->rows() != n || impact->cols() != n)
      throw ValueError(fmt::format("impact must be {}x{}, got {}x{}", static_cast<std::uint64_t>(n),
                                   static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(impact->rows()),
                                   static_cast<std::uint64_t>(impact->cols())));
    fevd = ident::structural_fevd(b, *impact, lags, horizon);
    used = *impact;
  } else {
    // cov points into fit, which lives until the function returns.
    const Matrix* cov = nullptr;
    if (sigma == "dfadj") {
      cov = &fit.sigma_u;
    } else if (sigma == "mle") {
      cov = &fit.sigma_u_mle;
    } else {
      unknown_option("sigma", sigma, "\"dfadj\" or \"mle\"");
    }
    const std::vector<Matrix> theta = bayes::cholesky_irf(b, *cov, lags, horizon);
    // The horizon-0 matrix of the Cholesky responses is reported as the impact actually used.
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

const Function zero_sign_svar{
    {"zero_sign_svar",
     {"data", "sign_restrictions", "zero_restrictions", "lags", "horizon", "n_draws", "max_tries", "seed", "lambda1",
      "weighted"},
     3},
    "zero_sign_svar(data, sign_restrictions, zero_restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, "
    "seed=0, lambda1=0.2, weighted=True)\n--\n\n"
    "Zero + sign restricted Bayesian SVAR (Rubio-Ramirez-Waggoner-Zha 2010\n"
    "exact-zero column recursion) on the Minnesota-NIW posterior. A superset of\n"
    "`sign_restricted_svar`.\n"
    "\n"
    "`sign_restrictions` are (variable, shock, horizon, sign) tuples with sign in\n"
    "{\"+\",\"-\"} (may be empty); `zero_restrictions` are (variable, shock, horizon)\n"
    "tuples imposing Theta_h[(variable,shock)] = 0 exactly (horizon 0 = impact).\n"
    "At least one list must be non-empty. Returns per-(horizon, variable, shock)\n"
    "`set_min`/`set_max` (weight-invariant identified-set envelope) and\n"
    "equal-weight `quantiles` at probs=[0.05,0.16,0.50,0.84,0.95], plus per-draw\n"
    "`weights` (normalized; every entry is 1/accepted), `ess` (equal to\n"
    "`accepted`), and acceptance `diagnostics`; `weighted` currently changes\n"
    "nothing. With strict-upper-triangle impact zeros and no signs the rotation\n"
    "is the identity and the kept sets are the Cholesky responses of the\n"
    "posterior draws.",
    &py_zero_sign_svar,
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


namespace {

// Copies an Eigen vector into a std::vector so that list can convert it.
std::vector<double> to_std(const Vector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

PyObject* py_max_share_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t target = a.u64("target", 0);
  const std::uint64_t h0 = a.u64("h0", 0);
  const std::uint64_t h1 = a.u64("h1", 40);
  const std::uint64_t horizon = a.u64("horizon", 40);
  const std::string trend = a.str("trend", "c");
  const bool exclude_impact = a.boolean("exclude_impact", false);
  const std::string weighting = a.str("weighting", "window");
  const std::string sign = a.str("sign", "cumsum");
  // The window bounds are checked before any fitting. h0=5 with h1=3 fails the first test, and
  // h1=50 with horizon=40 fails the second.
  if (h1 < h0) throw ValueError(fmt::format("window bounds must satisfy h0 <= h1, got h0={}, h1={}", h0, h1));
  if (h1 > horizon) throw ValueError(fmt::format("window end h1={} must not exceed horizon={}", h1, horizon));
  bool cumulative = false;
  if (weighting == "cumulative") {
    cumulative = true;
  } else if (weighting != "window") {
    unknown_option("weighting", weighting, "\"window\" or \"cumulative\"");
  }
  // Cumsum is the starting rule, matching the "cumsum" default of sign.
  ident::MaxShareSign rule = ident::MaxShareSign::Cumsum;
  if (sign == "impact") {
    rule = ident::MaxShareSign::Impact;
  } else if (sign == "none") {
    rule = ident::MaxShareSign::None;
  } else if (sign != "cumsum") {
    unknown_option("sign", sign, "\"cumsum\", \"impact\", or \"none\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  // The orthogonalized MA responses up to horizon are the input from which the shock is chosen.
  const std::vector<Matrix> theta = fit.orth_ma_rep(horizon);
  const ident::MaxShareShock r = ident::max_share_shock(theta, target, h0, h1, exclude_impact, cumulative, rule);
  Dict d;
  d.set("irf", mat_to_vec2(r.irf))
      .set("impact", list(to_std(r.impact)))
      .set("q", list(to_std(r.q)))
      .put("share_window", r.share_window)
      .set("fev_share", list(to_std(r.fev_share)))
      .set("eigenvalues", list(to_std(r.eigenvalues)));
  return d.release();
}

PyObject* py_long_run_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  std::optional<std::vector<ident::LongRunZero>> restrictions;
  // An absent restrictions argument passes nullopt to long_run_svar. Each given pair becomes one
  // LongRunZero built from idx[0] and idx[1].
  if (a.present("restrictions")) {
    restrictions.emplace();
    for (const IndexTuple& t : a.index_pairs("restrictions")) restrictions->emplace_back(t.idx[0], t.idx[1]);
  }
  const std::string normalize = a.str("normalize", "long_run");
  bool normalize_impact = false;
  if (normalize == "impact") {
    normalize_impact = true;
  } else if (normalize != "long_run") {
    unknown_option("normalize", normalize, "\"long_run\" or \"impact\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  const ident::LongRunSvar r = ident::long_run_svar(fit.coefs, fit.sigma_u, horizon, restrictions, normalize_impact);
  // Running sums of the responses, and the FEVD of the (h + 1)-step forecast
  // error: squared responses accumulated over 0..h, each row over its total.
  std::vector<Matrix> cumulative;
  std::vector<Matrix> fevd;
  cumulative.reserve(r.irf.size());
  fevd.reserve(r.irf.size());
  const Index n = r.impact.rows();
  Matrix acc = Matrix::Zero(n, n);
  // Take one row with irf[0] row [1, 0] and irf[1] row [0, 1]. At h = 0, acc is [1, 0], giving
  // shares [1, 0]. At h = 1, acc is [1, 1], giving [0.5, 0.5].
  for (std::size_t h = 0; h < r.irf.size(); ++h) {
    // cumulative[0] copies irf[0], and each later entry adds irf[h] to the previous running sum.
    cumulative.push_back(h == 0 ? r.irf[0] : Matrix(cumulative.back() + r.irf[h]));
    acc += r.irf[h].cwiseAbs2();
    Matrix share = Matrix::Zero(n, n);
    for (Index i = 0; i < n; ++i) {
      const double total = acc.row(i).sum();
      // A row whose accumulated total is zero keeps zero shares instead of being divided by zero.
      if (total > 0.0) share.row(i) = acc.row(i) / total;
    }
    fevd.push_back(std::move(share));
  }
  Dict d;
  d.set("impact", mat_to_vec2(r.impact))
      .set("long_run", mat_to_vec2(r.long_run))
      .set("long_run_multiplier", mat_to_vec2(r.long_run_multiplier))
      .set("irf", mats_to_vec3(r.irf))
      .set("cumulative_irf", mats_to_vec3(cumulative))
      .set("fevd", mats_to_vec3(fevd));
  return d.release();
}

PyObject* py_proxy_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const Vector proxy = a.vec1("proxy");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::uint64_t norm_var = a.u64("norm_var", 0);
  const double unit = a.f64("unit", 1.0);
  const std::string trend = a.str("trend", "c");
  const bool robust_f = a.boolean("robust_f", true);
  const var::VarResults fit = var_results(data, lags, trend);
  // psi holds the reduced-form MA coefficients up to horizon; the identified column comes from
  // proxy_svar.
  const std::vector<Matrix> psi = fit.ma_rep(horizon);
  // The proxy is given on the residual rows, or on the data rows with the
  // presample rows first.
  const auto length = static_cast<std::uint64_t>(proxy.size());
  const auto n_obs = static_cast<std::uint64_t>(data.rows());
  const auto t_len = static_cast<std::uint64_t>(fit.resid.rows());
  Vector aligned;
  // The residual length is tried first, so when both lengths are equal the proxy is used as is.
  // With 200 data rows and 198 residual rows, a proxy of length 200 keeps its last 198 entries.
  if (length == t_len) {
    aligned = proxy;
  } else if (length == n_obs) {
    aligned = proxy.tail(static_cast<Index>(t_len));
  } else {
    throw ValueError(fmt::format(
        "proxy length {} must equal the number of observations {} or the residual sample length {}", length, n_obs,
        t_len));
  }
  // The residuals, the aligned proxy, psi and the df-adjusted covariance are passed together with
  // norm_var, robust_f and unit.
  ident::ProxySvar r = ident::proxy_svar(fit.resid, aligned, psi, fit.sigma_u, norm_var, robust_f, unit);
  Dict d;
  d.set("irf", mat_to_vec2(r.irf))
      .set("impact", array(std::move(r.impact)))
      .set("relative_impact", array(std::move(r.relative_impact)))
      .put("first_stage_f", r.first_stage_f)
      .put("reliability", r.reliability)
      .set("cov_um", array(std::move(r.cov_um)))
      .put("n_proxy", r.n_proxy)
      .set("shock", array(std::move(r.shock)));
  return d.release();
}

}  // namespace

const Function long_run_svar{
    {"long_run_svar", {"data", "lags", "horizon", "trend", "restrictions", "normalize"}, 1},
    "long_run_svar(data, lags=2, horizon=12, trend=\"c\", restrictions=None, normalize=\"long_run\")\n--\n\n"
    "Blanchard-Quah long-run SVAR: closed-form structural IRFs under the\n"
    "recursive frequency-zero restriction.\n"
    "\n"
    "Returns `impact` (B), `long_run` (LR), `irf`, `cumulative_irf`, `fevd`,\n"
    "and `long_run_multiplier` (C(1)). Point estimates, no RNG.",
    &py_long_run_svar,
};

const Function max_share_svar{
    {"max_share_svar",
     {"data", "lags", "target", "h0", "h1", "horizon", "trend", "exclude_impact", "weighting", "sign"},
     1},
    "max_share_svar(data, lags=2, target=0, h0=0, h1=40, horizon=40, trend=\"c\", exclude_impact=False, "
    "weighting=\"window\", sign=\"cumsum\")\n--\n\n"
    "Max-share / maximum-FEV structural shock (Uhlig 2004; Francis, Owyang,\n"
    "Roush & DiCecio 2014 main-business-cycle shock; Barsky & Sims 2011 news\n"
    "shock). Identifies the single unit-variance structural shock whose share of\n"
    "the `target` variable's forecast-error variance, accumulated over the\n"
    "horizon window `[h0, h1]`, is maximal \u2014 the leading eigenvector of a small\n"
    "symmetric PSD matrix built from the orthogonalized MA coefficients.\n"
    "\n"
    "`weighting=\"window\"` (Uhlig/Francis, default) maximizes the incremental\n"
    "windowed FEV (its `share_window` is an exact accumulated-FEV fraction);\n"
    "`\"cumulative\"` (Barsky-Sims) maximizes the window-mean cumulative FEV share.\n"
    "`exclude_impact=True` imposes zero impact on the target (Barsky-Sims news\n"
    "shock). `sign` pins the identified shock's sign\n"
    "(\"cumsum\"|\"impact\"|\"none\"). Deterministic \u2014 no seed.\n"
    "\n"
    "Keys: `irf` [horizon+1][k], `impact` [k], `q` [k], `share_window` (float),\n"
    "`fev_share` [horizon+1], `eigenvalues` (ascending; length k, or k-1 when\n"
    "`exclude_impact`).",
    &py_max_share_svar,
};

const Function proxy_svar{
    {"proxy_svar", {"data", "proxy", "lags", "horizon", "norm_var", "unit", "trend", "robust_f"}, 2},
    "proxy_svar(data, proxy, lags=2, horizon=12, norm_var=0, unit=1.0, trend=\"c\", robust_f=True)\n--\n\n"
    "Proxy SVAR / external-instrument identification (SVAR-IV): one structural\n"
    "shock from a single external instrument (Stock-Watson 2018; Mertens-Ravn\n"
    "2013; Gertler-Karadi 2015; Montiel-Olea-Stock-Watson 2021).\n"
    "\n"
    "The residual-instrument covariance pins the target shock's impact column up\n"
    "to scale; the unit-effect normalization fixes scale and sign so a positive\n"
    "shock raises `norm_var` by `unit` on impact. `proxy` aligns to `data` rows\n"
    "(pass length n_obs -- the first `lags` presample rows are dropped -- or the\n"
    "residual length T directly); NaN entries outside the instrument's\n"
    "availability window are dropped from the moments and the first stage.\n"
    "\n"
    "Returns `irf` (horizon+1, n), `impact`/`relative_impact`/`cov_um` (n),\n"
    "`first_stage_f` (weak below 10), `reliability` = Corr(m, u_norm)^2,\n"
    "`n_proxy` (effective obs), and the estimated structural `shock` (T). Point\n"
    "estimate only: valid bands need the Jentsch-Lunsford (2019) moving-block\n"
    "bootstrap (documented v2 extension).",
    &py_proxy_svar,
};


namespace {

PyObject* py_hetero_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<std::int64_t> labels = a.i64_seq("regime_labels");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  const std::optional<std::int64_t> base_regime = a.opt_i64("base_regime");
  const std::string sign_normalization = a.str("sign_normalization", "max");
  // lags of 0 is rejected before the fit, ahead of the option and label checks.
  if (lags == 0) throw ValueError("lags must be at least 1");
  bool diag = false;
  if (sign_normalization == "diag") {
    diag = true;
  } else if (sign_normalization != "max") {
    unknown_option("sign_normalization", sign_normalization, "\"max\" or \"diag\"");
  }
  const auto t_all = static_cast<std::uint64_t>(data.rows());
  // Labels must cover every data row, presample rows included. The first lags labels are then
  // skipped below.
  if (labels.size() != t_all)
    throw ValueError(fmt::format("regime_labels length {} != number of observations {}",
                                 static_cast<std::uint64_t>(labels.size()), t_all));
  const var::VarResults fit = var_results(data, lags, trend);
  const Matrix& u = fit.resid;
  const Index n = u.rows();
  const Index k = u.cols();
  // Residual row t corresponds to label lags + t; with lags 2, residual 0 reads labels[2].
  const auto first = static_cast<std::size_t>(lags);

  // Distinct residual-aligned labels, in order of first appearance.
  std::vector<std::int64_t> distinct;
  std::unordered_set<std::int64_t> seen;
  for (Index t = 0; t < n; ++t) {
    const std::int64_t label = labels[first + static_cast<std::size_t>(t)];
    if (seen.insert(label).second) distinct.push_back(label);
  }
  // Exactly two labels must appear among the residual rows. A label seen only in presample rows
  // does not count.
  if (distinct.size() != 2)
    throw ValueError(fmt::format(
        "expected exactly 2 distinct regime labels among the {} residual-aligned observations, found {}",
        static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(distinct.size())));
  // By default the smaller label is regime 1, so for labels {3, 1} regime 1 is labelled 1.
  // base_regime overrides this but must be one of the two labels seen.
  std::int64_t label1 = std::min(distinct[0], distinct[1]);
  if (base_regime) {
    if (*base_regime != distinct[0] && *base_regime != distinct[1])
      throw ValueError(fmt::format("base_regime {} is not among the regime labels", *base_regime));
    label1 = *base_regime;
  }
  const std::int64_t label2 = label1 == distinct[0] ? distinct[1] : distinct[0];

  std::vector<Index> rows1, rows2;
  // Each residual row goes to exactly one regime, keeping time order within it.
  for (Index t = 0; t < n; ++t)
    (labels[first + static_cast<std::size_t>(t)] == label1 ? rows1 : rows2).push_back(t);
  // The two counts are reported as regime_sizes in regime order, regime 1 first.
  const auto n1 = static_cast<std::uint64_t>(rows1.size());
  const auto n2 = static_cast<std::uint64_t>(rows2.size());
  const auto ku = static_cast<std::uint64_t>(k);
  // Each regime needs at least as many rows as variables; with 3 variables, a regime with 2
  // residuals is rejected.
  if (n1 < ku || n2 < ku)
    throw ValueError(fmt::format("each regime needs at least n={} residuals for a nonsingular within-regime "
                                 "covariance (got n1={}, n2={})",
                                 ku, n1, n2));
  // Uncentred second moments (divisor n_r) identify B; centred covariances
  // (divisor n_r - 1; a single row keeps its zero sum) feed Box's M.
  const auto regime = [&](const std::vector<Index>& rows, Matrix& second, Matrix& centred) {
    Matrix ur(static_cast<Index>(rows.size()), k);
    for (std::size_t i = 0; i < rows.size(); ++i) ur.row(static_cast<Index>(i)) = u.row(rows[i]);
    const double nr = static_cast<double>(rows.size());
    second = ur.transpose() * ur / nr;
    ur.rowwise() -= ur.colwise().mean();
    centred = ur.transpose() * ur / std::max(nr - 1.0, 1.0);
  };
  Matrix sigma1, sigma2, s1, s2;
  regime(rows1, sigma1, s1);
  regime(rows2, sigma2, s2);
  // The decomposition uses the uncentred second moments, while Box's M gets the centred
  // covariances with their row counts.
  const ident::HeteroDecomp dec = ident::hetero_decompose(sigma1, sigma2, diag);
  const std::vector<ident::BoxMGroup> groups{{s1, n1}, {s2, n2}};
  const ident::BoxMResult box = ident::box_m_test(groups);
  std::vector<Matrix> irf = fit.ma_rep(horizon);
  // The structural responses are the reduced-form MA matrices post-multiplied by B, horizon by
  // horizon.
  for (Matrix& m : irf) m = m * dec.B;
  // The tolerance scales with the largest variance ratio but never falls below 1e-6; for ratios
  // [0.5, 4] it is 4e-6. identified then needs every distance from unity and the smallest gap
  // between ratios to exceed it.
  const double tol = 1e-6 * std::max(1.0, dec.variance_ratios.cwiseAbs().maxCoeff());
  const bool identified = dec.ratio_dist_from_unity.minCoeff() > tol && dec.min_ratio_gap > tol;

  Dict eq;
  eq.put("statistic", box.statistic)
      .put("dof", box.dof)
      .put("pvalue", box.pvalue)
      .put("distinct_regimes", box.pvalue < 0.05);
  Dict d;
  d.set("B", mat_to_vec2(dec.B))
      .set("variance_ratios", list(to_std(dec.variance_ratios)))
      .set("structural_irf", mats_to_vec3(irf))
      .put("min_ratio_gap", dec.min_ratio_gap)
      .set("ratio_dist_from_unity", list(to_std(dec.ratio_dist_from_unity)))
      .put("identified", identified)
      .set("covariance_equality", Ref(eq.release()))
      .set("sigma_regime1", mat_to_vec2(sigma1))
      .set("sigma_regime2", mat_to_vec2(sigma2))
      .put("regime1_label", label1)
      .put("regime2_label", label2)
      .set("regime_sizes", list(std::vector<std::uint64_t>{n1, n2}))
      .put("n_vars", ku)
      .put("horizon", horizon)
      .put("lags", lags)
      .put("sign_convention", sign_normalization);
  return d.release();
}

PyObject* py_nongaussian_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  const std::string contrast = a.str("contrast", "logcosh");
  const std::uint64_t max_iter = a.u64("max_iter", 200);
  const double tol = a.f64("tol", 1e-8);
  const std::string order_by = a.str("order_by", "kurtosis");
  // log-cosh is the only contrast accepted; contrast and order_by are both checked before the fit.
  if (contrast != "logcosh") unknown_option("contrast", contrast, "\"logcosh\"");
  bool colnorm = false;
  if (order_by == "colnorm") {
    colnorm = true;
  } else if (order_by != "kurtosis") {
    unknown_option("order_by", order_by, "\"kurtosis\" or \"colnorm\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  const Matrix b = coefs_with_intercept(fit);
  // The intercept-augmented coefficients and lags are passed along with the residuals and
  // covariance. colnorm selects the column ordering.
  const ident::NonGaussianSvar r =
      ident::nongaussian_svar(fit.resid, fit.sigma_u, b, lags, horizon, max_iter, colnorm, tol);
  Dict d;
  d.set("impact", mat_to_vec2(r.impact))
      .set("irf", mats_to_vec3(r.irf))
      .set("rotation", mat_to_vec2(r.rotation))
      .set("shock_kurtosis", list(to_std(r.shock_kurtosis)))
      .put("converged", r.converged)
      .put("n_iter", r.n_iter)
      .set("order", list(r.order));
  return d.release();
}

}  // namespace

const Function nongaussian_svar{
    {"nongaussian_svar", {"data", "lags", "horizon", "trend", "contrast", "max_iter", "tol", "order_by"}, 1},
    "nongaussian_svar(data, lags=2, horizon=12, trend=\"c\", contrast=\"logcosh\", max_iter=200, tol=1e-8, "
    "order_by=\"kurtosis\")\n--\n\n"
    "Non-Gaussian / independent-component SVAR identification (Lanne-Meitz-\n"
    "Saikkonen 2017; Gourieroux-Monfort-Renne 2017; FastICA/Hyvarinen).\n"
    "\n"
    "Point-identifies the structural impact matrix `B` in `u_t = B eps_t` from\n"
    "the reduced-form residuals ALONE -- no sign, zero, long-run, or proxy\n"
    "restriction -- by exploiting the statistical INDEPENDENCE and NON-\n"
    "GAUSSIANITY of the structural shocks (at most one Gaussian). Whitens by\n"
    "`Sigma_u^{-1/2}`, finds the orthogonal rotation maximizing non-Gaussianity\n"
    "via a deterministic symmetric FastICA fixed point (log-cosh contrast,\n"
    "identity init -- bit-reproducible), then `B = Sigma_u^{1/2} Q`. Columns are\n"
    "ordered by `order_by` (\"kurtosis\"|\"colnorm\") and signed max-abs-positive;\n"
    "both are CONVENTIONS. STATISTICAL identification: it FAILS if the shocks are\n"
    "Gaussian, and a `shock_kurtosis` near zero flags a weakly identified column.",
    &py_nongaussian_svar,
};

const Function hetero_svar{
    {"hetero_svar",
     {"data", "regime_labels", "lags", "horizon", "trend", "base_regime", "sign_normalization"},
     2},
    "hetero_svar(data, regime_labels, lags=2, horizon=12, trend=\"c\", base_regime=None, "
    "sign_normalization=\"max\")\n--\n\n"
    "Identification through heteroskedasticity (Rigobon 2003; Lanne-Lutkepohl\n"
    "2008), exactly two known variance regimes. Recovers the constant SVAR\n"
    "impact matrix B (up to column sign/order) from the two within-regime\n"
    "reduced-form residual covariances via a generalized eigendecomposition;\n"
    "point-identified iff the variance ratios are pairwise distinct.",
    &py_hetero_svar,
};

// narrative_svar and the narrative-restriction reader.

namespace {

// Sign words of narrative_svar and historical_decomposition: no list of
// expected values in the message.
bool narrative_sign_is_negative(const std::string& word) {
  // Accepts the same words as sign_is_negative, but the error names only the word given.
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  throw ValueError(fmt::format("unknown sign {}", quote_option(word)));
}

// Same mapping as sign_records; only the error for an unknown sign word differs.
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
  // PyDict_GetItemString returns a borrowed pointer, or null when the key is absent. The returned
  // object stays owned by the dict.
  PyObject* v = PyDict_GetItemString(dict, key);  // borrowed
  if (v == nullptr) throw ValueError(fmt::format("narrative restriction missing key {}", quote_option(key)));
  return v;
}

bool dict_sign(PyObject* dict) {
  // This error lists the expected words, unlike narrative_sign_is_negative.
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
  // Dicts are read in order and keys one by one. The first missing key or bad value stops parsing,
  // with that key named.
  std::vector<NR> records;
  records.reserve(dicts.size());
  for (const Ref& ref : dicts) {
    PyObject* d = ref.get();
    // type is read first, and its value decides which other keys are required.
    const std::string type = item_str(dict_key(d, "type"));
    if (type == "shock_sign") {
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t period = item_u64(dict_key(d, "period"));
      records.push_back(NR::shock_sign(shock, period, dict_sign(d)));
    } else if (type == "contribution") {
      const std::string rule = item_str(dict_key(d, "rule"));
      // rule is validated before any index key is read.
      if (rule != "most" && rule != "least")
        throw ValueError(fmt::format("unknown rule {}; expected \"most\"|\"least\"", quote_option(rule)));
      bool strong = false;
      // strong is the one optional key; when absent it stays false.
      if (PyObject* st = PyDict_GetItemString(d, "strong")) strong = item_bool(st);
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      // The rule word becomes a flag, true for "least".
      records.push_back(NR::contribution(rule == "least", strong, variable, shock, start, end));
    } else if (type == "contribution_sign") {
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      // Here sign is read last, after the four index keys; in shock_sign it follows shock and
      // period.
      records.push_back(NR::contribution_sign(variable, shock, start, end, dict_sign(d)));
    } else {
      throw ValueError(fmt::format("unknown narrative restriction type {}", quote_option(type)));
    }
  }
  // The set is built for n_vars variables and t_eff effective periods.
  return ident::NarrativeRestrictionSet::build(std::move(records), n_vars, t_eff);
}

namespace {

PyObject* py_narrative_svar(Args& a) {
  const Matrix data = a.matrix("data");
  // Both restriction lists are optional. An absent one is an empty vector and later reaches the
  // sampler as a null pointer.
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
  // Requiring more rows than lags keeps t_rows - lags below at 1 or more.
  if (lags >= t_rows) throw ValueError("need more than `lags` observations");
  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  std::optional<ident::SignRestrictionSet> sign;
  // narrative_sign_records gives a different unknown-sign message from the one in
  // sign_restricted_svar.
  if (!tuples.empty()) sign = ident::SignRestrictionSet::build(narrative_sign_records(tuples), k, horizon);
  std::optional<ident::NarrativeRestrictionSet> narrative;
  // Narrative periods are counted on the t_rows - lags effective rows, so 100 rows with 2 lags
  // give 98.
  if (!dicts.empty()) narrative = parse_narrative_restrictions(dicts, k, t_rows - lags);
  const auto sampler = ident::NarrativeSampler::build(horizon, n_draws, max_tries, n_weight_draws);
  // Absent restriction sets reach the sampler as null pointers, and the data matrix is passed
  // along with the posterior.
  const ident::NarrativeSampleResult r =
      sampler.run(post, data, sign ? &*sign : nullptr, narrative ? &*narrative : nullptr, seed);
  // The IRF summary is taken at the same horizon the sampler was built with.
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

// historical_decomposition.

namespace {

PyObject* py_historical_decomposition(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<IndexTuple> tuples =
      a.present("restrictions") ? a.sign_tuples("restrictions") : std::vector<IndexTuple>{};
  const std::uint64_t lags = a.u64("lags", 2);
  // horizon is optional because its default differs by path: t_eff - 1 for Cholesky and 12 for
  // sign.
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
  // The same row check as narrative_svar, done before anything is built.
  if (t_rows <= lags) throw ValueError("need more than `lags` observations");
  const std::uint64_t t_eff = t_rows - lags;
  // times are the integer positions 0 to t_eff-1 of the effective rows, not dates.
  Ref times = checked(PyList_New(static_cast<Py_ssize_t>(t_eff)));
  for (std::uint64_t t = 0; t < t_eff; ++t) PyList_SetItem(times.get(), static_cast<Py_ssize_t>(t), to_python(t).release());
  // identification is checked after times is built but before any fitting.
  if (identification != "cholesky" && identification != "sign")
    unknown_option("identification", identification, "\"cholesky\"|\"sign\"");

  Dict d;
  d.set("times", std::move(times));
  if (identification == "cholesky") {
    // The Cholesky path always uses a constant trend. It ignores restrictions, narrative dicts,
    // n_draws, max_tries, seed, lambda1 and n_weight_draws.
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
  // The sign path defaults the horizon to 12 and does not cap it.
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
  // cells applies a field selector through band_lists over the decomposition summary, so every
  // hd_* key has the same nesting.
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

// robust_svar_bounds.

namespace {

PyObject* py_robust_svar_bounds(Args& a) {
  const Matrix data = a.matrix("data");
  // Unlike narrative_svar, restrictions is required here and goes through sign_records and its
  // messages.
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
  // The same band probabilities as the samplers are used, and alpha is passed through and echoed
  // back in the result.
  const ident::RobustBounds r = ident::robust_svar_bounds(post, set, horizon, n_draws, seed, kBandProbs, alpha);
  using P = ident::RobustBoundPoint;
  // restricted_shocks becomes a plain Python list, and each PyList_SetItem takes over the released
  // reference.
  Ref shocks = checked(PyList_New(static_cast<Py_ssize_t>(r.restricted_shocks.size())));
  for (std::size_t s = 0; s < r.restricted_shocks.size(); ++s)
    PyList_SetItem(shocks.get(), static_cast<Py_ssize_t>(s), to_python(r.restricted_shocks[s]).release());
  Dict diag;
  diag.put("posterior_draws_used", r.posterior_draws_used)
      .put("nonempty_draws", r.nonempty_draws)
      .put("empty_set_rate", r.empty_set_rate);
  Dict d;
  // band_lists works here too because RobustBounds offers n_vars, horizon and point(h, i, j).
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

const Function robust_svar_bounds{
    {"robust_svar_bounds", {"data", "restrictions", "lags", "horizon", "n_draws", "seed", "lambda1", "alpha"}, 2},
    "robust_svar_bounds(data, restrictions, lags=2, horizon=12, n_draws=500, seed=0, lambda1=0.2, alpha=0.10)\n--\n\n"
    "Giacomini-Kitagawa (2021) prior-robust identified-set bounds for a sign-\n"
    "restricted SVAR on the Minnesota-NIW posterior.",
    &py_robust_svar_bounds,
};

}  // namespace velkor::py
