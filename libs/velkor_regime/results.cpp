#include "velkor_regime/results.hpp"

#include <limits>

namespace velkor::regime {

// Labels each date with its most probable regime by taking an argmax over its row of smoothed
// probabilities.
std::vector<std::size_t> FitResult::classified() const {
  std::vector<std::size_t> out(smoothed_probs.size());
  for (std::size_t r = 0; r < smoothed_probs.size(); ++r) {
    double best = -std::numeric_limits<double>::infinity();
    std::size_t arg = 0;
    for (std::size_t i = 0; i < smoothed_probs[r].size(); ++i) {
      // Strict > keeps the first maximum and never accepts a NaN.
      if (smoothed_probs[r][i] > best) {
        best = smoothed_probs[r][i];
        arg = i;
      }
    }
    out[r] = arg;
  }
  return out;
}

}  // namespace velkor::regime
