// Parameter transforms: an unconstrained working vector z maps to model
// parameters theta. Implementations: Bounded and Positive
// (transform/simple.hpp), StationaryAr (transform/monahan.hpp).
//
// A transform has, all const and throwing OptimError on a length mismatch or
// a non-finite input:
//   void forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta)
//   void inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z)
//   double log_jacobian(const Eigen::Ref<const Vector>& z)   log|det d theta / dz|
// and forward_vec / inverse_vec from TransformVectors.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "velkor_common/types.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/objective.hpp"

namespace velkor::optim {

template <class T>
concept Transform = requires(const T& t, const Vector& in, Vector& out) {
  t.forward(in, out);
  t.inverse(in, out);
  { t.log_jacobian(in) } -> std::convertible_to<double>;
};

// forward_vec and inverse_vec for a transform D: a new vector of n zeros
// filled by forward or inverse.
template <class D>
struct TransformVectors {
  Vector forward_vec(const Eigen::Ref<const Vector>& z) const {
    Vector theta = Vector::Zero(z.size());
    static_cast<const D&>(*this).forward(z, theta);
    return theta;
  }
  Vector inverse_vec(const Eigen::Ref<const Vector>& theta) const {
    Vector z = Vector::Zero(theta.size());
    static_cast<const D&>(*this).inverse(theta, z);
    return z;
  }
};

namespace detail {
inline void check_output_length(const char* name, Index expected, Index got) {
  if (expected != got) {
    throw OptimError::dimension_mismatch(name, static_cast<std::uint64_t>(expected), static_cast<std::uint64_t>(got));
  }
}
}  // namespace detail

// An objective on z that evaluates inner at theta = forward(z); +inf where
// the transform fails or theta is not finite. With include_jacobian the value
// is inner(theta) - log_jacobian(z), the negative log density of z when inner
// is one of theta. No analytic gradient: minimisers differentiate in z.
template <ObjectiveFn Inner, Transform T>
struct TransformedObjective {
  Inner inner;
  T transform;
  bool include_jacobian = false;
  mutable Vector scratch{};  // theta, reused between calls

  double value(const Vector& z) const {
    const double inf = std::numeric_limits<double>::infinity();
    if (scratch.size() != z.size()) scratch.conservativeResizeLike(Vector::Zero(z.size()));
    try {
      transform.forward(z, scratch);
    } catch (const OptimError&) {
      return inf;
    }
    if (!scratch.allFinite()) return inf;
    double v = inner.value(scratch);
    if (include_jacobian) {
      try {
        v -= transform.log_jacobian(z);
      } catch (const OptimError&) {
        return inf;
      }
    }
    return v;
  }
};

}  // namespace velkor::optim
