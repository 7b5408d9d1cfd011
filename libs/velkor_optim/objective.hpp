// Objective interface, evaluation counting, numerical gradients and the
// result record shared by every minimiser of velkor_optim.
//
// An objective is any type with `double value(const Vector& x) const`; it may
// also have `std::optional<Vector> gradient(const Vector& x) const` (nullopt
// where it cannot give one). The minimisers are templates over the objective
// type, so calls are static. Working memory an objective needs goes in a
// `mutable` member.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "velkor_common/types.hpp"
#include "velkor_optim/error.hpp"

namespace velkor::optim {

template <class T>
concept ObjectiveFn = requires(const T& f, const Vector& x) {
  { f.value(x) } -> std::convertible_to<double>;
};

// An objective with an analytic gradient (absent at a point as nullopt).
template <class T>
concept HasGradient = ObjectiveFn<T> && requires(const T& f, const Vector& x) {
  { f.gradient(x) } -> std::convertible_to<std::optional<Vector>>;
};

// Adapts a callable double(const Vector&) into an objective without gradient.
template <class F>
struct FnObjective {
  F f;
  double value(const Vector& x) const { return f(x); }
};
template <class F>
FnObjective(F) -> FnObjective<F>;

// Counts the value calls made through it and maps every non-finite value
// (NaN, +inf, -inf) to +inf, so minimisers only ever see finite values or +inf.
// It is an objective itself (without gradient).
template <ObjectiveFn Obj>
struct Counted {
  const Obj& inner;
  mutable std::uint64_t evaluations = 0;
  mutable std::uint64_t gradient_evaluations = 0;

  explicit Counted(const Obj& objective) : inner(objective) {}

  double value(const Vector& x) const {
    ++evaluations;
    const double v = inner.value(x);
    return std::isfinite(v) ? v : std::numeric_limits<double>::infinity();
  }
};

// Termination code of a minimiser; codes below 4 are convergence.
enum class OptimStatus : std::uint8_t {
  GradientTolerance = 0,
  SimplexConverged = 1,
  StepTolerance = 2,
  ValueTolerance = 3,
  IterationLimit = 4,
  EvaluationLimit = 5,
  LineSearchFailure = 6,
};

inline bool is_converged(OptimStatus s) { return static_cast<std::uint8_t>(s) < 4; }

struct OptimResult {
  Vector x;                                // the point returned
  double f = 0.0;                          // objective at x (+inf mapping applied)
  std::uint64_t iterations = 0;            // over the whole call
  std::uint64_t evaluations = 0;           // every value call, numerical gradients included
  std::uint64_t gradient_evaluations = 0;  // analytic gradients obtained
  bool converged = false;                  // status below 4
  OptimStatus status = OptimStatus::IterationLimit;
};

template <ObjectiveFn Obj>
OptimResult make_result(Vector x, double f, std::uint64_t iterations, const Counted<Obj>& counted,
                        OptimStatus status) {
  return OptimResult{std::move(x), f,      iterations, counted.evaluations, counted.gradient_evaluations,
                     is_converged(status), status};
}

namespace detail {
// Sum of a_i b_i in index order, starting from -0.0 (not Eigen's reordered sum,
// so results do not depend on vectorisation).
double dot(const Vector& a, const Vector& b);
// Largest |v_i| (0 for an empty vector; NaN entries are skipped).
double max_abs(const Vector& v);
}  // namespace detail

// Central-difference gradient of counted's objective at x: 2n value calls
// through counted, h_i = cbrt(2^-52) max(|x_i|, 1), divisor the difference of
// the two rounded points (Nocedal and Wright 2006, sec. 8.1).
template <ObjectiveFn Obj>
Vector central_difference(Counted<Obj>& counted, const Vector& x) {
  const Index n = x.size();
  Vector g = Vector::Zero(n);
  if (n == 0) return g;
  Vector w = x;
  const double c = std::cbrt(std::numeric_limits<double>::epsilon());
  for (Index i = 0; i < n; ++i) {
    const double h = c * std::fmax(std::fabs(x[i]), 1.0);
    const double a = x[i] + h;
    const double b = x[i] - h;
    w[i] = a;
    const double f_plus = counted.value(w);
    w[i] = b;
    const double f_minus = counted.value(w);
    w[i] = x[i];
    g[i] = (f_plus - f_minus) / (a - b);
  }
  return g;
}

// The analytic gradient when the objective has one at x, else central
// differences. Throws OptimError for an analytic gradient of the wrong length;
// non-finite components are passed on.
template <ObjectiveFn Obj>
Vector eval_gradient(Counted<Obj>& counted, const Vector& x) {
  if constexpr (HasGradient<Obj>) {
    std::optional<Vector> g = counted.inner.gradient(x);
    if (g) {
      ++counted.gradient_evaluations;
      if (g->size() != x.size()) {
        throw OptimError::dimension_mismatch("analytic gradient", static_cast<std::uint64_t>(x.size()),
                                             static_cast<std::uint64_t>(g->size()));
      }
      return std::move(*g);
    }
  }
  return central_difference(counted, x);
}

}  // namespace velkor::optim
