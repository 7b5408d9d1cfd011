// Box and positivity transforms.
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_optim/transform.hpp"

namespace velkor::optim {

// theta = lo + (hi - lo) * logistic(z), onto the open interval (lo, hi).
// The bounds are not checked; callers choose them.
struct Bounded : TransformVectors<Bounded> {
  double lo;
  double hi;

  Bounded(double lo_, double hi_) : lo(lo_), hi(hi_) {}
  void forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const;
  // Requires lo < theta_i < hi for every i.
  void inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const;
  double log_jacobian(const Eigen::Ref<const Vector>& z) const;
};

// theta = exp(z), onto theta > 0.
struct Positive : TransformVectors<Positive> {
  void forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const;
  // Requires theta_i > 0 for every i.
  void inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const;
  double log_jacobian(const Eigen::Ref<const Vector>& z) const;
};

// The logistic function in two branches, so that no exponential overflows.
double logistic(double z);

}  // namespace velkor::optim
