// Common-correlated-effects mean group of Pesaran (2006): each unit's
// regression is augmented with the cross-section averages of y and x, which
// absorb unobserved common factors; the unit's own slopes are averaged.
#pragma once

#include <vector>

#include "velkor_panelts/mg.hpp"

namespace velkor::panelts {

// y_i on [1, x_i, ybar, xbar_1 ... xbar_k] per unit (2k + 2 columns).
// Throws PanelTsError: the unit checks, Unbalanced for the first unit whose
// length differs from unit 0's, then UnitOls for the first failing unit.
MeanGroupFit cce_mean_group(const std::vector<PanelUnit>& units);

}  // namespace velkor::panelts
