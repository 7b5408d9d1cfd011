#include "velkor_hac/ols.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_linalg/cholesky.hpp"

namespace velkor::hac {
namespace {

constexpr const char* kResponse = "OLS response";
constexpr const char* kDesignColumn = "OLS design column";
constexpr const char* kNormalEquations = "OLS normal equations";
constexpr const char* kSandwichDiagonal = "sandwich covariance diagonal (non-PSD kernel?)";

// Relative pivot floor of the Cholesky factorisation, against the diagonal
// entry of X'X itself; the absolute floor is the smallest normal double.
constexpr double kPivotRelTol = 1e-13;
constexpr double kSixPi = 18.84955592153876;

// Index of the first non-finite entry of v, if any.
std::optional<Index> first_non_finite(const double* v, Index n) {
  for (Index i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return i;
  return std::nullopt;
}

// Upper Cholesky factor R of a (R'R = a); a pivot that is not clearly
// positive relative to a(j, j) means collinear columns.
Matrix cholesky_upper(const Matrix& a) {
  std::optional<Matrix> r = linalg::cholesky_upper(a, linalg::CholeskyTest::relative_pivot(kPivotRelTol));
  if (!r) throw HacError::singular(kNormalEquations);
  return std::move(*r);
}

// Scores s_t = u_t x_t, one row per observation.
Matrix scores(const OlsFit& fit) { return fit.x.array().colwise() * fit.resid.array(); }

// S'S for an n x k matrix S, both triangles filled.
Matrix cross_product(const Matrix& s) {
  const Index k = s.cols();
  Matrix m = Matrix::Zero(k, k);
  m.selfadjointView<Eigen::Upper>().rankUpdate(s.transpose());
  m.triangularView<Eigen::StrictlyLower>() = m.transpose();
  return m;
}

// Kernel-weighted HAC meat of Newey and West (1987), unscaled:
// S'S + sum_j w_j (G_j + G_j') with G_j = sum_t s_t s_{t-j}'. The lag sum is
// formed as S'L with L_t = sum_j w_j s_{t-j}, one pass over S per lag and a
// single k x k product, O(n k (L + k)) instead of O(L n k^2). A lag of weight
// exactly 0 (quadratic spectral at b = 0) adds nothing and is skipped.
Matrix hac_meat(const Matrix& s, HacKernel kernel, double b) {
  const Index n = s.rows();
  Matrix lagged = Matrix::Zero(n, s.cols());
  for (Index j = 1; j < n; ++j) {
    const std::optional<double> w = kernel_weight(kernel, static_cast<std::size_t>(j), b);
    if (!w) break;
    if (*w == 0.0) continue;
    lagged.bottomRows(n - j) += *w * s.topRows(n - j);
  }
  Matrix m = cross_product(s);
  const Matrix g = s.transpose() * lagged;
  m += g + g.transpose();
  return m;
}

}  // namespace

std::optional<double> kernel_weight(HacKernel kernel, std::size_t j, double b) {
  const double jd = static_cast<double>(j);
  switch (kernel) {
    case HacKernel::Bartlett: {
      const double w = std::max(1.0 - jd / (b + 1.0), 0.0);
      if (w == 0.0) return std::nullopt;
      return w;
    }
    case HacKernel::Parzen: {
      const double z = jd / (b + 1.0);
      if (z > 1.0) return std::nullopt;
      const double w = z <= 0.5 ? (1.0 - z * (z * 6.0)) + z * (z * (z * 6.0)) : 2.0 * (1.0 - z) * (1.0 - z) * (1.0 - z);
      if (w == 0.0) return std::nullopt;
      return w;
    }
    case HacKernel::QuadraticSpectral: {
      if (b == 0.0) return 0.0;
      const double x = ((jd / b) * kSixPi) / 5.0;
      const double x2 = x * x;
      // Taylor expansion near 0, where the closed form cancels badly.
      if (x < 0.001) return (1.0 + x2 / -10.0) + x2 * x2 / 280.0;
      return (3.0 / x2) * (std::sin(x) / x - std::cos(x));
    }
    case HacKernel::Truncated:
      if (jd > b) return std::nullopt;
      return 1.0;
  }
  throw InternalError("unknown HacKernel value");
}

double checked_bandwidth(double bandwidth) {
  if (!std::isfinite(bandwidth) || bandwidth < 0.0) throw HacError::invalid_bandwidth(bandwidth);
  return std::max(0.0, bandwidth);  // turns -0 into +0
}

Vector chol_solve(const Matrix& r, const Eigen::Ref<const Vector>& b) {
  const auto upper = r.triangularView<Eigen::Upper>();
  Vector z = upper.transpose().solve(b);
  upper.solveInPlace(z);
  return z;
}

namespace {

// solve_refined into out, with the correction formed in work; allocates
// nothing once out and work hold k values.
void solve_refined_into(const Matrix& a, const Matrix& r, const Eigen::Ref<const Vector>& b, Vector& out,
                        Vector& work) {
  const auto upper = r.triangularView<Eigen::Upper>();
  out = b;
  upper.transpose().solveInPlace(out);
  upper.solveInPlace(out);
  work.noalias() = b - a * out;
  upper.transpose().solveInPlace(work);
  upper.solveInPlace(work);
  out += work;
}

}  // namespace

Vector solve_refined(const Matrix& a, const Matrix& r, const Eigen::Ref<const Vector>& b) {
  Vector x0(b.size());
  Vector work(b.size());
  solve_refined_into(a, r, b, x0, work);
  return x0;
}

OlsFit ols(const Eigen::Ref<const Vector>& y, Matrix x) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  const std::size_t k = static_cast<std::size_t>(x.cols());
  if (k == 0) throw HacError::empty_design();
  if (static_cast<std::size_t>(x.rows()) != n)
    throw HacError::length_mismatch(kDesignColumn, 0, static_cast<std::size_t>(x.rows()), n);
  if (n <= k) throw HacError::no_residual_dof(n, k);
  if (auto i = first_non_finite(y.data(), y.size()))
    throw HacError::non_finite(kResponse, static_cast<std::size_t>(*i), y[*i]);
  if (!x.allFinite()) {
    for (Index j = 0; j < x.cols(); ++j)
      if (auto i = first_non_finite(x.col(j).data(), x.rows()))
        throw HacError::non_finite(kDesignColumn, static_cast<std::size_t>(*i), x(*i, j));
  }

  const Matrix a = cross_product(x);
  const Vector c = x.transpose() * y;
  const Matrix r = cholesky_upper(a);

  OlsFit fit;
  const Index kk = static_cast<Index>(k);
  // The k + 1 refined solves share their work vectors: the engine runs once
  // per date or per replicate in several callers.
  Vector unit = Vector::Zero(kk);
  Vector sol(kk);
  Vector work(kk);
  solve_refined_into(a, r, c, fit.params, work);
  fit.xtx_inv.resize(kk, kk);
  for (Index j = 0; j < kk; ++j) {
    unit(j) = 1.0;
    solve_refined_into(a, r, unit, sol, work);
    fit.xtx_inv.row(j) = sol.transpose();
    unit(j) = 0.0;
  }
  fit.resid = y - x * fit.params;
  fit.x = std::move(x);
  fit.n = n;
  fit.k = k;
  return fit;
}

OlsFit ols(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& columns) {
  if (columns.empty()) throw HacError::empty_design();
  const Index n = y.size();
  for (std::size_t j = 0; j < columns.size(); ++j)
    if (columns[j].size() != n)
      throw HacError::length_mismatch(kDesignColumn, j, static_cast<std::size_t>(columns[j].size()),
                                      static_cast<std::size_t>(n));
  Matrix x(n, static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) x.col(static_cast<Index>(j)) = columns[j];
  return ols(y, std::move(x));
}

Matrix OlsFit::hc_meat() const { return cross_product(scores(*this)); }

Matrix OlsFit::sandwich(const Matrix& meat) const {
  const Matrix bm = xtx_inv * meat;
  return bm * xtx_inv;
}

OlsInference OlsFit::inference(const SeType& se) const {
  const double f = static_cast<double>(n) / static_cast<double>(n - k);
  OlsInference out;
  switch (se.tag) {
    case SeType::Tag::Nonrobust:
      out.cov = xtx_inv * (resid.squaredNorm() / static_cast<double>(n - k));
      break;
    case SeType::Tag::Hc0:
      out.cov = sandwich(hc_meat());
      break;
    case SeType::Tag::Hc1:
      out.cov = f * sandwich(hc_meat());
      break;
    case SeType::Tag::Hac: {
      const double b = checked_bandwidth(se.bandwidth);
      out.cov = sandwich(hac_meat(scores(*this), se.kernel, b));
      if (se.use_correction) out.cov *= f;
      break;
    }
    default:
      throw InternalError("unknown SeType tag");
  }
  const Index kk = static_cast<Index>(k);
  out.bse.resize(kk);
  for (Index i = 0; i < kk; ++i) {
    const double v = out.cov(i, i);
    if (v < 0.0) throw HacError::numerical_breakdown(kSandwichDiagonal);
    out.bse[i] = std::sqrt(v);
  }
  out.tvalues = params.array() / out.bse.array();
  return out;
}

}  // namespace velkor::hac
