// Prior-robust bounds for sign-restricted SVARs (Giacomini and Kitagawa
// 2021): the exact identified set of each impulse response of a restricted
// shock per reduced-form draw, summarised across posterior draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_common/types.hpp"
#include "velkor_ident/sign.hpp"

namespace velkor::ident {

// sign * (g q) >= 0 for the response of variable at horizon; sign +1 or -1.
struct RestrictionTriple {
  std::uint64_t variable = 0;
  std::uint64_t horizon = 0;
  double sign = 1.0;
};

// Row `variable` of phi_h l, summed in column order of phi_h.
Vector gradient(const Eigen::Ref<const Matrix>& phi_h, const Eigen::Ref<const Matrix>& l, std::uint64_t variable,
                std::uint64_t n);

// Orthonormal list: each vector with the kept ones projected out in turn
// (coefficients against the partly reduced copy), kept when its norm exceeds
// 1e-12; empty vectors skipped.
std::vector<Vector> gram_schmidt(const std::vector<Vector>& vectors);

Vector scaled(const Eigen::Ref<const Vector>& v, double factor);

// +-w/|w|, then per row subset of sizes 1..min(n - 1, m) in lexicographic
// order, +-d/|d| for d = w minus its components along the subset's basis.
std::vector<Vector> candidate_directions(const Eigen::Ref<const Vector>& w, const std::vector<Vector>& rows,
                                         std::uint64_t n);

// Whether the cone {q : r q >= 0 for every row} holds a unit direction,
// probed with a fixed perturbation that depends on n only.
bool region_nonempty(const std::vector<Vector>& rows, std::uint64_t n);

// Whether a feasible direction gives g q = 0 (n >= 2).
bool zero_achievable(const Eigen::Ref<const Vector>& g, const std::vector<Vector>& rows, std::uint64_t n);

// The identified set [lower, upper] of the response of variable i at
// horizon h to a shock restricted by triples, or nothing when it is empty.
// phi holds Phi_0..Phi_H. Throws IdentError.
std::optional<std::pair<double, double>> identified_set_bounds(std::span<const Matrix> phi,
                                                               const Eigen::Ref<const Matrix>& l,
                                                               const std::vector<RestrictionTriple>& triples,
                                                               std::uint64_t i, std::uint64_t h);

struct RobustBoundPoint {
  std::vector<double> lower_quantiles;
  std::vector<double> upper_quantiles;
  double set_lower_mean = 0.0;
  double set_upper_mean = 0.0;
  double robust_ci_lower = 0.0;
  double robust_ci_upper = 0.0;
  std::uint64_t n_nonempty = 0;
};

struct RobustBounds {
  std::vector<double> probs;
  std::vector<std::uint64_t> restricted_shocks;
  std::vector<RobustBoundPoint> cells;  // (h n + i) n + j
  std::uint64_t n_vars = 0;
  std::uint64_t horizon = 0;
  double alpha = 0.0;
  std::uint64_t posterior_draws_used = 0;
  std::uint64_t nonempty_draws = 0;
  double empty_set_rate = 0.0;

  // Throws IdentError (OutOfRange).
  const RobustBoundPoint& point(std::uint64_t h, std::uint64_t i, std::uint64_t j) const;
};

// Type-7 quantiles, means (draw order) and the robust credible interval of
// one cell's bounds; all NaN without values.
RobustBoundPoint summarize_bound_cell(const std::vector<double>& lows, const std::vector<double>& highs,
                                      const std::vector<double>& probs, double alpha);

// Draw d of the reduced form uses substream d of seed. Throws IdentError.
RobustBounds robust_svar_bounds(const bayes::NiwPosterior& posterior, const SignRestrictionSet& set,
                                std::uint64_t horizon, std::uint64_t n_draws, std::uint64_t seed,
                                const std::vector<double>& probs, double alpha);

}  // namespace velkor::ident
