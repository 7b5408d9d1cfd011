// Zero-and-sign restricted sampler on the Minnesota posterior: zero-respecting
// rotations by the column recursion of Rubio-Ramirez, Waggoner and Zha
// (2010), accepted when they also satisfy the signs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_common/types.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/zero.hpp"

namespace velkor::ident {

struct ZeroSignSampleResult {
  std::vector<std::vector<Matrix>> draws;  // kept Theta_0..Theta_H, acceptance order
  std::vector<double> weights;             // normalised; empty when nothing was kept
  std::vector<double> probs;
  std::vector<IrfBandPoint> points;        // cell (h, i, j) at (h n + i) n + j
  std::uint64_t posterior_draws_used = 0;
  std::uint64_t rotations_tried = 0;
  std::uint64_t accepted = 0;
  double acceptance_rate = 0.0;
  double ess = 0.0;  // (sum w)^2 / sum w^2 of the raw weights
  std::uint64_t n_vars = 0;
  std::uint64_t horizon = 0;
};

class ZeroSignSampler {
 public:
  // Band probabilities 0.05, 0.16, 0.50, 0.84, 0.95; n_draws >= 1 and
  // max_tries >= 1. Throws IdentError.
  static ZeroSignSampler build(std::uint64_t horizon, std::uint64_t n_draws, std::uint64_t max_tries, bool weighted);

  // Posterior draw d and its rotations use substream d of seed. With signs,
  // up to max_tries zero-respecting rotations per draw, the first satisfying
  // the signs kept; without, one rotation per draw with each column turned so
  // that its own-index impact response is not negative. Throws IdentError.
  ZeroSignSampleResult run(const bayes::NiwPosterior& posterior, const SignRestrictionSet* signs,
                           const ZeroRestrictionSet& zeros, std::uint64_t seed) const;

  const std::vector<double>& probs() const noexcept { return probs_; }

 private:
  ZeroSignSampler() = default;
  std::vector<double> probs_;
  std::uint64_t horizon_ = 0;
  std::uint64_t n_draws_ = 0;
  std::uint64_t max_tries_ = 0;
  bool weighted_ = true;
};

// Column j of every matrix multiplied by orientation[j] where that is not 1.
void normalize(std::vector<Matrix>& responses, std::span<const double> orientation);

// Quantile at p of sorted values v with weights w (equal lengths): positions
// c_i = (C_i - w_i) m / ((m - 1) W) with C the running weight sum, linear in
// between; the type-7 quantile when W <= 0 or w is empty; NaN for m = 0.
double weighted_quantile(std::span<const double> v, std::span<const double> w, double p);

}  // namespace velkor::ident
