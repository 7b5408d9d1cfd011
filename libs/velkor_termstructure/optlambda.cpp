#include "velkor_termstructure/optlambda.hpp"

#include <cmath>
#include <limits>

#include "velkor_optim/error.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// decay_profile_ssr on a grid already checked, building the loadings in
// design, which the fit hands back for the next trial.
double profile_ssr(std::span<const double> maturities, std::span<const double> yields, double lambda,
                   Matrix& design) {
  if (!positive_finite(lambda)) return kInf;  // the fit's decay check
  nelson_siegel_columns(maturities, lambda, design);
  try {
    const double ssr = detail::fit_nelson_siegel_on(std::move(design), yields, lambda).residuals.squaredNorm();
    return std::isfinite(ssr) ? ssr : kInf;
  } catch (const TermStructureError&) {
    return kInf;
  }
}

}  // namespace

double decay_profile_ssr(std::span<const double> maturities, std::span<const double> yields, double lambda) {
  try {
    check_maturities(maturities);
  } catch (const TermStructureError&) {
    return kInf;
  }
  Matrix design;
  return profile_ssr(maturities, yields, lambda, design);
}

NelsonSiegelFit fit_nelson_siegel_optimal_lambda(std::span<const double> maturities, std::span<const double> yields,
                                                 double lambda0) {
  fit_nelson_siegel(maturities, yields, lambda0);

  // The grid and yields passed the checks above and stay the same; each trial
  // refills one design matrix.
  Matrix design;
  optim::NelderMeadOptions options{};
  options.x_tol = 1e-8;
  options.f_tol = 1e-8;
  options.restarts = 0;
  options.initial_step = 0.05;
  options.adaptive = true;
  const optim::FnObjective objective{[&](const Vector& x) { return profile_ssr(maturities, yields, x(0), design); }};
  optim::OptimResult result;
  try {
    result = optim::nelder_mead(objective, Vector::Constant(1, lambda0), options);
  } catch (const optim::OptimError&) {
    throw TermStructureError::lambda_search_failed("the Nelder-Mead search over lambda returned an error");
  }
  const double lambda = result.x(0);
  if (!positive_finite(lambda))
    throw TermStructureError::lambda_search_failed("the search left the admissible lambda > 0 region");
  return fit_nelson_siegel(maturities, yields, lambda);
}

}  // namespace velkor::termstructure
