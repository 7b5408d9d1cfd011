// Structural impulse responses and their posterior bands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_ident/sampler.hpp"

namespace velkor::ident {

// Theta_h = Psi_h impact, h = 0..H, with Psi_h the moving-average matrices of
// the coefficients b ((1 + n p) x n, intercept row first; the intercept is
// checked for finiteness only). Throws IdentError.
std::vector<Matrix> structural_ma(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& impact,
                                  std::uint64_t p, std::uint64_t horizon);

// Theta_h = C_h q for every h; shapes are the caller's contract.
std::vector<Matrix> structural_irf(std::span<const Matrix> cholesky, const Eigen::Ref<const Matrix>& q);
// The same into out, reusing its storage.
void structural_irf_into(std::span<const Matrix> cholesky, const Eigen::Ref<const Matrix>& q,
                         std::vector<Matrix>& out);

// Type-7 quantile (linear interpolation between order statistics) of sorted
// values x at probability q: x[k] + (pos - k)(x[k+1] - x[k]), pos = q (m - 1),
// k = floor(pos); x[m-1] when k >= m - 1, x[0] when m = 1. m >= 1.
double quantile_type7(std::span<const double> sorted, double q);

// Equal-weight bands of every cell over the draws (each H + 1 matrices of
// n x n); no draws give NaN everywhere.
StructuralIrfSummary summarize(const std::vector<std::vector<Matrix>>& draws, std::uint64_t n,
                               std::uint64_t horizon, const std::vector<double>& probs);

// Importance-weighted bands; weights[d] belongs to draw d (1.0 beyond the
// end). Negative and NaN weights count as 0; with no positive mass it falls
// back to the type-7 rule.
StructuralIrfSummary summarize_weighted(const std::vector<std::vector<Matrix>>& draws,
                                        const std::vector<double>& weights, std::uint64_t n, std::uint64_t horizon,
                                        const std::vector<double>& probs);

// Weighted quantile of summarize_weighted at q of sorted values x with weights w (m >= 1)
// by interpolation between the weight mid-points.
double midpoint_weighted_quantile(std::span<const double> x, std::span<const double> w, double q);

}  // namespace velkor::ident
