/*
 * Computes recursive residuals on a growing window. The first k rows seed the cross-product matrix
 * S and the vector g; each later row is predicted from the fit on the rows before it and then
 * added. The residuals are summed, scaled by the full-sample sigma and paired with straight-line
 * bounds.
 */
#include "velkor_spectest/cusum.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_linalg/cholesky.hpp"

namespace velkor::spectest {
namespace {

constexpr const char* kName = "CUSUM regression";
constexpr double kBoundCoefficient = 0.948;  // Brown, Durbin and Evans (1975), 5 % level

// Adds observation t to the window: g += y_t x_t, S += x_t x_t'.
void add_observation(Matrix& s, Vector& g, const Matrix& x, const Vector& y, Index t) {
  const Index k = x.cols();
  for (Index i = 0; i < k; ++i) {
    g[i] += y[t] * x(t, i);
    for (Index j = 0; j < k; ++j) s(i, j) += x(t, i) * x(t, j);
  }
}

}  // namespace

std::optional<Matrix> inv_spd(const Matrix& s) {
  std::optional<Matrix> inv = linalg::inv_spd(s, linalg::CholeskyTest::positive_diagonal());
  // Copies the transpose into the strictly upper triangle, so the upper entries equal the lower
  // ones and the full matrix is symmetric.
  if (inv) inv->triangularView<Eigen::StrictlyUpper>() = inv->transpose();
  return inv;
}

CusumTest cusum_test(const Vector& y, const Columns& columns) {
  check_inputs(y, columns);
  const auto n = static_cast<std::uint64_t>(y.size());
  const auto k = static_cast<std::uint64_t>(columns.size());
  if (n <= k) throw SpecTestError::insufficient_dof(n, k, kName);

  const Index ni = y.size();
  const Index ki = static_cast<Index>(k);
  const hac::OlsFit fit = fit_ols(y, design_matrix(columns, 0, ni));
  const Matrix& x = fit.x;
  CusumTest r;
  r.sigma = std::sqrt(sum_squares(fit.resid) / static_cast<double>(n - k));
  // A zero SSR would scale the path by 1/0.
  if (!(r.sigma > 0.0 && std::isfinite(r.sigma))) throw SpecTestError::exact_fit(kName);

  Matrix s = Matrix::Zero(ki, ki);
  Vector g = Vector::Zero(ki);
  // Rows 0 .. k-1 form the initial window; k rows are the fewest that can make S invertible.
  for (Index t = 0; t < ki; ++t) add_observation(s, g, x, y, t);

  // w_t = (y_t - x_t'b_t) / sqrt(1 + x_t' S_t^-1 x_t), b_t the fit on the
  // first t observations (Brown, Durbin and Evans 1975).
  const auto m = static_cast<std::size_t>(n - k);
  r.recursive_residuals.reserve(m);
  for (Index t = ki; t < ni; ++t) {
    const std::optional<Matrix> a = inv_spd(s);
    if (!a) throw SpecTestError::singular_design("recursive-residual window");
    double f = 1.0;
    double xb = 0.0;
    for (Index i = 0; i < ki; ++i) {
      double ai = 0.0;
      double ci = 0.0;
      // ai accumulates (S^-1 x_t)_i and ci accumulates (S^-1 g)_i, the window's coefficient b_t,
      // so f = 1 + x_t' S^-1 x_t and xb = x_t' b_t.
      for (Index l = 0; l < ki; ++l) {
        ai += (*a)(i, l) * x(t, l);
        ci += (*a)(i, l) * g[l];
      }
      f += ai * x(t, i);
      xb += ci * x(t, i);
    }
    r.recursive_residuals.push_back((y[t] - xb) / std::sqrt(f));
    // Row t joins the window only after its residual is taken, so the prediction never uses y_t.
    add_observation(s, g, x, y, t);
  }

  r.a = kBoundCoefficient;
  const double sqrt_m = std::sqrt(static_cast<double>(m));
  r.path.resize(m);
  r.bound_upper.resize(m);
  r.bound_lower.resize(m);
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    sum += r.recursive_residuals[i];
    r.path[i] = sum / r.sigma;
    const double step = static_cast<double>(i + 1);
    // Equals a (sqrt(m) + 2 (i+1)/sqrt(m)): for m = 4 the line runs from 3a = 2.844 at i = 0 to 6a
    // = 5.688 at i = 3.
    r.bound_upper[i] = ((step + step) / sqrt_m + sqrt_m) * kBoundCoefficient;
    r.bound_lower[i] = -r.bound_upper[i];
  }
  return r;
}

}  // namespace velkor::spectest
