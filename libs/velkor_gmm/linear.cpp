/*
 * Linear IV-GMM built around Design, which validates the sample once and keeps the cross products
 * Z'Z, Z'X and Z'y from a single blocked pass. Each estimator then chains the same steps: a weight
 * matrix, point_estimate for beta, residuals, moment_cov for S at those residuals, and cov_and_j
 * for the sandwich covariance and Hansen's J. Two-stage least squares stops at W1 and rescales J
 * to Sargan's form. Two-step re-weights once with S(u1)^-1, and iterated GMM repeats that until
 * the coefficients settle. Design keeps pointers to the caller's x, z and y, which must stay alive
 * through every call.
 */
#include "velkor_gmm/linear.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_gmm/matrix.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::gmm {
namespace {

// Labels passed to GmmError::singular, so the message names the matrix that failed to factor.
constexpr const char* kStep1 = "step-1 weight (Z'Z/n)";
constexpr const char* kNormal = "GMM normal equations X'Z W Z'X (weak/collinear instruments?)";
constexpr const char* kBread = "GMM sandwich bread G'WG (weak/collinear instruments?)";
constexpr const char* kDiagonal = "GMM sandwich covariance diagonal (non-PSD moment covariance?)";
constexpr const char* kStep2 = "step-2 GMM weight S(u1)";
constexpr const char* kIterated = "iterated GMM weight S(u)";

// Rows per block of the one-pass moment cross product.
constexpr Index kBlock = 512;

// Hansen's J and its chi-square p-value.
JTest j_test(double stat, std::uint64_t dof) {
  try {
    // The degrees of freedom are converted to double for chi2_sf; a StatsError from the p-value is
    // rethrown as a GmmError of kind ChiSquare.
    return {stat, dof, stats::chi2_sf(stat, static_cast<double>(dof))};
  } catch (const stats::StatsError& e) {
    throw GmmError::chi_square(e);
  }
}

}  // namespace

Design Design::build(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y) {
  const auto n = static_cast<std::uint64_t>(y.size());
  if (n == 0) throw GmmError::empty_input("response y");
  if (x.empty()) throw GmmError::empty_input("regressor columns X");
  if (z.empty()) throw GmmError::empty_input("instrument columns Z");
  for (const Vector& c : x) {
    if (static_cast<std::uint64_t>(c.size()) != n)
      throw GmmError::dimension_mismatch("regressor column length vs y", n, static_cast<std::uint64_t>(c.size()));
    if (!c.allFinite()) throw GmmError::non_finite("regressor columns X");
  }
  for (const Vector& c : z) {
    if (static_cast<std::uint64_t>(c.size()) != n)
      throw GmmError::dimension_mismatch("instrument column length vs y", n, static_cast<std::uint64_t>(c.size()));
    if (!c.allFinite()) throw GmmError::non_finite("instrument columns Z");
  }
  if (!y.allFinite()) throw GmmError::non_finite("response y");
  const auto k = static_cast<std::uint64_t>(x.size());
  const auto m = static_cast<std::uint64_t>(z.size());
  // The identification check comes before the degrees-of-freedom check, so n = 2, k = 3, m = 2
  // reports under-identification rather than no_dof.
  if (m < k) throw GmmError::under_identified(m, k);
  if (n <= k) throw GmmError::no_dof(n, k);

  Design d;
  d.n_ = static_cast<Index>(n);
  d.k_ = static_cast<Index>(k);
  d.m_ = static_cast<Index>(m);
  d.y_ = &y;
  d.x_ = &x;
  d.z_ = &z;
  // One pass over blocks of rows: [Z X y]'[Z X y] gives Z'Z, Z'X and Z'y.
  const Index p = d.m_ + d.k_ + 1;
  Matrix c = Matrix::Zero(p, p);
  // The buffer has min(512, n) rows. With n = 1300 the passes use 512, 512 and 276 rows, and
  // topRows(rows) keeps the shorter final block from reading stale rows left by the previous pass.
  Matrix block(std::min(kBlock, d.n_), p);
  for (Index r0 = 0; r0 < d.n_; r0 += kBlock) {
    const Index rows = std::min(kBlock, d.n_ - r0);
    gather(z, r0, rows, block, 0);
    gather(x, r0, rows, block, d.m_);
    block.block(0, d.m_ + d.k_, rows, 1) = y.segment(r0, rows);
    // rankUpdate writes only the lower triangle, so the next line mirrors it into the upper
    // triangle before any sub-blocks are read.
    c.selfadjointView<Eigen::Lower>().rankUpdate(block.topRows(rows).transpose());
  }
  c.triangularView<Eigen::StrictlyUpper>() = c.transpose();
  d.zz_ = c.topLeftCorner(d.m_, d.m_);
  d.zx_ = c.block(0, d.m_, d.m_, d.k_);
  d.xz_ = d.zx_.transpose();
  d.zy_ = c.block(0, d.m_ + d.k_, d.m_, 1);
  return d;
}

void Design::gather(const std::vector<Vector>& cols, Index r0, Index rows, Matrix& out, Index col0) {
  // Only the first rows entries of each target column are written; the rest of out keeps old
  // values, which is why callers read it through topRows(rows).
  for (std::size_t j = 0; j < cols.size(); ++j)
    out.col(col0 + static_cast<Index>(j)).head(rows) = cols[j].segment(r0, rows);
}

Matrix Design::initial_weight() const { return spd_inverse(zz_ / static_cast<double>(n_), kStep1); }

Vector Design::point_estimate(const Matrix& w) const {
  // W may carry any positive scale: W1 uses Z'Z/n, yet Z'X and Z'y enter without 1/n, and beta is
  // unchanged because the scale cancels between the two sides of the normal equations.
  const Matrix a = xz_ * w;
  return solve_spd(a * zx_, a * zy_, kNormal).col(0);
}

Vector Design::residuals(const Vector& beta) const {
  Vector u = *y_;
  // Residuals are built by subtracting beta_j times each x column in turn, so no n x k X matrix is
  // ever formed.
  for (Index j = 0; j < k_; ++j) u -= beta[j] * (*x_)[static_cast<std::size_t>(j)];
  return u;
}

Matrix Design::moment_cov(const Vector& u, const GmmWeighting& weighting) const {
  const double n = static_cast<double>(n_);
  Matrix s = Matrix::Zero(m_, m_);
  if (weighting.kind == GmmWeighting::Kind::Robust) {
    // sum_t u_t^2 z_t z_t', one pass over the rows in blocks.
    Matrix g(std::min(kBlock, n_), m_);
    for (Index r0 = 0; r0 < n_; r0 += kBlock) {
      const Index rows = std::min(kBlock, n_ - r0);
      gather(*z_, r0, rows, g, 0);
      // Scaling row t of the gathered Z block by u_t turns it into g_t' = u_t z_t'.
      g.topRows(rows).array().colwise() *= u.segment(r0, rows).array();
      s.selfadjointView<Eigen::Lower>().rankUpdate(g.topRows(rows).transpose());
    }
    s.triangularView<Eigen::StrictlyUpper>() = s.transpose();
    return s / n;
  }
  // The bandwidth is checked only on the HAC branch; the robust branch never reads it.
  const double b = weighting.bandwidth;
  if (!std::isfinite(b) || b < 0.0) throw GmmError::invalid_bandwidth(b);
  // The whole n x m matrix of g_t is built here, because the lag terms pair rows that may lie far
  // apart and do not fit a single block.
  Matrix g(n_, m_);
  gather(*z_, 0, n_, g, 0);
  g.array().colwise() *= u.array();
  s.selfadjointView<Eigen::Lower>().rankUpdate(g.transpose());
  s.triangularView<Eigen::StrictlyUpper>() = s.transpose();
  // Lag by lag in this fixed order, not velkor_hac's meat (whose summation differs).
  // Newey and West (1987) with the kernel's weights; finite-support kernels
  // stop at their first zero weight.
  for (Index lag = 1; lag < n_; ++lag) {
    const std::optional<double> w = hac::kernel_weight(weighting.kernel, static_cast<std::size_t>(lag), b);
    if (!w) break;
    if (*w == 0.0) continue;
    // bottomRows(n-lag)' * topRows(n-lag) is the sum over t >= lag of g_t g_{t-lag}'; adding its
    // transpose covers negative lags and keeps S symmetric.
    const Matrix gamma = g.bottomRows(n_ - lag).transpose() * g.topRows(n_ - lag);
    s += *w * (gamma + gamma.transpose());
  }
  return s / n;
}

CovAndJ Design::cov_and_j(const Matrix& w, const Matrix& s, const Vector& u) const {
  const double n = static_cast<double>(n_);
  const Matrix g = zx_ / n;
  const Matrix wg = w * g;
  // A G'WG that fails the Cholesky test throws singular with the kBread label, before the meat is
  // formed.
  const Matrix bread_inv = spd_inverse(g.transpose() * wg, kBread);
  const Matrix meat = wg.transpose() * s * wg;
  // The 1/n turns the asymptotic covariance of sqrt(n)(beta - beta0) into the covariance of beta
  // itself.
  const Matrix v = bread_inv * meat * bread_inv / n;
  CovAndJ out;
  out.bse.resize(k_);
  for (Index i = 0; i < k_; ++i) {
    const double d = v(i, i);
    // A negative or non-finite variance is thrown here rather than passed to sqrt, which would
    // give NaN.
    if (!std::isfinite(d) || d < 0.0) throw GmmError::singular(kDiagonal);
    out.bse[i] = std::sqrt(d);
  }
  out.cov = mat_to_rowmajor(v);
  // J exists only for over-identified models. zu = Z'u = n gbar, so zu' W zu / n equals n gbar' W
  // gbar. An exactly identified fit (m = k) leaves j empty.
  if (m_ > k_) {
    Vector zu(m_);
    for (Index j = 0; j < m_; ++j) zu[j] = (*z_)[static_cast<std::size_t>(j)].dot(u);
    out.j = j_test(zu.dot(w * zu) / n, static_cast<std::uint64_t>(m_ - k_));
  }
  return out;
}

// S is taken at the residuals of the beta estimated with w, so the sandwich uses the same weight
// that produced the estimate.
GmmFit finish(const Design& design, const Matrix& w, std::uint64_t steps, const GmmWeighting& weighting) {
  GmmFit fit;
  fit.params = design.point_estimate(w);
  fit.residuals = design.residuals(fit.params);
  const Matrix s = design.moment_cov(fit.residuals, weighting);
  CovAndJ cj = design.cov_and_j(w, s, fit.residuals);
  fit.bse = std::move(cj.bse);
  fit.cov = std::move(cj.cov);
  fit.j = cj.j;
  fit.nobs = static_cast<std::uint64_t>(design.n());
  fit.nmoments = static_cast<std::uint64_t>(design.m());
  fit.nparams = static_cast<std::uint64_t>(design.k());
  fit.steps = steps;
  return fit;
}

GmmFit two_stage_least_squares(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y) {
  const Design d = Design::build(x, z, y);
  // Robust S is fixed here, which is why two_stage_least_squares takes no weighting argument;
  // steps = 1 counts the single weight W1.
  GmmFit fit = finish(d, d.initial_weight(), 1, GmmWeighting::robust());
  if (fit.j) {
    // Sargan (1958): the J of W1 scaled by the residual variance u'u/n.
    const double sigma2 = fit.residuals.squaredNorm() / static_cast<double>(d.n());
    fit.j = j_test(fit.j->stat / sigma2, fit.j->dof);
  }
  return fit;
}

GmmFit two_step_gmm(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y,
                    const GmmWeighting& weighting) {
  const Design d = Design::build(x, z, y);
  const Vector u1 = d.residuals(d.point_estimate(d.initial_weight()));
  // The second weight uses the caller's weighting, robust or HAC, at the one-step residuals;
  // finish then recomputes S at the two-step residuals for the covariance.
  const Matrix w2 = spd_inverse(d.moment_cov(u1, weighting), kStep2);
  return finish(d, w2, 2, weighting);
}

GmmFit iterated_gmm(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y,
                    const GmmWeighting& weighting, std::uint64_t max_iter, double tol) {
  // The negated form also rejects a NaN tolerance, since every comparison with NaN is false.
  if (!(std::isfinite(tol) && tol > 0.0))
    throw GmmError::invalid_argument("iterated GMM tolerance must be a positive finite number");
  if (max_iter == 0) throw GmmError::invalid_argument("iterated GMM max_iter must be at least 1");
  const Design d = Design::build(x, z, y);
  Vector beta = d.point_estimate(d.initial_weight());
  Vector u = d.residuals(beta);
  Matrix w;
  std::uint64_t steps = 0;
  // c counts weights used after W1, and steps = c + 1 adds W1 back in. Converging at c = 3 reports
  // 4 steps; max_iter = 1 re-weights exactly once and reports 2.
  for (std::uint64_t c = 1;; ++c) {
    w = spd_inverse(d.moment_cov(u, weighting), kIterated);
    const Vector next = d.point_estimate(w);
    double delta = 0.0;
    for (Index j = 0; j < next.size(); ++j) {
      const double diff = std::abs(next[j] - beta[j]);
      if (diff > delta) delta = diff;  // a NaN difference is passed over
    }
    beta = next;
    u = d.residuals(beta);
    // beta and u are updated before the stopping test, so the final fit reports the newest
    // coefficients together with the weight w that produced them.
    if (delta < tol || c == max_iter) {
      steps = c + 1;
      break;
    }
  }
  // S is recomputed at the final residuals for the sandwich, while the bread still uses the last
  // estimation weight w rather than the inverse of this S.
  const Matrix s = d.moment_cov(u, weighting);
  CovAndJ cj = d.cov_and_j(w, s, u);
  GmmFit fit;
  fit.params = std::move(beta);
  fit.residuals = std::move(u);
  fit.bse = std::move(cj.bse);
  fit.cov = std::move(cj.cov);
  fit.j = cj.j;
  fit.nobs = static_cast<std::uint64_t>(d.n());
  fit.nmoments = static_cast<std::uint64_t>(d.m());
  fit.nparams = static_cast<std::uint64_t>(d.k());
  fit.steps = steps;
  return fit;
}

}  // namespace velkor::gmm
