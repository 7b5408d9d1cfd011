/*
 * StationaryAr maps unconstrained values to AR coefficients and back. forward turns each z_k into
 * r_k = tanh(z_k) and grows the coefficients order by order, in place in phi. inverse runs the
 * recursion downward from order p on a working copy, reading each r_b off the last coefficient and
 * undoing that order's step. log_jacobian adds closed-form log terms per coordinate, computed
 * without overflow.
 */
#include "velkor_optim/transform/monahan.hpp"

#include <cmath>
#include <numbers>

namespace velkor::optim {

void StationaryAr::forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> phi) const {
  const Index p = z.size();
  detail::check_output_length("theta", p, phi.size());
  if (!z.allFinite()) throw OptimError::non_finite("z");
  // Order k from order k-1: phi_j <- phi_j - r phi_{k-1-j}, phi_k = r, done in
  // place pair by pair.
  for (Index k = 1; k <= p; ++k) {
    const double r = std::tanh(z[k - 1]);
    // Pairs j with k-2-j and reads both before writing, so each update uses the previous order's
    // values.
    for (Index j = 0; j < (k - 1) / 2; ++j) {
      const Index i = k - 2 - j;
      const double a = phi[j];
      const double b = phi[i];
      phi[j] = a - r * b;
      phi[i] = b - r * a;
    }
    // For even k the middle index pairs with itself, so a - r a = (1 - r) a. Example: at k = 2,
    // phi0 = (1 - r2) r1.
    if (k % 2 == 0) {
      const Index m = (k - 2) / 2;
      phi[m] = (1.0 - r) * phi[m];
    }
    phi[k - 1] = r;
  }
}

void StationaryAr::inverse(const Eigen::Ref<const Vector>& phi, Eigen::Ref<Vector> z) const {
  const Index p = phi.size();
  detail::check_output_length("z", p, z.size());
  if (!phi.allFinite()) throw OptimError::non_finite("phi");
  if (p == 0) return;
  // A working copy, so the input phi is left unchanged.
  Vector w = phi;
  // Step the recursion down from order p, reading off r_b = w_b at each order.
  for (Index b = p; b >= 1; --b) {
    const double e = w[b - 1];
    // The highest lag is tested first, so that is the lag the error reports.
    if (std::isnan(e) || std::fabs(e) >= 1.0) throw OptimError::non_stationary_ar(static_cast<std::uint64_t>(b), e);
    // Equals atanh(e) = 0.5 ln((1 + e) / (1 - e)).
    z[b - 1] = 0.5 * std::log1p(2.0 * e / (1.0 - e));
    const double denom = 1.0 - e * e;
    for (Index j = 0; j < (b - 1) / 2; ++j) {
      const Index i = b - 2 - j;
      const double wj = w[j];
      const double wi = w[i];
      // Solves a' = a - e b and b' = b - e a for a and b.
      w[j] = (wj + e * wi) / denom;
      w[i] = (wi + e * wj) / denom;
    }
    if (b % 2 == 0) {
      const Index m = (b - 2) / 2;
      // Undoes the middle step (1 - e) a.
      w[m] = w[m] / (1.0 - e);
    }
  }
}

double StationaryAr::log_jacobian(const Eigen::Ref<const Vector>& z) const {
  if (!z.allFinite()) throw OptimError::non_finite("z");
  const double ln2 = std::numbers::ln2;
  double s = 0.0;
  for (Index i = 0; i < z.size(); ++i) {
    const double zi = z[i];
    const double a = std::fabs(zi);
    // ln(1 - tanh^2 z), computed stably.
    s += static_cast<double>(i / 2 + 1) * (2.0 * (ln2 - a - std::log1p(std::exp(-2.0 * a))));
    if (i % 2 == 1) {
      // ln(1 - tanh z)
      s += 2.0 * zi >= 0.0 ? ln2 - (2.0 * zi + std::log1p(std::exp(-2.0 * zi))) : ln2 - std::log1p(std::exp(2.0 * zi));
    }
  }
  return s;
}

}  // namespace velkor::optim
