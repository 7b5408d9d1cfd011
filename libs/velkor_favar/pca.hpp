// The static approximate factor model: principal components of a
// column-standardised panel (Stock and Watson 2002; Bai and Ng 2002).
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::favar {

// Thin SVD a = U diag(s) V' of an m x n matrix, k = min(m, n): U is m x k
// (left empty when not wanted), V is n x k, s decreasing. Throws
// FavarError::svd_failed on a non-finite input or result.
struct ThinSvd {
  Matrix u;
  Vector s;
  Matrix v;
};
ThinSvd thin_svd(const Eigen::Ref<const Matrix>& a, bool want_u = true);

// Principal-component factors of a T x N panel (rows = observations, oldest
// first), n = min(T, N) components. Each column is standardised by its mean
// and population standard deviation; z = U diag(s) V', factors = U diag(s),
// loadings = V, eigenvalues s^2 / T (those of the correlation matrix with
// divisor T), decreasing. Sign rule: the largest-magnitude loading of each
// component (first one on ties) is positive. Immutable once fitted.
class FactorModel {
 public:
  // Throws FavarError: empty panel, T < 2, a non-finite cell, a column with
  // zero variance, a failed SVD, in that order.
  static FactorModel fit(const Eigen::Ref<const Matrix>& panel);

  // First r columns of the factors (T x r), of the loadings (N x r), and the
  // common component factors * loadings' in standardised units (T x N).
  // Each throws FavarError::invalid_factor_count unless 1 <= r <= n.
  Matrix factors(std::uint64_t r) const;
  Matrix loadings(std::uint64_t r) const;
  Matrix reconstruct_standardized(std::uint64_t r) const;

  const Vector& eigenvalues() const noexcept { return eigenvalues_; }
  const Vector& singular_values() const noexcept { return singular_values_; }
  const Vector& means() const noexcept { return means_; }
  const Vector& std_devs() const noexcept { return std_devs_; }
  std::uint64_t nobs() const noexcept { return static_cast<std::uint64_t>(factors_.rows()); }
  std::uint64_t n_series() const noexcept { return static_cast<std::uint64_t>(loadings_.rows()); }
  std::uint64_t n_components() const noexcept { return static_cast<std::uint64_t>(eigenvalues_.size()); }

 private:
  FactorModel() = default;
  void check_count(std::uint64_t r) const;

  Vector eigenvalues_;      // n
  Vector singular_values_;  // n
  Vector means_;            // N
  Vector std_devs_;         // N, population form
  Matrix factors_;          // T x n
  Matrix loadings_;         // N x n
};

}  // namespace velkor::favar
