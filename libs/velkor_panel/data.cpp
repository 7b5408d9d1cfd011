/*
 * Builds a balanced panel only after every size and finiteness check has passed, then moves the
 * validated outcome and each name and panel pair into the private fields, so a PanelData that
 * exists always satisfies the class invariants.
 */
#include "velkor_panel/data.hpp"

#include "velkor_common/finite.hpp"
#include "velkor_panel/error.hpp"

namespace velkor::panel {
namespace {

// Eigen's data() and size() cover all rows times cols cells of the contiguous storage, so one flat
// scan checks the whole panel.
bool all_finite(const Matrix& m) { return velkor::all_finite(m.data(), static_cast<std::size_t>(m.size())); }

}  // namespace

PanelData PanelData::balanced(Matrix outcome, std::vector<std::pair<std::string, Matrix>> regressors) {
  const Index n_ent = outcome.rows();
  const Index n_per = outcome.cols();
  // Runs first, so the later regressor shape checks compare against a nonzero N and T.
  if (n_ent == 0 || n_per == 0)
    throw PanelError::invalid_argument("the outcome panel must have at least one entity and one period");
  if (!all_finite(outcome)) throw PanelError::non_finite("outcome panel");
  for (const auto& [name, panel] : regressors) {
    if (panel.rows() != n_ent)
      throw PanelError::dimension_mismatch("regressor entity dimension must match the outcome's",
                                           static_cast<std::uint64_t>(n_ent),
                                           static_cast<std::uint64_t>(panel.rows()));
    if (panel.cols() != n_per)
      throw PanelError::dimension_mismatch("regressor period dimension must match the outcome's",
                                           static_cast<std::uint64_t>(n_per),
                                           static_cast<std::uint64_t>(panel.cols()));
    if (!all_finite(panel)) throw PanelError::non_finite("regressor panel");
  }
  // Nothing is moved until every check has passed, so a throw never leaves a half-filled
  // PanelData.
  PanelData d;
  d.outcome_ = std::move(outcome);
  d.names_.reserve(regressors.size());
  d.regressors_.reserve(regressors.size());
  // The bindings are non-const so that names and matrices can be moved out of the by-value vector;
  // index j of names_ and regressors_ stays paired.
  for (auto& [name, panel] : regressors) {
    d.names_.push_back(std::move(name));
    d.regressors_.push_back(std::move(panel));
  }
  return d;
}

}  // namespace velkor::panel
