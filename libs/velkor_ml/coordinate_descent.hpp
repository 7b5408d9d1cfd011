// Cyclic coordinate-descent elastic net with active-set passes, and the
// adaptive lasso built on it. No intercept and no standardisation: the
// columns are used exactly as given.
#pragma once

#include <cstdint>
#include <span>

#include "velkor_common/types.hpp"
#include "velkor_ml/util.hpp"

namespace velkor::ml {

struct CdFit {
  Vector coef;               // p coefficients
  std::uint64_t n_iter = 0;  // sweeps performed, full and active-set alike
  double max_change = 0.0;   // largest absolute change of the last (full) sweep
};

namespace coordinate_descent {

// Minimises (1/(2n))||y - Xb||^2 + alpha*l1_ratio*||b||_1 + (alpha/2)(1 - l1_ratio)||b||^2
// from b = 0 (Friedman, Hastie and Tibshirani 2010, without standardisation).
// Checks the design, then alpha >= 0, l1_ratio in [0, 1], tol > 0 (all
// finite) and max_iter >= 1. Throws MlError.
CdFit elastic_net(const Matrix& x, const Vector& y, double alpha, double l1_ratio, double tol,
                  std::uint64_t max_iter);

// The engine: full sweeps, each followed (until one has max change < tol) by
// active-set passes over the coefficients that were non-zero after it. The
// start vector is copied. Validates nothing; throws MlError::NotConverged
// when the budget runs out or a coefficient change is not a number.
CdFit cd_engine(const Columns& cols, const Vector& y, const Vector& start, std::uint64_t max_iter, double alpha,
                double l1_ratio, double tol);

// The same engine on the Gram form of a design with n rows: gram = X'X and
// xty = X'y, with rho_j = (X'y)_j - sum_k G_jk b_k + G_jj b_j. The updates,
// thresholds, schedule and stopping rule are those of cd_engine; only the
// rounding differs. Each sweep costs O(p) per updated coordinate.
CdFit cd_engine_gram(const Matrix& gram, const Vector& xty, Index n, const Vector& start, std::uint64_t max_iter,
                     double alpha, double l1_ratio, double tol);

// One pass over the coordinates in idx, in list order, keeping r = y - Xb.
// Returns the largest absolute coefficient change, or NaN at once when a
// change is not a number. Columns with norms[j] = 0 are skipped.
double sweep(std::span<const Index> idx, Vector& b, Vector& r, const Columns& cols, double thr, double l2,
             const Vector& norms);

// Adaptive lasso (Zou 2006): the elastic net with penalty weights
// 1/|b_ols|^gamma, solved on columns scaled by |b_ols|^gamma; a least-squares
// coefficient at or below max|b_ols|*max(n, p)*eps gives exactly 0. Throws MlError.
CdFit adaptive_lasso(const Matrix& x, const Vector& y, double alpha, double l1_ratio, double gamma, double tol,
                     std::uint64_t max_iter);

}  // namespace coordinate_descent
}  // namespace velkor::ml
