// BFGS and L-BFGS minimisers sharing one driver with a strong-Wolfe line
// search (Nocedal and Wright 2006, Algorithms 6.1 and 7.5; the first-step
// scaling of H is their eq. 6.20).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_optim/linesearch.hpp"
#include "velkor_optim/objective.hpp"

namespace velkor::optim {

struct BfgsOptions {
  std::optional<std::uint64_t> max_iter;   // absent: 200 n
  std::optional<std::uint64_t> max_evals;  // value calls; absent: no limit
  double grad_tol;                         // largest |g_i| to stop, 0 <= grad_tol < inf
  double f_tol;                            // relative decrease to stop, 0 <= f_tol < inf; 0: off
  double x_tol;                            // relative step to stop, 0 <= x_tol < inf; 0: off
  LineSearchOptions line_search;
};

struct LbfgsOptions {
  std::optional<std::uint64_t> max_iter;   // absent: 200 n
  std::optional<std::uint64_t> max_evals;  // value calls; absent: no limit
  std::uint64_t memory;                    // step pairs kept, >= 1
  double grad_tol;                         // as in BfgsOptions
  double f_tol;
  double x_tol;
  LineSearchOptions line_search;
};

// A representation H of the inverse Hessian: direction(g) = -H g, and
// update(s, y) with s = x_new - x_old, y = g_new - g_old.
template <class T>
concept InvHessian = requires(T& h, const Vector& v) {
  { h.direction(v) } -> std::convertible_to<Vector>;
  h.update(v, v);
};

// Full n x n inverse Hessian, row-major, starting as the identity; the first
// update rescales it to (s'y / y'y) I before the BFGS update.
struct DenseInvHessian {
  std::vector<double> matrix;
  Index n;
  bool first_update;

  explicit DenseInvHessian(Index dim);
  Vector direction(const Vector& g) const;
  void update(const Vector& s, const Vector& y);
};

// The last `memory` step pairs, for the two-loop recursion with initial
// matrix gamma I, gamma = s'y / y'y of the newest pair.
struct LbfgsMemory {
  struct Pair {
    Vector s;
    Vector y;
    double rho;  // 1 / s'y
  };
  std::deque<Pair> pairs;  // oldest first
  std::uint64_t memory;
  double gamma;

  explicit LbfgsMemory(std::uint64_t m);
  Vector direction(const Vector& g) const;
  void update(const Vector& s, const Vector& y);
};

namespace detail {
// Throws OptimError for invalid tolerances or c1/c2, an empty or non-finite x0.
void validate_quasi_newton(double grad_tol, double f_tol, double x_tol, const LineSearchOptions& line_search,
                           const Vector& x0);
}  // namespace detail

// The shared quasi-Newton loop for any representation; Options is
// BfgsOptions or LbfgsOptions.
template <ObjectiveFn Obj, InvHessian H, class Options>
OptimResult quasi_newton_drive(const Obj& objective, const Vector& x0, H& hessian, const Options& options) {
  detail::validate_quasi_newton(options.grad_tol, options.f_tol, options.x_tol, options.line_search, x0);
  using detail::dot;
  using detail::max_abs;
  const auto n = static_cast<std::uint64_t>(x0.size());
  const std::uint64_t max_iter = options.max_iter.value_or(200 * n);
  const std::uint64_t max_evals = options.max_evals.value_or(std::numeric_limits<std::uint64_t>::max());
  const double inf = std::numeric_limits<double>::infinity();

  Counted<Obj> counted(objective);
  Vector x = x0;
  double f = counted.value(x);
  if (!(f < inf)) throw OptimError::non_finite("f(x0)");
  Vector g = eval_gradient(counted, x);
  if (!g.allFinite()) throw OptimError::non_finite("gradient at x0");

  std::uint64_t iterations = 0;
  bool first = true;
  auto stop = [&](Vector&& at, double value, OptimStatus status) {
    return make_result(std::move(at), value, iterations, counted, status);
  };
  for (;;) {
    if (max_abs(g) <= options.grad_tol) return stop(std::move(x), f, OptimStatus::GradientTolerance);
    if (iterations >= max_iter) return stop(std::move(x), f, OptimStatus::IterationLimit);
    if (counted.evaluations >= max_evals) return stop(std::move(x), f, OptimStatus::EvaluationLimit);

    Vector d = hessian.direction(g);
    ++iterations;
    const double gd = dot(g, d);
    if (!(std::isfinite(gd) && gd < 0.0)) {
      // Not a descent direction: steepest descent, H kept as it is.
      d = -g;
      const double gg = dot(g, g);
      if (!(gg > 0.0 && gg < inf)) return stop(std::move(x), f, OptimStatus::LineSearchFailure);
    }
    const double alpha0 = first ? std::min(1.0, 1.0 / std::max(max_abs(d), 1e-30)) : 1.0;
    LineSearchResult ls = strong_wolfe(counted, x, d, g, options.line_search, f, alpha0);
    if (!ls.satisfied) return stop(std::move(ls.x), ls.f, OptimStatus::LineSearchFailure);

    const Vector s = ls.x - x;
    const Vector y = ls.g - g;
    const double sy = dot(s, y);
    // Skip updates with too little curvature (NaN included): H stays positive definite.
    if (sy > (1e-12 * max_abs(s)) * max_abs(y)) hessian.update(s, y);
    if (options.f_tol > 0.0 && f - ls.f <= options.f_tol * std::max(std::fabs(ls.f), 1.0)) {
      return stop(std::move(ls.x), ls.f, OptimStatus::ValueTolerance);
    }
    if (options.x_tol > 0.0 && max_abs(s) <= options.x_tol * std::max(max_abs(ls.x), 1.0)) {
      return stop(std::move(ls.x), ls.f, OptimStatus::StepTolerance);
    }
    x = std::move(ls.x);
    g = std::move(ls.g);
    f = ls.f;
    first = false;
  }
}

// BFGS with a dense inverse Hessian. Throws OptimError for invalid options,
// an empty or non-finite x0, a non-finite f(x0) or gradient at x0, and what
// the line search throws.
template <ObjectiveFn Obj>
OptimResult bfgs(const Obj& objective, const Vector& x0, const BfgsOptions& options) {
  DenseInvHessian h(x0.size());
  return quasi_newton_drive(objective, x0, h, options);
}

// Limited-memory BFGS; as bfgs, and memory must be at least 1.
template <ObjectiveFn Obj>
OptimResult lbfgs(const Obj& objective, const Vector& x0, const LbfgsOptions& options) {
  if (options.memory == 0) throw OptimError::invalid_option("memory", 0.0, "memory >= 1");
  LbfgsMemory h(options.memory);
  return quasi_newton_drive(objective, x0, h, options);
}

}  // namespace velkor::optim
