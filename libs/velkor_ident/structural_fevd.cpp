/*
 * Computes forecast-error variance shares from structural MA matrices. Squared responses are
 * accumulated over horizons, and each row is divided by its running total. Row i of S_h is
 * therefore the share of variable i's h-step error variance due to each shock. structural_fevd
 * first builds the matrices with structural_ma, then takes the same path.
 */
#include "velkor_ident/structural_fevd.hpp"

#include "velkor_ident/error.hpp"
#include "velkor_ident/summary.hpp"

namespace velkor::ident {

std::vector<Matrix> structural_fevd_from_theta(std::span<const Matrix> theta) {
  // All matrices are checked for shape and finiteness before any share is computed.
  if (theta.empty()) throw IdentError::invalid_argument("structural_fevd needs at least one horizon (theta is empty)");
  const Index n = theta[0].rows();
  const auto un = static_cast<std::uint64_t>(n);
  if (theta[0].cols() != n)
    throw IdentError::dimension_mismatch("each structural MA matrix must be square", un,
                                         static_cast<std::uint64_t>(theta[0].cols()));
  for (const Matrix& t : theta) {
    if (t.rows() != n)
      throw IdentError::dimension_mismatch("structural MA matrices must share their row dimension across horizons",
                                           un, static_cast<std::uint64_t>(t.rows()));
    if (t.cols() != n)
      throw IdentError::dimension_mismatch(
          "structural MA matrices must share their column dimension across horizons", un,
          static_cast<std::uint64_t>(t.cols()));
    if (!t.allFinite()) throw IdentError::non_finite("theta");
  }
  std::vector<Matrix> out;
  out.reserve(theta.size());
  Matrix acc = Matrix::Zero(n, n);
  for (const Matrix& t : theta) {
    // acc is the sum of the elementwise squares for s <= h. For example, rows (1, 1) at h = 0 and
    // (1, 0) at h = 1 give acc row (2, 1) and shares (2/3, 1/3) at h = 1.
    acc += t.cwiseAbs2();
    Matrix s(n, n);
    for (Index i = 0; i < n; ++i) {
      const double total = acc.row(i).sum();
      // Inputs are finite, so a total that is not positive means row i is zero at every horizon so
      // far. acc only grows, so the earliest such horizon throws.
      if (!(total > 0.0))
        throw IdentError::invalid_argument(
            "forecast MSE diagonal in structural_fevd is not positive (degenerate impact matrix)");
      s.row(i) = acc.row(i) / total;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Matrix> structural_fevd(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& impact,
                                    std::uint64_t p, std::uint64_t horizon) {
  const std::vector<Matrix> theta = structural_ma(b, impact, p, horizon);
  return structural_fevd_from_theta(theta);
}

}  // namespace velkor::ident
