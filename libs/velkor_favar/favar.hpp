// The two-step factor-augmented VAR of Bernanke, Boivin and Eliasz (2005).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_favar/pca.hpp"
#include "velkor_var/results.hpp"

namespace velkor::favar {

// The slow/fast rotation's input: the raw T x N panel and the columns of the
// slow-moving series (no contemporaneous reaction to the policy series).
struct SlowFast {
  Eigen::Ref<const Matrix> panel;
  std::span<const std::uint64_t> slow_indices;
};

// A VAR(p) on [r factors, policy], the policy series ordered last (column r),
// with the whole-panel factor model whose loadings map factor responses to
// every panel series. Immutable once built. Every operation throws FavarError.
class Favar {
 public:
  // Fits the VAR on the first r factors of model and the policy series (T
  // values). With slow, the factors are first purged of their
  // contemporaneous relation to the policy series: each is regressed on
  // [r slow-panel factors, policy, 1] and loses its policy term.
  static Favar from_model(FactorModel model, const std::optional<SlowFast>& slow,
                          const Eigen::Ref<const Vector>& policy, std::uint64_t r, std::uint64_t lags,
                          bool has_const);
  // FactorModel::fit(panel), then from_model without the rotation.
  static Favar two_step(const Eigen::Ref<const Matrix>& panel, const Eigen::Ref<const Vector>& policy,
                        std::uint64_t r, std::uint64_t lags, bool has_const);
  // FactorModel::fit(panel), then from_model with the rotation on slow_indices.
  static Favar two_step_slow_fast(const Eigen::Ref<const Matrix>& panel, std::span<const std::uint64_t> slow_indices,
                                  const Eigen::Ref<const Vector>& policy, std::uint64_t r, std::uint64_t lags,
                                  bool has_const);

  // Response of the policy series to shock (0 .. r) at horizons 0 .. H;
  // orthogonalised by the lower Cholesky factor of sigma_u when orth.
  std::vector<double> policy_response(std::uint64_t shock, std::uint64_t horizon, bool orth) const;
  // Response of panel series i, in its standardised units, to shock:
  // sum_k loadings(i, k) * Theta_h(k, shock) over the r factors.
  std::vector<double> series_response(std::uint64_t series, std::uint64_t shock, std::uint64_t horizon,
                                      bool orth) const;
  // Every panel series' response (row i = series_response(i, ...)) and the
  // policy response, from one computation of the moving-average matrices.
  struct Responses {
    Matrix panel;                // N x (H + 1)
    std::vector<double> policy;  // H + 1
  };
  Responses responses(std::uint64_t shock, std::uint64_t horizon, bool orth) const;

  const FactorModel& factor_model() const noexcept { return model_; }
  const var::VarResults& var_results() const noexcept { return var_; }
  const Matrix& var_factors() const noexcept { return var_factors_; }  // T x r
  const Vector& policy() const noexcept { return policy_; }
  std::uint64_t n_factors() const noexcept { return r_; }
  std::uint64_t policy_index() const noexcept { return r_; }
  bool slow_fast() const noexcept { return slow_fast_; }

 private:
  Favar(FactorModel model, Vector policy, var::VarResults var, Matrix var_factors, std::uint64_t r, bool slow_fast);
  // Theta_0 .. Theta_H of the VAR, orthogonalised or not.
  std::vector<Matrix> ma(std::uint64_t horizon, bool orth) const;
  void check_shock(std::uint64_t shock) const;

  FactorModel model_;
  Vector policy_;
  var::VarResults var_;
  Matrix var_factors_;
  Matrix loadings_;  // N x r, the whole-panel loadings
  std::uint64_t r_ = 0;
  bool slow_fast_ = false;
};

}  // namespace velkor::favar
