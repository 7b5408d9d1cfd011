// Python functions of the sign- and zero-restricted SVARs: sign_restricted_svar,
// zero_sign_svar, structural_fevd and fry_pagan_svar.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "ident_common.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/fry_pagan.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/structural_fevd.hpp"
#include "velkor_ident/zero.hpp"
#include "velkor_ident/zero_sampler.hpp"

namespace velkor::py {
namespace {

// This keeps the restriction set next to the sampler result, because `fry_pagan_svar` still reads
// the set's `n_vars`, `horizon` and `restricted_shocks` after the run.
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

// The reads follow the shared parameters' order. `restrictions` has no default, so a missing value
// fails inside `sign_tuples`.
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
  // The posterior uses the data, lags and `lambda1`.
  const bayes::NiwPosterior post = minnesota(s.data, s.lags, s.lambda1);
  std::vector<ident::SignRestriction> records = sign_records(s.restrictions, kUnknownSignExpected);
  ident::SignRestrictionSet set =
      ident::SignRestrictionSet::build(std::move(records), static_cast<std::uint64_t>(s.data.cols()), s.horizon);
  // The sampler summarises at `kBandProbs` (median with 68 % and 90 % bands).
  const ident::SignSampler sampler = ident::SignSampler::build(kBandProbs, s.horizon, s.n_draws, s.max_tries);
  ident::SignSampleResult result = sampler.run(post, set, s.seed);
  // The set and the result are moved into the returned pair only after the run has used the set.
  return {std::move(set), std::move(result)};
}

// The acceptance counts of the sign and the zero-and-sign samplers.
template <class R>
Ref diagnostics(const R& r) {
  Dict d;
  d.put("posterior_draws_used", r.posterior_draws_used)
      .put("rotations_tried", r.rotations_tried)
      .put("accepted", r.accepted)
      .put("acceptance_rate", r.acceptance_rate);
  return Ref(d.release());
}

PyObject* py_sign_restricted_svar(Args& a) {
  const SignRun run = run_sign_sampler(read_sign_args(a));
  // `s` is a reference into `run`, which lives until the function returns.
  const ident::StructuralIrfSummary& s = run.result.summary;
  Dict d;
  put_bands(d, s);
  d.set("diagnostics", diagnostics(run.result));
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
  // This check runs before the posterior is built, so two empty lists fail without any sampling.
  if (sign_tuples.empty() && zero_tuples.empty())
    throw ValueError("at least one of sign_restrictions / zero_restrictions must be non-empty");
  const bayes::NiwPosterior post = minnesota(data, lags, lambda1);
  const auto n = static_cast<std::uint64_t>(data.cols());
  std::optional<ident::SignRestrictionSet> signs;
  // An empty sign list leaves `signs` empty, and the sampler then receives a null pointer.
  if (!sign_tuples.empty())
    signs.emplace(ident::SignRestrictionSet::build(sign_records(sign_tuples, kUnknownSignExpected), n, horizon));
  std::vector<ident::ZeroRestriction> zeros;
  zeros.reserve(zero_tuples.size());
  // Each zero tuple supplies its variable, shock and horizon, in that order.
  for (const IndexTuple& t : zero_tuples) zeros.push_back({t.idx[0], t.idx[1], t.idx[2]});
  // The zero set is always built, even from an empty list when only signs are given.
  const ident::ZeroRestrictionSet zero_set = ident::ZeroRestrictionSet::build(std::move(zeros), n, horizon);
  const ident::ZeroSignSampler sampler = ident::ZeroSignSampler::build(horizon, n_draws, max_tries, weighted);
  const ident::ZeroSignSampleResult r = sampler.run(post, signs ? &*signs : nullptr, zero_set, seed);
  // The result's fields are copied into a `StructuralIrfSummary` so that `put_bands` can write the
  // same four band keys as the plain sign function.
  ident::StructuralIrfSummary s;
  s.probs = r.probs;
  s.points = r.points;
  s.n_vars = r.n_vars;
  s.horizon = r.horizon;
  Dict d;
  put_bands(d, s);
  // Unlike the other sign functions, this one also returns the per-draw `weights` and `ess`.
  d.set("weights", list(r.weights)).put("ess", r.ess).set("diagnostics", diagnostics(r));
  return d.release();
}

PyObject* py_fry_pagan_svar(Args& a) {
  // `target` is read after the shared arguments but is checked only after the sampler has run, so
  // a bad `target` still costs a full sampling run.
  const SignArgs args = read_sign_args(a);
  const std::string target = a.str("target", "restricted");
  const SignRun run = run_sign_sampler(args);
  const std::uint64_t n = run.set.n_vars();
  std::vector<std::uint64_t> shocks;
  // "all" takes every shock 0 to n-1. "restricted" takes the set's restricted shocks, and any
  // other word goes to `unknown_option`.
  if (target == "all") {
    for (std::uint64_t j = 0; j < n; ++j) shocks.push_back(j);
  } else if (target == "restricted") {
    shocks = run.set.restricted_shocks();
  } else {
    unknown_option("target", target, "\"restricted\" or \"all\"");
  }
  std::vector<ident::TargetCell> cells;
  // The cells run horizon, then variable, then shock. For example, horizon 12, 3 variables and 2
  // target shocks give 13 × 3 × 2 = 78 cells.
  for (std::uint64_t h = 0; h <= run.set.horizon(); ++h)
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j : shocks) cells.push_back({i, j, h});
  // The median-target statistic is computed over the accepted draws for the chosen cells.
  const ident::MedianTargetResult mt = ident::median_target(run.result.accepted_draws, cells);
  Dict d;
  // `mt_index` selects the accepted draw returned as `median_target_irf`, and the draw is
  // converted whole.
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
  // The coefficient matrix with the intercept feeds both paths.
  const Matrix b = coefs_with_intercept(fit);
  std::vector<Matrix> fevd;
  Matrix used;
  // When `impact` is given, `sigma` is never read. For example, `sigma="xyz"` with an impact
  // matrix raises no error.
  if (impact) {
    // Only an n×n matrix is accepted, where n is the data's column count. For example, 3 variables
    // with a 3×2 matrix raise an error.
    if (impact->rows() != n || impact->cols() != n)
      throw ValueError(fmt::format("impact must be {}x{}, got {}x{}", static_cast<std::uint64_t>(n),
                                   static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(impact->rows()),
                                   static_cast<std::uint64_t>(impact->cols())));
    fevd = ident::structural_fevd(b, *impact, lags, horizon);
    used = *impact;
  } else {
    // `cov` points into `fit`, which lives until the function returns.
    const Matrix* cov = nullptr;
    if (sigma == "dfadj") {
      cov = &fit.sigma_u;
    } else if (sigma == "mle") {
      cov = &fit.sigma_u_mle;
    } else {
      unknown_option("sigma", sigma, "\"dfadj\" or \"mle\"");
    }
    // The Cholesky path computes the responses first. Their horizon-0 matrix is the impact
    // reported back, and the FEVD is taken from the same responses.
    const std::vector<Matrix> theta = bayes::cholesky_irf(b, *cov, lags, horizon);
    used = theta[0];
    fevd = ident::structural_fevd_from_theta(theta);
  }
  Dict d;
  d.set("fevd", mats_to_vec3(fevd)).set("impact", mat_to_vec2(used));
  return d.release();
}

}  // namespace

// The count 2 matches `data` and `restrictions`, the two parameters without defaults.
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

// The count 3 matches `data`, `sign_restrictions` and `zero_restrictions`.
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

// The count 1 matches `data`.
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

// The count 2 matches `data` and `restrictions`.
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
