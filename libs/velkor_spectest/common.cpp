/*
 * Shared steps of the specification tests: input validation, building a row range of the design as
 * a matrix, OLS through the hac engine with its errors remapped, and the helpers the LM tests
 * chain as squared_residuals, aux_regression, het_statistics, plus the F tail.
 */
#include "velkor_spectest/common.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_common/finite.hpp"
#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/f_dist.hpp"

namespace velkor::spectest {
namespace {

// Names for the first four columns in length-mismatch messages; later columns fall back to
// kLaterColumn.
constexpr const char* kColumnNames[] = {"design column 0", "design column 1", "design column 2",
                                        "design column 3"};
constexpr const char* kLaterColumn = "a design column";
constexpr const char* kNormalEquations = "OLS normal equations";
constexpr double kConstantTol = 1e-12;

bool all_finite(const Vector& v) { return velkor::all_finite(v.data(), static_cast<std::size_t>(v.size())); }

}  // namespace

void check_inputs(const Vector& y, const Columns& columns) {
  const auto n = static_cast<std::uint64_t>(y.size());
  if (n == 0) throw SpecTestError::empty_input("y");
  if (columns.empty()) throw SpecTestError::no_regressors();
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const auto len = static_cast<std::uint64_t>(columns[j].size());
    if (len != n) throw SpecTestError::dimension_mismatch(n, len, j < 4 ? kColumnNames[j] : kLaterColumn);
  }
  if (!all_finite(y)) throw SpecTestError::non_finite("y");
  // A non-finite value in any column is reported under the generic name, whatever its index.
  for (const Vector& c : columns)
    if (!all_finite(c)) throw SpecTestError::non_finite(kLaterColumn);
}

Matrix design_matrix(const Columns& columns, Index first, Index n) {
  Matrix x(n, static_cast<Index>(columns.size()));
  // segment(first, n) needs first + n within the column; the callers here pass (0, n), (0, split)
  // and (split, n - split).
  for (std::size_t j = 0; j < columns.size(); ++j) x.col(static_cast<Index>(j)) = columns[j].segment(first, n);
  return x;
}

hac::OlsFit fit_ols(const Eigen::Ref<const Vector>& y, Matrix x) {
  try {
    return hac::ols(y, std::move(x));
  } catch (const hac::HacError& e) {
    // Only the singular case gets its own kind; every other engine failure is wrapped with its
    // message.
    if (e.kind() == hac::HacError::Kind::Singular) throw SpecTestError::singular_design(kNormalEquations);
    throw SpecTestError::ols(e);
  }
}

double sum_squares(const Vector& e) {
  double s = 0.0;
  for (Index t = 0; t < e.size(); ++t) s += e[t] * e[t];
  return s;
}

bool has_constant_column(const Columns& columns) {
  for (const Vector& c : columns) {
    const double v0 = c[0];
    // Relative plus absolute tolerance: v0 = 1 gives tol 2e-12, and v0 = 0 gives 1e-12. Reading
    // c[0] needs non-empty columns, which check_inputs ensures before squared_residuals calls
    // this.
    const double tol = std::abs(v0) * kConstantTol + kConstantTol;
    bool constant = true;
    for (Index t = 1; t < c.size() && constant; ++t) constant = std::abs(c[t] - v0) <= tol;
    if (constant) return true;
  }
  return false;
}

AuxFit aux_regression(const Vector& u, const Columns& columns, const char* name) {
  const auto n = static_cast<std::uint64_t>(u.size());
  const auto m = static_cast<std::uint64_t>(columns.size());
  if (n <= m) throw SpecTestError::insufficient_dof(n, m, name);
  double sum = 0.0;
  for (Index t = 0; t < u.size(); ++t) sum += u[t];
  const double mean = sum / static_cast<double>(n);
  double tss = 0.0;
  for (Index t = 0; t < u.size(); ++t) tss += (u[t] - mean) * (u[t] - mean);
  // Written as !(tss > 0) so that a NaN total also counts as degenerate.
  if (!(tss > 0.0)) throw SpecTestError::degenerate_response(name);
  const hac::OlsFit fit = fit_ols(u, design_matrix(columns, 0, u.size()));
  const double ssr = sum_squares(fit.resid);
  return {1.0 - ssr / tss, ssr, tss};
}

Vector squared_residuals(const Vector& y, const Columns& columns, const char* test, const char* original) {
  check_inputs(y, columns);
  if (!has_constant_column(columns)) throw SpecTestError::needs_constant(test);
  const auto n = static_cast<std::uint64_t>(y.size());
  const auto k = static_cast<std::uint64_t>(columns.size());
  if (n <= k) throw SpecTestError::insufficient_dof(n, k, original);
  const hac::OlsFit fit = fit_ols(y, design_matrix(columns, 0, y.size()));
  // The squared residuals, element by element, converted back to a Vector by the return type.
  return fit.resid.array().square();
}

HetTest het_statistics(const AuxFit& aux, std::uint64_t n, std::uint64_t m) {
  HetTest r;
  // Example: m = 3 and n = 100 give df = 2, df_den = 97 and statistic = 100 r2.
  r.df = m - 1;
  r.statistic = aux.r2 * static_cast<double>(n);
  try {
    r.pvalue = stats::chi2_sf(r.statistic, static_cast<double>(r.df));
  } catch (const stats::StatsError& e) {
    throw SpecTestError::stats(e);
  }
  r.df_num = r.df;
  r.df_den = n - m;
  const double d1 = static_cast<double>(r.df);
  const double d2 = static_cast<double>(r.df_den);
  r.fstat = ((aux.tss - aux.ssr) / d1) / (aux.ssr / d2);
  r.f_pvalue = f_sf(r.fstat, d1, d2);
  return r;
}

double f_sf(double f, double d1, double d2) {
  // NaN is turned into NonFinite here, before it reaches the stats layer.
  if (std::isnan(f)) throw SpecTestError::non_finite("F statistic");
  try {
    return stats::f_sf(f, d1, d2);
  } catch (const stats::StatsError& e) {
    throw SpecTestError::stats(e);
  }
}

}  // namespace velkor::spectest
