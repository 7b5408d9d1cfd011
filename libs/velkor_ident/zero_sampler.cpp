/*
 * Runs the zero-and-sign sampler and summarises what it keeps. For each posterior draw it takes
 * one rng substream, draws the VAR coefficients and covariance, forms the Cholesky responses, then
 * draws zero-respecting rotations, keeping the first that passes the signs (or, with no signs, one
 * rotation turned column by column). Kept structural responses are reduced to bands by
 * weighted_points. It uses summarize when every weight is equal and positive; otherwise it sorts
 * each cell across draws and interpolates with weighted_quantile.
 */
#include "velkor_ident/zero_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_bayes/error.hpp"
#include "velkor_common/error.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/summary.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {
namespace {

// Bands of the kept sets with weights omega (one per set, in set order).
std::vector<IrfBandPoint> weighted_points(const std::vector<std::vector<Matrix>>& draws,
                                          const std::vector<double>& omega, std::uint64_t n, std::uint64_t horizon,
                                          const std::vector<double>& probs) {
  const std::size_t m = draws.size();
  // Callers pass a non-empty omega, so front() is defined here.
  const bool equal = std::all_of(omega.begin(), omega.end(), [&](double w) { return w == omega.front(); });
  // Equal positive weights put c_i at i / (m - 1): the type-7 quantile, here
  // from a selection of order statistics.
  if (equal && omega.front() > 0.0) return summarize(draws, n, horizon, probs).points;
  std::vector<IrfBandPoint> points;
  std::vector<std::size_t> order(m);
  std::vector<double> x(m), v(m), w(m);
  const auto nn = static_cast<Index>(n);
  // h runs from 0 through horizon inclusive, and the break comes after the body so the last
  // horizon is summarised. Points go out in h, i, j order, which is the (h n + i) n + j layout of
  // the result.
  for (std::uint64_t h = 0;; ++h) {
    const auto hh = static_cast<std::size_t>(h);
    for (Index i = 0; i < nn; ++i)
      for (Index j = 0; j < nn; ++j) {
        for (std::size_t d = 0; d < m; ++d) {
          x[d] = draws[d][hh](i, j);
          order[d] = d;
        }
        // A stable sort keeps tied values in draw order, so each tie carries its weight in the
        // order the draws were accepted.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
        for (std::size_t d = 0; d < m; ++d) {
          v[d] = x[order[d]];
          // The weights are permuted with the values, so w[d] stays the weight of v[d].
          w[d] = omega[order[d]];
        }
        IrfBandPoint pt;
        pt.set_min = v.front();
        pt.set_max = v.back();
        for (double p : probs) pt.quantiles.push_back(weighted_quantile(v, w, p));
        points.push_back(std::move(pt));
      }
    if (h == horizon) break;
  }
  return points;
}

}  // namespace

// Only columns present in orientation are touched, and a factor of exactly 1 is skipped, so
// columns past orientation.size() stay as they are.
void normalize(std::vector<Matrix>& responses, std::span<const double> orientation) {
  for (Matrix& r : responses)
    for (std::size_t j = 0; j < orientation.size(); ++j)
      if (orientation[j] != 1.0) r.col(static_cast<Index>(j)) *= orientation[j];
}

double weighted_quantile(std::span<const double> v, std::span<const double> w, double p) {
  const std::size_t m = v.size();
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  if (m == 1) return v[0];
  // A weight list shorter than the values cannot cover every value, so it is refused rather than
  // read past its end.
  if (!w.empty() && w.size() < m) throw InternalError("weighted_quantile: fewer weights than values");
  double total = 0.0;
  for (double x : w) total += x;
  // A NaN total fails the test and also falls back. Unweighted example: m = 5, p = 0.3 gives x =
  // 1.2, i = 1, result v1 + 0.2 (v2 - v1); p = 1 reaches i = m - 1 and returns the largest value.
  if (w.empty() || !(total > 0.0)) {
    const double x = p * static_cast<double>(m - 1);
    const double fl = std::floor(x);
    const std::size_t i = fl < 0.0 ? 0 : static_cast<std::size_t>(fl);
    if (i >= m - 1) return v[m - 1];
    return v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]);
  }
  // Worked case: w = 0.5, 0.25, 0.25 (W = 1, m = 3) gives scale 1.5 and positions 0, 0.75, 1.125,
  // so p = 0.375 lies halfway between v0 and v1. Equal weights 1, 1, 1 give 0, 0.5, 1, the type-7
  // positions.
  const double scale = static_cast<double>(m) / (static_cast<double>(m - 1) * total);
  // c_i = (C_i - w_i) scale, C the running sum through i.
  double before = 0.0;  // C_i - w_i
  const double c_last = (total - w[m - 1]) * scale;
  if (p <= 0.0) return v[0];
  // At or beyond the last position the answer is the largest value, so the loop only sees p inside
  // the first m - 1 intervals.
  if (p >= c_last) return v[m - 1];
  double ci = 0.0;
  for (std::size_t i = 0; i + 1 < m; ++i) {
    ci = before * scale;
    before += w[i];
    const double cn = before * scale;
    if (ci <= p && p <= cn) {
      // A zero-weight interval has no width, so it returns its upper value instead of dividing by
      // zero.
      if (cn - ci <= 0.0) return v[i + 1];
      return v[i] + (p - ci) / (cn - ci) * (v[i + 1] - v[i]);
    }
  }
  // Reached only when p fits no interval, for example a NaN p, which fails every comparison above.
  return v[m - 1];
}

ZeroSignSampler ZeroSignSampler::build(std::uint64_t horizon, std::uint64_t n_draws, std::uint64_t max_tries,
                                       bool weighted) {
  if (n_draws == 0) throw IdentError::invalid_argument("n_posterior_draws must be at least 1");
  if (max_tries == 0) throw IdentError::invalid_argument("max_tries_per_draw must be at least 1");
  ZeroSignSampler s;
  // The band probabilities are fixed here and copied into every result. horizon is not checked.
  s.probs_ = {0.05, 0.16, 0.50, 0.84, 0.95};
  s.horizon_ = horizon;
  s.n_draws_ = n_draws;
  s.max_tries_ = max_tries;
  s.weighted_ = weighted;
  return s;
}

ZeroSignSampleResult ZeroSignSampler::run(const bayes::NiwPosterior& posterior, const SignRestrictionSet* signs,
                                          const ZeroRestrictionSet& zeros, std::uint64_t seed) const {
  const std::uint64_t n = posterior.n_vars;
  // Both restriction sets must match the posterior's dimension and the sampler's horizon, because
  // the rotation and the sign checks index the Cholesky responses by those sizes.
  if (zeros.n_vars() != n)
    throw IdentError::dimension_mismatch("zero-restriction set and posterior must have the same number of variables",
                                         n, zeros.n_vars());
  if (zeros.horizon() != horizon_)
    throw IdentError::invalid_argument("zero-restriction set horizon must equal the sampler horizon");
  if (signs != nullptr) {
    if (signs->n_vars() != n)
      throw IdentError::dimension_mismatch(
          "sign-restriction set and posterior must have the same number of variables", n, signs->n_vars());
    if (signs->horizon() != horizon_)
      throw IdentError::invalid_argument("sign-restriction set horizon must equal the sampler horizon");
  }
  std::vector<rng::Stream> streams;
  try {
    // One substream per posterior draw: the posterior draw and all its rotation tries consume that
    // same stream.
    streams = rng::Stream::substreams(seed, static_cast<std::size_t>(n_draws_));
  } catch (const rng::RngError& e) {
    throw IdentError::rng(e);
  }

  ZeroSignSampleResult res;
  bayes::NiwDraw draw;
  std::vector<Matrix> chol;
  Matrix q;
  ZeroRotationWork work;
  const auto nn = static_cast<Index>(n);
  std::vector<double> orientation(static_cast<std::size_t>(n));
  // The response of variable i to shock j at horizon h under the current q is row i of the
  // Cholesky response times column j of q. This evaluates a single cell without forming the full
  // response set.
  const auto cell = [&](std::uint64_t h, std::uint64_t i, std::uint64_t j) {
    return chol[static_cast<std::size_t>(h)].row(static_cast<Index>(i)).dot(q.col(static_cast<Index>(j)));
  };
  for (rng::Stream& stream : streams) {
    try {
      posterior.draw_into(stream, draw);
      bayes::cholesky_irf_into(draw.coefs, draw.sigma, posterior.lags, horizon_, chol);
    } catch (const bayes::BayesError& e) {
      throw IdentError::bayes(e);
    }
    if (signs != nullptr) {
      // t counts tries from 1. When all max_tries_ fail, the posterior draw contributes nothing,
      // so draws can be fewer than n_draws_.
      for (std::uint64_t t = 1;; ++t) {
        zero_constrained_rotation_into(chol, zeros, stream, q, work);
        res.rotations_tried = sat_add(res.rotations_tried, 1);
        // Signed cells first; all H + 1 products only for a kept rotation.
        if (signs->orient(cell, orientation.data())) {
          for (std::size_t j = 0; j < orientation.size(); ++j)
            if (orientation[j] != 1.0) q.col(static_cast<Index>(j)) *= orientation[j];
          res.draws.push_back(structural_irf(chol, q));
          break;
        }
        if (t == max_tries_) break;
      }
    } else {
      zero_constrained_rotation_into(chol, zeros, stream, q, work);
      res.rotations_tried = sat_add(res.rotations_tried, 1);
      for (Index j = 0; j < nn; ++j)
        if (cell(0, static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(j)) < 0.0) q.col(j) = -q.col(j);
      res.draws.push_back(structural_irf(chol, q));
    }
  }
  res.accepted = res.draws.size();
  // The rate is kept draws over rotations tried. sat_add caps the count instead of letting it
  // wrap.
  res.acceptance_rate =
      res.rotations_tried > 0 ? static_cast<double>(res.accepted) / static_cast<double>(res.rotations_tried) : 0.0;
  // Every rotation weight is 1.0.
  const std::vector<double> raw(res.draws.size(), 1.0);
  double s = 0.0, s2 = 0.0;
  for (double w : raw) {
    s += w;
    s2 += w * w;
  }
  // With every raw weight at 1, ess equals the number kept; for example 4 kept gives s = s2 = 4,
  // ess 4 and weights 0.25 each.
  res.ess = s2 > 0.0 ? s * s / s2 : 0.0;
  if (s > 0.0) {
    res.weights.reserve(raw.size());
    for (double w : raw) res.weights.push_back(w / s);
  }
  res.probs = probs_;
  res.n_vars = n;
  res.horizon = horizon_;
  res.posterior_draws_used = n_draws_;
  // With nothing kept, summarize still receives the dimensions, so points keeps its full cell
  // layout.
  if (res.draws.empty()) {
    res.points = summarize({}, n, horizon_, probs_).points;
  } else {
    std::vector<double> omega;
    // Either branch gives every kept draw the same positive weight, 1 / accepted, so
    // weighted_points takes its summarize path.
    if (weighted_ && res.weights.size() == res.draws.size()) {
      omega = res.weights;
    } else {
      omega.assign(res.draws.size(), 1.0 / static_cast<double>(res.accepted));
    }
    res.points = weighted_points(res.draws, omega, n, horizon_, probs_);
  }
  return res;
}

}  // namespace velkor::ident
