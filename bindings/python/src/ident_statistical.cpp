// Python functions of the statistical identifications: nongaussian_svar and
// hetero_svar.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "functions.hpp"
#include "ident_common.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_common/format.hpp"
#include "velkor_ident/hetero.hpp"
#include "velkor_ident/nongaussian.hpp"

namespace velkor::py {
namespace {

// Runs the two-regime heteroskedasticity identification. It validates the options and fits the
// reduced-form VAR. It then pairs each residual with its regime label, splits the residuals by
// regime and decomposes the two within-regime covariances into an impact matrix B. Finally it
// tests the two covariances for equality and returns everything in one dict. Each check throws
// before the dict is built, so a failed call leaves no partial result.
PyObject* py_hetero_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::vector<std::int64_t> labels = a.i64_seq("regime_labels");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  const std::optional<std::int64_t> base_regime = a.opt_i64("base_regime");
  const std::string sign_normalization = a.str("sign_normalization", "max");
  if (lags == 0) throw ValueError("lags must be at least 1");
  bool diag = false;
  // Only "diag" turns on the flag that hetero_decompose receives, and "max" leaves it false. The
  // raw string is still returned as sign_convention.
  if (sign_normalization == "diag") {
    diag = true;
  } else if (sign_normalization != "max") {
    unknown_option("sign_normalization", sign_normalization, "\"max\" or \"diag\"");
  }
  const auto t_all = static_cast<std::uint64_t>(data.rows());
  // The labels must cover every row of data, including the first lags rows that have no residual.
  // For 100 rows of data, exactly 100 labels are needed.
  if (labels.size() != t_all)
    throw ValueError(fmt::format("regime_labels length {} != number of observations {}",
                                 static_cast<std::uint64_t>(labels.size()), t_all));
  const var::VarResults fit = var_results(data, lags, trend);
  const Matrix& u = fit.resid;
  const Index n = u.rows();
  const Index k = u.cols();
  // Skips the first lags labels and takes one label per residual row, so residual row i is paired
  // with labels[lags + i]. With lags = 2, residual row 0 takes labels[2].
  const std::span<const std::int64_t> aligned = std::span<const std::int64_t>(labels).subspan(
      static_cast<std::size_t>(lags), static_cast<std::size_t>(n));

  // Only the residual-aligned labels count. A label that appears only in the first lags rows is
  // not a regime here and does not count toward the two.
  const std::vector<std::int64_t> distinct = ident::distinct_labels(aligned);
  if (distinct.size() != 2)
    throw ValueError(fmt::format(
        "expected exactly 2 distinct regime labels among the {} residual-aligned observations, found {}",
        static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(distinct.size())));
  // Without base_regime the smaller label is regime 1. Aligned labels {3, 1} give label1 = 1 and
  // label2 = 3.
  std::int64_t label1 = std::min(distinct[0], distinct[1]);
  // A base_regime must be one of the two aligned labels. It then becomes regime 1, which decides
  // which covariance goes first into hetero_decompose and which group comes first in every
  // reported pair.
  if (base_regime) {
    if (*base_regime != distinct[0] && *base_regime != distinct[1])
      throw ValueError(fmt::format("base_regime {} is not among the regime labels", *base_regime));
    label1 = *base_regime;
  }
  // The other label, taken from distinct, whichever of the two label1 turned out to be.
  const std::int64_t label2 = label1 == distinct[0] ? distinct[1] : distinct[0];

  const ident::RegimeSplit split = ident::split_regimes(aligned, label1);
  const auto n1 = static_cast<std::uint64_t>(split.rows1.size());
  const auto n2 = static_cast<std::uint64_t>(split.rows2.size());
  const auto ku = static_cast<std::uint64_t>(k);
  // Each regime's covariance is k by k, so fewer than k residuals in either regime is refused.
  // With 3 variables, regimes of 2 and 40 rows fail on the first.
  if (n1 < ku || n2 < ku)
    throw ValueError(fmt::format("each regime needs at least n={} residuals for a nonsingular within-regime "
                                 "covariance (got n1={}, n2={})",
                                 ku, n1, n2));
  const ident::RegimeMoments m1 = ident::regime_moments(u, split.rows1);
  const ident::RegimeMoments m2 = ident::regime_moments(u, split.rows2);
  // The regime-1 covariance is passed first, so choosing the other base_regime swaps the
  // arguments. diag carries the sign_normalization choice.
  const ident::HeteroDecomp dec = ident::hetero_decompose(m1.second, m2.second, diag);
  // Box's M test receives each regime's centred residuals together with that regime's row count,
  // in the same regime-1-first order.
  const std::vector<ident::BoxMGroup> groups{{m1.centred, n1}, {m2.centred, n2}};
  const ident::BoxMResult box = ident::box_m_test(groups);
  // Right-multiplying each reduced-form moving-average matrix by B turns it into the response to
  // the shocks identified by the decomposition.
  std::vector<Matrix> irf = fit.ma_rep(horizon);
  for (Matrix& m : irf) m = m * dec.B;
  const bool identified = ident::hetero_identified(dec);

  // distinct_regimes compares the Box M p-value with a fixed 0.05 level. The caller cannot pass
  // another level.
  Dict eq;
  eq.put("statistic", box.statistic)
      .put("dof", box.dof)
      .put("pvalue", box.pvalue)
      .put("distinct_regimes", box.pvalue < 0.05);
  Dict d;
  // The equality-test dict is released into this one as covariance_equality. Labels, covariances
  // and sizes are all reported regime 1 first.
  d.set("B", mat_to_vec2(dec.B))
      .set("variance_ratios", list(to_std(dec.variance_ratios)))
      .set("structural_irf", mats_to_vec3(irf))
      .put("min_ratio_gap", dec.min_ratio_gap)
      .set("ratio_dist_from_unity", list(to_std(dec.ratio_dist_from_unity)))
      .put("identified", identified)
      .set("covariance_equality", Ref(eq.release()))
      .set("sigma_regime1", mat_to_vec2(m1.second))
      .set("sigma_regime2", mat_to_vec2(m2.second))
      .put("regime1_label", label1)
      .put("regime2_label", label2)
      .set("regime_sizes", list(std::vector<std::uint64_t>{n1, n2}))
      .put("n_vars", ku)
      .put("horizon", horizon)
      .put("lags", lags)
      .put("sign_convention", sign_normalization);
  return d.release();
}

// Runs the independent-component identification. It checks the option strings and fits the
// reduced-form VAR. It then hands the residuals, the residual covariance and the
// intercept-augmented coefficients to nongaussian_svar and returns that result's fields as a dict.
PyObject* py_nongaussian_svar(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 12);
  const std::string trend = a.str("trend", "c");
  const std::string contrast = a.str("contrast", "logcosh");
  const std::uint64_t max_iter = a.u64("max_iter", 200);
  const double tol = a.f64("tol", 1e-8);
  const std::string order_by = a.str("order_by", "kurtosis");
  // Only "logcosh" is accepted; any other contrast goes to unknown_option before the VAR is
  // fitted.
  if (contrast != "logcosh") unknown_option("contrast", contrast, "\"logcosh\"");
  bool colnorm = false;
  // order_by is reduced to one flag: "colnorm" sets it, and "kurtosis" leaves it false.
  if (order_by == "colnorm") {
    colnorm = true;
  } else if (order_by != "kurtosis") {
    unknown_option("order_by", order_by, "\"kurtosis\" or \"colnorm\"");
  }
  const var::VarResults fit = var_results(data, lags, trend);
  // The intercept-augmented coefficient matrix goes in as b next to lags and horizon. max_iter and
  // tol are passed unchanged, and colnorm carries the order_by choice.
  const Matrix b = coefs_with_intercept(fit);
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

// Registers the name, the keyword names in positional order and the count 1. The count matches the
// one argument, data, that has no default in the docstring's signature line.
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

// The count 2 matches data and regime_labels, the two arguments without defaults.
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

}  // namespace velkor::py
