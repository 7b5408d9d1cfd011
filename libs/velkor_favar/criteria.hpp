// Factor-count criteria on the eigenvalues of a principal-component model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velkor::favar {

// The four information criteria of Bai and Ng (2002), each a vector over the
// candidate counts k = 0 .. kmax, and the count each selects.
struct BaiNg {
  std::vector<double> ic_p1;
  std::vector<double> ic_p2;
  std::vector<double> pc_p1;
  std::vector<double> pc_p2;
  std::uint64_t k_ic_p1 = 0;
  std::uint64_t k_ic_p2 = 0;
  std::uint64_t k_pc_p1 = 0;
  std::uint64_t k_pc_p2 = 0;
};

// IC_p1, IC_p2, PC_p1, PC_p2 of Bai and Ng (2002, eqs. 9 and 12) from the
// decreasing eigenvalues of the correlation matrix, with
// V(k) = sum_{i >= k} e_i / N for n observations and n_series series. Each
// count is the first minimum; k = 0 can be chosen. Throws FavarError.
BaiNg bai_ng(std::span<const double> eigenvalues, std::uint64_t n, std::uint64_t n_series, std::uint64_t kmax);

struct EigenvalueRatio {
  std::vector<double> ratios;  // e_{i-1} / e_i, i = 1 .. kmax
  std::uint64_t k = 0;         // 1 + position of the first maximum, in 1 .. kmax
};

// The eigenvalue-ratio estimator of Ahn and Horenstein (2013). Throws FavarError.
EigenvalueRatio eigenvalue_ratio(std::span<const double> eigenvalues, std::uint64_t kmax);

}  // namespace velkor::favar
