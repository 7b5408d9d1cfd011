// Linear quantile regression by iteratively reweighted least squares, with
// the Powell kernel-sandwich covariance (Epanechnikov kernel, Hall-Sheather
// bandwidth). The single-level fit serves quantile local projections and
// growth-at-risk.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_quantile/error.hpp"

namespace velkor::quantile {

using Columns = std::vector<Vector>;

// One fit at one quantile level.
struct QuantileFit {
  Vector params;                // k coefficients, in design-column order
  Vector bse;                   // sqrt of the diagonal of cov
  Vector tvalues;               // params / bse
  Matrix cov;                   // (X'X)^-1 M (X'X)^-1, k x k
  double tau = 0.0;
  std::uint64_t iterations = 0;  // weighted least-squares solves, 1 ... 1000
  double bandwidth = 0.0;        // kernel bandwidth in units of y
  double sparsity = 0.0;         // 1 / f(0)
  bool converged = false;        // the last step moved no coefficient by more than 1e-6
};

// Fits every tau in order on y (n) and the design columns (k columns of n).
// Throws QuantileError: no taus, a tau outside (0, 1), empty y, no columns, a
// column of another length, a non-finite y or column value, n <= k, then the
// first failing fit.
std::vector<QuantileFit> quantile_regression(const Vector& y, const Columns& columns, const std::vector<double>& taus);

// The estimator at one tau; validates nothing (the caller guarantees finite
// input, n > k >= 1 and 0 < tau < 1). x is n x k. Throws QuantileError from
// the IRLS step, the bandwidth, the density or the sandwich.
QuantileFit fit_one(const Vector& y, const Matrix& x, double tau);
QuantileFit fit_one(const Vector& y, const Columns& columns, double tau);

// One weighted least-squares step: y and every row of x scaled by s, solved
// by hac::ols; only the coefficients are kept. Throws hac::HacError.
Vector wls_step(const Vector& y, const Matrix& x, const Vector& s);

// Linear interpolation between order statistics at position p (m - 1) of the
// ascending (stable, a < b) sort of values; values must not be empty.
double percentile(const std::vector<double>& values, double p);
double percentile(const Vector& values, double p);

// Population standard deviation sqrt(sum (x - mean)^2 / m), two passes.
double std_pop(const Vector& values);

}  // namespace velkor::quantile
