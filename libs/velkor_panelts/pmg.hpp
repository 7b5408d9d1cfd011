// Pooled mean group of Pesaran, Shin and Smith (1999): a panel ARDL(1,1)
// error-correction model
//   dy_it = phi_i (y_i,t-1 - theta' x_i,t-1) + c_i + delta_i' dx_it + e_it,
// long run theta common to all units, phi_i, c_i, delta_i and sigma_i^2 unit
// specific, fitted by maximising the concentrated Gaussian likelihood with
// the back-fitting iteration between (phi, sigma^2) and theta.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_panelts/mg.hpp"

namespace velkor::panelts {

// One unit with the short-run part [1, dx] partialled out (n = T_i - 1 rows).
struct PreparedUnit {
  Vector dy;    // residuals of dy_t on [1, dx_t]
  Vector ylag;  // residuals of y_t-1
  Matrix xlag;  // n x k: column j the residuals of x_j,t-1
  Matrix xtx;   // xlag' xlag, fixed across iterations
  std::size_t n = 0;
};

struct PooledMeanGroup {
  Vector theta;     // k pooled long-run coefficients
  Vector theta_se;  // k: sqrt(diag A^-1) at the estimate
  Vector phi;       // N adjustment speeds
  Vector sigma2;    // N innovation variances
  double phi_bar = 0.0;
  double loglik = 0.0;
  std::uint64_t iterations = 0;
  std::size_t n_units = 0;
  std::size_t k = 0;
};

// Throws PanelTsError: the unit checks; the first unit failing
// prepare_unit; NotPositiveDefinite when some sigma_i^2 is 0 or A, b are not
// finite or A has no Cholesky factor; NotConverged(1000).
PooledMeanGroup pmg(const std::vector<PanelUnit>& units);

// Throws TooShort unless T_i >= k + 4 (k + 2 short-run and error-correction
// regressors on T_i - 1 rows, plus one residual degree of freedom), then
// UnitOls for a failed partialling regression.
PreparedUnit prepare_unit(const PanelUnit& unit, std::size_t index, std::size_t k);

// phi_i = xi'dy / xi'xi (0 when xi'xi = 0) and sigma_i^2 = |dy - phi_i xi|^2 / n_i
// with the error-correction term xi = ylag - xlag theta.
std::pair<Vector, Vector> phi_sigma_given_theta(const std::vector<PreparedUnit>& units, const Vector& theta);

// A = sum_i (phi_i^2 / sigma_i^2) X_i'X_i and
// b = -sum_i (phi_i / sigma_i^2) X_i'(dy_i - phi_i ylag_i), X_i the xlag columns.
std::pair<Matrix, Vector> pooled_system(const std::vector<PreparedUnit>& units, const Vector& phi,
                                        const Vector& sigma2, std::size_t k);

}  // namespace velkor::panelts
