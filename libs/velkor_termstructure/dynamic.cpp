#include "velkor_termstructure/dynamic.hpp"

#include <cmath>

#include "velkor_hac/ols.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/fit.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

DynamicNsFit fit_dynamic_ns(const std::vector<Vector>& rows, std::span<const double> maturities, double lambda) {
  check_maturities(maturities);
  check_decay("lambda", lambda);
  if (rows.empty()) throw TermStructureError::too_few_dates("dynamic Nelson-Siegel panel", 0, 1);
  const std::size_t m = maturities.size();
  DynamicNsFit out;
  out.maturities = Eigen::Map<const Vector>(maturities.data(), static_cast<Index>(m));
  out.factors.reserve(rows.size());
  out.rsquared.resize(static_cast<Index>(rows.size()));
  out.lambda = lambda;
  // The loadings are the same at every date: built once, each row then fitted
  // as fit_nelson_siegel would.
  const Matrix design = detail::nelson_siegel_design(maturities, lambda);
  for (std::size_t t = 0; t < rows.size(); ++t) {
    const Vector& row = rows[t];
    if (static_cast<std::size_t>(row.size()) != m)
      throw TermStructureError::length_mismatch("dynamic Nelson-Siegel panel row vs maturities", m,
                                                static_cast<std::size_t>(row.size()));
    const NelsonSiegelFit fit = detail::fit_nelson_siegel_on(
        design, std::span<const double>(row.data(), static_cast<std::size_t>(row.size())), lambda);
    out.factors.push_back(fit.factors);
    out.rsquared(static_cast<Index>(t)) = fit.rsquared;
  }
  return out;
}

Ar1 ar1_fit(std::span<const double> series) {
  const std::size_t n = series.size();
  if (n <= 3) throw TermStructureError::too_few_dates("AR(1) factor dynamics", n, 4);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(series[i])) throw TermStructureError::non_finite("AR(1) series", series[i], i);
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
  if (factors.empty()) throw TermStructureError::too_few_dates("dynamic Nelson-Siegel forecast", 0, 4);
  DynamicNsForecast out;
  // A Vector, aligned, since ar1_fit's least squares reads it through Map.
  Vector series(static_cast<Index>(factors.size()));
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t t = 0; t < factors.size(); ++t) series[static_cast<Index>(t)] = factors[t][k];
    out.ar1[k] = ar1_fit(std::span<const double>(series.data(), factors.size()));
    out.factors[k] = out.ar1[k].intercept + out.ar1[k].phi * series[series.size() - 1];
  }
  const NelsonSiegelLoadings l =
      nelson_siegel_loadings(std::span<const double>(maturities.data(), static_cast<std::size_t>(maturities.size())),
                             lambda);
  out.yields = out.factors[0] * l.level + out.factors[1] * l.slope + out.factors[2] * l.curvature;
  return out;
}

}  // namespace velkor::termstructure
