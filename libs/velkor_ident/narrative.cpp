/*
 * Samples structural VAR identifications that meet sign restrictions, narrative restrictions or
 * both, and reweights the accepted draws. NarrativeSampler::run gives each posterior draw its own
 * substream, draws coefficients and covariance, builds Cholesky responses to the longest horizon
 * any restriction needs, and draws Haar rotations until the sign set accepts one. With narrative
 * restrictions it rotates the orthogonalised residuals into shocks, checks them with narrative_ok,
 * orients restricted shocks through combined_orientation and weights the draw by the inverse
 * acceptance frequency from estimate_weight. The result keeps draws and data so irf_summary and
 * hd_summary can build weighted bands later.
 */
#include "velkor_ident/narrative.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "velkor_bayes/error.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/haar.hpp"
#include "velkor_ident/histdecomp.hpp"
#include "velkor_ident/shocks.hpp"
#include "velkor_ident/summary.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_rng/error.hpp"

namespace velkor::ident {
namespace {

using Kind = NarrativeRestriction::Kind;

// Exact equality: any other weight, however close to 1, takes the weighted path; an empty list
// counts as unit weights.
bool unit_weights(const std::vector<AcceptedDraw>& draws) {
  return std::all_of(draws.begin(), draws.end(), [](const AcceptedDraw& d) { return d.weight == 1.0; });
}

// With equal weights the weighted rule is the type-7 rule (up to rounding);
// that case takes the faster selection path.
StructuralIrfSummary weighted_bands(const std::vector<std::vector<Matrix>>& sets,
                                    const std::vector<AcceptedDraw>& draws, std::uint64_t n, std::uint64_t horizon,
                                    const std::vector<double>& probs) {
  if (unit_weights(draws)) return summarize(sets, n, horizon, probs);
  std::vector<double> raw;
  raw.reserve(draws.size());
  for (const AcceptedDraw& d : draws) raw.push_back(d.weight);
  return summarize_weighted(sets, raw, n, horizon, probs);
}

// Strict comparisons: zero meets neither sign.
bool has_sign(double x, bool negative) { return negative ? x < 0.0 : x > 0.0; }

// Contribution of one shock over an episode (see episode_contribution_cells).
double episode_cell(std::span<const Matrix> r, const Eigen::Ref<const Matrix>& eps, const NarrativeRestriction& c) {
  // Same sum as episode_contribution_cells, for the single shock c.shock only.
  double x = hd_cell(r, eps, c.variable, c.shock, c.end);
  if (c.start != 0 && c.start != c.end) x -= hd_cell(r, eps, c.variable, c.shock, c.start - 1);
  return x;
}

// Conditions of shock j under orientation sgn.
bool shock_holds(const SignRestrictionSet* sign, const NarrativeRestrictionSet& narrative, std::span<const Matrix> r,
                 const Eigen::Ref<const Matrix>& eps, std::uint64_t j, double sgn) {
  if (sign != nullptr) {
    // Horizons beyond the computed responses are skipped, and the break at h == horizon_hi keeps
    // the loop finite at the largest uint64_t.
    const auto h_max = static_cast<std::uint64_t>(r.size()) - 1;
    for (const SignRestriction& c : sign->restrictions()) {
      if (c.shock != j) continue;
      for (std::uint64_t h = c.horizon_lo; h <= c.horizon_hi && h <= h_max; ++h) {
        // Multiplying by sgn equals checking column j of the rotation after flipping its sign.
        if (!has_sign(sgn * r[static_cast<std::size_t>(h)](static_cast<Index>(c.variable), static_cast<Index>(j)),
                      c.negative))
          return false;
        if (h == c.horizon_hi) break;
      }
    }
  }
  for (const NarrativeRestriction& c : narrative.restrictions()) {
    if (c.shock != j) continue;
    // Restrictions of kind Contribution compare magnitudes and are left to narrative_ok.
    if (c.kind == Kind::ShockSign) {
      if (!has_sign(sgn * eps(static_cast<Index>(c.period), static_cast<Index>(j)), c.negative)) return false;
    } else if (c.kind == Kind::ContributionSign) {
      // The contribution is the same under both orientations of column j.
      if (!has_sign(episode_cell(r, eps, c), c.negative)) return false;
    }
  }
  return true;
}

// Tries of Haar rotations until the sign set accepts one: true with the
// rotation in q (unoriented), or false after max_tries; tried gets the count.
template <class Cell>
bool sign_rotation(const SignRestrictionSet& set, std::uint64_t n, std::uint64_t max_tries, rng::Stream& stream,
                   Matrix& q, Matrix& work, std::vector<double>& orientation, Cell&& cell, std::uint64_t& tried) {
  // Each try draws into q, which the cell callback reads by reference, so orient sees the current
  // rotation and receives orientation's buffer.
  for (std::uint64_t t = 1; t <= max_tries; ++t) {
    haar_rotation_into(n, stream, q, work);
    if (set.orient(cell, orientation.data())) {
      tried = t;
      return true;
    }
  }
  tried = max_tries;
  return false;
}

}  // namespace

NarrativeRestrictionSet NarrativeRestrictionSet::build(std::vector<NarrativeRestriction> restrictions,
                                                       std::uint64_t n_vars, std::uint64_t t_eff) {
  if (n_vars == 0) throw IdentError::invalid_argument("n_vars must be at least 1");
  if (t_eff == 0) throw IdentError::invalid_argument("t_eff must be at least 1");
  NarrativeRestrictionSet s;
  for (const NarrativeRestriction& r : restrictions) {
    // ShockSign needs only a shock and a period; the other kinds describe one variable's
    // contribution over an episode with start <= end < t_eff.
    if (r.kind == Kind::ShockSign) {
      if (r.shock >= n_vars) throw IdentError::out_of_range("structural shock", r.shock, n_vars);
      if (r.period >= t_eff) throw IdentError::out_of_range("narrative period", r.period, t_eff);
    } else {
      if (r.variable >= n_vars) throw IdentError::out_of_range("response variable", r.variable, n_vars);
      if (r.shock >= n_vars) throw IdentError::out_of_range("structural shock", r.shock, n_vars);
      if (r.end < r.start) throw IdentError::invalid_argument("narrative episode has start greater than end");
      if (r.end >= t_eff) throw IdentError::out_of_range("narrative episode end", r.end, t_eff);
      // max_end_ is the latest episode end, which run uses to extend the response horizon so K_end
      // can be formed.
      s.max_end_ = std::max(s.max_end_, r.end);
    }
    // Each shock is listed once, then sorted for the binary_search in combined_orientation.
    if (r.kind != Kind::Contribution &&
        std::find(s.sign_shocks_.begin(), s.sign_shocks_.end(), r.shock) == s.sign_shocks_.end())
      s.sign_shocks_.push_back(r.shock);
  }
  std::sort(s.sign_shocks_.begin(), s.sign_shocks_.end());
  s.restrictions_ = std::move(restrictions);
  s.n_vars_ = n_vars;
  s.t_eff_ = t_eff;
  return s;
}

std::optional<std::vector<double>> combined_orientation(const SignRestrictionSet* sign,
                                                        const NarrativeRestrictionSet& narrative,
                                                        std::span<const Matrix> r, const Eigen::Ref<const Matrix>& eps,
                                                        std::uint64_t n) {
  std::vector<double> o(static_cast<std::size_t>(n), 1.0);
  const auto& ns = narrative.sign_shocks();
  // Each restricted shock tries +1 first and -1 only on failure; the first shock with neither
  // rejects the draw, and unrestricted shocks keep +1.
  for (std::uint64_t j = 0; j < n; ++j) {
    const bool restricted =
        std::binary_search(ns.begin(), ns.end(), j) ||
        (sign != nullptr &&
         std::binary_search(sign->restricted_shocks().begin(), sign->restricted_shocks().end(), j));
    if (!restricted) continue;
    if (shock_holds(sign, narrative, r, eps, j, 1.0)) continue;
    if (!shock_holds(sign, narrative, r, eps, j, -1.0)) return std::nullopt;
    o[static_cast<std::size_t>(j)] = -1.0;
  }
  return o;
}

bool narrative_ok(const SignRestrictionSet* sign, const NarrativeRestrictionSet& narrative,
                  std::span<const Matrix> r, const Eigen::Ref<const Matrix>& eps, std::uint64_t n) {
  // The magnitude comparisons below use absolute contributions, which orientation does not change.
  if (!combined_orientation(sign, narrative, r, eps, n)) return false;
  for (const NarrativeRestriction& c : narrative.restrictions()) {
    if (c.kind != Kind::Contribution) continue;
    const std::vector<double> cells = episode_contribution_cells(r, eps, c.variable, c.start, c.end);
    // With cells (2, -1, 0.5), shock 0 and least false, the strong form compares 2 with 1.5 and
    // the weak form 2 with 1 and with 0.5; both pass, and least reverses each comparison.
    const double a = std::abs(cells[static_cast<std::size_t>(c.shock)]);
    if (c.strong) {
      double others = 0.0;
      for (std::uint64_t i = 0; i < n; ++i)
        if (i != c.shock) others += std::abs(cells[static_cast<std::size_t>(i)]);
      // Negated comparisons make a NaN cell fail.
      if (c.least ? !(a <= others) : !(a >= others)) return false;
    } else {
      for (std::uint64_t i = 0; i < n; ++i) {
        if (i == c.shock) continue;
        const double b = std::abs(cells[static_cast<std::size_t>(i)]);
        if (c.least ? !(a <= b) : !(a >= b)) return false;
      }
    }
  }
  return true;
}

std::pair<double, double> estimate_weight(const SignRestrictionSet* sign, const NarrativeRestrictionSet& narrative,
                                          std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& e,
                                          std::uint64_t n, std::uint64_t n_weight_draws,
                                          std::uint64_t max_tries_per_draw, rng::Stream& stream) {
  std::uint64_t hits = 0, done = 0;
  Matrix q, work, eps;
  std::vector<Matrix> r;
  std::vector<double> orientation(static_cast<std::size_t>(n));
  const auto cell = [&](std::uint64_t h, std::uint64_t i, std::uint64_t j) {
    return theta[static_cast<std::size_t>(h)].row(static_cast<Index>(i)).dot(q.col(static_cast<Index>(j)));
  };
  for (std::uint64_t m = 0; m < n_weight_draws; ++m) {
    if (sign != nullptr) {
      std::uint64_t tried = 0;
      // If no sign-accepted rotation comes within max_tries_per_draw, the loop stops and only
      // completed draws count.
      if (!sign_rotation(*sign, n, max_tries_per_draw, stream, q, work, orientation, cell, tried)) break;
    } else {
      haar_rotation_into(n, stream, q, work);
    }
    structural_irf_into(theta, q, r);
    eps.noalias() = e * q;
    if (narrative_ok(sign, narrative, r, eps, n)) ++hits;
    done = m + 1;
  }
  // Adding one keeps ptilde positive: 19 hits in 100 draws give ptilde 20 / 101 ≈ 0.198 and weight
  // ≈ 5.05, while no completed draw gives ptilde 1 and weight 1.
  const double ptilde = (static_cast<double>(hits) + 1.0) / (static_cast<double>(done) + 1.0);
  return {1.0 / ptilde, ptilde};
}

Matrix apply_orientation(const Eigen::Ref<const Matrix>& q, const std::vector<double>& orientation) {
  Matrix out = q;
  // Column j flips when orientation[j] is -1; orientation needs an entry per column.
  for (Index j = 0; j < out.cols(); ++j) out.col(j) *= orientation[static_cast<std::size_t>(j)];
  return out;
}

const IrfBandPoint& HdSetSummary::point(std::uint64_t variable, std::uint64_t shock, std::uint64_t t) const {
  if (variable >= n_vars) throw IdentError::out_of_range("response variable", variable, n_vars);
  if (shock >= n_vars) throw IdentError::out_of_range("structural shock", shock, n_vars);
  const std::uint64_t t_max = t_eff == 0 ? 0 : t_eff - 1;
  if (t > t_max) throw IdentError::out_of_range("horizon", t, t_max + 1);
  // Points run period, then variable, then shock: n_vars = 3, t = 2, variable 1, shock 0 give
  // index (2 * 3 + 1) * 3 + 0 = 21.
  return summary.points[static_cast<std::size_t>((t * n_vars + variable) * n_vars + shock)];
}

StructuralIrfSummary NarrativeSampleResult::irf_summary(std::uint64_t horizon) const {
  // Stored responses already reach draw_horizon under the oriented rotations, so only another
  // horizon needs each draw's Cholesky responses rebuilt.
  if (horizon == draw_horizon && responses.size() == draws.size())
    return weighted_bands(responses, draws, n_vars, horizon, probs);
  std::vector<std::vector<Matrix>> sets;
  sets.reserve(draws.size());
  std::vector<Matrix> chol;
  for (const AcceptedDraw& d : draws) {
    try {
      bayes::cholesky_irf_into(d.coefs, d.sigma, lags, horizon, chol);
    } catch (const bayes::BayesError& e) {
      throw IdentError::bayes(e);
    }
    sets.push_back(structural_irf(chol, d.rotation));
  }
  return weighted_bands(sets, draws, n_vars, horizon, probs);
}

HdSetSummary NarrativeSampleResult::hd_summary() const {
  const std::uint64_t t_max = t_eff == 0 ? 0 : t_eff - 1;
  std::vector<std::vector<Matrix>> sets;
  sets.reserve(draws.size());
  // Each draw is decomposed with its oriented rotation and horizon T_eff - 1, the smallest
  // decompose accepts.
  for (const AcceptedDraw& d : draws)
    sets.push_back(decompose(data, d.coefs, d.sigma, d.rotation, lags, t_max).contributions);
  HdSetSummary out;
  out.summary = weighted_bands(sets, draws, n_vars, t_max, probs);
  // The baseline comes once from the posterior mean b_bar, so the bands cover only shock
  // contributions.
  const auto [a, c] = coefs_and_intercept(b_bar, n_vars, lags);
  out.baseline = baseline_path(a, c, data, lags);
  out.t_eff = t_eff;
  out.n_vars = n_vars;
  return out;
}

NarrativeSampler NarrativeSampler::build(std::uint64_t horizon, std::uint64_t n_posterior_draws,
                                         std::uint64_t max_tries_per_draw, std::uint64_t n_weight_draws) {
  if (n_posterior_draws == 0) throw IdentError::invalid_argument("n_posterior_draws must be at least 1");
  if (max_tries_per_draw == 0) throw IdentError::invalid_argument("max_tries_per_draw must be at least 1");
  if (n_weight_draws == 0) throw IdentError::invalid_argument("n_weight_draws must be at least 1");
  NarrativeSampler s;
  s.horizon_ = horizon;
  s.n_posterior_draws_ = n_posterior_draws;
  s.max_tries_per_draw_ = max_tries_per_draw;
  s.n_weight_draws_ = n_weight_draws;
  return s;
}

NarrativeSampleResult NarrativeSampler::run(const bayes::NiwPosterior& posterior,
                                            const Eigen::Ref<const Matrix>& data, const SignRestrictionSet* sign,
                                            const NarrativeRestrictionSet* narrative, std::uint64_t seed) const {
  // An empty narrative set counts as none, so it skips the residual work and does not meet the
  // requirement of some restriction.
  if (narrative != nullptr && narrative->restrictions().empty()) narrative = nullptr;
  if (sign == nullptr && narrative == nullptr)
    throw IdentError::invalid_argument("at least one of sign restrictions / narrative restrictions is required");
  const std::uint64_t n = posterior.n_vars, p = posterior.lags;
  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  if (static_cast<std::uint64_t>(data.cols()) != n)
    throw IdentError::dimension_mismatch("data and posterior must have the same number of variables", n,
                                         static_cast<std::uint64_t>(data.cols()));
  if (t_rows < p + 1) throw IdentError::dimension_mismatch("data must have at least lags + 1 rows", p + 1, t_rows);
  if (sign != nullptr && sign->n_vars() != n)
    throw IdentError::dimension_mismatch("sign-restriction set and posterior must have the same number of variables",
                                         n, sign->n_vars());
  if (narrative != nullptr) {
    if (narrative->n_vars() != n)
      throw IdentError::dimension_mismatch(
          "narrative-restriction set and posterior must have the same number of variables", n, narrative->n_vars());
    // Narrative periods index the effective sample, which starts after the p pre-sample rows.
    if (narrative->t_eff() != t_rows - p)
      throw IdentError::dimension_mismatch("narrative-restriction set effective length must equal T - lags",
                                           t_rows - p, narrative->t_eff());
  }
  const std::uint64_t sign_h = sign != nullptr ? sign->horizon() : 0;
  // Responses must reach the longest sign horizon and the latest episode end, since K_end uses
  // Theta_0..Theta_end; sign horizon 4 and an episode ending at 10 give hd = 10.
  const std::uint64_t hd = narrative != nullptr ? std::max(sign_h, narrative->max_end()) : sign_h;

  Matrix y, x;
  // The regressors depend only on data, so they are built once for all draws.
  if (narrative != nullptr) std::tie(y, x) = build_regressors(data, p);
  std::vector<rng::Stream> streams;
  try {
    // Every random step of a draw, including rotations and weight draws, uses that draw's
    // substream.
    streams = rng::Stream::substreams(seed, static_cast<std::size_t>(n_posterior_draws_));
  } catch (const rng::RngError& e) {
    throw IdentError::rng(e);
  }

  NarrativeSampleResult res;
  std::uint64_t candidates = 0;
  double min_ptilde = 1.0;
  bayes::NiwDraw draw;
  std::vector<Matrix> chol, r;
  Matrix q, work, e, eps;
  linalg::JitteredCholesky factor;
  linalg::CholeskyWorkspace chol_work;
  std::vector<double> orientation(static_cast<std::size_t>(n));
  const auto cell = [&](std::uint64_t h, std::uint64_t i, std::uint64_t j) {
    return chol[static_cast<std::size_t>(h)].row(static_cast<Index>(i)).dot(q.col(static_cast<Index>(j)));
  };
  for (rng::Stream& stream : streams) {
    try {
      posterior.draw_into(stream, draw);
      bayes::cholesky_irf_into(draw.coefs, draw.sigma, p, hd, chol);
    } catch (const bayes::BayesError& err) {
      throw IdentError::bayes(err);
    }
    if (narrative != nullptr) {
      const Matrix u = reduced_form_residuals(y, x, draw.coefs);
      try {
        linalg::jittered_cholesky_into(draw.sigma, factor, chol_work);
      } catch (const linalg::LinalgError& err) {
        throw IdentError::linalg(err);
      }
      // e holds this draw's orthogonalised residuals; rotating by q gives the structural shocks.
      e = orthogonalized_residuals(u, factor.factor);
    }
    if (sign != nullptr) {
      std::uint64_t tried = 0;
      const bool found = sign_rotation(*sign, n, max_tries_per_draw_, stream, q, work, orientation, cell, tried);
      // Saturating addition keeps the count of tried rotations from wrapping.
      res.rotations_tried = sat_add(res.rotations_tried, tried);
      // A draw whose sign search fails is dropped before it counts as a candidate.
      if (!found) continue;
    } else {
      haar_rotation_into(n, stream, q, work);
      res.rotations_tried = sat_add(res.rotations_tried, 1);
    }
    ++candidates;
    double weight = 1.0, ptilde = 1.0;
    if (narrative != nullptr) {
      structural_irf_into(chol, q, r);
      eps.noalias() = e * q;
      if (!narrative_ok(sign, *narrative, r, eps, n)) continue;
      // narrative_ok already needs an orientation; it is computed again here to be applied to q.
      const auto o = combined_orientation(sign, *narrative, r, eps, n);
      if (!o) continue;
      orientation = *o;
      // The weight uses the unrotated Cholesky responses and residuals and draws further rotations
      // from the same stream.
      std::tie(weight, ptilde) =
          estimate_weight(sign, *narrative, chol, e, n, n_weight_draws_, max_tries_per_draw_, stream);
    }
    // The stored rotation carries the orientation; without narrative restrictions it is the one
    // left by the sign search.
    res.draws.push_back({draw.coefs, draw.sigma, apply_orientation(q, orientation), weight});
    res.responses.push_back(structural_irf(chol, res.draws.back().rotation));
    min_ptilde = std::min(min_ptilde, ptilde);
  }

  const std::uint64_t kept = res.draws.size();
  res.accepted = res.narrative_accepted = kept;
  // acceptance_rate is per rotation tried, narrative_acceptance_rate per candidate that passed the
  // sign step.
  res.acceptance_rate =
      res.rotations_tried > 0 ? static_cast<double>(kept) / static_cast<double>(res.rotations_tried) : 0.0;
  res.narrative_acceptance_rate = candidates > 0 ? static_cast<double>(kept) / static_cast<double>(candidates) : 0.0;
  // ess = (sum w)^2 / sum w^2: weights 1, 1, 2 give 16 / 6 ≈ 2.67 and normalised weights 0.75,
  // 0.75, 1.5, which average 1.
  double s = 0.0, s2 = 0.0;
  for (const AcceptedDraw& d : res.draws) {
    s += d.weight;
    s2 += d.weight * d.weight;
  }
  // With no kept draw min_ptilde is NaN and weights stays empty.
  if (kept == 0) {
    res.mean_weight = 0.0;
    res.ess = 0.0;
    res.min_ptilde = std::numeric_limits<double>::quiet_NaN();
  } else {
    res.mean_weight = s / static_cast<double>(kept);
    res.ess = s2 > 0.0 ? s * s / s2 : 0.0;
    res.min_ptilde = min_ptilde;
    res.weights.reserve(res.draws.size());
    for (const AcceptedDraw& d : res.draws)
      res.weights.push_back(s > 0.0 ? d.weight * static_cast<double>(kept) / s : 0.0);
  }
  res.probs = probs_;
  // Data and posterior mean are kept so hd_summary can decompose each draw later.
  res.data = data;
  res.b_bar = posterior.b_bar;
  res.lags = p;
  res.n_vars = n;
  res.t_eff = t_rows - p;
  res.posterior_draws_used = n_posterior_draws_;
  // irf_summary compares draw_horizon with the requested horizon to decide whether stored
  // responses can be reused.
  res.draw_horizon = hd;
  return res;
}

}  // namespace velkor::ident
