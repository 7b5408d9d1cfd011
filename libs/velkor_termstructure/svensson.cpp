/*
 * Fits the four-factor Svensson curve to one cross-section of yields by least squares on fixed
 * decays. The function checks the grid, both decays, the length of the yields, the grid size and
 * the finiteness of each yield, in that order. It then builds the loadings with svensson_loadings
 * and passes them as columns to fit_columns. The coefficients, residuals and R² are copied into a
 * SvenssonFit together with the two decays.
 */
#include "velkor_termstructure/svensson.hpp"

#include <cmath>
#include <vector>

#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/fit.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

SvenssonFit fit_svensson(std::span<const double> maturities, std::span<const double> yields, double lambda1,
                         double lambda2) {
  check_maturities(maturities);
  check_decay("lambda1", lambda1);
  check_decay("lambda2", lambda2);
  const std::size_t n = maturities.size();
  // Checked after the decays, so a bad decay is reported even when the yields are also the wrong
  // length.
  if (yields.size() != n) throw TermStructureError::length_mismatch("Svensson yields vs maturities", n, yields.size());
  if (n < 5) throw TermStructureError::too_few_maturities("Svensson fit", n, 4);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(yields[i])) throw TermStructureError::non_finite("Svensson yields", yields[i], i);
  SvenssonLoadings l = svensson_loadings(maturities, lambda1, lambda2);
  // The order of the columns fixes the order of factors[]: level, slope, curvature at lambda1,
  // curvature at lambda2.
  const std::vector<Vector> columns{std::move(l.level), std::move(l.slope), std::move(l.curvature),
                                    std::move(l.curvature2)};
  // Any collinearity error, such as lambda1 equal to lambda2 making the two curvature columns
  // identical, is raised inside this call.
  ColumnFit cf = fit_columns(yields, columns, "Svensson cross-sectional fit");
  SvenssonFit fit;
  fit.residuals = std::move(cf.residuals);
  fit.factors = {cf.coefficients(0), cf.coefficients(1), cf.coefficients(2), cf.coefficients(3)};
  fit.lambda1 = lambda1;
  fit.lambda2 = lambda2;
  fit.rsquared = cf.rsquared;
  return fit;
}

}  // namespace velkor::termstructure
