/*
 * Turns nested row vectors into the Eigen matrices of a linear rational-expectations model,
 * checking shape and finiteness in a fixed order. It also forms the reduced form with one
 * full-pivot LU of the lead matrix. create fills a, b, c and the sizes, and reduced_form reuses
 * the single LU of a for both solves.
 */
#include "velkor_dsge/model.hpp"

#include <cmath>
#include <limits>

namespace velkor::dsge {

Matrix square(const Rows& rows, std::string_view name, std::size_t n) {
  const auto nn = static_cast<Index>(n);
  Matrix m(nn, nn);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double>& row = rows[i];
    // Each row must have exactly n entries; the first bad row, or the first bad entry within it,
    // is the one reported.
    if (row.size() != n) throw DsgeError::not_square(name, n, row.size());
    for (std::size_t j = 0; j < n; ++j) {
      if (!std::isfinite(row[j])) throw DsgeError::non_finite(name);
      m(static_cast<Index>(i), static_cast<Index>(j)) = row[j];
    }
  }
  return m;
}

LinearReModel LinearReModel::create(const Rows& a, const Rows& b, const Rows& c, std::size_t n_p) {
  const std::size_t n = a.size();
  if (n == 0) throw DsgeError::empty_input("A");
  if (b.size() != n) throw DsgeError::dimension_mismatch("B must have the same number of rows as A", n, b.size());
  LinearReModel m;
  m.a = square(a, "A", n);
  m.b = square(b, "B", n);
  if (c.size() != n)
    throw DsgeError::dimension_mismatch("C must have one row per endogenous variable (rows of A)", n, c.size());
  // c[0] exists because n > 0 and c has n rows; its width sets k, which every row must match.
  const std::size_t k = c[0].size();
  if (k == 0) throw DsgeError::empty_input("C (needs >= 1 shock column)");
  m.c.resize(static_cast<Index>(n), static_cast<Index>(k));
  for (std::size_t i = 0; i < n; ++i) {
    if (c[i].size() != k)
      throw DsgeError::dimension_mismatch("every row of C must have the same number of columns", k, c[i].size());
    for (std::size_t j = 0; j < k; ++j) {
      if (!std::isfinite(c[i][j])) throw DsgeError::non_finite("C");
      m.c(static_cast<Index>(i), static_cast<Index>(j)) = c[i][j];
    }
  }
  if (n_p > n) throw DsgeError::invalid_split(n_p, n);
  m.n = n;
  m.n_p = n_p;
  m.k = k;
  return m;
}

std::pair<Matrix, Matrix> LinearReModel::reduced_form() const {
  const Eigen::FullPivLU<Matrix> lu(a);
  double largest = 0.0, smallest = std::numeric_limits<double>::infinity();
  for (Index i = 0; i < lu.matrixLU().rows(); ++i) {
    const double u = std::fabs(lu.matrixLU()(i, i));
    if (u > largest) largest = u;
    if (u < smallest) smallest = u;
  }
  // Treats A as singular when the smallest |U_ii| is below 1e-12 of the largest. Diagonal
  // magnitudes 1 and 1e-13 throw, while 1 and 1e-11 pass.
  if (largest == 0.0 || smallest / largest < 1e-12) throw DsgeError::singular_lead();
  Matrix m = lu.solve(b);
  Matrix nmat = lu.solve(c);
  // A solve can still produce NaN or infinity after the ratio test passes; that case is reported
  // as the same error.
  if (!m.allFinite() || !nmat.allFinite()) throw DsgeError::singular_lead();
  return {std::move(m), std::move(nmat)};
}

}  // namespace velkor::dsge
