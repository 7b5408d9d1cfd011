/*
 * Provides the single-curve least-squares fits of the term-structure library. fit_columns
 * regresses yields on arbitrary columns. fit_nelson_siegel checks the grid, decay and yield
 * length, builds the n x 3 Nelson-Siegel design and hands it to fit_nelson_siegel_on. Both
 * overloads of fit_nelson_siegel_on run check_ns_yields before the engine and convert HacError
 * through TermStructureError::from_ols. They share from_ols and ns_fit to turn the engine result
 * into coefficients, residuals and centred R-squared, and the rvalue overload also hands the
 * design matrix back to the caller's variable.
 */
#include "velkor_termstructure/fit.hpp"

#include <cmath>
#include <limits>

#include "velkor_hac/ols.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

namespace {

ColumnFit from_ols(const Eigen::Map<const Vector>& y, hac::OlsFit&& ols) {
  ColumnFit fit;
  // R-squared is computed before resid is moved out below, since it reads ols.resid.
  fit.rsquared = detail::centred_rsquared(y, ols.resid);
  fit.coefficients = std::move(ols.params);
  fit.residuals = std::move(ols.resid);
  return fit;
}

}  // namespace

namespace detail {

double centred_rsquared(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Vector>& resid) {
  const double mean = y.sum() / static_cast<double>(y.size());
  // A constant y gives tss 0; yields {2, 2, 2, 2} therefore produce NaN.
  const double tss = (y.array() - mean).square().sum();
  const double rss = resid.squaredNorm();
  // A NaN tss also fails the > 0 test and yields NaN.
  return tss > 0.0 ? 1.0 - rss / tss : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace detail

ColumnFit fit_columns(std::span<const double> yields, const std::vector<Vector>& columns, std::string_view label) {
  // The Map views the caller's yields in place for the engine call.
  const Eigen::Map<const Vector> y(yields.data(), static_cast<Index>(yields.size()));
  try {
    return from_ols(y, hac::ols(y, columns));
  } catch (const hac::HacError& e) {
    throw TermStructureError::from_ols(e, label);
  }
}

NelsonSiegelFit fit_nelson_siegel(std::span<const double> maturities, std::span<const double> yields, double lambda) {
  check_maturities(maturities);
  check_decay("lambda", lambda);
  const std::size_t n = maturities.size();
  if (yields.size() != n)
    throw TermStructureError::length_mismatch("Nelson-Siegel yields vs maturities", n, yields.size());
  // nelson_siegel_design repeats the grid and decay checks, which have already passed here.
  return detail::fit_nelson_siegel_on(detail::nelson_siegel_design(maturities, lambda), yields, lambda);
}

namespace detail {

Matrix nelson_siegel_design(std::span<const double> maturities, double lambda) {
  // Checked here as well, because detail callers may reach this function without going through
  // fit_nelson_siegel.
  check_maturities(maturities);
  check_decay("lambda", lambda);
  Matrix x;
  nelson_siegel_columns(maturities, lambda, x);
  return x;
}

void check_ns_yields(Index rows, std::span<const double> yields) {
  const auto n = static_cast<std::size_t>(rows);
  if (yields.size() != n)
    throw TermStructureError::length_mismatch("Nelson-Siegel yields vs maturities", n, yields.size());
  // The factor count reported is 3; with 4 maturities the fit keeps one residual degree of
  // freedom.
  if (n < 4) throw TermStructureError::too_few_maturities("Nelson-Siegel fit", n, 3);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(yields[i])) throw TermStructureError::non_finite("Nelson-Siegel yields", yields[i], i);
}

namespace {

NelsonSiegelFit ns_fit(ColumnFit&& cf, double lambda) {
  NelsonSiegelFit fit;
  fit.residuals = std::move(cf.residuals);
  // The coefficient order follows the design columns: level, slope, curvature.
  fit.factors = {cf.coefficients(0), cf.coefficients(1), cf.coefficients(2)};
  fit.lambda = lambda;
  fit.rsquared = cf.rsquared;
  return fit;
}

}  // namespace

NelsonSiegelFit fit_nelson_siegel_on(Matrix&& loadings, std::span<const double> yields, double lambda) {
  // The checks run before the matrix is moved into the engine, so a failed check leaves the
  // loadings untouched.
  check_ns_yields(loadings.rows(), yields);
  const Eigen::Map<const Vector> y(yields.data(), static_cast<Index>(yields.size()));
  const Index rows = loadings.rows();
  ColumnFit cf;
  try {
    hac::OlsFit ols = hac::ols(y, std::move(loadings));
    // The engine's stored design is moved back, so the caller's matrix holds it again after a
    // successful fit.
    loadings = std::move(ols.x);
    cf = from_ols(y, std::move(ols));
  } catch (const hac::HacError& e) {
    // The engine's checks run before it stores the design; leave a matrix of
    // the right shape for the caller to refill.
    if (loadings.rows() != rows) loadings.resize(rows, 3);
    throw TermStructureError::from_ols(e, "Nelson-Siegel cross-sectional fit");
  }
  return ns_fit(std::move(cf), lambda);
}

NelsonSiegelFit fit_nelson_siegel_on(const Matrix& loadings, std::span<const double> yields, double lambda) {
  check_ns_yields(loadings.rows(), yields);
  const Eigen::Map<const Vector> y(yields.data(), static_cast<Index>(yields.size()));
  ColumnFit cf;
  try {
    // The caller's matrix is passed by const reference, so there is no design to hand back on
    // error.
    cf = from_ols(y, hac::ols(y, loadings));
  } catch (const hac::HacError& e) {
    throw TermStructureError::from_ols(e, "Nelson-Siegel cross-sectional fit");
  }
  return ns_fit(std::move(cf), lambda);
}

}  // namespace detail

}  // namespace velkor::termstructure
