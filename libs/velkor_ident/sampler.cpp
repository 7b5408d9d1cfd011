/*
 * Runs the accept/reject sign-restriction search. For each of n_draws posterior draws it draws
 * coefficients and covariance, builds the Cholesky responses for horizons 0..horizon, then tries
 * up to max_tries Haar rotations until the set's orientation test passes. Each draw and all of its
 * rotations consume one RNG substream, so a draw's outcome does not depend on how many rotations
 * earlier draws needed. Accepted, oriented responses are collected and reduced by summarize, using
 * the band probabilities stored at build time.
 */
#include "velkor_ident/sampler.hpp"

#include <limits>

#include "velkor_bayes/error.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/haar.hpp"
#include "velkor_ident/summary.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {

SignSampler SignSampler::build(std::vector<double> probs, std::uint64_t horizon, std::uint64_t n_draws,
                               std::uint64_t max_tries) {
  // Only the two counts are checked here; horizon is checked later, when run compares it with the
  // restriction set's horizon.
  if (n_draws == 0) throw IdentError::invalid_argument("n_posterior_draws must be at least 1");
  if (max_tries == 0) throw IdentError::invalid_argument("max_tries_per_draw must be at least 1");
  SignSampler s;
  s.probs_ = std::move(probs);
  s.horizon_ = horizon;
  s.n_draws_ = n_draws;
  s.max_tries_ = max_tries;
  return s;
}

SignSampleResult SignSampler::run(const bayes::NiwPosterior& posterior, const SignRestrictionSet& set,
                                  std::uint64_t seed) const {
  const std::uint64_t n = posterior.n_vars;
  // The error reports the posterior's variable count as expected and the set's count as found.
  if (n != set.n_vars())
    throw IdentError::dimension_mismatch("restriction set and posterior must have the same number of variables", n,
                                         set.n_vars());
  // The Cholesky responses are built for horizon_ + 1 horizons and orient reads cells up to each
  // restriction's horizon_hi, so the two horizons must match exactly.
  if (set.horizon() != horizon_)
    throw IdentError::invalid_argument("restriction set horizon must equal the sampler horizon");
  std::vector<rng::Stream> streams;
  try {
    // One substream is created per posterior draw before any work starts. RNG failures are
    // rethrown as IdentError.
    streams = rng::Stream::substreams(seed, static_cast<std::size_t>(n_draws_));
  } catch (const rng::RngError& e) {
    throw IdentError::rng(e);
  }

  SignSampleResult res;
  // These buffers are declared once outside the loop, so every draw and rotation reuses their
  // storage.
  bayes::NiwDraw draw;
  std::vector<Matrix> chol;
  Matrix q, work;
  std::vector<double> orientation(static_cast<std::size_t>(n));
  for (rng::Stream& stream : streams) {
    try {
      posterior.draw_into(stream, draw);
      bayes::cholesky_irf_into(draw.coefs, draw.sigma, posterior.lags, horizon_, chol);
    } catch (const bayes::BayesError& e) {
      throw IdentError::bayes(e);
    }
    // Only the restricted cells are formed per try; the full responses only
    // for the accepted rotation.
    const auto cell = [&](std::uint64_t h, std::uint64_t i, std::uint64_t j) {
      // Theta_h(i, j) is row i of the h-th Cholesky response times column j of q. q is captured by
      // reference, so each new rotation is seen without rebuilding the lambda.
      return chol[static_cast<std::size_t>(h)].row(static_cast<Index>(i)).dot(q.col(static_cast<Index>(j)));
    };
    bool kept = false;
    // Tries are counted from 1, so t is the number of rotations used when one is accepted. For
    // example, acceptance on the third try adds 3 to rotations_tried.
    for (std::uint64_t t = 1; t <= max_tries_; ++t) {
      haar_rotation_into(n, stream, q, work);
      if (!set.orient(cell, orientation.data())) {
        // Breaking here matters when max_tries_ is the largest u64. In that case t <= max_tries_
        // is always true, and ++t would wrap to 0 and loop forever.
        if (t == max_tries_) break;
        continue;
      }
      // orient reports -1 for each shock whose negated column passes. Flipping those columns of q
      // makes the stored responses satisfy the restrictions directly.
      for (std::size_t j = 0; j < orientation.size(); ++j)
        if (orientation[j] != 1.0) q.col(static_cast<Index>(j)) *= orientation[j];
      res.accepted_draws.push_back(structural_irf(chol, q));
      res.rotations_tried = sat_add(res.rotations_tried, t);
      kept = true;
      break;
    }
    // A rejected draw counts all max_tries rotations and adds no responses.
    if (!kept) res.rotations_tried = sat_add(res.rotations_tried, max_tries_);
  }
  res.posterior_draws_used = n_draws_;
  res.accepted = res.accepted_draws.size();
  res.acceptance_rate =
      res.rotations_tried > 0 ? static_cast<double>(res.accepted) / static_cast<double>(res.rotations_tried) : 0.0;
  // If no draw was accepted, summarize returns the all-NaN table.
  res.summary = summarize(res.accepted_draws, n, horizon_, probs_);
  return res;
}

}  // namespace velkor::ident
