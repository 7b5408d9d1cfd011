/*
 * Computes biased sample autocovariances of a series and runs the Durbin-Levinson recursion on
 * them, giving AR coefficients, partial autocorrelations and innovation variances for every order
 * from 1 to p. The output of autocovariances_biased can be passed straight to levinson_durbin.
 * levinson_durbin reads only gamma(0..p) and checks each variance and reflection coefficient
 * before using it.
 */
#include "velkor_linalg/levinson.hpp"

#include <cmath>

#include "velkor_linalg/error.hpp"

namespace velkor::linalg {

Vector autocovariances_biased(const Eigen::Ref<const Vector>& y, std::uint64_t nlags) {
  const Index n = y.size();
  if (n == 0) throw LinalgError::empty_input("y");
  const auto nobs = static_cast<std::uint64_t>(n);
  if (nlags >= nobs) {  // n < nlags + 1, written so that nlags + 1 cannot wrap
    throw LinalgError::dimension_mismatch("series must have at least nlags + 1 observations", nlags + 1, nobs);
  }
  if (!y.allFinite()) throw LinalgError::non_finite("y");

  double sum = 0.0;
  for (Index t = 0; t < n; ++t) sum += y[t];
  const double mean = sum / static_cast<double>(n);
  // The mean is removed once, and every lag then sums products of the centred values.
  const Vector x = y.array() - mean;

  const auto lags = static_cast<Index>(nlags);
  Vector gamma(lags + 1);
  for (Index j = 0; j <= lags; ++j) {
    double s = 0.0;
    for (Index t = j; t < n; ++t) s += x[t] * x[t - j];
    gamma[j] = s / static_cast<double>(n);
  }
  return gamma;
}

LevinsonDurbin levinson_durbin(const Eigen::Ref<const Vector>& acov, std::uint64_t order) {
  const Index len = acov.size();
  if (len == 0) throw LinalgError::empty_input("acov");
  if (order >= static_cast<std::uint64_t>(len)) {
    throw LinalgError::dimension_mismatch("acov must have at least order + 1 entries", order + 1,
                                          static_cast<std::uint64_t>(len));
  }
  const auto p = static_cast<Index>(order);
  // Only the entries actually used are checked, so a NaN beyond gamma(p) is allowed.
  if (!acov.head(p + 1).allFinite()) throw LinalgError::non_finite("acov");
  if (acov[0] <= 0.0) throw LinalgError::not_positive_definite("gamma(0) must be strictly positive");

  LevinsonDurbin out;
  out.pacf.resize(p + 1);
  out.sigma2.resize(p + 1);
  out.pacf[0] = 1.0;
  out.sigma2[0] = acov[0];
  out.phis.reserve(static_cast<std::size_t>(p));
  Vector phi;  // coefficients of the current order, lag 1 first
  for (Index k = 1; k <= p; ++k) {
    const double v = out.sigma2[k - 1];
    if (v <= 0.0) {
      throw LinalgError::not_positive_definite(
          "innovation variance hit zero during the Levinson-Durbin recursion (autocovariance sequence is "
          "singular)");
    }
    double num = acov[k];
    // num = gamma(k) - sum of phi_j gamma(k - j) over the order k-1 coefficients; with gamma = (1,
    // 0.5), order 1 gives phi_11 = 0.5.
    for (Index j = 1; j < k; ++j) num -= phi[j - 1] * acov[k - j];
    const double phi_kk = num / v;
    if (!std::isfinite(phi_kk) || std::abs(phi_kk) >= 1.0) {
      throw LinalgError::not_positive_definite(
          "partial autocorrelation reached magnitude 1 during the Levinson-Durbin recursion (autocovariance "
          "sequence is not positive definite at this order)");
    }
    Vector next(k);
    // Built into a new vector because each entry reads the previous order's phi at both j and k -
    // j.
    for (Index j = 1; j < k; ++j) next[j - 1] = phi[j - 1] - phi_kk * phi[k - j - 1];
    next[k - 1] = phi_kk;
    phi = std::move(next);
    out.pacf[k] = phi_kk;
    // A variance that rounds to zero is caught by the v <= 0 check of the next order.
    out.sigma2[k] = v * (1.0 - phi_kk * phi_kk);
    out.phis.push_back(phi);
  }
  return out;
}

}  // namespace velkor::linalg
