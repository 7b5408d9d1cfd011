/*
 * Supplies the pieces shared by the recession fits. validate checks the inputs in a fixed order
 * and returns n and k, and linear_index forms the predictor index. inv_spd_rowmajor inverts an
 * information matrix under a strict Cholesky test. se_and_z and null_loglik turn a covariance and
 * the response into reported statistics.
 */
#include "velkor_recession/design.hpp"

#include <cmath>
#include <limits>

#include "velkor_linalg/cholesky.hpp"
#include "velkor_stats/normal.hpp"

namespace velkor::recession {
namespace {

// Relative pivot floor of the information matrix's Cholesky factor.
constexpr double kPivotRelTol = 1e-13;

}  // namespace

double norm_cdf(double x) noexcept { return stats::StdNormal{}.cdf(x); }
double norm_sf(double x) noexcept { return stats::StdNormal{}.sf(x); }
double norm_pdf(double x) noexcept { return std::exp(-0.5 * x * x) * 0.3989422804014327; }

double logistic(double eta) noexcept {
  // For eta >= 0, exp(-eta) <= 1, and the other form uses exp(eta) <= 1, so neither branch
  // overflows for large |eta|.
  if (eta >= 0.0) return 1.0 / (1.0 + std::exp(-eta));
  const double e = std::exp(eta);
  return e / (1.0 + e);
}

namespace detail {

void check_response(const Eigen::Ref<const Vector>& y) {
  const Index n = y.size();
  std::uint64_t ones = 0;
  for (Index t = 0; t < n; ++t) {
    const double v = y[t];
    if (!std::isfinite(v)) throw RecessionError::non_finite("y");
    if (v != 0.0 && v != 1.0) throw RecessionError::non_binary(static_cast<std::uint64_t>(t), v);
    if (v == 1.0) ++ones;
  }
  // Example: y = (0, 0, 0) gives ones = 0 and throws degenerate_response(0, 3).
  if (ones == 0 || ones == static_cast<std::uint64_t>(n))
    throw RecessionError::degenerate_response(ones, static_cast<std::uint64_t>(n));
}

}  // namespace detail

DesignShape validate(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  if (n == 0) throw RecessionError::empty_input("y");
  if (x.empty()) throw RecessionError::no_regressors();
  // Only the first three columns get their own name in a length error; later columns share "an x
  // column".
  static constexpr const char* kNames[] = {"x column 0", "x column 1", "x column 2"};
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (static_cast<std::size_t>(x[j].size()) != n)
      throw RecessionError::dimension_mismatch(j < 3 ? kNames[j] : "an x column", n,
                                               static_cast<std::uint64_t>(x[j].size()));
    if (!x[j].allFinite()) throw RecessionError::non_finite("x");
  }
  detail::check_response(y);
  const std::size_t k = x.size();
  // Example: n = 3 and k = 3 throw no_dof(3, 3).
  if (k >= n) throw RecessionError::no_dof(n, k);
  return {n, k};
}

Vector linear_index(const std::vector<Vector>& x, const Eigen::Ref<const Vector>& b, std::size_t n) {
  Vector eta = Vector::Zero(static_cast<Index>(n));
  // b needs at least x.size() entries; any extra entries are ignored.
  for (std::size_t j = 0; j < x.size(); ++j) eta += b[static_cast<Index>(j)] * x[j];
  return eta;
}

Matrix inv_spd_rowmajor(const Matrix& a) {
  if (a.rows() != a.cols()) throw RecessionError::singular_information();
  // Collinear predictors leave an information matrix that is singular in
  // exact arithmetic; rounding (or a jitter ladder) would still factor it and
  // report standard errors of 1e5 and more. A pivot below 1e-13 of its
  // diagonal entry, or any need of jitter, is taken as singular.
  const std::optional<Matrix> inv = linalg::inv_spd(a, linalg::CholeskyTest::no_jitter(kPivotRelTol));
  // A factorisation that succeeds but yields inf or NaN entries is also reported as singular.
  if (!inv || !inv->allFinite()) throw RecessionError::singular_information();
  return *inv;
}

std::pair<Vector, Vector> se_and_z(const Eigen::Ref<const Vector>& params, const Matrix& cov) {
  const Index k = params.size();
  Vector se(k), z(k);
  for (Index j = 0; j < k; ++j) {
    // A non-positive variance gives a NaN standard error, and that NaN carries into z.
    se[j] = cov(j, j) > 0.0 ? std::sqrt(cov(j, j)) : std::numeric_limits<double>::quiet_NaN();
    z[j] = params[j] / se[j];
  }
  return {se, z};
}

double null_loglik(const Eigen::Ref<const Vector>& y) {
  const double n = static_cast<double>(y.size());
  const double ybar = y.sum() / n;
  // The result is finite only when 0 < ybar < 1, which check_response ensures. Example: 3 ones in
  // 10 observations give about -6.109.
  return n * (ybar * std::log(ybar) + (1.0 - ybar) * std::log(1.0 - ybar));
}

}  // namespace velkor::recession
