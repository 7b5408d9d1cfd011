#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/path.hpp"

namespace velkor::ml {
namespace {

// Correlated columns, one all-zero column, a sparse truth.
void design(Index n, Index p, Matrix& x, Vector& y) {
  std::mt19937_64 gen(11);
  std::normal_distribution<double> z;
  x.resize(n, p);
  for (Index i = 0; i < n; ++i) {
    double prev = z(gen);
    for (Index j = 0; j < p; ++j) {
      prev = 0.6 * prev + 0.8 * z(gen);
      x(i, j) = prev * (1.0 + static_cast<double>(j % 3));
    }
  }
  x.col(p / 2).setZero();
  y.resize(n);
  for (Index i = 0; i < n; ++i) y[i] = 1.5 * x(i, 0) - 0.8 * x(i, 3) + 0.4 * x(i, 7) + z(gen);
}

// The path (Gram form for n >= p) and the column engine run along the same
// grid with the same warm starts give the same coefficients.
TEST(RegularizationPath, GramFormMatchesTheColumnEngine) {
  // 203 x 43 leaves partial tiles and row tails in the Gram blocks.
  for (const auto [n, p, l1_ratio] : {std::tuple{300, 40, 1.0}, std::tuple{300, 40, 0.5}, std::tuple{203, 43, 0.8}}) {
    Matrix x;
    Vector y;
    design(n, p, x, y);
    PathOptions o;
    o.n_lambdas = 40;
    o.eps = 1e-3;
    o.tol = 1e-13;
    const path::RegPath gram = path::regularization_path(x, y, o, l1_ratio);
    Vector b = Vector::Zero(x.cols());
    for (std::size_t k = 0; k < gram.lambdas.size(); ++k) {
      b = coordinate_descent::cd_engine(x, y, b, o.max_iter, gram.lambdas[k], l1_ratio, o.tol).coef;
      const double scale = std::max(1.0, b.cwiseAbs().maxCoeff());
      EXPECT_LT((gram.coefs[k] - b).cwiseAbs().maxCoeff(), 1e-10 * scale) << "penalty " << k;
      EXPECT_EQ(gram.coefs[k][p / 2], 0.0);
    }
  }
}

}  // namespace
}  // namespace velkor::ml
