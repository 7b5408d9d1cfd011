// Least squares by the normal equations, with classical, White (HC0/HC1) and
// kernel-HAC coefficient covariances: the shared least-squares engine. A
// family that regresses through it wraps a HacError in its own error with a
// layer prefix. Methods that fix their own solve (VAR, unit-root, cointegration,
// within and Hamilton regressions) keep a QR of their own; see
// docs/architecture.md.
//
//   hac::OlsFit fit = hac::ols(y, x);   // x: n x k design used as-is, or a list of k columns
//   hac::OlsInference inf = fit.inference(hac::SeType::hac(hac::HacKernel::Bartlett, true, 4.0));
//   inf.bse, inf.tvalues, inf.cov
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_hac/error.hpp"

namespace velkor::hac {

// Kernel of a HAC sum or of a long-run variance.
enum class HacKernel : std::uint8_t {
  Bartlett = 0,           // Newey and West (1987)
  Parzen = 1,             // Gallant (1987)
  QuadraticSpectral = 2,  // Andrews (1991)
  Truncated = 3,          // White (1984); not positive semi-definite
};

// Covariance kind passed to OlsFit::inference. The kernel fields are read
// only for Tag::Hac.
struct SeType {
  enum class Tag : std::uint8_t { Nonrobust = 0, Hc0 = 1, Hc1 = 2, Hac = 3 };

  Tag tag = Tag::Nonrobust;
  HacKernel kernel = HacKernel::Bartlett;
  bool use_correction = true;  // multiply the HAC covariance by n/(n-k)
  // Lag-truncation parameter for Bartlett, Parzen and truncated (statsmodels'
  // maxlags); Andrews' real-valued S_T for quadratic spectral. Finite, >= 0.
  double bandwidth = 0.0;

  static constexpr SeType nonrobust() { return {Tag::Nonrobust}; }
  static constexpr SeType hc0() { return {Tag::Hc0}; }
  static constexpr SeType hc1() { return {Tag::Hc1}; }
  static constexpr SeType hac(HacKernel kernel, bool use_correction, double bandwidth) {
    return {Tag::Hac, kernel, use_correction, bandwidth};
  }
};

// Coefficient covariance V (k x k), standard errors sqrt(V_ii) and
// t-values params_i / bse_i (no guard against a zero standard error).
struct OlsInference {
  Matrix cov;
  Vector bse;
  Vector tvalues;
};

// Result of ols(). Invariants: n > k >= 1, x is n x k, all inputs finite.
struct OlsFit {
  Vector params;   // k coefficients, in column order
  Vector resid;    // n residuals y - X b
  Matrix xtx_inv;  // (X'X)^-1; row j is the refined solution of (X'X) z = e_j
  Matrix x;        // the design, kept for the robust covariances
  std::size_t n = 0;
  std::size_t k = 0;

  // Covariance of params under se, from the stored residuals (nothing is
  // re-estimated). HAC: meat sum_t s_t s_t' + sum_j w_j (G_j + G_j'), with
  // scores s_t = u_t x_t and G_j = sum_t s_t s_{t-j}', unscaled, Newey and
  // West (1987) eq. (2) with the kernel weights of kernel_weight(); optional
  // n/(n-k) factor. HC1 is n/(n-k) HC0 (MacKinnon and White 1985).
  // Throws HacError: invalid bandwidth (HAC, before any work); a negative
  // covariance diagonal (numerical breakdown, e.g. the truncated kernel).
  OlsInference inference(const SeType& se) const;
  // White (1980) meat sum_t u_t^2 x_t x_t' (k x k).
  Matrix hc_meat() const;
  // (X'X)^-1 meat (X'X)^-1, formed as (B meat) B.
  Matrix sandwich(const Matrix& meat) const;
};

// Fits y (n) on the columns of x (n x k, taken by value so callers may move
// it in; kept in the fit). Checks, first failure thrown as HacError: no
// columns, x.rows() != n (reported for column 0), n <= k, a non-finite y,
// a non-finite x (row index within its column), then a singular X'X during
// the Cholesky factorisation.
OlsFit ols(const Eigen::Ref<const Vector>& y, Matrix x);
// The same fit from a list of design columns: after the no-columns check,
// the first column whose length differs from y's is reported with its index.
OlsFit ols(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& columns);

// A design shared by several responses (one fit per date on the same
// loadings, say): checked, X'X formed and factored, and (X'X)^-1 solved once.
// Each response then costs one X'y, one refined solve and its residuals; the
// values equal ols(y, x) for the same y and x.
class OlsDesign {
 public:
  // Checks as ols() does for its design, first failure thrown as HacError:
  // no columns, n <= k, a non-finite x (row index within its column), a
  // singular X'X.
  explicit OlsDesign(Matrix x);

  std::size_t n() const { return static_cast<std::size_t>(x_.rows()); }
  std::size_t k() const { return static_cast<std::size_t>(x_.cols()); }
  const Matrix& x() const { return x_; }
  const Matrix& xtx_inv() const { return xtx_inv_; }

  // Coefficients and residuals of y on the design into params (k) and resid
  // (n), reusing their storage. Throws HacError: a length other than n
  // (reported for column 0, as ols() does), then a non-finite y.
  void fit(const Eigen::Ref<const Vector>& y, Vector& params, Vector& resid) const;
  // The whole fit, as ols(y, x) returns it (the design and inverse copied).
  OlsFit fit(const Eigen::Ref<const Vector>& y) const;

 private:
  Matrix x_;
  Matrix a_;  // X'X
  Matrix r_;  // its upper Cholesky factor
  Matrix xtx_inv_;
};

// While one is open on a thread, the work storage of large fits there (an n x k
// block over 1 MiB) outlives each fit, so a loop of fits (one per horizon)
// reuses it instead of taking fresh memory fit after fit; the outermost scope
// frees it as it ends. Without one, a large fit frees its storage as it ends.
// Results are the same either way.
//   { hac::WorkScope keep;  for (h = 0..H) { ols(...).inference(...); } }
class WorkScope {
 public:
  WorkScope() noexcept;
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;
};

// Solves R'R x = b for an upper-triangular Cholesky factor R (k x k):
// forward R'z = b, then backward R x = z.
Vector chol_solve(const Matrix& r, const Eigen::Ref<const Vector>& b);
// chol_solve plus exactly one step of iterative refinement against a = R'R.
Vector solve_refined(const Matrix& a, const Matrix& r, const Eigen::Ref<const Vector>& b);

// Kernel weight of lag j >= 1 at bandwidth b >= 0, or nullopt where the lag
// sum stops (that lag and every later one add nothing). Bartlett
// max(1 - j/(b+1), 0), stops at its first zero; Parzen 1 - 6z^2 + 6z^3 for
// z = j/(b+1) <= 1/2, 2(1-z)^3 up to z = 1, stops beyond or at a zero weight;
// quadratic spectral (Andrews 1991, eq. 2.7) with x = 6 pi j / (5 b), weight
// 0 when b = 0, never stops; truncated 1 up to j <= b. Shared by the HAC
// meat and lrv().
std::optional<double> kernel_weight(HacKernel kernel, std::size_t j, double b);

// The bandwidth in use, max(bandwidth, +0); -0 is accepted. Throws
// HacError::invalid_bandwidth for a negative or non-finite value.
double checked_bandwidth(double bandwidth);

}  // namespace velkor::hac
