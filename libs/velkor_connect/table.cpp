/*
 * Builds the spillover table from a row-normalised GFEVD, or from a fitted VAR by passing
 * Psi_0..Psi_H with sigma_u through generalized_fevd. Off-diagonal row sums give from_others and
 * column sums give to_others, both scaled by 100/N. Both therefore share one grand sum, which is
 * total.
 */
#include "velkor_connect/table.hpp"

#include <vector>

#include "velkor_connect/error.hpp"
#include "velkor_connect/gfevd.hpp"
#include "velkor_var/error.hpp"

namespace velkor::connect {

ConnectednessTable ConnectednessTable::from_gfevd(const Eigen::Ref<const Matrix>& theta) {
  const Index n = theta.rows();
  if (n == 0) throw ConnectError::invalid_argument("gfevd must be non-empty");
  if (theta.cols() != n)
    throw ConnectError::dimension_mismatch("gfevd must be square", static_cast<std::uint64_t>(n),
                                           static_cast<std::uint64_t>(theta.cols()));
  ConnectednessTable out;
  out.from_others = Vector::Zero(n);
  out.to_others = Vector::Zero(n);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      if (j == i) continue;
      out.from_others(i) += theta(i, j);
      out.to_others(j) += theta(i, j);
    }
  // For N = 3 the scale is 33.33..., so a row whose off-diagonal shares are 0.2 and 0.1 gives
  // from_others = 10.
  const double scale = 100.0 / static_cast<double>(n);
  out.from_others *= scale;
  out.to_others *= scale;
  for (Index i = 0; i < n; ++i) out.total += out.from_others(i);
  out.net = out.to_others - out.from_others;
  out.pairwise_net = Matrix::Zero(n, n);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j)
      if (j != i) out.pairwise_net(i, j) = scale * (theta(j, i) - theta(i, j));
  out.gfevd = theta;
  return out;
}

ConnectednessTable ConnectednessTable::from_var(const var::VarResults& fit, std::uint64_t horizon) {
  std::vector<Matrix> psi;
  try {
    psi = fit.ma_rep(horizon);
  } catch (const var::VarError& e) {
    // Only VarError is rewrapped here; a ConnectError from generalized_fevd or from_gfevd passes
    // through unchanged.
    throw ConnectError::var(e);
  }
  return from_gfevd(generalized_fevd(psi, fit.sigma_u));
}

}  // namespace velkor::connect
