/*
 * Squares the OLS residuals of y, regresses them on the same columns, and turns that fit into LM
 * and F statistics with m = k.
 */
#include "velkor_spectest/breusch_pagan.hpp"

namespace velkor::spectest {

HetTest breusch_pagan_test(const Vector& y, const Columns& columns) {
  const Vector u =
      squared_residuals(y, columns, "Breusch-Pagan test", "Breusch-Pagan test original regression");
  const AuxFit fit = aux_regression(u, columns, "Breusch-Pagan auxiliary regression");
  return het_statistics(fit, static_cast<std::uint64_t>(y.size()), columns.size());
}

}  // namespace velkor::spectest
