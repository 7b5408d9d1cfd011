/*
 * Builds the two-step factor-augmented VAR and answers impulse-response queries on it. The
 * two_step entry points fit a principal-component model to the panel and pass it to from_model.
 * from_model checks the policy series, optionally replaces the factors with the policy-purged
 * factors from purge_factors, stacks [factors, policy] and estimates the VAR, rewrapping VAR
 * errors as FavarError. The constructor stores the VAR and the first r whole-panel loadings. The
 * response methods share ma for the moving-average matrices and check_shock for the index.
 */
#include "velkor_favar/favar.hpp"

#include <algorithm>
#include <utility>

#include "velkor_favar/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::favar {
namespace {

// Double-precision machine epsilon, used in the rank tolerance of the minimum-norm regression.
constexpr double kEps = 2.220446049250313e-16;

// The slow/fast rotation of Bernanke, Boivin and Eliasz (2005, sec. III.A):
// each whole-panel factor F_j is regressed on X = [F_s, policy, 1] by
// minimum-norm least squares, and F*_j = F_j - beta_policy * policy.
Matrix purge_factors(const FactorModel& model, const SlowFast& slow, const Vector& policy, std::uint64_t r) {
  const std::span<const std::uint64_t> idx = slow.slow_indices;
  const auto n_series = static_cast<std::uint64_t>(slow.panel.cols());
  if (idx.empty()) throw FavarError::invalid_argument("slow_indices must be non-empty");
  if (idx.size() < r)
    throw FavarError::invalid_argument("slow_indices must contain at least r series to admit r slow factors");
  // seen holds one flag per panel column; duplicate or out-of-range indices are rejected before
  // any column is copied.
  std::vector<bool> seen(static_cast<std::size_t>(n_series), false);
  for (std::uint64_t j : idx) {
    if (j >= n_series) throw FavarError::invalid_argument("slow index out of range");
    if (seen[static_cast<std::size_t>(j)]) throw FavarError::invalid_argument("slow_indices must be distinct");
    seen[static_cast<std::size_t>(j)] = true;
  }

  const Index t = slow.panel.rows();
  Matrix slow_panel(t, static_cast<Index>(idx.size()));
  for (std::size_t c = 0; c < idx.size(); ++c)
    slow_panel.col(static_cast<Index>(c)) = slow.panel.col(static_cast<Index>(idx[c]));
  // The slow factors come from a separate PCA on the slow columns alone, standardised on their
  // own.
  const FactorModel slow_model = FactorModel::fit(slow_panel);
  // factors(r) still throws invalid_factor_count when r exceeds the number of observations; the
  // size check above covers only the series side.
  const Matrix f_slow = slow_model.factors(r);
  const Matrix f = model.factors(r);

  const auto rr = static_cast<Index>(r);
  Matrix x(t, rr + 2);
  x.leftCols(rr) = f_slow;
  x.col(rr) = policy;
  x.col(rr + 1).setOnes();
  const ThinSvd svd = thin_svd(x);
  // Singular values at or below max(s) * max(T, r + 2) * eps are treated as zero. This gives the
  // minimum-norm solution when x is rank-deficient, for example when the policy column is
  // collinear with the slow factors.
  const double tol = svd.s.maxCoeff() * static_cast<double>(std::max<Index>(t, rr + 2)) * kEps;
  // Rows of U' F for the retained singular values, scaled by 1 / s_i.
  Matrix w = svd.u.transpose() * f;
  for (Index i = 0; i < w.rows(); ++i) {
    if (svd.s(i) > tol) {
      w.row(i) /= svd.s(i);
    } else {
      w.row(i).setZero();
    }
  }
  // Coefficient on the policy column for every factor: row rr of V w.
  const Eigen::RowVectorXd beta_policy = svd.v.row(rr) * w;
  Matrix purged = f;
  // Each factor loses only its policy term; the slow-factor and constant parts stay in the purged
  // factor.
  for (Index j = 0; j < rr; ++j) purged.col(j) -= beta_policy(j) * policy;
  return purged;
}

}  // namespace

Favar::Favar(FactorModel model, Vector policy, var::VarResults var, Matrix var_factors, std::uint64_t r,
             bool slow_fast)
    : model_(std::move(model)),
      policy_(std::move(policy)),
      var_(std::move(var)),
      var_factors_(std::move(var_factors)),
      loadings_(model_.loadings(r)),
      r_(r),
      slow_fast_(slow_fast) {}

Favar Favar::from_model(FactorModel model, const std::optional<SlowFast>& slow, const Eigen::Ref<const Vector>& policy,
                        std::uint64_t r, std::uint64_t lags, bool has_const) {
  const std::uint64_t t = model.nobs();
  // policy must have one value per panel observation, matching the factor model's row count.
  if (static_cast<std::uint64_t>(policy.size()) != t)
    throw FavarError::dimension_mismatch("policy length must equal the number of panel observations", t,
                                         static_cast<std::uint64_t>(policy.size()));
  if (!policy.allFinite()) throw FavarError::non_finite("policy");
  Vector pol = policy;

  Matrix factors;
  if (slow) {
    // The slow panel must have the fitted model's shape; through two_step_slow_fast it is the same
    // panel that was passed to fit.
    check_invariant(static_cast<std::uint64_t>(slow->panel.rows()) == t &&
                        static_cast<std::uint64_t>(slow->panel.cols()) == model.n_series(),
                    "Favar::from_model: slow panel shape differs from the factor model's");
    factors = purge_factors(model, *slow, pol, r);
  } else {
    factors = model.factors(r);
  }

  const auto rr = static_cast<Index>(r);
  // Policy goes last, in column r, so it follows every factor in the VAR ordering; this fixes
  // policy_index and the Cholesky ordering used when orth is set.
  Matrix y(static_cast<Index>(t), rr + 1);
  y.leftCols(rr) = factors;
  y.col(rr) = pol;
  var::VarResults fit;
  try {
    fit = var::estimate(y, lags, has_const, 0);
  } catch (const var::VarError& e) {
    throw FavarError::var(e);
  }
  return Favar(std::move(model), std::move(pol), std::move(fit), std::move(factors), r, slow.has_value());
}

Favar Favar::two_step(const Eigen::Ref<const Matrix>& panel, const Eigen::Ref<const Vector>& policy, std::uint64_t r,
                      std::uint64_t lags, bool has_const) {
  return from_model(FactorModel::fit(panel), std::nullopt, policy, r, lags, has_const);
}

Favar Favar::two_step_slow_fast(const Eigen::Ref<const Matrix>& panel, std::span<const std::uint64_t> slow_indices,
                                const Eigen::Ref<const Vector>& policy, std::uint64_t r, std::uint64_t lags,
                                bool has_const) {
  return from_model(FactorModel::fit(panel), SlowFast{panel, slow_indices}, policy, r, lags, has_const);
}

std::vector<Matrix> Favar::ma(std::uint64_t horizon, bool orth) const {
  try {
    return orth ? var_.orth_ma_rep(horizon) : var_.ma_rep(horizon);
  } catch (const var::VarError& e) {
    throw FavarError::var(e);
  }
}

void Favar::check_shock(std::uint64_t shock) const {
  // Valid shocks are 0 .. r: r factor shocks plus the policy shock at index r, since the VAR has r
  // + 1 variables.
  if (shock > r_) throw FavarError::invalid_argument("shock index out of range");
}

std::vector<double> Favar::policy_response(std::uint64_t shock, std::uint64_t horizon, bool orth) const {
  check_shock(shock);
  const std::vector<Matrix> theta = ma(horizon, orth);
  const auto rr = static_cast<Index>(r_);
  const auto s = static_cast<Index>(shock);
  std::vector<double> out(theta.size());
  // Row r of each Theta_h is the policy response; there is one entry per returned matrix.
  for (std::size_t h = 0; h < theta.size(); ++h) out[h] = theta[h](rr, s);
  return out;
}

std::vector<double> Favar::series_response(std::uint64_t series, std::uint64_t shock, std::uint64_t horizon,
                                           bool orth) const {
  if (series >= model_.n_series()) throw FavarError::invalid_argument("series index out of range");
  check_shock(shock);
  const std::vector<Matrix> theta = ma(horizon, orth);
  const auto rr = static_cast<Index>(r_);
  const auto s = static_cast<Index>(shock);
  const auto lambda = loadings_.row(static_cast<Index>(series));
  std::vector<double> out(theta.size());
  // Maps the factor part of column shock (its first r rows) through this series' loadings. The
  // policy row is skipped because the loadings cover only the factors.
  for (std::size_t h = 0; h < theta.size(); ++h) out[h] = lambda.dot(theta[h].col(s).head(rr));
  return out;
}

Favar::Responses Favar::responses(std::uint64_t shock, std::uint64_t horizon, bool orth) const {
  check_shock(shock);
  const std::vector<Matrix> theta = ma(horizon, orth);
  const auto rr = static_cast<Index>(r_);
  const auto s = static_cast<Index>(shock);
  const auto cols = static_cast<Index>(theta.size());
  Responses out;
  // One moving-average computation serves every series: N rows, and one column per horizon.
  out.panel.resize(loadings_.rows(), cols);
  out.policy.resize(theta.size());
  for (Index h = 0; h < cols; ++h) {
    const auto& th = theta[static_cast<std::size_t>(h)];
    // The same dot product per series as series_response, so both agree bit for bit.
    for (Index i = 0; i < loadings_.rows(); ++i) out.panel(i, h) = loadings_.row(i).dot(th.col(s).head(rr));
    out.policy[static_cast<std::size_t>(h)] = th(rr, s);
  }
  return out;
}

}  // namespace velkor::favar
