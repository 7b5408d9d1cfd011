// Diebold-Yilmaz (2012) spillover (connectedness) table.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::connect {

// Spillovers in percent of the N-variable system's forecast-error variance.
struct ConnectednessTable {
  Matrix gfevd;         // N x N row-normalised shares (not percent)
  double total = 0.0;   // system-wide spillover index: sum of from_others
  Vector to_others;     // N: from variable j to all others
  Vector from_others;   // N: to variable i from all others
  Vector net;           // to_others - from_others
  Matrix pairwise_net;  // N x N, (100 / N) (theta(j, i) - theta(i, j)), antisymmetric

  // Table of a row-normalised GFEVD theta. Throws ConnectError.
  static ConnectednessTable from_gfevd(const Eigen::Ref<const Matrix>& theta);
  // Table of a fitted VAR at horizon H: Psi_0..Psi_H and the fit's sigma_u.
  // Throws ConnectError.
  static ConnectednessTable from_var(const var::VarResults& fit, std::uint64_t horizon);
};

}  // namespace velkor::connect
