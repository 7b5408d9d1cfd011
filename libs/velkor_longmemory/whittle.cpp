// Robinson, P. M. (1995). Gaussian semiparametric estimation of long range
// dependence. Annals of Statistics 23(5), 1630-1661.
#include "velkor_longmemory/whittle.hpp"

#include <cmath>
#include <limits>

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

  const double md = static_cast<double>(m);
  const Vector log_lambda = p.freqs.array().log().matrix();
  const double mean_log_lambda = log_lambda.sum() / md;
  // R(d); +inf (never an error) where it cannot be evaluated.
  const auto objective = [&](const Vector& v) {
    const double d = v[0];
    const double sum = (p.ordinates.array() * ((2.0 * d) * log_lambda.array()).exp()).sum();
    const double r = std::log(sum / md) - 2.0 * d * mean_log_lambda;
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
