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

// Thresholds of the update: thr = alpha n l1_ratio, l2 = alpha n (1 - l1_ratio).
// A term whose weight is exactly zero stays zero even when alpha * n
// overflows (inf * 0 would make every update NaN).
struct Penalty {
  double thr;
  double l2;
};
Penalty penalty(double alpha, double l1_ratio, Index n) {
  const double an = alpha * static_cast<double>(n);
  return {l1_ratio == 0.0 ? 0.0 : an * l1_ratio, l1_ratio == 1.0 ? 0.0 : an * (1.0 - l1_ratio)};
}

// The exact minimiser in b_j: S(rho, thr) / (l2 + norm). A rho that is not a
// number (overflow in the column or residual) stays NaN so that it ends the fit.
inline double coordinate(double rho, double thr, double l2, double norm) {
  double z = 0.0;
  if (rho > thr) {
    z = rho - thr;
  } else if (rho < -thr) {
    z = rho + thr;
  } else if (std::isnan(rho)) {
    z = rho;
  }
  return z / (l2 + norm);
}

// The sweep schedule shared by both forms of the engine: a full sweep, then
// active-set passes over the coefficients non-zero after it until one has
// max change < tol; a fit is accepted only after a full sweep.
template <class Pass>
CdFit drive(Vector b, std::uint64_t max_iter, double tol, Pass&& pass) {
  const Index p = b.size();
  std::vector<Index> all(static_cast<std::size_t>(p));
  for (Index j = 0; j < p; ++j) all[static_cast<std::size_t>(j)] = j;
  std::vector<Index> active;
  active.reserve(all.size());
  // count <= max_iter + 1, so it cannot wrap before 2^64 - 1 sweeps ran.
  std::uint64_t count = 0;
  for (;;) {
    const double full = pass(b, std::span<const Index>(all));
    ++count;
    if (std::isnan(full)) throw MlError::not_converged(count, full);
    if (full < tol) return CdFit{std::move(b), count, full};
    if (count >= max_iter) throw MlError::not_converged(count, full);
    active.clear();
    for (Index j = 0; j < p; ++j)
      if (b[j] != 0.0) active.push_back(j);
    if (active.empty()) continue;
    for (;;) {
      const double change = pass(b, std::span<const Index>(active));
      ++count;
      if (std::isnan(change)) throw MlError::not_converged(count, change);
      if (change < tol) break;
      if (count >= max_iter) throw MlError::not_converged(max_iter, change);
    }
  }
}

// Gram form of one pass: h = X'r is kept instead of r, and
// rho_j = h_j + G_jj b_j equals x_j'(r + b_j x_j).
double sweep_gram(std::span<const Index> idx, Vector& b, Vector& h, const Matrix& gram, double thr, double l2) {
  const Index p = b.size();
  double* hp = h.data();
  double m = 0.0;
  for (const Index j : idx) {
    const double gjj = gram(j, j);
    if (gjj == 0.0) continue;
    const double old = b[j];
    const double next = coordinate(hp[j] + old * gjj, thr, l2, gjj);
    const double delta = next - old;
    if (delta != 0.0) {
      const double* gj = gram.data() + j * p;
      for (Index k = 0; k < p; ++k) hp[k] -= delta * gj[k];
    }
    b[j] = next;
    const double d = std::abs(delta);
    if (std::isnan(d)) return kNaN;
    if (d > m) m = d;
  }
  return m;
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
    const double next = coordinate(rho, thr, l2, norms[j]);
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
  Vector r = y;
  for (Index j = 0; j < p; ++j)
    if (start[j] != 0.0) r -= start[j] * cols.col(j);

  const Penalty pen = penalty(alpha, l1_ratio, n);
  return drive(start, max_iter, tol, [&](Vector& b, std::span<const Index> idx) {
    return sweep(idx, b, r, cols, pen.thr, pen.l2, norms);
  });
}

CdFit cd_engine_gram(const Matrix& gram, const Vector& xty, Index n, const Vector& start, std::uint64_t max_iter,
                     double alpha, double l1_ratio, double tol) {
  Vector h = xty;
  for (Index j = 0; j < start.size(); ++j)
    if (start[j] != 0.0) h -= start[j] * gram.col(j);
  const Penalty pen = penalty(alpha, l1_ratio, n);
  return drive(start, max_iter, tol, [&](Vector& b, std::span<const Index> idx) {
    return sweep_gram(idx, b, h, gram, pen.thr, pen.l2);
  });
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
