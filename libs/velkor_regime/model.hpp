// Markov-switching autoregression of Hamilton (1989) on the expanded state
// space of the last p + 1 regimes: the Hamilton filter, the Kim (1994)
// smoother and an EM fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_regime/error.hpp"
#include "velkor_regime/params.hpp"
#include "velkor_regime/results.hpp"

namespace velkor::regime {

// Expanded state j has digits q_l(j) = floor(j / k^l) mod k, l = 0 ... p:
// the regime at date t - l.
class MarkovSwitchingAr {
 public:
  // Borrows y (oldest first). Throws RegimeError: k < 2, k^(p+1) above the
  // cap of 4096 expanded states, n <= p, a non-finite y.
  static MarkovSwitchingAr create(const Eigen::Ref<const Vector>& y, const MsarSpec& spec);

  // Hamilton filter from the stationary (ergodic) start, conditioning on the
  // first p observations; densities are not rescaled. Throws RegimeError:
  // shape mismatch, no unique stationary distribution, a date whose mixture
  // density is zero or not finite.
  FilterState run_filter(const MsarParams& params) const;
  // Kim smoother: w rows of S smoothed joint probabilities, flattened.
  std::vector<double> run_smoother(const MsarParams& params, const FilterState& filter) const;
  // Regime probabilities of one row of S joint probabilities.
  std::vector<double> marginalize(const double* joint) const;

  // EM from start: each iteration filters, smooths and takes the M-step
  // (P maximising its part of the expected complete-data likelihood, the
  // ergodic start's ln pi(P) included, by Newton steps from the ratio of
  // expected transition counts; two passes of weighted least squares for the
  // means, AR blocks and variances). Stops when ll - prev <= tol (from the
  // second filter run) or after max_iter M-steps; converged only when
  // |ll - prev| <= tol. Throws RegimeError.
  FitResult fit(const MsarParams& start, std::uint64_t max_iter, double tol) const;

  std::size_t states() const noexcept { return s_; }
  std::size_t rows() const noexcept { return static_cast<std::size_t>(y_.size()) - p_; }

 private:
  MarkovSwitchingAr(const Eigen::Ref<const Vector>& y, const MsarSpec& spec, std::size_t s);

  void check_shape(const MsarParams& params) const;
  void filter_into(const MsarParams& params, FilterState& out) const;
  void smoother_into(const MsarParams& params, const FilterState& filter, std::vector<double>& out) const;
  MsarParams m_step(const MsarParams& params, const std::vector<double>& smoothed) const;

  Eigen::Ref<const Vector> y_;
  MsarSpec spec_;
  std::size_t k_;
  std::size_t p_;
  std::size_t s_;
  std::vector<std::size_t> powers_;  // k^0 ... k^(p+1)
  std::vector<std::size_t> digits_;  // S x (p+1): q_l(j) at j*(p+1) + l
};

// EM start of a fit with one shared AR block: regime j's mean is the
// (j + 0.5)/k sample quantile of y (sorted copy, index floor(n (j + 0.5)/k)
// mod n), 0.9 on the diagonal of P and 0.1/(k - 1) off it, p AR coefficients
// of 0.1, and the sample variance (divisor n) for every variance slot (k with
// switching variance, else one). Throws RegimeError from MsarParams::create
// (a constant series has variance 0). Requires k >= 2 and a non-empty y, as
// MarkovSwitchingAr::create checks.
MsarParams em_start_values(const Eigen::Ref<const Vector>& y, std::size_t k, std::size_t p, bool switching_variance);

namespace detail {
// Stationary distribution of P (k x k row by row): solves (I - P) pi = 0 with
// the last equation replaced by sum(pi) = 1.
std::vector<double> stationary(const std::vector<double>& transition, std::size_t k);

// Z = (I - P + pi 1')^-1 (k x k row by row), the fundamental matrix of the
// chain; throws RegimeError::singular.
std::vector<double> fundamental(const std::vector<double>& transition, const std::vector<double>& pi,
                                std::size_t k);

// sum_ij N[i][j] ln P[i][j] + sum_i c_i ln pi_i(P), with pi(P) stored in pi;
// -infinity where a term with positive weight has a non-positive argument or
// P has no stationary distribution.
double transition_objective(const std::vector<double>& num, const std::vector<double>& first,
                            const std::vector<double>& transition, std::size_t k, std::vector<double>& pi);

// Maximises transition_objective over column-stochastic P from transition
// (the ratio N / D) by Newton steps on the k(k-1) entries above the last row,
// halving a step until the objective rises. Returns the best P reached: the
// input when a count is not positive, every c_i is 0, k exceeds 16, or the
// first step is singular or cannot be made to rise. Never throws RegimeError.
std::vector<double> refine_transition(const std::vector<double>& num, const std::vector<double>& first,
                                      std::vector<double> transition, std::size_t k);
}  // namespace detail

}  // namespace velkor::regime
