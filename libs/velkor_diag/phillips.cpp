/*
 * Computes the Phillips-Perron and Phillips-Ouliaris statistics along one path: build a design
 * whose deterministic columns come from fill_deterministics, fit it by least squares through
 * ols_qr (a thin layer over qr_fit that adds standard errors), take a Bartlett long-run variance
 * of residuals through bartlett_lrv, then combine these into the statistic and look up MacKinnon
 * p-values and critical values. Failures are reported as DiagError carrying the test's own name.
 */
#include "velkor_diag/phillips.hpp"

#include <cmath>
#include <limits>

#include "velkor_common/error.hpp"
#include "velkor_diag/error.hpp"
#include "velkor_diag/mackinnon_ext.hpp"
#include "velkor_diag/ols.hpp"
#include "velkor_hac/lrv.hpp"

namespace velkor::diag {
namespace {

// Test names passed to every DiagError thrown from the two tests below.
constexpr const char* kPp = "phillips_perron";
constexpr const char* kPo = "phillips_ouliaris";
constexpr const char* kPpBandwidthRequirement =
    "bandwidth <= n - 1 (the LRV window cannot exceed the levels-regression sample)";

// NaN fails both comparisons, so zero, negative, NaN and infinite values are all rejected.
bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// Constant in column `first`, then the trend 1, 2, ..., rows when ntrend = 2.
void fill_deterministics(Matrix& design, Index first, unsigned ntrend) {
  // With ntrend = 0 nothing is written, so the caller sizes the design without deterministic
  // columns; with ntrend = 2 and 4 rows the trend column is 1, 2, 3, 4.
  if (ntrend >= 1) design.col(first).setOnes();
  if (ntrend == 2) design.col(first + 1) = Vector::LinSpaced(design.rows(), 1.0, static_cast<double>(design.rows()));
}

// Bartlett long-run variance (Newey & West 1987) of an undemeaned residual
// series; any failure is a degenerate series for the calling test.
double bartlett_lrv(const Eigen::Ref<const Vector>& e, std::uint64_t bandwidth, const char* name) {
  // Only velkor::Error is translated, to numerical_breakdown under the caller's test name; any
  // other exception passes through unchanged.
  try {
    return hac::lrv(e, hac::HacKernel::Bartlett, static_cast<double>(bandwidth));
  } catch (const velkor::Error&) {
    throw DiagError::numerical_breakdown(name);
  }
}

}  // namespace

OlsQr ols_qr(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, std::string_view name) {
  const Index k = x.cols();
  // Empty designs are reported as insufficient data that needs one column; qr_fit then checks n >
  // k.
  if (k == 0) throw DiagError::insufficient_data(static_cast<std::uint64_t>(y.size()), 1, name);
  QrFit fit = qr_fit(x, y, name);
  OlsQr out;
  // se_j = sqrt(s2 * [(X'X)^-1]_jj); qr_fit has already required s2 positive and finite.
  out.se = (fit.s2 * fit.inv_gram_diag.array()).sqrt().matrix();
  out.beta = std::move(fit.beta);
  out.resid = std::move(fit.resid);
  out.ssr = fit.ssr;
  return out;
}

PpResult phillips_perron(const Eigen::Ref<const Vector>& x, unsigned ntrend, bool rho,
                         std::optional<std::uint64_t> lags) {
  check_invariant(ntrend <= 2, "phillips_perron: ntrend must be 0, 1 or 2");
  const Index n = x.size();
  const auto un = static_cast<std::uint64_t>(n);
  require_finite(x);
  // Needs 2 (ntrend + 1) values, e.g. ntrend = 1 needs 4, giving 3 levels-regression rows for 2
  // columns.
  if (un < 2 * (ntrend + 1)) throw DiagError::insufficient_data(un, 2 * ntrend + 2, kPp);
  // A constant series is rejected before any regression is attempted.
  if ((x.array() == x[0]).all()) throw DiagError::constant_series(kPp);

  // Levels regression x_t on [x_{t-1}, deterministics], t = 1 ... n-1.
  const Index t_rows = n - 1;
  const Index k = static_cast<Index>(ntrend) + 1;
  Matrix design(t_rows, k);
  // Column 0 holds x_0 .. x_{n-2}, the lag of the response x_1 .. x_{n-1} passed at the fit below.
  design.col(0) = x.head(t_rows);
  fill_deterministics(design, 1, ntrend);

  // Schwert (1989) bandwidth on the full length n.
  const std::uint64_t m =
      lags ? *lags : static_cast<std::uint64_t>(std::ceil(12.0 * std::pow(static_cast<double>(n) / 100.0, 0.25)));
  // Example of the default: n = 100 gives ceil(12 * 1) = 12, n = 1600 gives ceil(12 * 2) = 24; the
  // limit is taken against the full length n.
  if (m > un - 1) throw DiagError::invalid_nlags(m, un, kPp, kPpBandwidthRequirement);

  const OlsQr fit = ols_qr(design, x.tail(t_rows), kPp);
  // rho_hat is the coefficient on the lagged level and sigma its standard error; both statistics
  // are built from them.
  const double rho_hat = fit.beta[0];
  const double sigma = fit.se[0];
  if (!positive_finite(sigma)) throw DiagError::numerical_breakdown(kPp);
  // The long-run variance is a divisor in both statistics, so it must be positive and finite.
  const double lambda2 = bartlett_lrv(fit.resid, m, kPp);
  if (!positive_finite(lambda2)) throw DiagError::numerical_breakdown(kPp);

  // Phillips & Perron (1988), Z(t_alpha) and Z(alpha), in the form of
  // Hamilton (1994), sec. 17.6.
  const double T = static_cast<double>(t_rows);
  // s2 uses the n - k degrees of freedom, gamma0 divides by T alone; the correction grows with
  // lambda2 - gamma0.
  const double s2 = fit.ssr / (T - static_cast<double>(k));
  const double gamma0 = fit.ssr / T;
  const double lambda = std::sqrt(lambda2);
  PpResult r;
  r.ztau = ((rho_hat - 1.0) / sigma) * std::sqrt(gamma0 / lambda2) -
           (T * sigma / std::sqrt(s2)) * (lambda2 - gamma0) / (2.0 * lambda);
  r.zalpha = T * (rho_hat - 1.0) - (T * T * sigma * sigma / s2) * (lambda2 - gamma0) / 2.0;
  const auto nobs = static_cast<std::uint64_t>(t_rows);
  // rho selects Z-alpha with its own surfaces; otherwise Z-tau uses the unit-root surfaces with
  // one variable; both are evaluated at nobs = n - 1.
  if (rho) {
    r.stat = r.zalpha;
    r.pvalue = mackinnon_z_p(ntrend, r.zalpha);
    r.crit = mackinnon_z_crit(ntrend, nobs);
  } else {
    r.stat = r.ztau;
    r.pvalue = mackinnon_p(ntrend, r.ztau);
    r.crit = mackinnon_crit(ntrend, 1, nobs);
  }
  r.lags = m;
  r.nobs = nobs;
  r.ntrend = ntrend;
  r.rho = rho;
  return r;
}

PoResult phillips_ouliaris(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Matrix>& x, unsigned ntrend,
                           bool zt, std::optional<std::uint64_t> bandwidth) {
  check_invariant(ntrend <= 2, "phillips_ouliaris: ntrend must be 0, 1 or 2");
  const Index m = x.cols();
  // With no stochastic regressor the error reports 0 available against 1 needed.
  if (m == 0) throw DiagError::insufficient_data(0, 1, kPo);
  require_finite(y);
  const Index n = y.size();
  const auto un = static_cast<std::uint64_t>(n);
  // The cointegrating regression has m + ntrend columns, so e.g. m = 2, ntrend = 1 requires 5
  // values.
  const auto need = static_cast<std::uint64_t>(m) + ntrend + 2;
  if (un < need) throw DiagError::insufficient_data(un, need, kPo);
  for (Index j = 0; j < m; ++j) {
    // A row-count mismatch is reported as insufficient data, rows of x against n.
    if (x.rows() != n) throw DiagError::insufficient_data(static_cast<std::uint64_t>(x.rows()), un, kPo);
    require_finite(x.col(j));
  }

  // Cointegrating regression of y on [x_1 ... x_m, deterministics].
  Matrix design(n, m + static_cast<Index>(ntrend));
  design.leftCols(m) = x;
  fill_deterministics(design, m, ntrend);
  // Only the residuals u of the cointegrating regression are used afterwards.
  const Vector u = ols_qr(design, y, kPo).resid;

  // AR(1) of the residuals without intercept.
  const Index t1 = n - 1;
  const auto lagged = u.head(t1);
  const auto current = u.tail(t1);
  // rho_hat = sum u_t u_{t-1} / sum u_{t-1}^2; an all-zero lagged residual makes a zero and is
  // rejected before dividing.
  const double a = lagged.squaredNorm();
  if (!positive_finite(a)) throw DiagError::numerical_breakdown(kPo);
  const double rho_hat = current.dot(lagged) / a;
  const Vector v = current - rho_hat * lagged;

  // The default bandwidth is computed from the AR(1) sample length n - 1, not n.
  const std::uint64_t b = bandwidth ? *bandwidth : hac::newey_west_bandwidth(static_cast<std::uint64_t>(t1));
  // No degrees-of-freedom correction: divided by the n - 1 AR(1) rows.
  const double s2 = v.squaredNorm() / static_cast<double>(t1);
  const double omega2 = bartlett_lrv(v, b, kPo);

  // Phillips & Ouliaris (1990), Z_alpha and Z_t, with the one-sided long-run
  // covariance (omega2 - s2) / 2 scaled by (T - 1)/T as in arch's
  // phillips_ouliaris.
  const double T = static_cast<double>(n);
  // g is the bias-corrected rho_hat - 1; Za is T g and Zt is g over its scaled standard error.
  const double f = (T - 1.0) / T;
  const double g = (rho_hat - 1.0) - 0.5 * f * T * (omega2 - s2) / a;
  PoResult r;
  // Counts y together with the m regressors, e.g. m = 1 gives 2.
  const auto n_vars = static_cast<std::uint64_t>(m) + 1;
  if (zt) {
    // Z_t divides by omega2: a zero or non-finite long-run variance would
    // report an infinite statistic with a p-value of 0.
    if (!positive_finite(omega2)) throw DiagError::numerical_breakdown(kPo);
    r.stat = g / std::sqrt(f * omega2 / a);
    r.pvalue = mackinnon_coint_p(ntrend, n_vars, r.stat);
    // Critical values at T = n - 1; the look-up may return no value, which leaves crit empty.
    r.crit = mackinnon_coint_crit(ntrend, n_vars, un - 1);
  } else {
    // Za gets a NaN p-value and leaves crit empty.
    r.stat = T * g;
    r.pvalue = std::numeric_limits<double>::quiet_NaN();
  }
  r.lags = b;
  r.nobs = un;
  r.n_vars = n_vars;
  r.zt = zt;
  r.ntrend = ntrend;
  return r;
}

}  // namespace velkor::diag
