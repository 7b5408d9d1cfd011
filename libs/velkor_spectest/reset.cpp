#include "velkor_spectest/reset.hpp"

#include <cstdint>

#include "velkor_common/saturate.hpp"

namespace velkor::spectest {
namespace {

// x^p by square-and-multiply over the bits of p, lowest first.
double int_pow(double x, std::uint64_t p) {
  double result = 1.0;
  double square = x;
  while (p != 0) {
    if (p & 1U) result *= square;
    p >>= 1U;
    if (p != 0) square *= square;
  }
  return result;
}

}  // namespace

ResetTest reset_test(const Vector& y, const Columns& columns, std::uint64_t max_power) {
  check_inputs(y, columns);
  if (max_power <= 1) throw SpecTestError::invalid_max_power(max_power);
  const auto n = static_cast<std::uint64_t>(y.size());
  const auto k = static_cast<std::uint64_t>(columns.size());
  if (n <= k) throw SpecTestError::insufficient_dof(n, k, "RESET original regression");

  const Index ni = y.size();
  const hac::OlsFit restricted = fit_ols(y, design_matrix(columns, 0, ni));
  const double ssr_r = sum_squares(restricted.resid);
  const Vector fitted = y - restricted.resid;

  // Checked as n - k <= q so that a huge max_power cannot wrap around; the
  // reported column count saturates for the same reason.
  const std::uint64_t q = max_power - 1;
  if (n - k <= q) {
    throw SpecTestError::insufficient_dof(n, sat_add(k, q), "RESET augmented regression");
  }
  Matrix aug(ni, static_cast<Index>(k + q));
  aug.leftCols(static_cast<Index>(k)) = restricted.x;
  for (std::uint64_t p = 2; p <= max_power; ++p) {
    auto col = aug.col(static_cast<Index>(k + p - 2));
    for (Index t = 0; t < ni; ++t) col[t] = int_pow(fitted[t], p);
  }
  const double ssr_u = sum_squares(fit_ols(y, std::move(aug)).resid);

  ResetTest r;
  r.df_num = q;
  r.df_den = n - k - q;
  const double qd = static_cast<double>(q);
  const double dd = static_cast<double>(r.df_den);
  r.fstat = ((ssr_r - ssr_u) / qd) / (ssr_u / dd);
  r.pvalue = f_sf(r.fstat, qd, dd);
  return r;
}

}  // namespace velkor::spectest
