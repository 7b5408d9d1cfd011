/*
 * Computes IVX slope estimates and Wald predictability tests. Each entry point builds a mildly
 * integrated instrument from every predictor's differences with instrument. It demeans the lagged
 * predictor and the led response, and forms beta from instrument cross moments. The residual
 * variance comes from a least-squares fit with the one-step lead. ivx handles one predictor and
 * takes its validation and residuals from the ols module, while ivx_multi does its own checks and
 * regresses r_(t+1) on [1, x_t] through velkor_hac, then solves the k x k system and inverts M for
 * the joint test.
 */
#include "velkor_predreg/ivx.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_hac/ols.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_predreg/error.hpp"
#include "velkor_predreg/ols.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::predreg::ivx {
namespace {

void check_parameters(double cz, double alpha) {
  // The negated form rejects NaN and infinity along with cz >= 0; a negative cz keeps rz below 1.
  if (!std::isfinite(cz) || cz >= 0.0) {
    throw PredRegError::invalid_argument(
        "IVX cz must be a finite negative constant (Rz = 1 + cz/n^alpha sits just inside the unit circle)");
  }
  if (!std::isfinite(alpha) || !(alpha > 0.0 && alpha < 1.0))
    throw PredRegError::invalid_argument("IVX alpha must lie in the open interval (0, 1)");
}

// Turns a StatsError into PredRegError::stats, so callers only ever see the library's own error
// type.
double chi2_pvalue(double wald, double df) {
  try {
    return stats::chi2_sf(wald, df);
  } catch (const stats::StatsError& e) {
    throw PredRegError::stats(e);
  }
}

// Averages the first len values from a raw pointer; callers offset the pointer to average a
// shifted window, as with r.data() + 1 for the led response. len must be positive.
double mean(const double* v, Index len) {
  double s = 0.0;
  for (Index t = 0; t < len; ++t) s += v[t];
  return s / static_cast<double>(len);
}

}  // namespace

// len is x.size() - 1: the instrument covers the N predictive pairs, with z_t paired with x_t.
Vector instrument(const Eigen::Ref<const Vector>& x, double rz) {
  const Index len = x.size() - 1;
  Vector z(len);
  // A one-value x gives an empty instrument and nothing to recurse on.
  if (len == 0) return z;
  z[0] = 0.0;
  // Example with rz = 0.9 and x = 1, 3, 4, 7: z = 0, 2, 0.9 * 2 + 1 = 2.8, and the last difference
  // x_3 - x_2 is never read.
  for (Index t = 1; t < len; ++t) z[t] = rz * z[t - 1] + (x[t] - x[t - 1]);
  return z;
}

IvxFit ivx(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x, double cz, double alpha) {
  check_parameters(cz, alpha);
  // Runs after the parameter checks, so a bad cz or alpha is reported first even when the data is
  // also bad.
  ols::check_series(r, x);
  // Only this fit's residuals are used, for s2u.
  const PredOlsFit fit = ols::ols_predictive(r, x);
  const Index n = x.size();
  const Index nobs = n - 1;
  const double nd = static_cast<double>(nobs);
  // Uses the full length n, not N; for example, n = 100, alpha = 0.95 and cz = -1 give rz ≈ 1 -
  // 1/79.4 ≈ 0.987.
  const double rz = 1.0 + cz / std::pow(static_cast<double>(n), alpha);
  const Vector z = instrument(x, rz);
  // xbar averages x_0 .. x_(N-1), the lagged predictor, and rbar averages r_1 .. r_N, the led
  // response, so both match the pairs indexed by t below.
  const double xbar = mean(x.data(), nobs);
  const double rbar = mean(r.data() + 1, nobs);
  double a = 0.0;
  double b = 0.0;
  double szz = 0.0;
  double ssu = 0.0;
  for (Index t = 0; t < nobs; ++t) {
    // Pairs z_t with r_(t+1), the one-step predictive lead.
    a += z[t] * (r[t + 1] - rbar);
    b += z[t] * (x[t] - xbar);
  }
  // b is beta's denominator: a constant x gives an all-zero instrument and b = 0, and that case,
  // like overflow, is reported as singular.
  if (b == 0.0 || !std::isfinite(b))
    throw PredRegError::singular("IVX instrument-by-predictor cross moment sum_t z_t (a_t - abar)");
  for (Index t = 0; t < nobs; ++t) {
    szz += z[t] * z[t];
    ssu += fit.resid[t] * fit.resid[t];
  }
  // RSS / N, with no degrees-of-freedom correction.
  const double s2u = ssu / nd;
  // s2u is 0 when the predictive regression fits exactly.
  if (szz <= 0.0 || s2u <= 0.0) throw PredRegError::singular("IVX Wald normaliser s2u * sum_t z_t^2 is non-positive");
  IvxFit out;
  out.beta_ivx = a / b;
  // The same as squaring a divided by its standard error sqrt(s2u * szz).
  out.wald = a * a / (szz * s2u);
  out.pvalue = chi2_pvalue(out.wald, 1.0);
  out.rz = rz;
  out.nobs = static_cast<std::size_t>(nobs);
  return out;
}

IvxMultiFit ivx_multi(const Eigen::Ref<const Vector>& r, const std::vector<Vector>& columns, double cz,
                      double alpha) {
  check_parameters(cz, alpha);
  const Index k = static_cast<Index>(columns.size());
  const Index n = r.size();
  // The predictor count is checked before the response, and both are checked before any column is
  // compared with n.
  if (k == 0) throw PredRegError::empty_input("predictor columns x_cols");
  if (n == 0) throw PredRegError::empty_input("response r");
  for (const Vector& col : columns) {
    if (col.size() != n) {
      throw PredRegError::dimension_mismatch("predictor column vs response r", static_cast<std::uint64_t>(n),
                                             static_cast<std::uint64_t>(col.size()));
    }
    for (Index t = 0; t < n; ++t)
      if (!std::isfinite(col[t])) throw PredRegError::non_finite("predictor column");
  }
  for (Index t = 0; t < n; ++t)
    if (!std::isfinite(r[t])) throw PredRegError::non_finite("response r");
  const Index nobs = n - 1;
  // One observation goes to the lead and k + 1 parameters to the regression; for example, k = 2
  // and n = 4 give N = 3 <= 3 and throw.
  if (nobs <= k + 1) throw PredRegError::no_dof(static_cast<std::uint64_t>(nobs), static_cast<std::uint64_t>(k + 1));

  const double nd = static_cast<double>(nobs);
  // rbar covers r_1 .. r_N, the same led window r.tail(nobs) that the regression below uses.
  const double rbar = mean(r.data() + 1, nobs);
  Matrix design(nobs, k + 1);
  design.col(0).setOnes();
  for (Index j = 0; j < k; ++j) design.col(j + 1) = columns[static_cast<std::size_t>(j)].head(nobs);
  double s2u = 0.0;
  try {
    // design is not needed afterwards, so it is moved into the call; a HacError is rewrapped as a
    // Hac error.
    const hac::OlsFit fit = hac::ols(r.tail(nobs), std::move(design));
    double rss = 0.0;
    for (Index t = 0; t < nobs; ++t) rss += fit.resid[t] * fit.resid[t];
    s2u = rss / nd;
  } catch (const hac::HacError& e) {
    throw PredRegError::hac(e);
  }

  // Every predictor shares one rz, built from the full length n.
  const double rz = 1.0 + cz / std::pow(static_cast<double>(n), alpha);
  Matrix z(nobs, k);
  Matrix xc(nobs, k);  // lagged predictors minus their means
  for (Index j = 0; j < k; ++j) {
    const Vector& col = columns[static_cast<std::size_t>(j)];
    z.col(j) = instrument(col, rz);
    const double xbar = mean(col.data(), nobs);
    // Each column is demeaned over its first N values, the lagged predictor.
    for (Index t = 0; t < nobs; ++t) xc(t, j) = col[t] - xbar;
  }
  Matrix a(k, k);
  Matrix m(k, k);
  Vector c(k);
  for (Index i = 0; i < k; ++i) {
    // Raw pointers into column-major storage: column i of z starts at offset i * nobs.
    const double* zi = z.data() + i * nobs;
    for (Index j = 0; j < k; ++j) {
      const double* xj = xc.data() + j * nobs;
      const double* zj = z.data() + j * nobs;
      double sa = 0.0;
      double sm = 0.0;
      for (Index t = 0; t < nobs; ++t) {
        sa += zi[t] * xj[t];
        sm += zi[t] * zj[t];
      }
      a(i, j) = sa;
      // M is z'z scaled by the shared residual variance and is filled in the same pass as A.
      m(i, j) = s2u * sm;
    }
    double sc = 0.0;
    for (Index t = 0; t < nobs; ++t) sc += zi[t] * (r[t + 1] - rbar);
    c[i] = sc;
  }

  // A singular A shows only as a non-finite slope (a NaN pivot passes the LU).
  const Eigen::PartialPivLU<Matrix> lu(a);
  // Multiplies c by the explicit inverse from the LU factors; a singular A surfaces as non-finite
  // entries, which the next line catches.
  Vector beta = lu.inverse() * c;
  if (!beta.allFinite()) throw PredRegError::singular("IVX instrument-by-predictor cross-moment matrix A");
  // M is symmetric by construction and is inverted through the Cholesky routine under the
  // finite_factor rule; an empty optional means the factor was refused.
  const std::optional<Matrix> m_inv_or = linalg::inv_spd(m, linalg::CholeskyTest::finite_factor());
  if (!m_inv_or) throw PredRegError::singular("IVX instrument second-moment matrix M = s2u * (z'z)");
  const Matrix& m_inv = *m_inv_or;
  double wald = 0.0;
  for (Index i = 0; i < k; ++i)
    for (Index j = 0; j < k; ++j) wald += c[i] * m_inv(i, j) * c[j];
  // Non-finite and negative values of the quadratic form both throw as singular.
  if (!std::isfinite(wald) || wald < 0.0) throw PredRegError::singular("IVX joint Wald quadratic form c' M^{-1} c");

  IvxMultiFit out;
  out.beta_ivx = std::move(beta);
  out.wald = wald;
  out.pvalue = chi2_pvalue(wald, static_cast<double>(k));
  out.rz = rz;
  out.nregressors = static_cast<std::size_t>(k);
  out.nobs = static_cast<std::size_t>(nobs);
  return out;
}

}  // namespace velkor::predreg::ivx
