// Balanced panels: N entities (rows) observed over T periods (columns,
// oldest first). Stacked vectors are entity-major: row i*T + t holds entity i
// at period t.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::panel {

// Invariants: N >= 1, T >= 1, every regressor panel is N x T, every cell is
// finite. k = 0 regressors is allowed here; the estimators refuse it.
class PanelData {
 public:
  // Checks, first failure thrown as PanelError: an empty outcome; a
  // non-finite outcome cell; then per regressor in order its entity count,
  // its period count and its finiteness. Names and panels keep input order.
  static PanelData balanced(Matrix outcome, std::vector<std::pair<std::string, Matrix>> regressors);

  const Matrix& outcome() const noexcept { return outcome_; }
  const std::vector<std::string>& regressor_names() const noexcept { return names_; }
  const std::vector<Matrix>& regressors() const noexcept { return regressors_; }
  std::size_t entities() const noexcept { return static_cast<std::size_t>(outcome_.rows()); }
  std::size_t periods() const noexcept { return static_cast<std::size_t>(outcome_.cols()); }

 private:
  PanelData() = default;
  Matrix outcome_;
  std::vector<std::string> names_;
  std::vector<Matrix> regressors_;
};

}  // namespace velkor::panel
