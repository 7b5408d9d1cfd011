// Accept/reject sign-restriction sampler on the Minnesota posterior
// (Uhlig 2005; Rubio-Ramirez, Waggoner and Zha 2010, alg. 2), and the band
// records every Bayesian structural summary returns.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_common/types.hpp"
#include "velkor_ident/sign.hpp"

namespace velkor::ident {

// The band of one response cell over the draws.
struct IrfBandPoint {
  std::vector<double> quantiles;  // one per band probability, in their order
  double set_min = 0.0;
  double set_max = 0.0;
};

// Bands of every cell (h, i, j), stored at (h n + i) n + j.
struct StructuralIrfSummary {
  std::vector<double> probs;
  std::vector<IrfBandPoint> points;
  std::uint64_t n_vars = 0;
  std::uint64_t horizon = 0;

  // The band of (horizon h, response i, shock j). Throws IdentError
  // (OutOfRange) outside the table.
  const IrfBandPoint& point(std::uint64_t h, std::uint64_t i, std::uint64_t j) const;
};

struct SignSampleResult {
  std::vector<std::vector<Matrix>> accepted_draws;  // Theta_0..Theta_H per accepted draw, oriented
  StructuralIrfSummary summary;
  std::uint64_t posterior_draws_used = 0;
  std::uint64_t rotations_tried = 0;
  std::uint64_t accepted = 0;
  double acceptance_rate = 0.0;  // accepted / rotations_tried, 0 when none tried
};

class SignSampler {
 public:
  // n_draws >= 1 posterior draws, at most max_tries >= 1 rotations each;
  // probs go to the summary unchecked. Throws IdentError.
  static SignSampler build(std::vector<double> probs, std::uint64_t horizon, std::uint64_t n_draws,
                           std::uint64_t max_tries);

  // Posterior draw d and its rotations use substream d of seed, so draw d
  // depends on seed and d only. At most one rotation is kept per draw.
  // Throws IdentError.
  SignSampleResult run(const bayes::NiwPosterior& posterior, const SignRestrictionSet& set,
                       std::uint64_t seed) const;

  const std::vector<double>& probs() const noexcept { return probs_; }
  std::uint64_t horizon() const noexcept { return horizon_; }
  std::uint64_t n_draws() const noexcept { return n_draws_; }
  std::uint64_t max_tries() const noexcept { return max_tries_; }

 private:
  SignSampler() = default;
  std::vector<double> probs_;
  std::uint64_t horizon_ = 0;
  std::uint64_t n_draws_ = 0;
  std::uint64_t max_tries_ = 0;
};

}  // namespace velkor::ident
