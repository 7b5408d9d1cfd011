// The negative log-likelihood of a GarchModel in unconstrained coordinates,
// the objective handed to the minimisers of velkor_optim, with an analytic
// gradient for normal innovations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_garch/model.hpp"
#include "velkor_garch/spec.hpp"

namespace velkor::garch {

// Coordinates z have the layout of theta, except omega = exp(z_omega) for
// GARCH and GJR (EGARCH: unchanged) and, with Student-t innovations,
// nu = nu_lo + (nu_hi - nu_lo) / (1 + exp(-z_nu)). Inadmissible points have
// value +inf and no gradient. Buffers are allocated once; evaluations mutate
// them, so one objective serves one sequential estimation.
class FitObjective {
 public:
  // model must outlive the objective.
  FitObjective(const GarchModel& model, double nu_lo, double nu_hi);

  // Maps z to theta ("natural"); true when z has length k, every entry of z
  // and theta is finite and validate_params accepts theta.
  bool set_natural(const Vector& z) const;
  // One pass at the natural point (GARCH/GJR): (ok, sample log-likelihood);
  // ok when every variance is finite and positive and the sum is finite.
  std::pair<bool, double> fused_loglike() const;
  // The same for EGARCH; sets capped when a log variance reached the cap.
  std::pair<bool, double> fused_egarch_loglike() const;
  // The sample log-likelihood at natural parameters theta by the fused pass
  // (the point of the objective moves to theta): throws the failure of
  // validate_params; nullopt when the pass is not ok.
  std::optional<double> loglike_at(std::span<const double> theta) const;
  // omega, alpha, gamma, beta (and mu, nu) of the natural point.
  ParamBlocks blocks() const;

  // -log-likelihood at z, or +inf.
  double value(const Vector& z) const;
  // d value / dz for normal innovations at an admissible point with a
  // finite pass (EGARCH: not capped); nullopt otherwise.
  std::optional<Vector> gradient(const Vector& z) const;

  const std::vector<double>& natural() const noexcept { return natural_; }
  const std::vector<double>& sigma2() const noexcept { return sigma2_; }
  bool capped() const noexcept { return capped_; }

 private:
  // Sets the point and runs the fused pass unless z is the point of the last
  // pass; returns (ok, loglik).
  std::pair<bool, double> evaluate(const Vector& z) const;
  void garch_gradient() const;
  void egarch_gradient() const;

  const GarchModel& model_;
  mutable std::vector<double> natural_;
  mutable std::vector<double> sigma2_;
  mutable std::vector<double> zres_;    // EGARCH only
  mutable std::vector<double> logvar_;  // EGARCH only
  mutable std::vector<double> history_;  // L rows of k: derivative vectors of recent variances
  mutable std::vector<double> grad_;
  mutable std::vector<double> row_;
  mutable std::vector<double> coef_;     // alpha, gamma, beta of one pass
  mutable std::vector<double> scratch_;  // one block of Student-t terms
  std::size_t omega_index_;
  std::size_t nu_index_;
  std::size_t p_, o_, q_, k_, lags_;
  double nu_lo_, nu_hi_;
  bool omega_log_;
  bool egarch_;
  bool normal_;
  mutable bool capped_ = false;
  // The point of the last fused pass and its outcome.
  mutable Vector last_z_;
  mutable bool last_valid_ = false;
  mutable std::pair<bool, double> last_pass_{false, 0.0};
};

namespace detail {
// sum of ln v_i as the log of blockwise products with exponent bookkeeping;
// falls back to std::log on blocks whose product leaves the normal range.
double sum_log(const double* v, std::size_t n);
}  // namespace detail

}  // namespace velkor::garch
