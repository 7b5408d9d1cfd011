/*
 * Puts the dynamic factor model into companion state-space form and runs univariate Kalman
 * smoothing on it, turning state-space library errors into NowcastError. state_space_with checks
 * the parameters in a fixed order, builds Z, H, T, R and Q, and takes the initial state rule from
 * its caller; state_space uses the stationary rule. smooth_fixed is check_panel followed by
 * smooth_model on that model. smooth_model splits each smoothed state into the full companion
 * vector and its first r entries, and can also hand back the complete smoother output.
 */
#include "velkor_nowcast/statespace.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "velkor_nowcast/error.hpp"

namespace velkor::nowcast {

ssm::LinearGaussianSSM DfmParams::state_space() const {
  return detail::state_space_with(*this, ssm::Initialization::stationary());
}

namespace detail {

ssm::LinearGaussianSSM state_space_with(const DfmParams& params, ssm::Initialization init) {
  // The structured binding relies on DfmParams declaring exactly these four members in this order.
  const auto& [loadings, factor_ar, factor_cov, idiosyncratic] = params;
  const Index n = loadings.rows();
  const Index r = loadings.cols();
  const Index w = factor_ar.cols();
  // The checks run in a fixed order and each throws on the first failure; the tests assert this
  // order through the messages.
  if (r == 0 || n == 0) throw NowcastError::invalid_argument("loadings must be N x r with N >= 1 and r >= 1");
  if (w == 0 || w % r != 0)
    throw NowcastError::dimension_mismatch("factor_ar width must be a positive multiple of r",
                                           static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(w));
  if (factor_ar.rows() != r)
    throw NowcastError::dimension_mismatch("factor_ar must have r rows", static_cast<std::uint64_t>(r),
                                           static_cast<std::uint64_t>(factor_ar.rows()));
  // The reported numbers are r and the row count only, so a wrongly sized column count shows as
  // "expected 2, got 2".
  if (factor_cov.rows() != r || factor_cov.cols() != r)
    throw NowcastError::dimension_mismatch("factor_cov must be r x r", static_cast<std::uint64_t>(r),
                                           static_cast<std::uint64_t>(factor_cov.rows()));
  if (idiosyncratic.size() != n)
    throw NowcastError::dimension_mismatch("idiosyncratic must have length N", static_cast<std::uint64_t>(n),
                                           static_cast<std::uint64_t>(idiosyncratic.size()));
  // The idiosyncratic variances are checked before the loadings, so when both are non-finite, this
  // message is the one reported.
  if (!idiosyncratic.allFinite()) throw NowcastError::non_finite("idiosyncratic variances");
  if (!mat_is_finite(loadings)) throw NowcastError::non_finite("loadings");
  if (!mat_is_finite(factor_ar)) throw NowcastError::non_finite("factor_ar");
  if (!mat_is_finite(factor_cov)) throw NowcastError::non_finite("factor_cov");

  // The state holds p lags of r factors. For example, r = 2 and w = 6 give p = 3 and the state
  // (f_t, f_{t-1}, f_{t-2}).
  const Index m = w;
  Matrix z = Matrix::Zero(n, m);
  // Only f_t loads on the data, so the lag columns of Z stay zero.
  z.leftCols(r) = loadings;
  Matrix h = Matrix::Zero(n, n);
  h.diagonal() = idiosyncratic;
  Matrix t = Matrix::Zero(m, m);
  t.topRows(r) = factor_ar;
  // Each lower block copies the block above it one step later. With r = 2 and m = 6, this sets
  // T(2,0), T(3,1), T(4,2) and T(5,3) to 1.
  for (Index i = r; i < m; ++i) t(i, i - r) = 1.0;
  Matrix sel = Matrix::Zero(m, r);
  // Shocks enter only the current-factor block; the lag blocks evolve deterministically.
  sel.topRows(r).setIdentity();
  try {
    return ssm::SsmBuilder(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m),
                           static_cast<std::uint64_t>(r))
        .design(std::move(z))
        .obs_cov(std::move(h))
        .transition(std::move(t))
        .selection(std::move(sel))
        .state_cov(factor_cov)
        .initialization(std::move(init))
        .build();
  } catch (const ssm::SsmError& e) {
    // Build errors from the library, such as dimension or stability checks, come out as
    // NowcastError.
    throw NowcastError::ssm(e);
  }
}

void check_panel(const DfmParams& params, const Eigen::Ref<const Matrix>& panel) {
  if (panel.rows() == 0) throw NowcastError::empty_input("panel data has no observations");
  if (panel.cols() != params.loadings.rows())
    throw NowcastError::dimension_mismatch("panel data must have N columns",
                                           static_cast<std::uint64_t>(params.loadings.rows()),
                                           static_cast<std::uint64_t>(panel.cols()));
  for (Index j = 0; j < panel.cols(); ++j)
    for (Index i = 0; i < panel.rows(); ++i)
      if (std::isinf(panel(i, j)))
        throw NowcastError::non_finite("panel data (entries must be finite or NaN-for-missing)");
}

DfmSmoothing smooth_model(const ssm::LinearGaussianSSM& model, Index r, const Eigen::Ref<const Matrix>& panel,
                          ssm::SmootherOutput* raw) {
  ssm::SmootherOutput out;
  try {
    out = ssm::smooth_univariate(model, panel);
  } catch (const ssm::SsmError& e) {
    throw NowcastError::ssm(e);
  }
  DfmSmoothing s;
  // One smoothed state per panel row, T in all.
  const std::size_t n = out.smoothed_states.size();
  s.states.reserve(n);
  s.factors.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    // The first column of each smoothed state is taken as the state mean.
    const auto a = out.smoothed_states[t];
    s.states.emplace_back(a.col(0));
    // f_t is the first r entries because the companion state stacks the current factor first.
    s.factors.emplace_back(a.col(0).head(r));
  }
  s.loglik = out.filter.loglik;
  // The raw output is moved out only after states, factors and loglik have been copied into s.
  if (raw != nullptr) *raw = std::move(out);
  return s;
}

}  // namespace detail

DfmSmoothing smooth_fixed(const DfmParams& params, const Eigen::Ref<const Matrix>& panel) {
  detail::check_panel(params, panel);
  return detail::smooth_model(params.state_space(), params.loadings.cols(), panel, nullptr);
}

// Column-major traversal; an empty matrix has no entries, so it returns true.
bool mat_is_finite(const Eigen::Ref<const Matrix>& m) {
  for (Index j = 0; j < m.cols(); ++j)
    for (Index i = 0; i < m.rows(); ++i)
      if (!std::isfinite(m(i, j))) return false;
  return true;
}

Matrix standardize_panel(const Eigen::Ref<const Matrix>& panel, const Eigen::Ref<const Vector>& center,
                         const Eigen::Ref<const Vector>& scale) {
  Matrix z(panel.rows(), panel.cols());
  for (Index j = 0; j < panel.cols(); ++j)
    for (Index i = 0; i < panel.rows(); ++i) z(i, j) = (panel(i, j) - center(j)) / scale(j);
  return z;
}

}  // namespace velkor::nowcast
