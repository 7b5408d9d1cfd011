/*
 * Splits the change in one series' fitted value at a target row, between an old and a new vintage,
 * into one term per newly released cell. news_decomposition_at validates its inputs, collects the
 * cells that are NaN in the old vintage but observed in the new one, and smooths both standardised
 * vintages. For each release it multiplies the news (new value minus the old vintage's fitted
 * value) by a weight. The weight comes from an impulse response smoothed from row min(t, b) on.
 * impulse_response computes the same response by smoothing a whole artificial panel from the
 * stationary start.
 */
#include "velkor_nowcast/news.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_nowcast/error.hpp"
#include "velkor_nowcast/twostep.hpp"

namespace velkor::nowcast {

namespace {

// The artificial panel of impulse_response with the impulse left at 0.0.
Matrix zero_panel(const Eigen::Ref<const Matrix>& new_vintage) {
  // NaN cells are copied from the new vintage so the artificial panel has exactly its missing
  // pattern, and therefore the same predicted covariances.
  Matrix z(new_vintage.rows(), new_vintage.cols());
  for (Index j = 0; j < z.cols(); ++j)
    for (Index i = 0; i < z.rows(); ++i) z(i, j) = std::isnan(new_vintage(i, j)) ? new_vintage(i, j) : 0.0;
  return z;
}

Vector factors_at(const DfmParams& params, const Matrix& panel, Index b) {
  // Smooths the whole panel from the stationary initial state; b is used as an index without a
  // check, so it must lie in [0, rows).
  return smooth_fixed(params, panel).factors[static_cast<std::size_t>(b)];
}

}  // namespace

Vector impulse_response(const DfmParams& params, const Eigen::Ref<const Matrix>& new_vintage, Index t, Index j,
                        Index b) {
  // The impulse at (t, j) overrides whatever zero_panel put there, including a NaN.
  Matrix z = zero_panel(new_vintage);
  z(t, j) = 1.0;
  return factors_at(params, z, b);
}

NewsDecomposition news_decomposition_at(const DfmParams& params, const Eigen::Ref<const Vector>& center,
                                        const Eigen::Ref<const Vector>& scale,
                                        const Eigen::Ref<const Matrix>& old_vintage,
                                        const Eigen::Ref<const Matrix>& new_vintage, std::uint64_t target_series,
                                        std::uint64_t target_period) {
  // N is taken from the loadings, and every length check below compares against it.
  const Index n = params.loadings.rows();
  const auto nu = static_cast<std::uint64_t>(n);
  if (center.size() != n)
    throw NowcastError::dimension_mismatch("center must have length N", nu, static_cast<std::uint64_t>(center.size()));
  if (scale.size() != n)
    throw NowcastError::dimension_mismatch("scale must have length N", nu, static_cast<std::uint64_t>(scale.size()));
  for (Index i = 0; i < n; ++i)
    if (!(std::isfinite(scale(i)) && scale(i) > 0.0))
      throw NowcastError::invalid_argument("scale entries must be finite and strictly positive");
  if (target_series >= nu) throw NowcastError::series_index(target_series, nu);
  if (old_vintage.rows() != new_vintage.rows() || old_vintage.cols() != new_vintage.cols())
    throw NowcastError::invalid_argument("old and new vintages must have the same shape");
  // The shape checks run in this order, so a 0 x 2 pair of vintages reports the empty input, not
  // the column count.
  if (old_vintage.rows() == 0) throw NowcastError::empty_input("vintage has no observations");
  if (old_vintage.cols() != n)
    throw NowcastError::dimension_mismatch("vintage must have N columns", nu,
                                           static_cast<std::uint64_t>(old_vintage.cols()));
  if (target_period >= static_cast<std::uint64_t>(old_vintage.rows()))
    throw NowcastError::invalid_argument("target_period is out of range");

  // Filled with t in the outer loop and j in the inner one, so releases, and hence contributions,
  // come in row-major order and t never decreases.
  std::vector<std::pair<Index, Index>> releases;
  for (Index t = 0; t < old_vintage.rows(); ++t) {
    for (Index j = 0; j < n; ++j) {
      const double o = old_vintage(t, j);
      const double v = new_vintage(t, j);
      // Only infinities are rejected here; NaN means not yet released.
      if (std::isinf(o) || std::isinf(v))
        throw NowcastError::non_finite("vintage (entries must be finite or NaN-for-missing)");
      if (!std::isnan(o)) {
        // The comparison is exact, so any revision of an already released value, or a value that
        // disappears, is rejected.
        if (std::isnan(v) || v != o)
          throw NowcastError::invalid_argument(
              "a cell observed in the old vintage is missing or changed in the new vintage");
      } else if (!std::isnan(v)) {
        releases.emplace_back(t, j);
      }
    }
  }

  const Index b = static_cast<Index>(target_period);
  const Index i = static_cast<Index>(target_series);
  // The old vintage goes through smooth_fixed. The new vintage uses the detail path so that the
  // raw filter output, with its predicted covariances, is kept.
  const DfmSmoothing old_sm = smooth_fixed(params, standardize_panel(old_vintage, center, scale));
  const Matrix new_std = standardize_panel(new_vintage, center, scale);
  // smooth_model performs no checks itself, so the new panel is checked here.
  detail::check_panel(params, new_std);
  ssm::SmootherOutput new_raw;
  const DfmSmoothing new_sm = detail::smooth_model(params.state_space(), params.loadings.cols(), new_std, &new_raw);

  NewsDecomposition out;
  out.target_series = target_series;
  out.target_period = target_period;
  // A nowcast is center_i + scale_i * lambda_i' f_b, using each vintage's smoothed factors at the
  // target row.
  out.old_nowcast = destandardize(params, center, scale, i, old_sm.factors[static_cast<std::size_t>(b)]);
  out.new_nowcast = destandardize(params, center, scale, i, new_sm.factors[static_cast<std::size_t>(b)]);
  out.total_revision = out.new_nowcast - out.old_nowcast;

  // The weight of release (t, j) is the impulse response of a panel that is
  // 0.0 (or NaN where the new vintage is) everywhere but at (t, j). Before
  // s0 = min(t, b) that panel holds only zeros, so its filtered state mean is
  // exactly zero there, and its predicted covariances are those of the new
  // vintage (they depend on the missing pattern only). Each impulse panel is
  // therefore smoothed from s0 on, starting from N(0, P_s0) of the new
  // vintage's filter: the same recursions from s0 as a smoothing of the whole
  // artificial panel.
  const Matrix zeros = zero_panel(new_vintage);
  const Index m = params.factor_ar.cols();
  const Index r = params.loadings.cols();
  Index built_s0 = -1;
  std::optional<ssm::LinearGaussianSSM> model;
  out.contributions.reserve(releases.size());
  for (const auto& [t, j] : releases) {
    NewsContribution c;
    c.series = static_cast<std::uint64_t>(j);
    c.period = static_cast<std::uint64_t>(t);
    // The forecast is the old vintage's fitted value of the released cell at its own row t, not at
    // the target row.
    c.forecast = destandardize(params, center, scale, j, old_sm.factors[static_cast<std::size_t>(t)]);
    c.actual = new_vintage(t, j);
    // For example, with b = 35, a release at row 38 starts at 35 and one at row 30 starts at 30.
    const Index s0 = std::min(t, b);
    // Because t never decreases, s0 never decreases either. The model is rebuilt once for each
    // distinct release row below b, and once for all rows at or after b.
    if (s0 != built_s0) {
      // The new vintage's predicted state covariance at row s0 becomes the known initial
      // covariance, with a zero mean.
      const Matrix p0 = new_raw.filter.predicted_pstar[static_cast<std::size_t>(s0)];
      model.emplace(detail::state_space_with(params, ssm::Initialization::known(Vector::Zero(m), p0)));
      built_s0 = s0;
    }
    // Keeps rows s0 to the end, so the impulse moves to row t - s0 and the target row to b - s0,
    // which is never negative because s0 <= b.
    Matrix z = zeros.bottomRows(zeros.rows() - s0);
    z(t - s0, j) = 1.0;
    const Vector g = detail::smooth_model(*model, r, z, nullptr).factors[static_cast<std::size_t>(b - s0)];
    double lg = 0.0;
    // lambda_i' g is the target's response in standardised units to one standardised unit at (t,
    // j).
    for (Index k = 0; k < g.size(); ++k) lg += params.loadings(i, k) * g(k);
    // One data unit of series j is 1/scale_j standardised units, and one standardised unit of the
    // target is scale_i data units. For example, lg = 0.5, scale_i = 2 and scale_j = 4 give a
    // weight of 0.25.
    c.weight = lg * scale(i) / scale(j);
    c.news = c.actual - c.forecast;
    c.contribution = c.weight * c.news;
    out.contributions.push_back(c);
  }
  return out;
}

}  // namespace velkor::nowcast
