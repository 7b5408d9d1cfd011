// Filter output and fit result of the Markov-switching autoregression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_regime/params.hpp"

namespace velkor::regime {

// w = n - p rows, row r for date t = p + r; tables flattened row by row.
struct FilterState {
  std::vector<double> filtered_probs;   // w x k: Pr(s_t = i | y up to t)
  std::vector<double> filtered_joint;   // w x S: expanded states given y up to t
  std::vector<double> predicted_joint;  // w x S: expanded states given y up to t-1
  std::size_t rows = 0;
  double loglik = 0.0;
};

struct FitResult {
  MsarParams params;
  std::vector<std::vector<double>> smoothed_probs;  // w rows of k
  double loglik = 0.0;
  std::uint64_t iterations = 0;
  bool converged = false;

  // Per row the index of the first largest entry (ties: the lower regime;
  // 0 for an empty or all-NaN row).
  std::vector<std::size_t> classified() const;
};

}  // namespace velkor::regime
