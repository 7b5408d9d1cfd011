// IRLS quantile regression as in Koenker (2005, sec. 6.2) and statsmodels'
// QuantReg: each step solves a weighted least-squares problem with weights
// 1/|r_i| times the check-loss slope. Powell (1991) sandwich with the
// Hall and Sheather (1988) bandwidth, scaled as in Koenker (2005, sec. 3.4).
#include "velkor_quantile/qreg.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

#include "velkor_hac/ols.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::quantile {
namespace {

// kFloor clamps |r_i| so that 1/sqrt(w) stays finite for a zero residual. It is also the largest
// coefficient change that counts as convergence.
constexpr double kFloor = 1e-6;            // residual floor and step tolerance
// When the cap is reached, the fit is still returned, but with converged = false.
constexpr std::uint64_t kMaxIter = 1000;
constexpr double kSqrtTwoPi = 2.5066282746310002;
// These texts are passed as the reason of QuantileError::bandwidth, one per failing test in
// fit_one.
constexpr std::string_view kOffsetReason = "the Hall-Sheather offset pushes tau +/- h outside (0, 1)";
constexpr std::string_view kScaleReason = "the residual scale (min of std(y) and IQR/1.34) collapsed to zero";
constexpr std::string_view kDensityReason = "the kernel density estimate of the residuals at zero vanished";

// Converting StatsError here keeps QuantileError the only error type that fit_one throws.
double ppf(double p) {
  try {
    return stats::inv_norm_cdf(p);
  } catch (const stats::StatsError& e) {
    throw QuantileError::stats(e);
  }
}

// Columns are copied in order into an n x k matrix, so each must hold n entries.
Matrix design(const Columns& columns, std::size_t n) {
  Matrix x(static_cast<Index>(n), static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) x.col(static_cast<Index>(j)) = columns[j];
  return x;
}

}  // namespace

// Scaling y and every row of x by s_i and solving ordinary least squares minimises sum s_i^2 (y_i
// - x_i b)^2, which is a weighted fit with weights s_i^2.
Vector wls_step(const Vector& y, const Matrix& x, const Vector& s) {
  Vector ys = y.cwiseProduct(s);
  Matrix xs = s.asDiagonal() * x;  // the one copy of the design in this step
  return hac::ols(ys, std::move(xs)).params;
}

// p is expected in [0, 1]. Example: values {4, 1, 3, 2} at p = 0.25 sort to 1, 2, 3, 4, giving x =
// 0.75, i = 0 and the result 1 + 0.75 = 1.75. At p = 1, i = m - 1 and the largest value is
// returned.
double percentile(const std::vector<double>& values, double p) {
  std::vector<double> v(values);
  std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
  const std::size_t m = v.size();
  const double x = p * static_cast<double>(m - 1);
  const std::size_t i = static_cast<std::size_t>(std::floor(x));
  if (i + 1 < m) return v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]);
  return v[i];
}

double percentile(const Vector& values, double p) {
  return percentile(std::vector<double>(values.data(), values.data() + values.size()), p);
}

// The sum is divided by m, not m - 1. Example: [1, 3] has mean 2, ss = 2 and result 1.
double std_pop(const Vector& values) {
  const double m = static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / m;
  double ss = 0.0;
  for (double v : values) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / m);
}

QuantileFit fit_one(const Vector& y, const Columns& columns, double tau) {
  return fit_one(y, design(columns, static_cast<std::size_t>(y.size())), tau);
}

QuantileFit fit_one(const Vector& y, const Matrix& x, double tau) {
  const Index n = x.rows();
  const Index k = x.cols();
  // A violated contract stops here, before any Eigen product can meet mismatched sizes.
  check_invariant(n == y.size() && n > k && k >= 1, "fit_one: caller contract (n > k >= 1, aligned y)");

  // IRLS from beta = 1 and unit weights, so the first step is OLS.
  Vector beta = Vector::Ones(k);
  // beta starts at ones only as a reference for the first change d. The first step uses unit
  // weights, so it fits nothing from beta.
  Vector s = Vector::Ones(n);  // row scale 1/sqrt(w)
  Vector r(n);
  std::uint64_t count = 0;
  double d = 0.0;
  for (;;) {
    Vector next;
    try {
      next = wls_step(y, x, s);
    } catch (const hac::HacError& e) {
      throw QuantileError::hac(e);
    }
    r.noalias() = y - x * next;
    for (Index i = 0; i < n; ++i) {
      double ri = r[i];
      // The clamp keeps the sign, and an exact zero becomes +kFloor.
      if (std::abs(ri) < kFloor) ri = ri < 0.0 ? -kFloor : kFloor;
      // Example at tau = 0.1: r = -2 gives w = 0.2 and s ≈ 2.236, while r = 2 gives w = 1.8 and s
      // ≈ 0.745.
      const double w = ri < 0.0 ? std::abs(ri) * tau : std::abs(ri) * (1.0 - tau);
      s[i] = 1.0 / std::sqrt(w);
    }
    d = 0.0;
    for (Index j = 0; j < k; ++j) {
      const double diff = std::abs(next[j] - beta[j]);
      if (diff > d) d = diff;  // a NaN difference is skipped
    }
    beta = std::move(next);
    ++count;
    // count equals the number of weighted solves, so it ends between 1 and kMaxIter.
    if (count >= kMaxIter || d <= kFloor) break;
  }

  QuantileFit fit;
  fit.tau = tau;
  fit.iterations = count;
  fit.converged = d <= kFloor;

  // Hall-Sheather offset on the probability scale, turned into a bandwidth in
  // units of y by min(std(y), IQR/1.34) of the residuals (Koenker 2005, 3.4.4).
  const Vector e = y - x * beta;
  const double iqr = percentile(e, 0.75) - percentile(e, 0.25);
  const double z = ppf(tau);
  const double z0 = ppf(0.975);
  const double phi = std::exp(-z * z / 2.0) / kSqrtTwoPi;
  // Example at n = 1000 and tau = 0.5: z = 0, phi ≈ 0.399, the cube-root factor is ≈ 0.620,
  // z0^(2/3) ≈ 1.566, and n^(-1/3) = 0.1. This gives h ≈ 0.097, so the offsets are 0.403 and
  // 0.597.
  const double h = std::pow(static_cast<double>(n), -1.0 / 3.0) * std::pow(z0, 2.0 / 3.0) *
                   std::pow(1.5 * phi * phi / (2.0 * z * z + 1.0), 1.0 / 3.0);
  const auto nn = static_cast<std::uint64_t>(n);
  // The range test comes before ppf, so the normal quantile is only asked for levels strictly
  // inside (0, 1).
  if (tau + h >= 1.0 || tau - h <= 0.0) throw QuantileError::bandwidth(tau, nn, kOffsetReason);
  const double hi = ppf(tau + h);
  const double lo = ppf(tau - h);
  // The scale takes the standard deviation of the outcome y but the IQR of the residuals e,
  // whichever is smaller.
  const double scale = std::fmin(std_pop(y), iqr / 1.34);
  const double bw = std::abs(hi - lo) * scale;
  // The negated test also catches NaN. A constant y gives a zero scale and lands here.
  if (!(std::isfinite(bw) && bw > 0.0)) throw QuantileError::bandwidth(tau, nn, kScaleReason);

  // Epanechnikov density of the residuals at zero.
  double ksum = 0.0;
  for (Index i = 0; i < n; ++i) {
    const double u = e[i] / bw;
    // The Epanechnikov weight 0.75 (1 - u^2) is zero for |u| > 1, so only residuals within bw of
    // zero add to f0.
    if (std::abs(u) <= 1.0) ksum += 0.75 * (1.0 - u * u);
  }
  const double f0 = ksum / (static_cast<double>(n) * bw);
  // f0 is zero when no residual lies within bw of zero.
  if (!(std::isfinite(f0) && f0 > 0.0)) throw QuantileError::bandwidth(tau, nn, kDensityReason);

  // Powell sandwich (X'X)^-1 M (X'X)^-1, M = sum_i d_i x_i x_i'.
  Matrix a = Matrix::Zero(k, k);
  // rankUpdate fills only the lower triangle of a with X'X, which is the part inv_spd reads.
  a.selfadjointView<Eigen::Lower>().rankUpdate(x.transpose());
  // Reads the lower triangle; a NaN pivot (overflow in X'X) fails too.
  const std::optional<Matrix> a_inv = linalg::inv_spd(a, linalg::CholeskyTest::positive_diagonal());
  if (!a_inv) throw QuantileError::singular("quantile-regression design cross-moment X'X");
  const double up = (tau / f0) * (tau / f0);
  const double down = ((1.0 - tau) / f0) * ((1.0 - tau) / f0);
  Vector dw(n);
  // Residuals that are exactly zero take the (1 - tau) branch. Scaling rows by sqrt(d_i) makes
  // xd'xd equal to sum_i d_i x_i x_i'.
  for (Index i = 0; i < n; ++i) dw[i] = std::sqrt(e[i] > 0.0 ? up : down);
  const Matrix xd = dw.asDiagonal() * x;
  Matrix meat = Matrix::Zero(k, k);
  meat.selfadjointView<Eigen::Lower>().rankUpdate(xd.transpose());
  // rankUpdate filled only the lower half, so it is mirrored before meat enters the full matrix
  // product.
  meat.triangularView<Eigen::StrictlyUpper>() = meat.transpose();
  fit.cov = *a_inv * meat * *a_inv;

  fit.bse.resize(k);
  for (Index j = 0; j < k; ++j) {
    const double v = fit.cov(j, j);
    // A negative or non-finite variance is rejected here, so sqrt never yields NaN in bse.
    if (!(std::isfinite(v) && v >= 0.0)) throw QuantileError::singular("Powell sandwich covariance diagonal");
    fit.bse[j] = std::sqrt(v);
  }
  fit.tvalues = beta.cwiseQuotient(fit.bse);
  fit.params = std::move(beta);
  fit.bandwidth = bw;
  fit.sparsity = 1.0 / f0;
  return fit;
}

std::vector<QuantileFit> quantile_regression(const Vector& y, const Columns& columns,
                                             const std::vector<double>& taus) {
  // The checks run in the order the header lists. The design is then built once and shared by
  // every tau, and the fits come back in tau order.
  if (taus.empty()) throw QuantileError::no_taus();
  for (double tau : taus) {
    if (!(tau > 0.0 && tau < 1.0)) throw QuantileError::invalid_tau(tau);
  }
  const auto n = static_cast<std::size_t>(y.size());
  if (n == 0) throw QuantileError::empty_input("y");
  if (columns.empty()) throw QuantileError::empty_input("design columns");
  for (const Vector& c : columns) {
    if (static_cast<std::size_t>(c.size()) != n)
      throw QuantileError::dimension_mismatch("design column vs y", n, static_cast<std::uint64_t>(c.size()));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(y[static_cast<Index>(i)])) throw QuantileError::non_finite("y", i);
  }
  for (const Vector& c : columns) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(c[static_cast<Index>(i)])) throw QuantileError::non_finite("design column", i);
    }
  }
  // This test provides fit_one's n > k precondition. Together with the earlier checks it means
  // every tau reaches fit_one with its contract met.
  if (n <= columns.size()) throw QuantileError::too_few_observations(n, columns.size());

  const Matrix x = design(columns, n);
  std::vector<QuantileFit> fits;
  fits.reserve(taus.size());
  for (double tau : taus) fits.push_back(fit_one(y, x, tau));
  return fits;
}

}  // namespace velkor::quantile
