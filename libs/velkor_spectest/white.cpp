/*
 * Runs White's test by squaring the OLS residuals of y on the columns, regressing them on every
 * pairwise product of the columns (squares included), and converting that auxiliary fit into the
 * statistics with n and the number of products.
 */
#include "velkor_spectest/white.hpp"

namespace velkor::spectest {

HetTest white_test(const Vector& y, const Columns& columns) {
  const Vector u = squared_residuals(y, columns, "White test", "White test original regression");
  // Products in the order (0,0), (0,1), ..., (0,k-1), (1,1), ..., (k-1,k-1).
  const std::size_t k = columns.size();
  Columns aux;
  // With k = 3 this gives 6 products.
  aux.reserve(k * (k + 1) / 2);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i; j < k; ++j) aux.emplace_back(columns[i].cwiseProduct(columns[j]));
  const AuxFit fit = aux_regression(u, aux, "White auxiliary regression");
  return het_statistics(fit, static_cast<std::uint64_t>(y.size()), aux.size());
}

}  // namespace velkor::spectest
