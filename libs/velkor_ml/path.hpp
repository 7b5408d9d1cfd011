// Elastic-net regularisation path over a log-spaced penalty grid.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ml {

struct PathOptions {
  double tol = 1e-7;                 // engine tolerance, passed on unchecked
  std::uint64_t max_iter = 100000;   // sweep budget of each fit, passed on unchecked (0 acts as 1)
  std::uint64_t n_lambdas = 100;     // grid size, >= 1
  double eps = 1e-3;                 // smallest / largest penalty, in (0, 1]
};

namespace path {

struct RegPath {
  std::vector<double> lambdas;       // the grid, largest first
  std::vector<Vector> coefs;         // coefs[k]: p coefficients fitted at lambdas[k]
  std::vector<double> rss;           // residual sum of squares per penalty
  std::vector<std::uint64_t> df;     // non-zero coefficients per penalty
  std::vector<double> aic;           // n ln(rss/n) + 2 df
  std::vector<double> bic;           // n ln(rss/n) + ln(n) df
  double l1_ratio = 1.0;
};

// Elastic net along lambda_max * eps^(k/(K-1)), k = 0..K-1, lambda_max =
// max_j |x_j'y| / (l1_ratio n), each fit warm-started from the previous one
// (Friedman, Hastie and Tibshirani 2010, sec. 2.5). Designs with n >= p run
// the engine on the Gram matrix X'X, formed once. Throws MlError.
RegPath regularization_path(const Matrix& x, const Vector& y, const PathOptions& options, double l1_ratio);

}  // namespace path
}  // namespace velkor::ml
