// The two-step dynamic factor model of Doz, Giannone and Reichlin (2011):
// principal components of the standardised panel, then a VAR on the factors;
// and the nowcast read off the last row of a ragged panel.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_nowcast/statespace.hpp"

namespace velkor::nowcast {

struct NowcastResult {
  Vector nowcast;      // N, common component at the last row, data units
  Vector edge_factor;  // r, smoothed factors at the last row
  std::vector<Vector> states;
  std::vector<Vector> factors;
  double loglik = 0.0;
};

// A fitted model; made by fit_two_step or fit_mle, then only read.
class Nowcaster {
 public:
  enum class Method { TwoStep, MaximumLikelihood };

  // Balanced T x N training panel, r factors, factor VAR order p. Throws NowcastError.
  static Nowcaster fit_two_step(const Eigen::Ref<const Matrix>& panel, std::uint64_t r, std::uint64_t p);
  // One-factor maximum likelihood (mle.cpp). Throws NowcastError.
  static Nowcaster fit_mle(const Eigen::Ref<const Matrix>& panel, std::uint64_t p);

  // Smooths a panel with N columns (NaN = missing) and reads the last row.
  // Throws NowcastError.
  NowcastResult nowcast_panel(const Eigen::Ref<const Matrix>& panel) const;

  Method method() const noexcept { return method_; }
  double warm_start_loglik() const noexcept { return warm_start_loglik_; }  // maximum likelihood only
  const Vector& center() const noexcept { return center_; }
  const Vector& scale() const noexcept { return scale_; }
  const DfmParams& params() const noexcept { return params_; }
  const DfmSmoothing& fit_smoothing() const noexcept { return fit_smoothing_; }
  double fit_loglik() const noexcept { return fit_smoothing_.loglik; }
  std::uint64_t n_series() const noexcept { return n_; }
  std::uint64_t n_factors() const noexcept { return r_; }
  std::uint64_t factor_order() const noexcept { return p_; }

 private:
  Nowcaster() = default;

  Method method_ = Method::TwoStep;
  double warm_start_loglik_ = 0.0;
  Vector center_;
  Vector scale_;
  DfmParams params_;
  DfmSmoothing fit_smoothing_;
  std::uint64_t n_ = 0, r_ = 0, p_ = 0;
};

// centre_i + scale_i * sum_k Lambda(i, k) f_k.
double destandardize(const DfmParams& params, const Eigen::Ref<const Vector>& center,
                     const Eigen::Ref<const Vector>& scale, Index series, const Eigen::Ref<const Vector>& f);

}  // namespace velkor::nowcast
