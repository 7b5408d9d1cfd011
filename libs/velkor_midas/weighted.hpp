// Weighted (restricted) MIDAS: y_t = alpha + beta sum_k w_k(psi) x_(t,k) + e_t
// fitted by nonlinear least squares (Ghysels, Santa-Clara and Valkanov 2004;
// Ghysels, Sinko and Valkanov 2007), the weights normalised to sum one so
// that beta is comparable to the sum of the U-MIDAS lag coefficients.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_midas/error.hpp"

namespace velkor::midas {

enum class WeightScheme : std::uint8_t {
  ExpAlmon,  // "exp_almon": exp_almon_weights, hyperparameters free
  Beta,      // "beta": beta_weights, shapes searched as logarithms
};

// The scheme's weights at (theta1, theta2); the weight function's MidasError.
Vector weights(WeightScheme scheme, std::pair<double, double> theta, std::uint64_t k);

struct WeightedMidasFit {
  Vector weights;   // K, lag 1 first
  Vector fitted;    // one per observation
  Vector residuals;
  double intercept = 0.0;
  double slope = 0.0;
  double theta1 = 0.0;  // natural space
  double theta2 = 0.0;
  double ssr = 0.0;
  double rsquared = 0.0;  // NaN for a constant y
  std::uint64_t iterations = 0;
  WeightScheme scheme = WeightScheme::ExpAlmon;
  bool converged = false;  // false when an iteration or evaluation limit stopped the search
};

// sum_k w_k lags[k], one value per observation.
Vector aggregate(const std::vector<Vector>& lags, const Eigen::Ref<const Vector>& w);

// (intercept, slope) of the OLS of y on [1, agg]; MidasError::ols on failure.
std::pair<double, double> linear_warm_start(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Vector>& agg);

// Sum of squared residuals of y on a + b (X w(p1, p2)) at params = [a, b, p1, p2]
// (p in logs for Beta); +inf where the weights cannot be formed or the sum is
// not finite. x is the n x K lag block. The fit minimises the same sum formed
// from centred cross-products, which agrees with this one to rounding.
double weighted_midas_ssr(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Matrix>& x, WeightScheme scheme,
                          const Vector& params);

// Fits the model by Nelder-Mead (two restarts) from the OLS warm start at the
// starting weights (scheme default (0, -0.1) for ExpAlmon, (1, 3) for Beta).
// Throws MidasError: K = 0; Beta with K = 1; a non-finite y; a lag column of
// the wrong length or with a non-finite value (index t K + c); the weight
// function's error at the start; the warm-start OLS (Ols); the minimiser (Nls).
WeightedMidasFit weighted_midas(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& lags,
                                WeightScheme scheme, std::optional<std::pair<double, double>> start);

}  // namespace velkor::midas
