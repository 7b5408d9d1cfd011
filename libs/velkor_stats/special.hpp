// Scalar special functions: log-gamma, regularised incomplete gamma and beta,
// erfc of a non-negative argument, and the inverses of the normal distribution
// function and of the lower incomplete gamma function.
//
// Bad arguments throw StatsError (OutOfDomain), never clamping; iteration caps
// throw StatsError (NoConvergence). Nothing allocates; every function is pure.
#pragma once

#include "velkor_stats/error.hpp"

namespace velkor::stats {

// ln |Gamma(x)|: NaN for NaN, +inf at the poles (0, negative integers, -inf)
// and at +inf. Lanczos (g = 7) for x >= 0.5, reflection below.
double ln_gamma(double x) noexcept;

// P(a, x) by its power series (callers ensure a > 0, 0 < x < inf).
// Throws NoConvergence after 2000 terms.
double gamma_p_series(double a, double x);

// Q(a, x) by its continued fraction, modified Lentz (callers ensure a > 0,
// 0 < x < inf). Throws NoConvergence after 2000 rounds.
double gamma_q_cf(double a, double x);

// Regularised lower incomplete gamma P(a, x) for a positive finite a (checked
// by the caller). Throws OutOfDomain for x < 0.
double gamma_p(double a, double x);

// x >= 0 with P(a, x) = p: 0 at p = 0, +inf at p = 1. Throws OutOfDomain
// unless 0 < a < inf and 0 <= p <= 1; after 100 refinement rounds it returns
// the midpoint of its bracket.
double inv_gamma_p(double a, double p);

// Continued fraction of the incomplete beta function (modified Lentz), for
// beta_inc only. Throws NoConvergence after 500 rounds.
double beta_cf(double a, double b, double x);

// Regularised incomplete beta I_x(a, b). Throws OutOfDomain unless
// 0 < a < inf, 0 < b < inf and 0 <= x <= 1 (checked in that order).
double beta_inc(double a, double b, double x);

// erfc(y) for y > 0.46875 (Cody's erfc approximations); 0 from 26.543 on.
double erfc_abs(double y) noexcept;

// Standard normal quantile z with Phi(z) = p. Throws OutOfDomain unless
// 0 < p < 1.
double inv_norm_cdf(double p);

}  // namespace velkor::stats
