// Stationary autoregressive coefficients from unconstrained values: partial
// autocorrelations r_k = tanh(z_k), then the Durbin-Levinson recursion
// (Monahan 1984; Jones 1980).
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_optim/transform.hpp"

namespace velkor::optim {

// z (length p) <-> phi_1..phi_p of y_t = phi_1 y_{t-1} + ... + phi_p y_{t-p} + e_t.
struct StationaryAr : TransformVectors<StationaryAr> {
  void forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> phi) const;
  // Throws OptimError (non_stationary_ar) at the highest lag whose partial
  // autocorrelation is not inside (-1, 1).
  void inverse(const Eigen::Ref<const Vector>& phi, Eigen::Ref<Vector> z) const;
  // log|det| of the whole map z -> phi (tanh step and recursion).
  double log_jacobian(const Eigen::Ref<const Vector>& z) const;
};

}  // namespace velkor::optim
