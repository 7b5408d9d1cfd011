/*
 * Fits the pooled mean group by alternating two closed-form steps. prepare_unit differences each
 * unit and, once, partials [1, dx] out of dy, the lagged level and the lagged regressors. Each
 * pass of the loop in pmg takes the current theta and gets every unit's phi_i and sigma_i^2 from
 * phi_sigma_given_theta. It then builds the weighted normal equations A theta = b with
 * pooled_system and solves them through a Cholesky factor, repeating until theta stops moving. At
 * the final theta, A is rebuilt for the standard errors and the concentrated log-likelihood.
 */
#include "velkor_panelts/pmg.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_common/constants.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_panelts/error.hpp"

namespace velkor::panelts {
namespace {

// Cap on back-fitting steps; reaching it throws NotConverged.
constexpr std::uint64_t kMaxIterations = 1000;

// Cholesky factor of A. A zero sigma_i^2 (a unit with no innovation, whose
// weight phi^2 / sigma^2 is undefined) or any non-finite entry of A or b
// counts as a failed factorisation, so NaN never passes as an estimate.
Matrix factor(const Matrix& a, const Vector& b, const Vector& sigma2) {
  if (!(sigma2.array() > 0.0).all() || !a.allFinite() || !b.allFinite())
    throw PanelTsError::not_positive_definite();
  // The factor is checked under the CholeskyTest::positive_diagonal rule; an empty optional means
  // it was refused, which is reported like a non-positive-definite A.
  std::optional<Matrix> l = linalg::cholesky_lower(a, linalg::CholeskyTest::positive_diagonal());
  if (!l) throw PanelTsError::not_positive_definite();
  return std::move(*l);
}

}  // namespace

PreparedUnit prepare_unit(const PanelUnit& unit, std::size_t index, std::size_t k) {
  const auto t = static_cast<std::size_t>(unit.y.size());
  // Example: k = 1 needs 5 periods, which leaves 4 differenced rows for 3 regressors ([1, dx] and
  // the error-correction term) and one residual degree of freedom.
  if (t < k + 4) throw PanelTsError::too_short(index, t, k + 4);
  const Index n = static_cast<Index>(t - 1);
  // Row s is y[s+1] - y[s]; head(n) of a level series is then its lag aligned with that row, which
  // is why the lags below use head(n).
  const Vector dy = unit.y.tail(n) - unit.y.head(n);
  std::vector<Vector> dx;
  dx.reserve(k);
  for (const Vector& x : unit.x) dx.push_back(x.tail(n) - x.head(n));
  // The short-run design [1, dx] is the same for dy and every lagged level, so partialling it out
  // once (Frisch-Waugh-Lovell) lets the iteration work on residuals alone.
  const Matrix w = design_with_const({dx}, static_cast<std::size_t>(n));
  PreparedUnit out;
  try {
    out.dy = hac::ols(dy, w).resid;
    out.ylag = hac::ols(unit.y.head(n), w).resid;
    out.xlag.resize(n, static_cast<Index>(k));
    for (std::size_t j = 0; j < k; ++j) out.xlag.col(static_cast<Index>(j)) = hac::ols(unit.x[j].head(n), w).resid;
  } catch (const hac::HacError& e) {
    throw PanelTsError::unit_ols(index, e);
  }
  // Does not depend on theta, so it is formed once here instead of in every pooled_system call.
  out.xtx = out.xlag.transpose() * out.xlag;
  out.n = static_cast<std::size_t>(n);
  return out;
}

std::pair<Vector, Vector> phi_sigma_given_theta(const std::vector<PreparedUnit>& units, const Vector& theta) {
  const Index n_units = static_cast<Index>(units.size());
  Vector phi(n_units), sigma2(n_units);
  for (Index i = 0; i < n_units; ++i) {
    const PreparedUnit& u = units[static_cast<std::size_t>(i)];
    const Vector xi = u.ylag - u.xlag * theta;
    const double xx = xi.squaredNorm();
    // A zero error-correction term gives phi 0 instead of a division by zero, and that unit's
    // weight in A then becomes 0.
    phi[i] = xx > 0.0 ? xi.dot(u.dy) / xx : 0.0;
    // Divides by n with no degrees-of-freedom correction; this is the maximum-likelihood variance
    // that the log-likelihood in pmg uses.
    sigma2[i] = (u.dy - phi[i] * xi).squaredNorm() / static_cast<double>(u.n);
  }
  return {std::move(phi), std::move(sigma2)};
}

std::pair<Matrix, Vector> pooled_system(const std::vector<PreparedUnit>& units, const Vector& phi,
                                        const Vector& sigma2, std::size_t k) {
  const Index kk = static_cast<Index>(k);
  Matrix a = Matrix::Zero(kk, kk);
  Vector b = Vector::Zero(kk);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PreparedUnit& u = units[i];
    const Index ii = static_cast<Index>(i);
    a += (phi[ii] * phi[ii] / sigma2[ii]) * u.xtx;
    // Minimising sum_i |dy_i - phi_i (ylag_i - X_i theta)|^2 / sigma_i^2 over theta gives A theta
    // = b with exactly this b; noalias is valid because b does not appear on the right.
    b.noalias() -= (phi[ii] / sigma2[ii]) * (u.xlag.transpose() * (u.dy - phi[ii] * u.ylag));
  }
  return {std::move(a), std::move(b)};
}

PooledMeanGroup pmg(const std::vector<PanelUnit>& units) {
  const std::size_t k = check_units(units);
  std::vector<PreparedUnit> prepared;
  prepared.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) prepared.push_back(prepare_unit(units[i], i, k));

  // Starting at theta = 0 makes the first pass fit each phi_i on ylag alone.
  Vector theta = Vector::Zero(static_cast<Index>(k));
  std::uint64_t iterations = 0;
  for (std::uint64_t s = 1;; ++s) {
    const auto [phi, sigma2] = phi_sigma_given_theta(prepared, theta);
    const auto [a, b] = pooled_system(prepared, phi, sigma2, k);
    // factor rejects a zero sigma_i^2 or a non-finite A or b before solving, so a degenerate step
    // throws instead of carrying NaN forward.
    const Vector theta_new = linalg::solve_with_lower(factor(a, b, sigma2), b);
    double delta = 0.0;
    for (Index j = 0; j < theta.size(); ++j) {
      const double d = std::abs(theta_new[j] - theta[j]);
      // Convergence is the largest absolute change over the coordinates of theta.
      if (d > delta) delta = d;  // a NaN difference is passed over
    }
    theta = theta_new;
    // Relative floor: near the fixed point a step is an ulp or two of theta.
    const double tol = std::max(1e-12, 1e-15 * theta.cwiseAbs().maxCoeff());
    if (delta < tol) {
      iterations = s;
      break;
    }
    // Tested after the convergence check, so a step that converges on the 1000th iteration still
    // succeeds.
    if (s == kMaxIterations) throw PanelTsError::not_converged(kMaxIterations);
  }

  PooledMeanGroup out;
  // phi, sigma2 and A are recomputed at the final theta so that the standard errors and the
  // log-likelihood match the returned estimate.
  auto [phi, sigma2] = phi_sigma_given_theta(prepared, theta);
  const auto [a, b] = pooled_system(prepared, phi, sigma2, k);
  const Matrix a_inv = linalg::inverse_from_lower(factor(a, b, sigma2));
  out.theta_se.resize(theta.size());
  for (Index j = 0; j < theta.size(); ++j) {
    const double v = a_inv(j, j);
    out.theta_se[j] = v > 0.0 ? std::sqrt(v) : 0.0;  // a NaN diagonal counts as 0
  }
  double loglik = 0.0;
  for (std::size_t i = 0; i < prepared.size(); ++i)
    loglik += -0.5 * static_cast<double>(prepared[i].n) * (kOnePlusLn2Pi + std::log(sigma2[static_cast<Index>(i)]));
  out.theta = std::move(theta);
  // Taken before phi is moved into out; it is the unweighted mean of the N adjustment speeds.
  out.phi_bar = phi.sum() / static_cast<double>(phi.size());
  out.phi = std::move(phi);
  out.sigma2 = std::move(sigma2);
  out.loglik = loglik;
  out.iterations = iterations;
  out.n_units = units.size();
  out.k = k;
  return out;
}

}  // namespace velkor::panelts
