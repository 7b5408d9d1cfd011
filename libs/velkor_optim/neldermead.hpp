// Nelder-Mead downhill simplex minimiser (Nelder and Mead 1965), with the
// dimension-dependent coefficients of Gao and Han (2012) as an option and
// restarts around the best point.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_optim/objective.hpp"

namespace velkor::optim {

struct NelderMeadOptions {
  std::optional<std::uint64_t> max_iter;   // iterations over the whole call; absent: 200 n
  std::optional<std::uint64_t> max_evals;  // value calls over the whole call; absent: 200 n
  double x_tol;                            // simplex size, 0 <= x_tol < inf
  double f_tol;                            // spread of the vertex values, 0 <= f_tol < inf
  std::uint64_t restarts;                  // rebuilds around the best point after a convergence
  double initial_step;                     // relative simplex step, 0 < initial_step < inf
  bool adaptive;                           // Gao-Han coefficients when n >= 3
};

namespace detail {

struct SimplexCoefficients {
  double gamma;  // expansion
  double rho;    // outside and inside contraction
  double sigma;  // shrink
};

// Throws OptimError for invalid options, an empty or a non-finite x0.
void validate_nelder_mead(const NelderMeadOptions& options, const Vector& x0);
// Gao and Han (2012) adaptive coefficients (reflection 1) for n >= 3;
// else the standard 2, 1/2, 1/2.
SimplexCoefficients simplex_coefficients(bool adaptive, Index n);
// The simplex around base: vertex k > 0 moves coordinate k-1 by
// initial_step * base[k-1], or to 0.00025 when it is zero.
void simplex_vertices(const Vector& base, double initial_step, std::vector<Vector>& vertices);
// Stable ascending insertion sort of the positions by value under the IEEE
// total order (-0.0 before +0.0; values are never NaN here).
void sort_positions(const Vector& values, std::vector<Index>& positions);
// Largest |vertex_k - vertex_0| over all k >= 1 and coordinates.
double simplex_size(const std::vector<Vector>& vertices, const std::vector<Index>& positions);

}  // namespace detail

// Minimises objective from x0. Returns the best vertex seen with status
// SimplexConverged, IterationLimit or EvaluationLimit; throws OptimError for
// invalid options, an empty or non-finite x0, or an objective that is
// non-finite on every vertex of a (re)built simplex.
template <ObjectiveFn Obj>
OptimResult nelder_mead(const Obj& objective, const Vector& x0, const NelderMeadOptions& options) {
  detail::validate_nelder_mead(options, x0);
  const Index n = x0.size();
  const auto nu = static_cast<std::uint64_t>(n);
  const std::uint64_t max_iter = options.max_iter.value_or(200 * nu);
  const std::uint64_t max_evals = options.max_evals.value_or(200 * nu);
  const detail::SimplexCoefficients co = detail::simplex_coefficients(options.adaptive, n);
  const double inf = std::numeric_limits<double>::infinity();

  Counted<Obj> counted(objective);
  std::vector<Vector> vertex(static_cast<std::size_t>(n) + 1);
  Vector value(n + 1);
  std::vector<Index> pos(static_cast<std::size_t>(n) + 1);
  Vector best = x0;
  double best_f = inf;

  auto build = [&](const Vector& base) {
    detail::simplex_vertices(base, options.initial_step, vertex);
    bool any_finite = false;
    for (Index k = 0; k <= n; ++k) {
      pos[k] = k;
      value[k] = counted.value(vertex[k]);
      any_finite = any_finite || value[k] < inf;
    }
    if (!any_finite) throw OptimError::non_finite("objective on the initial simplex");
  };

  Vector c(n), trial(n), second(n);
  auto accept = [&](Vector& p, double fp) {
    std::swap(vertex[pos[n]], p);
    value[pos[n]] = fp;
  };

  build(x0);
  std::uint64_t iterations = 0;
  std::uint64_t convergences = 0;
  OptimStatus status;
  for (;;) {
    detail::sort_positions(value, pos);
    const Vector& v0 = vertex[pos[0]];
    if (value[pos[0]] < best_f) {
      best_f = value[pos[0]];
      best = v0;
    }
    const double spread = std::fabs(value[pos[n]] - value[pos[0]]);
    if (detail::simplex_size(vertex, pos) <= options.x_tol && spread <= options.f_tol) {
      if (++convergences > options.restarts) {
        status = OptimStatus::SimplexConverged;
        break;
      }
      build(best);
      continue;
    }
    if (iterations >= max_iter) {
      status = OptimStatus::IterationLimit;
      break;
    }
    if (counted.evaluations >= max_evals) {
      status = OptimStatus::EvaluationLimit;
      break;
    }
    ++iterations;

    c.setZero();
    for (Index k = 0; k < n; ++k) c += vertex[pos[k]];
    c /= static_cast<double>(n);
    const Vector& w = vertex[pos[n]];
    const double f_best = value[pos[0]];
    const double f_second_worst = value[pos[n - 1]];
    const double f_worst = value[pos[n]];

    trial = c + (c - w);
    const double f_r = counted.value(trial);
    bool shrink = false;
    if (f_r < f_best) {
      second = c + co.gamma * (c - w);
      const double f_e = counted.value(second);
      if (f_e < f_r) {
        accept(second, f_e);
      } else {
        accept(trial, f_r);
      }
    } else if (f_r < f_second_worst) {
      accept(trial, f_r);
    } else if (f_r < f_worst) {
      second = c + co.rho * (c - w);
      const double f_oc = counted.value(second);
      if (f_oc <= f_r) {
        accept(second, f_oc);
      } else {
        shrink = true;
      }
    } else {
      second = c - co.rho * (c - w);
      const double f_ic = counted.value(second);
      if (f_ic < f_worst) {
        accept(second, f_ic);
      } else {
        shrink = true;
      }
    }
    if (shrink) {
      const Vector& b = vertex[pos[0]];
      for (Index k = 1; k <= n; ++k) {
        Vector& v = vertex[pos[k]];
        v = b + co.sigma * (v - b);
        value[pos[k]] = counted.value(v);
      }
    }
  }
  return make_result(std::move(best), best_f, iterations, counted, status);
}

}  // namespace velkor::optim
