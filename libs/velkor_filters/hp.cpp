// Hodrick, R. J. and Prescott, E. C. (1997). Postwar U.S. business cycles: an
// empirical investigation. Journal of Money, Credit and Banking 29(1), 1-16.
#include "velkor_filters/hp.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "velkor_filters/error.hpp"

namespace velkor::filters {
namespace {

constexpr const char* kLambdaRange = "a finite value >= 0";
constexpr const char* kLambdaPd = "a value for which I + lambda*K'K stays numerically positive definite";

// Bands of A = I + lambda K'K, each entry accumulated row by row of K in
// increasing order (rows r = 0 .. n-3 with 1, -2, 1 in columns r, r+1, r+2).
struct Bands {
  std::size_t n;
  double lambda;
  double a(std::size_t i) const {
    double v = 1.0;
    if (n < 3) return v;
    const std::size_t last = n - 3;  // last row of K
    if (i >= 2 && i - 2 <= last) v += lambda;
    if (i >= 1 && i - 1 <= last) v += 4.0 * lambda;
    if (i <= last) v += lambda;
    return v;
  }
  double b(std::size_t i) const {  // i <= n - 2
    double v = 0.0;
    if (n < 3) return v;
    const std::size_t last = n - 3;
    if (i >= 1 && i - 1 <= last) v += -2.0 * lambda;
    if (i <= last) v += -2.0 * lambda;
    return v;
  }
  double c() const { return lambda; }  // i <= n - 3
};

// Scratch for the factor A = L D L' (pivots delta, sub-diagonals mu and nu)
// and the forward-substituted right-hand side z.
struct Factor {
  std::vector<double> delta, mu, nu, z;
  explicit Factor(std::size_t n) : delta(n), mu(n), nu(n), z(n) {}
};

// Factors the leading n x n system and forward-substitutes L z = y, then
// divides z by the pivots. Every pivot must be positive and finite.
void factor_forward(const double* y, std::size_t n, double lambda, Factor& f) {
  const Bands bands{n, lambda};
  double* delta = f.delta.data();
  double* mu = f.mu.data();
  double* nu = f.nu.data();
  double* z = f.z.data();
  for (std::size_t i = 0; i < n; ++i) {
    double d = bands.a(i);
    if (i >= 1) d -= mu[i - 1] * mu[i - 1] * delta[i - 1];
    if (i >= 2) d -= nu[i - 2] * nu[i - 2] * delta[i - 2];
    // A positive subnormal passes; zero, negative, infinite or NaN does not.
    if (!(d > 0.0) || !std::isfinite(d)) throw FiltersError::invalid_parameter("lambda", lambda, kLambdaPd);
    delta[i] = d;
    if (i + 1 < n) {
      const double bi = bands.b(i);
      mu[i] = i == 0 ? bi / d : (bi - delta[i - 1] * nu[i - 1] * mu[i - 1]) / d;
    }
    if (i + 2 < n) nu[i] = bands.c() / d;
    double zi = y[i];
    if (i >= 1) zi -= mu[i - 1] * z[i - 1];
    if (i >= 2) zi -= nu[i - 2] * z[i - 2];
    z[i] = zi;
  }
  for (std::size_t i = 0; i < n; ++i) z[i] /= delta[i];
}

void check_inputs(const Vector& y, double lambda, const char* name) {
  if (!std::isfinite(lambda) || lambda < 0.0) throw FiltersError::invalid_parameter("lambda", lambda, kLambdaRange);
  if (y.size() == 0) throw FiltersError::insufficient_obs(name, 1, 0);
  check_finite(y);
}

}  // namespace

Vector solve_hp_trend(const Vector& y, double lambda) {
  const auto n = static_cast<std::size_t>(y.size());
  Factor f(n);
  factor_forward(y.data(), n, lambda, f);
  // Back substitution L' tau = z, in place in z.
  double* z = f.z.data();
  const double* mu = f.mu.data();
  const double* nu = f.nu.data();
  for (std::size_t i = n; i-- > 0;) {
    if (i + 1 < n) z[i] -= mu[i] * z[i + 1];
    if (i + 2 < n) z[i] -= nu[i] * z[i + 2];
  }
  return Eigen::Map<const Vector>(z, static_cast<Index>(n));
}

Decomposition hp_filter(const Vector& y, double lambda) {
  check_inputs(y, lambda, "hp_filter");
  Decomposition out;
  out.trend = solve_hp_trend(y, lambda);
  out.cycle = y - *out.trend;
  out.input_length = static_cast<std::uint64_t>(y.size());
  return out;
}

Decomposition hp_filter_one_sided(const Vector& y, double lambda) {
  check_inputs(y, lambda, "hp_filter_one_sided");
  const auto n = static_cast<std::size_t>(y.size());
  Vector trend(y.size());
  Factor f(n);  // reused by every prefix
  for (std::size_t t = 0; t < n; ++t) {
    // The back substitution leaves the last element z[t] / delta[t] unchanged.
    factor_forward(y.data(), t + 1, lambda, f);
    trend[static_cast<Index>(t)] = f.z[t];
  }
  Decomposition out;
  out.cycle = y - trend;
  out.trend = std::move(trend);
  out.input_length = static_cast<std::uint64_t>(n);
  return out;
}

}  // namespace velkor::filters
