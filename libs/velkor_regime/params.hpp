// Specification and validated parameters of a Hamilton (1989)
// Markov-switching autoregression.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_regime/error.hpp"

namespace velkor::regime {

struct MsarSpec {
  std::uint64_t k = 2;              // regimes, >= 2
  std::uint64_t order = 1;          // AR order p
  bool switching_ar = false;        // one AR block per regime
  bool switching_variance = true;   // one variance per regime
};

// P is column-stochastic: P[i][j] = Pr(s_t = i | s_{t-1} = j), stored row by
// row at i*k + j.
class MsarParams {
 public:
  // Validates and takes ownership; checks in order: k = means.size() >= 2,
  // finite means, k transition rows of k entries each in [0, 1.00000001],
  // columns summing to 1 within 1e-8, 1 or k AR blocks of equal length with
  // finite coefficients, 1 or k finite positive variances. Throws RegimeError.
  static MsarParams create(std::vector<std::vector<double>> transition, std::vector<double> means,
                           std::vector<std::vector<double>> ar, std::vector<double> variances);

  // P as k rows of k.
  std::vector<std::vector<double>> transition_matrix() const;
  // 1 / (1 - P[i][i]); infinity for an absorbing regime.
  std::vector<double> expected_durations() const;

  std::vector<double> transition;  // k*k, row by row
  std::vector<double> means;       // k
  std::vector<double> ar;          // B*p, block after block
  std::vector<double> variances;   // 1 or k
  std::uint64_t k = 0;
  std::uint64_t order = 0;
  bool switching_ar = false;
  bool switching_variance = false;

 private:
  MsarParams() = default;
};

}  // namespace velkor::regime
