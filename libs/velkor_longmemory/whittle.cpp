// Robinson, P. M. (1995). Gaussian semiparametric estimation of long range
// dependence. Annals of Statistics 23(5), 1630-1661.
#include "velkor_longmemory/whittle.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "velkor_longmemory/error.hpp"
#include "velkor_longmemory/spectral.hpp"
#include "velkor_optim/neldermead.hpp"

namespace velkor::longmemory {

LocalWhittleEstimate local_whittle(const Vector& x, std::uint64_t m) {
  const auto n = static_cast<std::uint64_t>(x.size());
  if (n == 0) throw LongMemoryError::empty_input("x");
  const std::uint64_t upper = (n - 1) / 2;
  if (m < 2 || m > upper) throw LongMemoryError::invalid_bandwidth(m, n, 2, upper);
  const LowFrequencyPeriodogram p = low_frequency_periodogram(x, m);

  // With lambda_j = c j the factors c^{2d} cancel:
  // R(d) = ln mean(j^{2d} I_j) - 2d mean(ln j). Powers of composite j are
  // products of earlier ones (j = p (j / p), p its smallest prime factor), so
  // each evaluation takes one exp per prime j <= m only.
  const auto mm = static_cast<std::size_t>(m);
  const double md = static_cast<double>(m);
  std::vector<std::size_t> factor(mm + 1, 0);  // smallest prime factor of j
  std::vector<double> log_j(mm + 1, 0.0);
  double sum_log_j = 0.0;
  for (std::size_t j = 2; j <= mm; ++j) {
    if (factor[j] == 0)
      for (std::size_t k = j; k <= mm; k += j)
        if (factor[k] == 0) factor[k] = j;
    log_j[j] = std::log(static_cast<double>(j));
    sum_log_j += log_j[j];
  }
  const double mean_log_j = sum_log_j / md;
  std::vector<double> power(mm + 1, 1.0);  // j^{2d} at the point being evaluated
  // R(d); +inf (never an error) where it cannot be evaluated.
  const auto objective = [&](const Vector& v) {
    const double two_d = 2.0 * v[0];
    double sum = p.ordinates[0];  // 1^{2d} = 1
    for (std::size_t j = 2; j <= mm; ++j) {
      const std::size_t f = factor[j];
      power[j] = f == j ? std::exp(two_d * log_j[j]) : power[f] * power[j / f];
      sum += power[j] * p.ordinates[static_cast<Index>(j - 1)];
    }
    const double r = std::log(sum / md) - two_d * mean_log_j;
    return std::isfinite(r) ? r : std::numeric_limits<double>::infinity();
  };
  optim::NelderMeadOptions options;
  options.max_iter = std::nullopt;  // 200 for one parameter
  options.max_evals = std::nullopt;
  options.x_tol = 1e-8;
  options.f_tol = 1e-8;
  options.restarts = 0;
  options.initial_step = 0.1;  // from d = 0 the second vertex is 0.00025
  options.adaptive = true;
  optim::OptimResult r;
  try {
    r = optim::nelder_mead(optim::FnObjective{objective}, Vector::Zero(1), options);
  } catch (const optim::OptimError& e) {
    throw LongMemoryError::optim(e);
  }
  const double d = r.x[0];
  if (!r.converged || !std::isfinite(r.f) || !(d > -0.5 && d < 1.0))
    throw LongMemoryError::not_interior("the concentrated objective did not converge to an interior minimum");
  return {d, 1.0 / (2.0 * std::sqrt(md)), r.f, m};
}

}  // namespace velkor::longmemory
