// Python functions of the point identifications: long_run_svar,
// max_share_svar and proxy_svar.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "ident_common.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/long_run.hpp"
#include "velkor_ident/max_share.hpp"
#include "velkor_ident/proxy.hpp"

namespace velkor::py {
namespace {

// Every argument is read before any check. The checks then run in order: window bounds, weighting
// word, sign word. Only after that is the VAR fitted.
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
  // Example: h0 = 0, h1 = 40 and horizon = 40 pass. h1 = 41 fails the next test, and h0 = 5 with
  // h1 = 3 fails this one.
  if (h1 < h0) throw ValueError(fmt::format("window bounds must satisfy h0 <= h1, got h0={}, h1={}", h0, h1));
  if (h1 > horizon) throw ValueError(fmt::format("window end h1={} must not exceed horizon={}", h1, horizon));
  // "window" leaves `cumulative` false. Any other word besides "cumulative" goes to
  // `unknown_option`.
  bool cumulative = false;
  if (weighting == "cumulative") {
    cumulative = true;
  } else if (weighting != "window") {
    unknown_option("weighting", weighting, "\"window\" or \"cumulative\"");
  }
  // The rule starts at Cumsum, so "cumsum" needs no branch of its own. Only "impact" and "none"
  // change it.
  ident::MaxShareSign rule = ident::MaxShareSign::Cumsum;
  if (sign == "impact") {
    rule = ident::MaxShareSign::Impact;
  } else if (sign == "none") {
    rule = ident::MaxShareSign::None;
  } else if (sign != "cumsum") {
    unknown_option("sign", sign, "\"cumsum\", \"impact\", or \"none\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  // The orthogonalized MA coefficients are computed out to `horizon`. The checks above keep the
  // window [h0, h1] inside that range.
  const std::vector<Matrix> theta = fit.orth_ma_rep(horizon);
  const ident::MaxShareShock r = ident::max_share_shock(theta, target, h0, h1, exclude_impact, cumulative, rule);
  Dict d;
  // `to_std` copies each vector into a `std::vector` so that `list` can build a Python list from
  // it.
  d.set("irf", mat_to_vec2(r.irf))
      .set("impact", list(to_std(r.impact)))
      .set("q", list(to_std(r.q)))
      .put("share_window", r.share_window)
      .set("fev_share", list(to_std(r.fev_share)))
      .set("eigenvalues", list(to_std(r.eigenvalues)));
  return d.release();
}

// The restrictions are read before `normalize` is validated, and both are read before the VAR is
// fitted.
PyObject* py_long_run_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  // A missing `restrictions` leaves the optional empty, while a given empty list engages it with
  // no elements. `long_run_svar` receives these as two different values.
  std::optional<std::vector<ident::LongRunZero>> restrictions;
  if (a.present("restrictions")) {
    restrictions.emplace();
    // Each pair becomes one long-run zero built from its first and second index.
    for (const IndexTuple& t : a.index_pairs("restrictions")) restrictions->emplace_back(t.idx[0], t.idx[1]);
  }
  // "long_run" leaves `normalize_impact` false. "impact" sets it, and any other word goes to
  // `unknown_option`.
  const std::string normalize = a.str("normalize", "long_run");
  bool normalize_impact = false;
  if (normalize == "impact") {
    normalize_impact = true;
  } else if (normalize != "long_run") {
    unknown_option("normalize", normalize, "\"long_run\" or \"impact\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  // The lag coefficient matrices and `sigma_u` are passed, not the MLE covariance.
  const ident::LongRunSvar r = ident::long_run_svar(fit.coefs, fit.sigma_u, horizon, restrictions, normalize_impact);
  Dict d;
  d.set("impact", mat_to_vec2(r.impact))
      .set("long_run", mat_to_vec2(r.long_run))
      .set("long_run_multiplier", mat_to_vec2(r.long_run_multiplier))
      .set("irf", mats_to_vec3(r.irf))
      .set("cumulative_irf", mats_to_vec3(ident::cumulative_responses(r.irf)))
      .set("fevd", mats_to_vec3(ident::long_run_fevd(r.irf)));
  return d.release();
}

// `proxy` is required and is read as a one-dimensional vector.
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
  // These are the non-orthogonalized MA coefficients. The proxy identification supplies the impact
  // scale.
  const std::vector<Matrix> psi = fit.ma_rep(horizon);
  // The proxy is given on the residual rows, or on the data rows with the
  // presample rows first.
  const auto length = static_cast<std::uint64_t>(proxy.size());
  const auto n_obs = static_cast<std::uint64_t>(data.rows());
  const auto t_len = static_cast<std::uint64_t>(fit.resid.rows());
  Vector aligned;
  // Example: 100 data rows with lags 2 give 98 residual rows. A proxy of length 98 is used as is,
  // length 100 keeps its last 98 entries, and any other length throws. The residual length is
  // tested first.
  if (length == t_len) {
    aligned = proxy;
  } else if (length == n_obs) {
    aligned = proxy.tail(static_cast<Index>(t_len));
  } else {
    throw ValueError(fmt::format(
        "proxy length {} must equal the number of observations {} or the residual sample length {}", length, n_obs,
        t_len));
  }
  // `r` is not const, so the fields below can be moved into the NumPy arrays rather than copied.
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

}  // namespace velkor::py
