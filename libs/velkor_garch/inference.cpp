/*
 * Computes classical and robust sandwich standard errors of a GARCH estimate. A central-difference
 * Hessian of the negative total log-likelihood, divided by T, gives A, which Gauss-Jordan
 * elimination inverts. Forward-difference per-observation scores give their covariance B. The two
 * errors are sqrt(diag(A^-1)/T) and sqrt(diag(A^-1 B A^-1)/T). loglik prefers the objective's
 * fused pass and recomputes through loglike_obs only when that pass yields nothing.
 */
#include "velkor_garch/inference.hpp"

#include <cmath>
#include <optional>

#include "velkor_garch/error.hpp"
#include "velkor_garch/objective.hpp"
#include "velkor_garch/spec.hpp"

namespace velkor::garch {
namespace {

constexpr double kHessianStep = 0.0001220703125;        // 2^-13
constexpr double kScoreStep = 1.4901161193847656e-8;    // 2^-26
constexpr double kPivotFloor = 1e-300;

// The sum of loglike_obs at theta, by the fused pass where it succeeds;
// elsewhere loglike_obs itself gives the failure (or the non-finite sum).
double loglik(const GarchModel& model, const FitObjective& objective, const std::vector<double>& theta) {
  // An empty optional sends the point to loglike_obs, which either throws the validation or
  // variance failure or returns terms whose sum is non-finite.
  if (const std::optional<double> ll = objective.loglike_at(theta)) return *ll;
  double s = 0.0;
  for (double l : loglike_obs(model, theta)) s += l;
  return s;
}

}  // namespace

// Plain triple loop in a fixed order for the GARCH sandwich.
Rows matmul(const Rows& a, const Rows& b) {
  const std::size_t r = a.size();
  const std::size_t inner = b.size();
  // An empty b gives an r x 0 result.
  const std::size_t c = inner == 0 ? 0 : b[0].size();
  Rows out(r, std::vector<double>(c, 0.0));
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < c; ++j) {
      double s = 0.0;
      for (std::size_t l = 0; l < inner; ++l) s += a[i][l] * b[l][j];
      out[i][j] = s;
    }
  }
  return out;
}

namespace detail {

// Gauss-Jordan rather than a Cholesky: an indefinite numerical Hessian must
// still invert, not become an error.
Rows gauss_jordan_inverse(Rows a) {
  const std::size_t k = a.size();
  for (std::size_t i = 0; i < k; ++i) {
    a[i].resize(2 * k, 0.0);
    a[i][k + i] = 1.0;
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot_row = c;
    double largest = std::fabs(a[c][c]);
    for (std::size_t r = c + 1; r < k; ++r) {
      // Using >= keeps the last row among equal magnitudes as the pivot.
      if (std::fabs(a[r][c]) >= largest) {
        largest = std::fabs(a[r][c]);
        pivot_row = r;
      }
    }
    const double pivot = a[pivot_row][c];
    // A NaN or infinite pivot, or one below 1e-300 in magnitude, throws SingularHessian before the
    // rows are swapped.
    if (!std::isfinite(pivot) || std::fabs(pivot) < kPivotFloor) throw GarchError::singular_hessian();
    std::swap(a[c], a[pivot_row]);
    for (double& v : a[c]) v /= pivot;
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      // A row that already has zero in the pivot column needs no elimination.
      if (f == 0.0) continue;
      for (std::size_t j = 0; j < 2 * k; ++j) a[r][j] -= f * a[c][j];
    }
  }
  Rows inv(k);
  // After elimination the left half is the identity and the right half holds the inverse.
  for (std::size_t i = 0; i < k; ++i) inv[i].assign(a[i].begin() + static_cast<std::ptrdiff_t>(k), a[i].end());
  return inv;
}

}  // namespace detail

StdErrors std_errors(const GarchModel& model, std::span<const double> theta_in, std::size_t nobs) {
  const std::vector<double> theta(theta_in.begin(), theta_in.end());
  const std::size_t k = theta.size();
  const double t_count = static_cast<double>(nobs);
  std::vector<double> h(k);
  std::vector<double> u(k);
  for (std::size_t i = 0; i < k; ++i) {
    // Parameters near zero use 0.1 as their scale, e.g. theta = 0.01 gives h = 0.1 * 2^-13 ≈
    // 1.22e-5.
    h[i] = std::fmax(std::fabs(theta[i]), 0.1) * kHessianStep;
    u[i] = std::fmax(std::fabs(theta[i]), 0.1) * kScoreStep;
  }
  // The absolute steps of a small omega would make theta - 2 h e_omega
  // negative; relative steps keep every perturbed omega positive.
  const GarchSpec& spec = model.spec();
  if (spec.vol.kind != VolKind::Egarch) {
    const std::size_t w = spec.constant_mean ? 1 : 0;
    // Omega sits after mu when there is a constant mean. For example, omega = 1e-6 is below 2h ≈
    // 2.44e-5, so h becomes 1e-6 * 2^-13 ≈ 1.22e-10.
    if (w < k && theta[w] <= 2.0 * h[w]) {
      h[w] = theta[w] * kHessianStep;
      u[w] = theta[w] * kScoreStep;
    }
  }

  const FitObjective objective(model, 2.05, 500.0);  // the bounds of nu do not enter loglike_at
  Rows a(k, std::vector<double>(k, 0.0));
  std::vector<double> x = theta;
  for (std::size_t i = 0; i < k; ++i) {
    // When i == j, the mixed points at(1,-1) and at(-1,1) both equal theta, so the formula becomes
    // a second difference with step 2h.
    for (std::size_t j = i; j < k; ++j) {
      auto at = [&](double si, double sj) {
        // The point is reset from theta on every evaluation, so earlier perturbations never
        // accumulate.
        x = theta;
        x[i] += si * h[i];
        x[j] += sj * h[j];
        return loglik(model, objective, x);
      };
      const double l_pp = at(1.0, 1.0);
      const double l_pm = at(1.0, -1.0);
      const double l_mp = at(-1.0, 1.0);
      const double l_mm = at(-1.0, -1.0);
      // The sign works out to -(l_pp - l_pm - l_mp + l_mm) / (4 h_i h_j), the Hessian of -l.
      const double hij = ((l_pm - l_pp) - (l_mm - l_mp)) / (4.0 * h[i] * h[j]);
      a[i][j] = hij / t_count;
      a[j][i] = hij / t_count;
    }
  }
  const Rows a_inv = detail::gauss_jordan_inverse(a);

  const std::vector<double> base = loglike_obs(model, theta);
  const std::size_t n = base.size();
  Rows scores(n, std::vector<double>(k, 0.0));
  for (std::size_t f = 0; f < k; ++f) {
    x = theta;
    x[f] += u[f];
    const std::vector<double> moved = loglike_obs(model, x);
    if (moved.size() != n) throw GarchError::dimension_mismatch("per-observation log-likelihood", n, moved.size());
    // A forward difference of the negative log-likelihood of observation t, giving its score for
    // parameter f.
    for (std::size_t t = 0; t < n; ++t) scores[t][f] = ((-moved[t]) - (-base[t])) / u[f];
  }
  std::vector<double> mean(k, 0.0);
  for (const std::vector<double>& s : scores) {
    for (std::size_t f = 0; f < k; ++f) mean[f] += s[f];
  }
  for (double& m : mean) m /= static_cast<double>(n);
  Rows b(k, std::vector<double>(k, 0.0));
  for (const std::vector<double>& s : scores) {
    for (std::size_t i = 0; i < k; ++i) {
      const double di = s[i] - mean[i];
      for (std::size_t j = 0; j < k; ++j) b[i][j] += di * (s[j] - mean[j]);
    }
  }
  // The divisor is clamped to 1, so a single observation does not divide by zero.
  const double divisor = std::fmax(t_count - 1.0, 1.0);
  for (std::vector<double>& r : b) {
    for (double& v : r) v /= divisor;
  }
  const Rows v = matmul(matmul(a_inv, b), a_inv);

  StdErrors se;
  se.se_mle.resize(k);
  se.se_robust.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    // A negative diagonal from an indefinite Hessian makes this square root NaN rather than
    // throwing.
    se.se_mle[i] = std::sqrt(a_inv[i][i] / t_count);
    se.se_robust[i] = std::sqrt(v[i][i] / t_count);
  }
  return se;
}

StdErrors GarchModel::standard_errors(std::span<const double> theta) const {
  // Parameter validation runs first, so an invalid theta throws before any differencing.
  validate_params(spec_, theta);
  return std_errors(*this, theta, nobs());
}

}  // namespace velkor::garch
