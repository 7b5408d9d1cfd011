#include "velkor_diag/mackinnon.hpp"

#include <limits>

#include "velkor_common/error.hpp"
#include "velkor_stats/normal.hpp"

namespace velkor::diag {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct UnitRootSurface {
  double large_p[4];   // cubic in tau above tau_star
  double crit[3][4];   // 1 %, 5 %, 10 % rows, c0 + c1/T + c2/T^2 + c3/T^3
  double tau_star;
  double tau_min;
  double tau_max;
  double small_p[3];   // quadratic in tau at or below tau_star
};

// Indexed by ntrend. p-value surfaces: MacKinnon (1994), Tables 3 and 4
// (N = 1), the published coefficients multiplied by their power-of-ten scale
// in double arithmetic. Critical values: MacKinnon (2010), Table 2 (N = 1).
constexpr UnitRootSurface kUnitRoot[3] = {
    // no deterministic terms
    {{0.4797, 0.9355700000000001, -0.06999, 0.033066},
     {{-2.56574, -2.2358, -3.627, 0.0}, {-1.941, -0.2686, -3.365, 31.223}, {-1.61682, 0.2656, -2.714, 25.364}},
     -1.04, -19.04, kInf,
     {0.6344, 1.2378, 0.032496000000000004}},
    // constant
    {{1.7339, 0.9320200000000001, -0.12745, -0.010368},
     {{-3.43035, -6.5393, -16.786, -79.433}, {-2.86154, -2.8903, -4.234, -40.04}, {-2.56677, -1.5384, -2.809, 0.0}},
     -1.61, -18.83, 2.74,
     {2.1659, 1.4412, 0.038269000000000004}},
    // constant and linear trend
    {{2.5261, 0.6165400000000001, -0.37956, -0.060285000000000005},
     {{-3.95877, -9.0531, -28.428, -134.155}, {-3.41049, -4.3904, -9.036, -45.374}, {-3.12705, -2.5856, -3.925, -22.38}},
     -2.89, -16.18, 0.7,
     {3.2512, 1.6047, 0.049588}},
};

const UnitRootSurface& surface(unsigned ntrend) {
  check_invariant(ntrend <= 2, "mackinnon: ntrend must be 0, 1 or 2");
  return kUnitRoot[ntrend];
}

}  // namespace

namespace detail {

double horner(const double* c, int k, double x) {
  double acc = c[k - 1];
  for (int i = k - 2; i >= 0; --i) acc = acc * x + c[i];
  return acc;
}

double phi(double x) { return stats::StdNormal{}.cdf(x); }

double tau_surface_p(const double (&large_p)[4], const double (&small_p)[3], double star, double lo, double hi,
                     double tau) {
  if (tau > hi) return 1.0;
  if (tau < lo) return 0.0;
  if (tau <= star) return phi(horner(small_p, 3, tau));  // NaN falls through to the cubic
  return phi(horner(large_p, 4, tau));
}

CriticalValues crit_surface(const double (&rows)[3][4], double nobs) {
  const double u = 1.0 / nobs;
  return {horner(rows[0], 4, u), horner(rows[1], 4, u), horner(rows[2], 4, u)};
}

}  // namespace detail

double mackinnon_p(unsigned ntrend, double tau) {
  const UnitRootSurface& s = surface(ntrend);
  return detail::tau_surface_p(s.large_p, s.small_p, s.tau_star, s.tau_min, s.tau_max, tau);
}

CriticalValues mackinnon_crit(unsigned ntrend, std::uint64_t n_vars, std::uint64_t nobs) {
  const UnitRootSurface& s = surface(ntrend);
  if (n_vars == 1 && nobs != 0) return detail::crit_surface(s.crit, static_cast<double>(nobs));
  return {s.crit[0][0], s.crit[1][0], s.crit[2][0]};
}

}  // namespace velkor::diag
