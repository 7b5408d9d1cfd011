/*
 * Implements both steps of the dynamic Nelson-Siegel model. fit_dynamic_ns fits each date's curve
 * on one shared loading matrix and records level, slope, curvature and R-squared per date.
 * DynamicNsFit::forecast runs ar1_fit on each factor history, then maps the one-step factor
 * forecasts back through the loadings to a yield curve. Least-squares engine errors are converted
 * through TermStructureError::from_ols. The fit stores its maturities and lambda so that forecast
 * can rebuild the same loadings.
 */
#include "velkor_termstructure/dynamic.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "velkor_hac/ols.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/fit.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

DynamicNsFit fit_dynamic_ns(const Eigen::Ref<const Matrix>& panel, std::span<const double> maturities,
                            double lambda) {
  check_maturities(maturities);
  check_decay("lambda", lambda);
  // The row count is checked before the loadings are built and the width only after, so an empty
  // panel reports no dates even when its width is also wrong.
  if (panel.rows() == 0) throw TermStructureError::too_few_dates("dynamic Nelson-Siegel panel", 0, 1);
  Matrix loadings = detail::nelson_siegel_design(maturities, lambda);
  const std::size_t m = maturities.size();
  if (static_cast<std::size_t>(panel.cols()) != m)
    throw TermStructureError::length_mismatch("dynamic Nelson-Siegel panel row vs maturities", m,
                                              static_cast<std::size_t>(panel.cols()));
  // Three factors need strictly more maturities, so at least 4.
  if (m < 4) throw TermStructureError::too_few_maturities("Nelson-Siegel fit", m, 3);
  const auto dates = static_cast<std::size_t>(panel.rows());
  DynamicNsFit out;
  out.maturities = Eigen::Map<const Vector>(maturities.data(), static_cast<Index>(m));
  out.factors.reserve(dates);
  out.rsquared.resize(static_cast<Index>(dates));
  out.lambda = lambda;
  // The loadings are the same at every date: formed and factored once, when
  // the first curve has passed its checks, then each curve costs one refined
  // solve, with the values fit_nelson_siegel gives it.
  std::optional<hac::OlsDesign> design;
  Vector row(static_cast<Index>(m));  // aligned, as a curve passed alone
  Vector params;
  Vector resid;
  for (std::size_t t = 0; t < dates; ++t) {
    row = panel.row(static_cast<Index>(t)).transpose();
    // Only the non-finite check can fire here: row has m entries by construction, and m >= 4 was
    // checked above.
    detail::check_ns_yields(row.size(), std::span<const double>(row.data(), m));
    try {
      // The loadings are moved in on the first successful check only; later dates reuse the
      // already factored design.
      if (!design) design.emplace(std::move(loadings));
      design->fit(row, params, resid);
    } catch (const hac::HacError& e) {
      throw TermStructureError::from_ols(e, "Nelson-Siegel cross-sectional fit");
    }
    out.factors.push_back({params(0), params(1), params(2)});
    // A flat curve on some date yields NaN here, because centred_rsquared returns NaN when TSS is
    // not positive.
    out.rsquared(static_cast<Index>(t)) = detail::centred_rsquared(row, resid);
  }
  return out;
}

Ar1 ar1_fit(std::span<const double> series) {
  const std::size_t n = series.size();
  // At least 4 values give at least 3 pairs for the 2 coefficients.
  if (n <= 3) throw TermStructureError::too_few_dates("AR(1) factor dynamics", n, 4);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(series[i])) throw TermStructureError::non_finite("AR(1) series", series[i], i);
  // There are n - 1 pairs (x_{t-1}, x_t): with n = 5, the design has 4 rows.
  const auto m = static_cast<Index>(n - 1);
  const Eigen::Map<const Vector> x(series.data(), static_cast<Index>(n));
  Matrix design(m, 2);
  design.col(0).setOnes();
  design.col(1) = x.head(m);
  hac::OlsFit fit;
  try {
    fit = hac::ols(x.tail(m), std::move(design));
  } catch (const hac::HacError& e) {
    throw TermStructureError::from_ols(e, "AR(1) factor dynamics");
  }
  return {fit.params(0), fit.params(1)};
}

DynamicNsForecast DynamicNsFit::forecast() const {
  // Only emptiness is checked here; 1 to 3 dates are rejected inside ar1_fit.
  if (factors.empty()) throw TermStructureError::too_few_dates("dynamic Nelson-Siegel forecast", 0, 4);
  DynamicNsForecast out;
  // A Vector, aligned, since ar1_fit's least squares reads it through Map.
  Vector series(static_cast<Index>(factors.size()));
  // The series buffer is reused for each factor, and every entry is overwritten before use.
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t t = 0; t < factors.size(); ++t) series[static_cast<Index>(t)] = factors[t][k];
    out.ar1[k] = ar1_fit(std::span<const double>(series.data(), factors.size()));
    // The one-step forecast is intercept + phi * x_T, from the last observed value of that factor.
    out.factors[k] = out.ar1[k].intercept + out.ar1[k].phi * series[series.size() - 1];
  }
  // The loadings are rebuilt from the stored grid and decay, so the forecast curve uses the same
  // columns as the fit.
  const NelsonSiegelLoadings l =
      nelson_siegel_loadings(std::span<const double>(maturities.data(), static_cast<std::size_t>(maturities.size())),
                             lambda);
  out.yields = out.factors[0] * l.level + out.factors[1] * l.slope + out.factors[2] * l.curvature;
  return out;
}

}  // namespace velkor::termstructure
