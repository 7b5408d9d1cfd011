/*
 * Estimates local projections with an external instrument and the cumulative multiplier, one
 * horizon at a time from 0 to config.horizons. Each horizon builds its outcome and impulse columns
 * and an instrument matrix of a constant, lags and z_t. kernel_on solves the just-identified 2SLS
 * with a Bartlett sandwich, first_stage_on squares the instrument's HAC t-statistic, and
 * reduced_form_on returns plain OLS coefficients. The public iv_kernel, first_stage_effective_f
 * and reduced_form_coef assemble that matrix from a control list, and engine failures are rethrown
 * as LpError::Hac.
 */
#include "velkor_lp/iv.hpp"

#include <cmath>

#include "velkor_hac/ols.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_lp/design.hpp"

namespace velkor::lp::iv {
namespace {

// These matrix names are carried into the HacError texts, so a failure says which of the three
// checks tripped.
constexpr const char* kZz = "LP-IV Z'Z (instruments collinear)";
constexpr const char* kXpzx = "LP-IV projected design X'PzX (weak/collinear)";
constexpr const char* kKernelDiagonal = "LP-IV kernel covariance diagonal";

// Inverse of a symmetric matrix by Cholesky; a pivot that is not positive
// (NaN included) means the matrix is singular.
Matrix spd_inverse(const Matrix& m, const char* name) {
  std::optional<Matrix> inv = linalg::inv_spd(m, linalg::CholeskyTest::positive_diagonal());
  if (!inv) throw LpError::hac(hac::HacError::singular(name));
  return std::move(*inv);
}

// mat_from_cols of [w..., last], without copying w into a list first.
Matrix with_last(const std::vector<Vector>& w, const Vector& last) {
  // The row count comes from last, and every column of w must match it or check_invariant fires;
  // the result is n x (w.size() + 1).
  const Index n = last.size();
  Matrix m(n, static_cast<Index>(w.size()) + 1);
  for (std::size_t j = 0; j < w.size(); ++j) {
    check_invariant(w[j].size() == n, "with_last: columns of different lengths");
    m.col(static_cast<Index>(j)) = w[j];
  }
  m.col(m.cols() - 1) = last;
  return m;
}

}  // namespace

Matrix mat_from_cols(const std::vector<Vector>& cols) {
  check_invariant(!cols.empty(), "mat_from_cols: no columns");
  const Index n = cols.front().size();
  Matrix m(n, static_cast<Index>(cols.size()));
  for (std::size_t j = 0; j < cols.size(); ++j) {
    check_invariant(cols[j].size() == n, "mat_from_cols: columns of different lengths");
    m.col(static_cast<Index>(j)) = cols[j];
  }
  return m;
}

namespace {

// iv_kernel on the instrument matrix Z = [W..., z]; X is Z with e in place
// of z.
std::pair<double, double> kernel_on(const Vector& y, const Matrix& zm, const Vector& e, std::uint64_t b) {
  const Index k = zm.cols();
  Matrix x = zm;
  // X equals Z except for its last column, so the system is just identified: one excluded
  // instrument z for one endogenous e.
  x.col(k - 1) = e;

  Matrix ztz = Matrix::Zero(k, k);
  // rankUpdate fills only the lower triangle of Z'Z; the next line mirrors it so inv_spd gets the
  // full symmetric matrix.
  ztz.selfadjointView<Eigen::Lower>().rankUpdate(zm.transpose());
  ztz.triangularView<Eigen::StrictlyUpper>() = ztz.transpose();
  const Matrix ztz_inv = spd_inverse(ztz, kZz);
  const Matrix ztx = zm.transpose() * x;
  const Matrix a = ztz_inv * ztx;                    // (Z'Z)^-1 Z'X
  const Vector bz = ztz_inv * (zm.transpose() * y);  // (Z'Z)^-1 Z'y
  const Matrix m = ztx.transpose() * a;              // X'P_Z X
  const Vector c = ztx.transpose() * bz;             // X'P_Z y
  const Matrix m_inv = spd_inverse(m, kXpzx);
  // beta = (X'P_Z X)^-1 X'P_Z y is formed from Z'X and (Z'Z)^-1 without building the n x n
  // projection.
  const Vector beta = m_inv * c;

  // Residuals with the regressors themselves, scores with the fitted ones.
  const Vector u = y - x * beta;
  // x is overwritten with the fitted regressors Z (Z'Z)^-1 Z'X only after u has used the original
  // X; swapping these steps would give residuals from the fitted values.
  x.noalias() = zm * a;
  x.array().colwise() *= u.array();
  // This is the sandwich M^-1 S M^-1, with S the unscaled Bartlett sum of the rows u_t xhat_t; no
  // n/(n-k) factor is applied.
  const Matrix v = m_inv * design::bartlett_meat(x, b) * m_inv;
  const double var = v(k - 1, k - 1);
  if (var < 0.0) throw LpError::hac(hac::HacError::numerical_breakdown(kKernelDiagonal));
  return {beta[k - 1], std::sqrt(var)};
}

// first_stage_effective_f on Z = [W..., z], taken over by the fit.
double first_stage_on(const Vector& e, Matrix zm, std::uint64_t b) {
  try {
    const hac::OlsFit fit = hac::ols(e, std::move(zm));
    const hac::OlsInference inf =
        fit.inference(hac::SeType::hac(hac::HacKernel::Bartlett, true, static_cast<double>(b)));
    const Index last = static_cast<Index>(fit.k) - 1;
    const double t = fit.params[last] / inf.bse[last];
    return t * t;
  } catch (const hac::HacError& err) {
    throw LpError::hac(err);
  }
}

double reduced_form_on(const Vector& v, Matrix zm) {
  try {
    const hac::OlsFit fit = hac::ols(v, std::move(zm));
    return fit.params[static_cast<Index>(fit.k) - 1];
  } catch (const hac::HacError& err) {
    throw LpError::hac(err);
  }
}

}  // namespace

std::pair<double, double> iv_kernel(const Vector& y, const std::vector<Vector>& w, const Vector& e, const Vector& z,
                                    std::uint64_t b) {
  return kernel_on(y, with_last(w, z), e, b);
}

double first_stage_effective_f(const Vector& e, const std::vector<Vector>& w, const Vector& z, std::uint64_t b) {
  return first_stage_on(e, with_last(w, z), b);
}

double reduced_form_coef(const Vector& v, const std::vector<Vector>& w, const Vector& z) {
  return reduced_form_on(v, with_last(w, z));
}

namespace {

// The opening checks shared by lp_iv and lp_multiplier.
void check_inputs(const Vector& y, const Vector& x, const Vector& z, std::uint64_t p) {
  // Lengths are checked against x first, then the finiteness of y, x and z, then p < T; the first
  // failure raises.
  const std::uint64_t t = static_cast<std::uint64_t>(x.size());
  design::check_length("impulse vs outcome (y)", static_cast<std::uint64_t>(y.size()), t);
  design::check_length("instrument vs outcome (y)", t, static_cast<std::uint64_t>(z.size()));
  design::check_finite("outcome (y)", y);
  design::check_finite("impulse", x);
  design::check_finite("instrument", z);
  design::check_lags(t, p);
}

std::uint64_t bandwidth(const LpSe& se, std::uint64_t h, std::uint64_t p) {
  // maxlags only counts in Hac mode; otherwise the bandwidth is h + p, so the IV paths use a
  // kernel covariance even in LagAugmented mode. E.g. p = 4, h = 3 gives 7.
  return se.is_hac() && se.maxlags ? *se.maxlags : h + p;
}

// The instrument matrix Z = [1, lags 1..p of each series in turn, z_t] over
// rows s .. s + n - 1, built in place: the control list W of iv_kernel as
// leading columns.
Matrix instrument_matrix(const std::vector<const Vector*>& series, const Vector& z, std::uint64_t p,
                         std::uint64_t s, std::uint64_t n) {
  const Index ni = static_cast<Index>(n);
  // There are 2 + series.size() * p columns: a constant, p lags of each series, then z_t. One
  // series gives p + 2 columns and two give 2p + 2.
  Matrix m(ni, static_cast<Index>(2 + series.size() * p));
  m.col(0).setOnes();
  Index c = 1;
  for (const Vector* v : series)
    for (std::uint64_t k = 1; k <= p; ++k) m.col(c++) = design::lag_column(*v, k, s, n);
  m.col(c) = z.segment(static_cast<Index>(s), ni);
  return m;
}

}  // namespace

LpIvResult lp_iv(const Vector& y, const Vector& x, const Vector& z, const LpConfig& config) {
  const std::uint64_t p = config.n_lag_controls;
  check_inputs(y, x, z, p);
  const std::uint64_t t = static_cast<std::uint64_t>(x.size());
  LpIvResult r;
  hac::WorkScope keep;  // the engine's large work storage serves every horizon
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t s = p;
    const std::uint64_t n = design::horizon_rows(t, h, s);
    // n must exceed the p + 2 columns of Z; e.g. T = 50, p = 4, h = 44 gives n = 2 and throws
    // before any fit.
    if (n <= p + 2) throw LpError::too_few_observations(h, n, p + 2);
    const Vector yh = design::outcome_column(y, h, s, n, cumulates_outcome(config.cumulation));
    const Vector e = design::impulse_column(x, h, s, n, cumulates_impulse(config.cumulation));
    const std::uint64_t b = bandwidth(config.se, h, p);
    Matrix zm = instrument_matrix({&y}, z, p, s, n);
    const auto [coef, se] = kernel_on(yh, zm, e, b);
    const double f = first_stage_on(e, std::move(zm), b);
    r.horizons.push_back(h);
    r.irf.push_back(coef);
    r.se.push_back(se);
    r.first_stage_f.push_back(f);
    r.nobs.push_back(n);
    // The stop test comes after the push, so H + 1 horizons are returned; a horizon with too few
    // rows throws instead of truncating.
    if (h == config.horizons) break;
  }
  return r;
}

MultiplierResult lp_multiplier(const Vector& y, const Vector& x, const Vector& z, const LpConfig& config) {
  const std::uint64_t p = config.n_lag_controls;
  check_inputs(y, x, z, p);
  const std::uint64_t t = static_cast<std::uint64_t>(x.size());
  // p < T, so 2p + 2 cannot wrap.
  const std::uint64_t k = 2 * p + 2;
  MultiplierResult r;
  hac::WorkScope keep;  // the engine's large work storage serves every horizon
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t s = p;
    const std::uint64_t n = design::horizon_rows(t, h, s);
    if (n <= k) throw LpError::too_few_observations(h, n, k);
    const Vector yc = design::outcome_column(y, h, s, n, true);
    const Vector ec = design::impulse_column(x, h, s, n, true);
    const std::uint64_t b = bandwidth(config.se, h, p);
    Matrix zm = instrument_matrix({&y, &x}, z, p, s, n);
    const auto [coef, se] = kernel_on(yc, zm, ec, b);
    // zm is passed by copy here and to the outcome reduced form because it is still needed; only
    // its last use moves it.
    const double f = first_stage_on(ec, zm, b);
    const double outcome_leg = reduced_form_on(yc, zm);
    const double impulse_leg = reduced_form_on(ec, std::move(zm));
    r.horizons.push_back(h);
    r.multiplier.push_back(coef);
    r.se.push_back(se);
    r.first_stage_f.push_back(f);
    r.cumulative_outcome.push_back(outcome_leg);
    r.cumulative_impulse.push_back(impulse_leg);
    r.nobs_per_h.push_back(static_cast<std::size_t>(n));
    if (h == config.horizons) break;
  }
  return r;
}

}  // namespace velkor::lp::iv
