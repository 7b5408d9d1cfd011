// Narrative sign restrictions (Antolin-Diaz and Rubio-Ramirez 2018): the
// restriction set, the orientation and narrative tests of one candidate, the
// importance weight of a kept draw, and the sampler with its summaries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_common/types.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {

// One narrative statement. Periods and episodes index the T - p residual
// periods (0 is data row p).
struct NarrativeRestriction {
  enum class Kind { ShockSign, Contribution, ContributionSign };
  Kind kind = Kind::ShockSign;
  bool negative = false;  // ShockSign, ContributionSign
  bool least = false;     // Contribution: rule "least"
  bool strong = false;    // Contribution: compare with the sum of the others
  std::uint64_t variable = 0;
  std::uint64_t shock = 0;
  std::uint64_t period = 0;  // ShockSign
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  static NarrativeRestriction shock_sign(std::uint64_t shock, std::uint64_t period, bool negative) {
    NarrativeRestriction r;
    r.kind = Kind::ShockSign;
    r.shock = shock;
    r.period = period;
    r.negative = negative;
    return r;
  }
  static NarrativeRestriction contribution(bool least, bool strong, std::uint64_t variable, std::uint64_t shock,
                                           std::uint64_t start, std::uint64_t end) {
    NarrativeRestriction r;
    r.kind = Kind::Contribution;
    r.least = least;
    r.strong = strong;
    r.variable = variable;
    r.shock = shock;
    r.start = start;
    r.end = end;
    return r;
  }
  static NarrativeRestriction contribution_sign(std::uint64_t variable, std::uint64_t shock, std::uint64_t start,
                                                std::uint64_t end, bool negative) {
    NarrativeRestriction r;
    r.kind = Kind::ContributionSign;
    r.variable = variable;
    r.shock = shock;
    r.start = start;
    r.end = end;
    r.negative = negative;
    return r;
  }
};

// A validated list of narrative restrictions. Immutable once built.
class NarrativeRestrictionSet {
 public:
  // Checks n_vars >= 1, t_eff >= 1, then each restriction in list order.
  // Throws IdentError.
  static NarrativeRestrictionSet build(std::vector<NarrativeRestriction> restrictions, std::uint64_t n_vars,
                                       std::uint64_t t_eff);

  const std::vector<NarrativeRestriction>& restrictions() const noexcept { return restrictions_; }
  // Distinct shocks of ShockSign and ContributionSign restrictions, ascending.
  const std::vector<std::uint64_t>& sign_shocks() const noexcept { return sign_shocks_; }
  std::uint64_t n_vars() const noexcept { return n_vars_; }
  std::uint64_t t_eff() const noexcept { return t_eff_; }
  // Largest episode end, 0 without episodes.
  std::uint64_t max_end() const noexcept { return max_end_; }

 private:
  NarrativeRestrictionSet() = default;
  std::vector<NarrativeRestriction> restrictions_;
  std::vector<std::uint64_t> sign_shocks_;
  std::uint64_t n_vars_ = 0;
  std::uint64_t t_eff_ = 0;
  std::uint64_t max_end_ = 0;
};

// Per shock +1 or -1 such that the sign restrictions on r and the ShockSign
// restrictions on eps hold (strictly, reversed under -1), and every
// ContributionSign holds (a contribution does not change with the column's
// sign, so it is tested as it is under both); nothing when some shock has no
// such orientation. r covers the sign set's horizons and the episodes.
std::optional<std::vector<double>> combined_orientation(const SignRestrictionSet* sign,
                                                        const NarrativeRestrictionSet& narrative,
                                                        std::span<const Matrix> r, const Eigen::Ref<const Matrix>& eps,
                                                        std::uint64_t n);

// combined_orientation succeeds and every Contribution rule holds.
bool narrative_ok(const SignRestrictionSet* sign, const NarrativeRestrictionSet& narrative,
                  std::span<const Matrix> r, const Eigen::Ref<const Matrix>& eps, std::uint64_t n);

// (1 / p~, p~) with p~ = (e + 1) / (c + 1): e of c completed fresh rotations
// of the same draw satisfy the narrative test. theta are the draw's Cholesky
// responses, e its orthogonalised residuals; draws continue on stream.
// Throws IdentError.
std::pair<double, double> estimate_weight(const SignRestrictionSet* sign, const NarrativeRestrictionSet& narrative,
                                          std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& e,
                                          std::uint64_t n, std::uint64_t n_weight_draws,
                                          std::uint64_t max_tries_per_draw, rng::Stream& stream);

// Q diag(orientation).
Matrix apply_orientation(const Eigen::Ref<const Matrix>& q, const std::vector<double>& orientation);

struct AcceptedDraw {
  Matrix coefs;     // (1 + n p) x n
  Matrix sigma;     // n x n
  Matrix rotation;  // oriented
  double weight = 1.0;
};

// Bands of the contribution of shock j to variable i in period t, stored
// as the cell (t, i, j) of summary, and the posterior-mean baseline.
struct HdSetSummary {
  StructuralIrfSummary summary;
  Matrix baseline;  // T_eff x n
  std::uint64_t t_eff = 0;
  std::uint64_t n_vars = 0;

  // Throws IdentError (OutOfRange).
  const IrfBandPoint& point(std::uint64_t variable, std::uint64_t shock, std::uint64_t t) const;
};

struct NarrativeSampleResult {
  std::vector<AcceptedDraw> draws;
  std::vector<double> probs;
  std::vector<double> weights;  // normalised to mean 1
  Matrix data;
  Matrix b_bar;
  std::uint64_t lags = 0;
  std::uint64_t n_vars = 0;
  std::uint64_t t_eff = 0;
  std::uint64_t posterior_draws_used = 0;
  std::uint64_t rotations_tried = 0;
  std::uint64_t accepted = 0;
  double acceptance_rate = 0.0;
  std::uint64_t narrative_accepted = 0;
  double narrative_acceptance_rate = 0.0;
  double ess = 0.0;
  double mean_weight = 0.0;
  double min_ptilde = 0.0;
  // Oriented responses of the kept draws up to the draw horizon, so that
  // irf_summary at that horizon need not recompute them.
  std::vector<std::vector<Matrix>> responses;
  std::uint64_t draw_horizon = 0;

  // Weighted bands of the structural responses up to horizon. Throws IdentError.
  StructuralIrfSummary irf_summary(std::uint64_t horizon) const;
  // Weighted bands of the decomposition of every kept draw. Throws IdentError.
  HdSetSummary hd_summary() const;
};

class NarrativeSampler {
 public:
  // Throws IdentError when a count is 0.
  static NarrativeSampler build(std::uint64_t horizon, std::uint64_t n_posterior_draws,
                                std::uint64_t max_tries_per_draw, std::uint64_t n_weight_draws);

  // Draw d, its candidate rotations and then its weight draws use substream
  // d of seed. An empty narrative set counts as absent. Throws IdentError.
  NarrativeSampleResult run(const bayes::NiwPosterior& posterior, const Eigen::Ref<const Matrix>& data,
                            const SignRestrictionSet* sign, const NarrativeRestrictionSet* narrative,
                            std::uint64_t seed) const;

  const std::vector<double>& probs() const noexcept { return probs_; }
  std::uint64_t horizon() const noexcept { return horizon_; }

 private:
  NarrativeSampler() = default;
  std::vector<double> probs_{0.05, 0.16, 0.50, 0.84, 0.95};
  std::uint64_t horizon_ = 0;
  std::uint64_t n_posterior_draws_ = 0;
  std::uint64_t max_tries_per_draw_ = 0;
  std::uint64_t n_weight_draws_ = 0;
};

}  // namespace velkor::ident
