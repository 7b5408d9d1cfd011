/*
 * Checks the inputs of the strong-Wolfe line search and picks trial steps inside a zoom bracket.
 * validate_line_search runs once, before any objective evaluation, and returns the directional
 * derivative that the sufficient-decrease and curvature tests compare against. zoom_step is called
 * once per zoom iteration with the current low and high trials.
 */
#include "velkor_optim/linesearch.hpp"

#include "velkor_optim/error.hpp"

namespace velkor::optim::detail {
namespace {

// A NaN fails both comparisons, so NaN is rejected along with zero, negatives and infinity.
bool positive_finite(double v) { return v > 0.0 && v < std::numeric_limits<double>::infinity(); }

}  // namespace

double validate_line_search(const LineSearchOptions& o, const Vector& x0, const Vector& d, const Vector& g0,
                            double f0, double initial_step) {
  // The conditions are written negated so that a NaN c1 or c2 fails them and throws.
  if (!(0.0 < o.c1 && o.c1 < 1.0)) throw OptimError::invalid_option("c1", o.c1, "0 < c1 < 1");
  if (!(o.c1 < o.c2 && o.c2 < 1.0)) throw OptimError::invalid_option("c2", o.c2, "c1 < c2 < 1");
  if (o.max_evals == 0) throw OptimError::invalid_option("max_evals", 0.0, "max_evals >= 1");
  if (!positive_finite(o.step_max)) throw OptimError::invalid_option("step_max", o.step_max, "0 < step_max < infinity");
  const auto n = static_cast<std::uint64_t>(x0.size());
  if (n == 0) throw OptimError::empty("x0");
  if (d.size() != x0.size()) throw OptimError::dimension_mismatch("direction", n, static_cast<std::uint64_t>(d.size()));
  if (g0.size() != x0.size()) throw OptimError::dimension_mismatch("g0", n, static_cast<std::uint64_t>(g0.size()));
  if (!x0.allFinite()) throw OptimError::non_finite("x0");
  if (!d.allFinite()) throw OptimError::non_finite("direction");
  if (!g0.allFinite()) throw OptimError::non_finite("g0");
  if (!std::isfinite(f0)) throw OptimError::non_finite("f0");
  if (!positive_finite(initial_step)) {
    throw OptimError::invalid_option("initial_step", initial_step, "0 < initial_step < infinity");
  }
  const double dphi0 = dot(g0, d);
  // A NaN (overflowed) g0.d passes, as documented.
  if (dphi0 >= 0.0) throw OptimError::out_of_domain("g0'd", dphi0, "a descent direction (g0'd < 0)");
  return dphi0;
}

double zoom_step(const Trial& lo, const Trial& hi) {
  const double mid = (lo.alpha + hi.alpha) * 0.5;
  if (!(std::isfinite(lo.f) && std::isfinite(hi.f) && std::isfinite(lo.dphi) && std::isfinite(hi.dphi))) return mid;
  const double width = hi.alpha - lo.alpha;
  // The cubic is fitted through both ends' values and slopes, and d1 combines the two slopes with
  // the secant slope of f.
  const double d1 = lo.dphi + hi.dphi + (-3.0 * (lo.f - hi.f)) / (lo.alpha - hi.alpha);
  const double disc = d1 * d1 - lo.dphi * hi.dphi;
  // A negative discriminant means the cubic has no real minimiser, so the step falls back to
  // bisection.
  if (disc < 0.0) return mid;
  // hi may lie left of lo, so d2 takes the sign of the bracket direction.
  const double sign = std::isnan(width) ? width : (std::signbit(width) ? -1.0 : 1.0);
  const double d2 = sign * std::sqrt(disc);
  const double den = hi.dphi - lo.dphi + 2.0 * d2;
  if (den == 0.0 || !std::isfinite(den)) return mid;
  const double cubic = hi.alpha - width * (hi.dphi + d2 - d1) / den;
  if (!std::isfinite(cubic)) return mid;
  const double a = std::min(lo.alpha, hi.alpha);
  const double b = std::max(lo.alpha, hi.alpha);
  const double w = b - a;
  // Example with ends 0 and 1: a cubic step of 0.3 is kept, but 0.97 lies outside (0.05, 0.95) and
  // gives 0.5.
  return (a + 0.05 * w < cubic && cubic < b - 0.05 * w) ? cubic : mid;
}

}  // namespace velkor::optim::detail
