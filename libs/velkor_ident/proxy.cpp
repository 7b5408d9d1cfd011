/*
 * Identifies one structural shock with an external instrument. proxy_svar keeps the periods where
 * the proxy is finite, centres proxy and residuals over them, and takes their covariance as the
 * impact direction, scaled so the entry of norm_var equals unit. A first-stage regression of that
 * residual on the proxy gives the F statistic and reliability; the impact is then passed through
 * the MA matrices for responses, and spd_solve supplies Sigma_u^{-1} b to recover the shock
 * series.
 */
#include "velkor_ident/proxy.hpp"

#include <cmath>
#include <vector>

#include "velkor_ident/error.hpp"
#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::ident {

// Solves sigma_u x = b by two triangular solves with the lower Cholesky factor L (L y = b, then L'
// x = y); a VarError from the factorisation is rethrown as IdentError.
Vector spd_solve(const Eigen::Ref<const Matrix>& sigma_u, const Eigen::Ref<const Vector>& b) {
  Matrix l;
  try {
    l = var::chol_lower(sigma_u, "sigma_u");
  } catch (const var::VarError&) {
    throw IdentError::invalid_argument("sigma_u is not positive definite");
  }
  Vector x = l.triangularView<Eigen::Lower>().solve(b);
  l.triangularView<Eigen::Lower>().transpose().solveInPlace(x);
  return x;
}

ProxySvar proxy_svar(const Eigen::Ref<const Matrix>& u, const Eigen::Ref<const Vector>& proxy,
                     std::span<const Matrix> psi, const Eigen::Ref<const Matrix>& sigma_u, std::uint64_t nv,
                     bool robust_f, double unit) {
  const Index t_len = u.rows();
  const Index n = u.cols();
  if (t_len == 0 || n == 0)
    throw IdentError::invalid_argument("residual matrix u must have at least one row and one column");
  const auto nu = static_cast<std::uint64_t>(n);
  if (proxy.size() != t_len)
    throw IdentError::dimension_mismatch("proxy length must equal the number of residual rows T",
                                         static_cast<std::uint64_t>(t_len), static_cast<std::uint64_t>(proxy.size()));
  if (psi.empty()) throw IdentError::invalid_argument("psi must contain at least Psi_0 (the identity)");
  for (const Matrix& p : psi) {
    if (p.rows() != n)
      throw IdentError::dimension_mismatch("every MA matrix Psi_h must be n x n", nu,
                                           static_cast<std::uint64_t>(p.rows()));
    if (p.cols() != n)
      throw IdentError::dimension_mismatch("every MA matrix Psi_h must be n x n", nu,
                                           static_cast<std::uint64_t>(p.cols()));
  }
  if (sigma_u.rows() != n)
    throw IdentError::dimension_mismatch("sigma_u must be n x n", nu, static_cast<std::uint64_t>(sigma_u.rows()));
  if (sigma_u.cols() != n)
    throw IdentError::dimension_mismatch("sigma_u must be n x n", nu, static_cast<std::uint64_t>(sigma_u.cols()));
  if (nv >= nu) throw IdentError::out_of_range("norm_var", nv, nu);
  if (unit == 0.0 || !std::isfinite(unit))
    throw IdentError::invalid_argument("unit (the impact size on norm_var) must be nonzero and finite");
  if (!u.allFinite()) throw IdentError::non_finite("u");
  if (!sigma_u.allFinite()) throw IdentError::non_finite("sigma_u");
  for (const Matrix& p : psi)
    if (!p.allFinite()) throw IdentError::non_finite("psi");

  // u must be finite everywhere, so only the proxy marks missing periods; rows with a NaN or
  // infinite proxy value are dropped.
  std::vector<Index> rows;
  rows.reserve(static_cast<std::size_t>(t_len));
  for (Index t = 0; t < t_len; ++t)
    if (std::isfinite(proxy(t))) rows.push_back(t);
  const auto count = static_cast<Index>(rows.size());
  // The first stage fits two parameters, so three rows are the fewest that leave df = N - 2
  // positive.
  if (count < 3)
    throw IdentError::invalid_argument("proxy overlap has fewer than 3 finite observations; cannot run the first stage");
  const double big_n = static_cast<double>(count);

  // Centred proxy and residuals over the overlap.
  Vector mc(count);
  Matrix uc(count, n);
  for (Index r = 0; r < count; ++r) {
    mc(r) = proxy(rows[static_cast<std::size_t>(r)]);
    uc.row(r) = u.row(rows[static_cast<std::size_t>(r)]);
  }
  mc.array() -= mc.mean();
  uc.rowwise() -= uc.colwise().mean();

  ProxySvar out;
  out.n_proxy = static_cast<std::uint64_t>(count);
  // Covariance of each residual with the proxy, divided by N; the factor cancels in
  // relative_impact.
  out.cov_um = uc.transpose() * mc / big_n;
  const auto j = static_cast<Index>(nv);
  if (out.cov_um(j) == 0.0)
    throw IdentError::invalid_argument(
        "gamma[norm_var] is zero: the instrument has no first-stage relevance for norm_var");
  // Dividing by the norm_var entry makes relative_impact(nv) = 1 and impact(nv) = unit; for
  // example cov_um = (2, 4) with nv = 1 gives (0.5, 1).
  out.relative_impact = out.cov_um / out.cov_um(j);
  out.impact = unit * out.relative_impact;

  // First stage: u[., nv] on a constant and m, OLS with HC1 or classical variance.
  const auto y = uc.col(j);
  const double sxx = mc.squaredNorm();
  const double syy = y.squaredNorm();
  const double sxy = mc.dot(y);
  if (sxx == 0.0) throw IdentError::invalid_argument("instrument has zero variance over the overlap; no first stage");
  // Squared sample correlation of proxy and u_nv; 0 when u_nv has no variation over the overlap.
  out.reliability = syy > 0.0 ? sxy * sxy / (sxx * syy) : 0.0;
  const double beta = sxy / sxx;
  const Vector e = y - beta * mc;
  const double df = big_n - 2.0;
  double var_beta = 0.0;
  if (robust_f) {
    // HC1: the sum of m^2 e^2 over sxx^2, scaled by N / (N - 2).
    var_beta = (big_n / df) * (mc.array().square() * e.array().square()).sum() / (sxx * sxx);
  } else {
    var_beta = (e.squaredNorm() / df) / sxx;
  }
  // F is the squared t statistic of beta; a perfect fit gives var_beta 0 and an infinite F.
  out.first_stage_f = beta * beta / var_beta;

  out.irf.resize(static_cast<Index>(psi.size()), n);
  // Row h of irf is Psi_h times the impact vector, the response of every variable h periods after
  // the shock.
  for (std::size_t h = 0; h < psi.size(); ++h)
    out.irf.row(static_cast<Index>(h)).noalias() = (psi[h] * out.impact).transpose();

  const Vector x = spd_solve(sigma_u, out.impact);
  const double s = out.impact.dot(x);
  if (s == 0.0) throw IdentError::invalid_argument("b' Sigma_u^{-1} b is zero; cannot normalize the shock series");
  // The shock is u Sigma_u^{-1} b / (b' Sigma_u^{-1} b), computed on all rows of the uncentred u,
  // so it has one entry per residual row, not only for the overlap.
  out.shock = (u * x) / s;
  return out;
}

}  // namespace velkor::ident
