/*
 * Builds the Nelson-Siegel and Svensson loading columns for a grid of maturities. Each public
 * builder first runs the shared checks, check_maturities and then check_decay, and only then fills
 * the columns. nelson_siegel_columns is the unchecked core that writes into a caller's matrix.
 * svensson_loadings reuses nelson_siegel_loadings at lambda1 and adds one more curvature column at
 * lambda2. slope_loading switches to a short series near x = 0, so that very small decays still
 * give the limit 1 instead of a quotient that collapses.
 */
#include "velkor_termstructure/loadings.hpp"

#include <cmath>

#include "velkor_termstructure/error.hpp"

namespace velkor::termstructure {
namespace {

// (1 - e^-x) / x given e = e^-x, by its series 1 - x/2 + x^2/6 where |x| < 1e-6.
double slope_loading(double x, double e) {
  // At x = 3e-300, e rounds to 1.0, so (1 - e) / x would give 0 / 3e-300 = 0. The series gives
  // 1.0, which is the correct limit.
  if (std::abs(x) < 1e-6) return 1.0 - x / 2.0 + x * x / 6.0;
  return (1.0 - e) / x;
}

}  // namespace

void check_maturities(std::span<const double> maturities) {
  if (maturities.empty()) throw TermStructureError::empty_maturities();
  // Scans in index order, so the error reports the lowest bad index together with its value.
  for (std::size_t i = 0; i < maturities.size(); ++i)
    if (!positive_finite(maturities[i])) throw TermStructureError::invalid_maturity(i, maturities[i]);
}

void check_decay(const char* name, double value) {
  if (!positive_finite(value)) throw TermStructureError::invalid_decay(name, value);
}

void nelson_siegel_columns(std::span<const double> maturities, double lambda, Matrix& design) {
  const auto n = static_cast<Index>(maturities.size());
  // resize keeps the existing storage when the matrix is already n x 3, which lets a caller refill
  // the same matrix on repeated calls.
  design.resize(n, 3);
  design.col(0).setOnes();
  for (Index i = 0; i < n; ++i) {
    const double x = lambda * maturities[static_cast<std::size_t>(i)];
    const double e = std::exp(-x);
    design(i, 1) = slope_loading(x, e);
    // Reuses the slope just stored. For x = 2.4 the slope is (1 - 0.0907) / 2.4 ≈ 0.3789, so the
    // curvature is ≈ 0.3789 - 0.0907 = 0.2882.
    design(i, 2) = design(i, 1) - e;
  }
}

NelsonSiegelLoadings nelson_siegel_loadings(std::span<const double> maturities, double lambda) {
  check_maturities(maturities);
  check_decay("lambda", lambda);
  Matrix design;
  nelson_siegel_columns(maturities, lambda, design);
  return {design.col(0), design.col(1), design.col(2)};
}

SvenssonLoadings svensson_loadings(std::span<const double> maturities, double lambda1, double lambda2) {
  check_maturities(maturities);
  check_decay("lambda1", lambda1);
  check_decay("lambda2", lambda2);
  // Both decays were already checked above, so this call cannot throw on lambda1. The explicit
  // checks keep lambda1 ahead of lambda2 in the error order.
  NelsonSiegelLoadings ns = nelson_siegel_loadings(maturities, lambda1);
  const auto n = static_cast<Index>(maturities.size());
  Vector c2(n);
  for (Index i = 0; i < n; ++i) {
    const double x2 = lambda2 * maturities[static_cast<std::size_t>(i)];
    const double e2 = std::exp(-x2);
    // Same curvature formula as column 2 of the Nelson-Siegel design, evaluated at the second
    // decay.
    c2(i) = slope_loading(x2, e2) - e2;
  }
  return {std::move(ns.level), std::move(ns.slope), std::move(ns.curvature), std::move(c2)};
}

}  // namespace velkor::termstructure
