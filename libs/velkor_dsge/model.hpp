// A linear rational-expectations model A E_t[y_(t+1)] = B y_t + C z_(t+1),
// predetermined variables first, and its reduced form.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_dsge/error.hpp"

namespace velkor::dsge {

using Rows = std::vector<std::vector<double>>;

// The rows as a dense n x n matrix. Throws DsgeError: a row of another length
// (NotSquare), a non-finite entry (NonFinite); the first offending row decides.
Matrix square(const Rows& rows, std::string_view name, std::size_t n);

struct LinearReModel {
  Matrix a;  // n x n lead matrix
  Matrix b;  // n x n
  Matrix c;  // n x k shock loadings
  std::size_t n = 0;
  std::size_t n_p = 0;  // predetermined variables, the first n_p of y
  std::size_t k = 0;

  // Checks, first failure thrown: no rows of A; B's row count; A then B
  // square and finite; C's row count; no shock columns; ragged or non-finite
  // C; n_p > n.
  static LinearReModel create(const Rows& a, const Rows& b, const Rows& c, std::size_t n_p);

  // (M, N) = (A^-1 B, A^-1 C) by LU with full pivoting; SingularLead when the
  // diagonal of U has a zero maximum, a min/max ratio below 1e-12, or M or N
  // is not finite.
  std::pair<Matrix, Matrix> reduced_form() const;
};

}  // namespace velkor::dsge
