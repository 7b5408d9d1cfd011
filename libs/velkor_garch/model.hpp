// A GARCH-family model bound to one series: constructor checks, variance
// backcast, conditional variances, per-observation log-likelihoods and the
// quasi-maximum-likelihood fit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_garch/spec.hpp"

namespace velkor::garch {

struct GarchResults;
struct StdErrors;

class GarchModel {
 public:
  // Checks, in order: the orders (InvalidSpec), a finite series (NonFinite
  // "y"), n >= p + o + q + m + t + max(p, o, q) + 2 (InsufficientData), and a
  // finite positive backcast: the 0.94-weighted mean of the first min(n, 75)
  // squared residuals around 0 or the sample mean. Throws GarchError.
  GarchModel(std::span<const double> y, const GarchSpec& spec);

  const GarchSpec& spec() const noexcept { return spec_; }
  std::span<const double> y() const noexcept { return y_; }
  double backcast() const noexcept { return backcast_; }
  std::size_t nobs() const noexcept { return y_.size(); }

  // QML estimate: best start of a fixed grid, then L-BFGS, Nelder-Mead and
  // L-BFGS (the last skipped when its start gradient is not finite); standard
  // errors NaN when they cannot be computed. Throws GarchError.
  GarchResults fit() const;

  // Classical and Bollerslev-Wooldridge robust standard errors at theta.
  // Throws GarchError.
  StdErrors standard_errors(std::span<const double> theta) const;

 private:
  GarchSpec spec_;
  std::vector<double> y_;
  double backcast_ = 0.0;
};

// sigma2_0 ... sigma2_{n-1} at theta; throws the validation failure or
// NonFinite "conditional variance".
std::vector<double> conditional_variance(const GarchModel& model, std::span<const double> theta);

// The n per-observation log-likelihoods at theta (normal or standardized
// Student-t); throws as conditional_variance.
std::vector<double> loglike_obs(const GarchModel& model, std::span<const double> theta);

namespace detail {
// Starting vectors of the fit in grid order (mu and nu included), before any
// admissibility check.
std::vector<std::vector<double>> start_vectors(const GarchModel& model);
// The first vector with the largest finite log-likelihood among the
// admissible ones; throws InvalidSpec when there is none.
std::vector<double> choose_start(const GarchModel& model, const std::vector<std::vector<double>>& candidates);
// The winner of three stage values: strictly lower replaces, ties keep the
// earlier stage. Returns 0, 1 or 2.
int winning_stage(double f1, double f2, double f3);
// The fit counts as converged when any stage met its tolerances.
bool fit_converged(bool stage1, bool stage2, bool stage3);
}  // namespace detail

}  // namespace velkor::garch
