// Strong-Wolfe line search: bracketing by step doubling, then zoom by
// safeguarded cubic interpolation (Nocedal and Wright 2006, Algorithms 3.5
// and 3.6, eq. 3.59). It remembers the lowest trial, so a failed search
// still returns the best point below f0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "velkor_common/types.hpp"
#include "velkor_optim/objective.hpp"

namespace velkor::optim {

struct LineSearchOptions {
  double c1;                // sufficient decrease, 0 < c1 < 1
  double c2;                // curvature, c1 < c2 < 1
  std::uint64_t max_evals;  // trial points per search, >= 1
  double step_max;          // largest step, 0 < step_max < inf
};

struct LineSearchResult {
  Vector x;                     // the point returned
  Vector g;                     // gradient at x
  double alpha = 0.0;           // its step (0 for the start point)
  double f = 0.0;               // value at x
  std::uint64_t evaluations = 0;  // trial points evaluated
  bool satisfied = false;       // strong Wolfe conditions hold at x
};

namespace detail {

// Validates options and inputs; returns phi'(0) = g0.d.
double validate_line_search(const LineSearchOptions& options, const Vector& x0, const Vector& d, const Vector& g0,
                            double f0, double initial_step);

struct Trial {
  Vector x;
  Vector g;  // all NaN when f is +inf
  double alpha;
  double f;     // finite or +inf
  double dphi;  // g.d, NaN when f is +inf
};

template <ObjectiveFn Obj>
struct Ctx {
  std::optional<Trial> best;
  Counted<Obj>& objective;
  const Vector& x0;
  const Vector& d;
  const Vector& g0;
  double f0;
  double dphi0;
  double c1;
  double c2;
  std::uint64_t evaluations;
  std::uint64_t max_evals;

  Trial eval(double alpha) {
    ++evaluations;
    Trial t{x0 + alpha * d, Vector(), alpha, 0.0, 0.0};
    t.f = objective.value(t.x);
    if (std::isfinite(t.f)) {
      t.g = eval_gradient(objective, t.x);
      t.dphi = dot(t.g, d);
      if (!best || t.f < best->f) best = t;
    } else {
      t.g = Vector::Constant(x0.size(), std::numeric_limits<double>::quiet_NaN());
      t.dphi = std::numeric_limits<double>::quiet_NaN();
    }
    return t;
  }

  LineSearchResult take_failure() {
    if (best && best->f < f0) {
      return {std::move(best->x), std::move(best->g), best->alpha, best->f, evaluations, false};
    }
    return {x0, g0, 0.0, f0, evaluations, false};
  }

  LineSearchResult accept(Trial&& t) const {
    return {std::move(t.x), std::move(t.g), t.alpha, t.f, evaluations, true};
  }

  bool curvature_holds(double dphi) const { return std::fabs(dphi) <= -(c2 * dphi0); }

  Trial start() const { return Trial{x0, g0, 0.0, f0, dphi0}; }
};

// Trial step inside the bracket: the minimiser of the cubic through both ends
// when it lies 5 % of the width away from either end, else the midpoint.
double zoom_step(const Trial& lo, const Trial& hi);

template <ObjectiveFn Obj>
LineSearchResult zoom(Ctx<Obj>& ctx, Trial lo, Trial hi) {
  for (;;) {
    if (ctx.evaluations >= ctx.max_evals) return ctx.take_failure();
    if (std::fabs(hi.alpha - lo.alpha) <= 1e-14 * std::max({std::fabs(lo.alpha), std::fabs(hi.alpha), 1.0})) {
      return ctx.take_failure();
    }
    Trial t = ctx.eval(zoom_step(lo, hi));
    if (t.f >= lo.f || t.f > ctx.f0 + ctx.c1 * t.alpha * ctx.dphi0 || !std::isfinite(t.dphi)) {
      hi = std::move(t);
      continue;
    }
    if (ctx.curvature_holds(t.dphi)) return ctx.accept(std::move(t));
    if (t.dphi * (hi.alpha - lo.alpha) >= 0.0) hi = std::move(lo);
    lo = std::move(t);
  }
}

}  // namespace detail

// Finds alpha > 0 with x0 + alpha d meeting the strong Wolfe conditions,
// every value and gradient through objective. Without them (evaluation limit,
// collapsed bracket, still descending at step_max) the result has satisfied
// false and is the lowest trial when below f0, else x0 with alpha 0.
// Throws OptimError for invalid options or inputs (d must be a descent
// direction, g0.d < 0) and for an analytic gradient of the wrong length.
template <ObjectiveFn Obj>
LineSearchResult strong_wolfe(Counted<Obj>& objective, const Vector& x0, const Vector& d, const Vector& g0,
                              const LineSearchOptions& options, double f0, double initial_step) {
  const double dphi0 = detail::validate_line_search(options, x0, d, g0, f0, initial_step);
  detail::Ctx<Obj> ctx{std::nullopt, objective, x0, d, g0, f0, dphi0, options.c1, options.c2, 0, options.max_evals};

  double alpha = std::min(initial_step, options.step_max);
  std::optional<detail::Trial> prev;  // absent: the start point
  for (;;) {
    detail::Trial cur = ctx.eval(alpha);
    if (cur.f > f0 + (alpha * options.c1) * dphi0 || (prev && cur.f >= prev->f)) {
      return detail::zoom(ctx, prev ? std::move(*prev) : ctx.start(), std::move(cur));
    }
    if (std::isfinite(cur.dphi) && ctx.curvature_holds(cur.dphi)) return ctx.accept(std::move(cur));
    if (!(std::isfinite(cur.dphi) && cur.dphi < 0.0)) {
      return detail::zoom(ctx, std::move(cur), prev ? std::move(*prev) : ctx.start());
    }
    if (alpha >= options.step_max) return ctx.take_failure();
    prev = std::move(cur);
    if (ctx.evaluations >= ctx.max_evals) return ctx.take_failure();
    alpha = std::min(2.0 * alpha, options.step_max);
  }
}

}  // namespace velkor::optim
