// MacKinnon response surfaces for the Dickey-Fuller t statistic: p-values and
// 1 %, 5 %, 10 % critical values of the augmented Dickey-Fuller and
// Phillips-Perron Z-tau tests.
#pragma once

#include <cstdint>

namespace velkor::diag {

// Critical values at the 1 %, 5 % and 10 % levels.
struct CriticalValues {
  double one;
  double five;
  double ten;
};

// ntrend everywhere below is the number of deterministic terms of the test
// regression: 0 none ("n"), 1 constant ("c"), 2 constant and trend ("ct").
// A larger ntrend is a caller bug (velkor::InternalError).

// Asymptotic p-value of a Dickey-Fuller t statistic tau (MacKinnon 1994).
// 0 below the surface's lower cut-off, 1 above its upper one; NaN for NaN.
double mackinnon_p(unsigned ntrend, double tau);

// Critical values of the Dickey-Fuller t statistic, MacKinnon (2010) response
// surface c0 + c1/T + c2/T^2 + c3/T^3 at T = nobs for n_vars = 1 and
// nobs != 0; the asymptotic c0 otherwise.
CriticalValues mackinnon_crit(unsigned ntrend, std::uint64_t n_vars, std::uint64_t nobs);

namespace detail {

// c[0] + c[1] x + ... + c[k-1] x^(k-1) by Horner's rule.
double horner(const double* c, int k, double x);
// Standard normal distribution function of a response-surface value.
double phi(double x);
// p-value of a tau surface (MacKinnon 1994): 1 above hi, 0 below lo, the
// quadratic small_p at or below star, the cubic large_p above it.
double tau_surface_p(const double (&large_p)[4], const double (&small_p)[3], double star, double lo, double hi,
                     double tau);
// The three rows c0 + c1/T + c2/T^2 + c3/T^3 at T = nobs.
CriticalValues crit_surface(const double (&rows)[3][4], double nobs);

}  // namespace detail
}  // namespace velkor::diag
