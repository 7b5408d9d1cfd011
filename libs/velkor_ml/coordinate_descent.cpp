#include "velkor_ml/coordinate_descent.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "velkor_ml/error.hpp"
#include "velkor_ml/ridge.hpp"

namespace velkor::ml::coordinate_descent {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void check_parameters(double alpha, double l1_ratio, double tol, std::uint64_t max_iter) {
  if (!std::isfinite(alpha) || alpha < 0.0) throw MlError::invalid_argument("alpha must be finite and non-negative");
  if (!std::isfinite(l1_ratio) || l1_ratio < 0.0 || l1_ratio > 1.0)
    throw MlError::invalid_argument("l1_ratio must lie in [0, 1]");
  if (!std::isfinite(tol) || tol <= 0.0) throw MlError::invalid_argument("tol must be finite and positive");
  if (max_iter == 0) throw MlError::invalid_argument("max_iter must be at least 1");
}

}  // namespace

double sweep(std::span<const Index> idx, Vector& b, Vector& r, const Columns& cols, double thr, double l2,
             const Vector& norms) {
  const Index n = r.size();
  double* rp = r.data();
  double m = 0.0;
  for (const Index j : idx) {
    if (norms[j] == 0.0) continue;  // an all-zero column is never updated
    const double* xj = cols.data() + j * n;
    const double old = b[j];
    if (old != 0.0)
      for (Index i = 0; i < n; ++i) rp[i] += old * xj[i];
    // Summed in index order on purpose: the result must not depend on the
    // compiler's vector width.
    double rho = 0.0;
    for (Index i = 0; i < n; ++i) rho += xj[i] * rp[i];
    double z = 0.0;
    if (rho > thr) {
      z = rho - thr;
    } else if (rho < -thr) {
      z = rho + thr;
    } else if (std::isnan(rho)) {
      z = rho;  // overflow in the column or residual: let the NaN end the fit
    }
    const double next = z / (l2 + norms[j]);
    if (next != 0.0)
      for (Index i = 0; i < n; ++i) rp[i] -= next * xj[i];
    b[j] = next;
    const double d = std::abs(next - old);
    if (std::isnan(d)) return kNaN;
    if (d > m) m = d;
  }
  return m;
}

CdFit cd_engine(const Columns& cols, const Vector& y, const Vector& start, std::uint64_t max_iter, double alpha,
                double l1_ratio, double tol) {
  const Index n = cols.rows();
  const Index p = cols.cols();
  Vector norms(p);
  for (Index j = 0; j < p; ++j) {
    const double* xj = cols.data() + j * n;
    double s = 0.0;
    for (Index i = 0; i < n; ++i) s += xj[i] * xj[i];
    norms[j] = s;
  }
  Vector b = start;
  Vector r = y;
  for (Index j = 0; j < p; ++j)
    if (b[j] != 0.0) r -= b[j] * cols.col(j);

  // A term whose weight is exactly zero stays zero even when alpha * n
  // overflows (inf * 0 would make every update NaN).
  const double an = alpha * static_cast<double>(n);
  const double thr = l1_ratio == 0.0 ? 0.0 : an * l1_ratio;
  const double l2 = l1_ratio == 1.0 ? 0.0 : an * (1.0 - l1_ratio);

  std::vector<Index> all(static_cast<std::size_t>(p));
  for (Index j = 0; j < p; ++j) all[static_cast<std::size_t>(j)] = j;
  std::vector<Index> active;
  active.reserve(all.size());

  // count <= max_iter + 1, so it cannot wrap before 2^64 - 1 sweeps ran.
  std::uint64_t count = 0;
  for (;;) {
    const double full = sweep(all, b, r, cols, thr, l2, norms);
    ++count;
    if (std::isnan(full)) throw MlError::not_converged(count, full);
    if (full < tol) return CdFit{std::move(b), count, full};
    if (count >= max_iter) throw MlError::not_converged(count, full);
    active.clear();
    for (Index j = 0; j < p; ++j)
      if (b[j] != 0.0) active.push_back(j);
    if (active.empty()) continue;
    for (;;) {
      const double change = sweep(active, b, r, cols, thr, l2, norms);
      ++count;
      if (std::isnan(change)) throw MlError::not_converged(count, change);
      if (change < tol) break;
      if (count >= max_iter) throw MlError::not_converged(max_iter, change);
    }
  }
}

CdFit elastic_net(const Matrix& x, const Vector& y, double alpha, double l1_ratio, double tol,
                  std::uint64_t max_iter) {
  util::check_design(x, y);
  check_parameters(alpha, l1_ratio, tol, max_iter);
  // x is already one column-major block: it serves as the column list.
  return cd_engine(x, y, Vector::Zero(x.cols()), max_iter, alpha, l1_ratio, tol);
}

CdFit adaptive_lasso(const Matrix& x, const Vector& y, double alpha, double l1_ratio, double gamma, double tol,
                     std::uint64_t max_iter) {
  util::check_design(x, y);
  check_parameters(alpha, l1_ratio, tol, max_iter);
  if (!std::isfinite(gamma) || gamma <= 0.0) throw MlError::invalid_argument("gamma must be finite and positive");
  const Vector b_ols = ridge::ols_svd(x, y);
  const Index n = x.rows();
  const Index p = x.cols();
  double amax = 0.0;
  for (Index j = 0; j < p; ++j) amax = std::max(amax, std::abs(b_ols[j]));
  const double cut = amax * static_cast<double>(std::max(n, p)) * std::numeric_limits<double>::epsilon();
  Vector s(p);
  Columns cols(n, p);
  for (Index j = 0; j < p; ++j) {
    const double a = std::abs(b_ols[j]);
    s[j] = a > cut ? std::pow(a, gamma) : 0.0;
    cols.col(j) = s[j] * x.col(j);
  }
  CdFit fit = cd_engine(cols, y, Vector::Zero(p), max_iter, alpha, l1_ratio, tol);
  for (Index j = 0; j < p; ++j) {
    fit.coef[j] *= s[j];
    // An overflowing factor (|b_ols|^gamma = inf) times a zero coefficient.
    if (std::isnan(fit.coef[j])) throw MlError::not_converged(fit.n_iter, fit.coef[j]);
  }
  return fit;
}

}  // namespace velkor::ml::coordinate_descent
