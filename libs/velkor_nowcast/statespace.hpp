// The dynamic factor model x_t = Lambda f_t + e_t, e_t ~ N(0, diag(R)),
// f_t = A_1 f_{t-1} + ... + A_p f_{t-p} + u_t, u_t ~ N(0, Sigma), in companion
// state-space form, and its Kalman smoothing over a panel with missing cells.
#pragma once

#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_ssm/model.hpp"
#include "velkor_ssm/smoother.hpp"

namespace velkor::nowcast {

struct DfmParams {
  Matrix loadings;       // N x r, Lambda
  Matrix factor_ar;      // r x (r p), [A_1, ..., A_p]
  Matrix factor_cov;     // r x r, Sigma
  Vector idiosyncratic;  // N, the variances R_i

  // Z = [Lambda, 0], H = diag(R), T = companion of the factor VAR, R = [I_r; 0],
  // Q = Sigma, stationary initial state. Throws NowcastError.
  ssm::LinearGaussianSSM state_space() const;
};

struct DfmSmoothing {
  std::vector<Vector> states;   // T of m = r p: (f_t, f_{t-1}, ..., f_{t-p+1})
  std::vector<Vector> factors;  // T of r: f_t
  double loglik = 0.0;          // Gaussian log-likelihood of the observed cells
};

// Univariate Kalman smoothing of a T x N panel (NaN = missing) at fixed
// parameters. Throws NowcastError: no rows, a column count other than N, an
// infinite cell, then the model's and the smoother's errors.
DfmSmoothing smooth_fixed(const DfmParams& params, const Eigen::Ref<const Matrix>& panel);

// True when every entry is finite (also for an empty matrix).
bool mat_is_finite(const Eigen::Ref<const Matrix>& m);

// (x_ti - center_i) / scale_i; NaN stays NaN.
Matrix standardize_panel(const Eigen::Ref<const Matrix>& panel, const Eigen::Ref<const Vector>& center,
                         const Eigen::Ref<const Vector>& scale);

namespace detail {
// The checks of smooth_fixed before the smoothing itself.
void check_panel(const DfmParams& params, const Eigen::Ref<const Matrix>& panel);
// The model of state_space() with another initial state rule.
ssm::LinearGaussianSSM state_space_with(const DfmParams& params, ssm::Initialization init);
// smooth_fixed on a model built from params; with raw, also keeps the
// smoother's complete output (predicted covariances and all).
DfmSmoothing smooth_model(const ssm::LinearGaussianSSM& model, Index r, const Eigen::Ref<const Matrix>& panel,
                          ssm::SmootherOutput* raw);
}  // namespace detail

}  // namespace velkor::nowcast
