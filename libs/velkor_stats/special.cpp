#include "velkor_stats/special.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velkor_common/constants.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::stats {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;   // 2^-52
constexpr double kTiny = 0x1p-970;                // 1.0020841800044864e-292
constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;
constexpr std::uint32_t kGammaMaxIter = 2000;
constexpr std::uint32_t kBetaMaxIter = 500;
constexpr int kInvGammaRounds = 100;

// Lanczos (1964) series with g = 7 and nine terms; coefficients of
// P. Godfrey (2001), "A note on the computation of the convergent Lanczos
// complex gamma approximation".
constexpr double kLanczos[9] = {
    0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
    771.32342877765313,   -176.61502916214059,   12.507343278686905,
    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7,
};

// W. J. Cody (1969), "Rational Chebyshev approximations for the error
// function", Math. Comp. 23, 631-637; coefficients as published in his
// routine CALERF (SPECFUN, 1990). erfc on 0.46875 < y <= 4:
constexpr double kErfcC[9] = {
    5.64188496988670089e-1, 8.88314979438837594e0, 6.61191906371416295e1,
    2.98635138197400131e2,  8.81952221241769090e2, 1.71204761263407058e3,
    2.05107837782607147e3,  1.23033935479799725e3, 2.15311535474403846e-8,
};
constexpr double kErfcD[8] = {
    1.57449261107098347e1, 1.17693950891312499e2, 5.37181101862009858e2, 1.62138957456669019e3,
    3.29079923573345963e3, 4.36261909014324716e3, 3.43936767414372164e3, 1.23033935480374942e3,
};
// erfc on y > 4, in w = 1/y^2:
constexpr double kErfcP[6] = {
    3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
    1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2,
};
constexpr double kErfcQ[5] = {
    2.56852019228982242e0, 1.87295284992346047e0, 5.27905102951428412e-1,
    6.05183413124413191e-2, 2.33520497626869185e-3,
};
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kErfcUnderflow = 26.543;  // CALERF's XBIG

// M. J. Wichura (1988), "Algorithm AS 241: The percentage points of the
// normal distribution", Applied Statistics 37(3), 477-484 (PPND16).
// Coefficients in ascending powers. Central region |p - 0.5| <= 0.425:
constexpr double kPpndA[8] = {
    3.3871328727963666080e0, 1.3314166789178437745e2, 1.9715909503065514427e3,
    1.3731693765509461125e4, 4.5921953931549871457e4, 6.7265770927008700853e4,
    3.3430575583588128105e4, 2.5090809287301226727e3,
};
constexpr double kPpndB[8] = {
    1.0,                     4.2313330701600911252e1, 6.8718700749205790830e2,
    5.3941960214247511077e3, 2.1213794301586595867e4, 3.9307895800092710610e4,
    2.8729085735721942674e4, 5.2264952788528545610e3,
};
// Intermediate region, r = sqrt(-ln(min(p, 1 - p))) <= 5, in r - 1.6:
constexpr double kPpndC[8] = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4,
};
constexpr double kPpndD[8] = {
    1.0,                       2.05319162663775882187e0,  1.67638483018380384940e0,
    6.89767334985100004550e-1, 1.48103976427480074590e-1, 1.51986665636164571966e-2,
    5.47593808499534494600e-4, 1.05075007164441684324e-9,
};
// Tail region r > 5, in r - 5:
constexpr double kPpndE[8] = {
    6.65790464350110377720e0,  5.46378491116411436990e0,  1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7,
};
constexpr double kPpndF[8] = {
    1.0,                       5.99832206555887937690e-1, 1.36929880922735805310e-1,
    1.48753612908506148525e-2, 7.86869131145613259100e-4, 1.84631831751005468180e-5,
    1.42151175831644588870e-7, 2.04426310338993978564e-15,
};

bool positive_finite(double v) { return v > 0.0 && v < kInf; }

// Horner's rule for a degree-7 polynomial with ascending coefficients.
double horner7(const double (&c)[8], double r) {
  double v = c[7];
  for (int i = 6; i >= 0; --i) v = v * r + c[i];
  return v;
}

// exp(a ln(x) - x - ln Gamma(a)), the prefactor of both incomplete gamma forms.
double gamma_front(double a, double x) { return std::exp((a * std::log(x) - x) - ln_gamma(a)); }

// One modified-Lentz update of d and c with partial numerator aa and
// denominator bb (Thompson and Barnett 1986); returns the factor d c.
double lentz_step(double aa, double bb, double& d, double& c) {
  d = aa * d + bb;
  c = bb + aa / c;
  if (std::fabs(c) < kTiny) c = kTiny;
  d = std::fabs(d) < kTiny ? 1.0 / kTiny : 1.0 / d;
  return d * c;
}

}  // namespace

double ln_gamma(double x) noexcept {
  if (std::isnan(x)) return x;
  if (x == 1.0 || x == 2.0) return 0.0;
  // +inf would give inf - inf in the Lanczos form below.
  if (x == kInf) return kInf;
  if (x < 0.5) {
    if (x <= 0.0 && x == std::floor(x)) return kInf;
    return kLnPi - std::log(std::fabs(std::sin(kPi * x))) - ln_gamma(1.0 - x);
  }
  const double z = x - 1.0;
  double s = kLanczos[0];
  for (int i = 1; i < 9; ++i) s += kLanczos[i] / (z + i);
  const double t = (z + 7.0) + 0.5;
  return ((z + 0.5) * std::log(t) + kHalfLn2Pi - t) + std::log(s);
}

// Press, Teukolsky, Vetterling and Flannery (2007), Numerical Recipes,
// 3rd ed., eq. 6.2.5.
double gamma_p_series(double a, double x) {
  double ap = a;
  double term = 1.0 / a;
  double sum = term;
  for (std::uint32_t n = 0; n < kGammaMaxIter; ++n) {
    ap += 1.0;
    term *= x / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEps) return sum * gamma_front(a, x);
  }
  throw StatsError::no_convergence("incomplete gamma series", kGammaMaxIter);
}

// Press et al. (2007), eq. 6.2.7, by the modified Lentz method.
double gamma_q_cf(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = std::fabs(b) < kTiny ? 1.0 / kTiny : 1.0 / b;
  double h = d;
  for (std::uint32_t i = 1; i <= kGammaMaxIter; ++i) {
    const double fi = static_cast<double>(i);
    const double an = -fi * (fi - a);
    b += 2.0;
    const double del = lentz_step(an, b, d, c);
    h *= del;
    if (std::fabs(del - 1.0) <= kEps) return gamma_front(a, x) * h;
  }
  throw StatsError::no_convergence("incomplete gamma continued fraction", kGammaMaxIter);
}

double gamma_p(double a, double x) {
  if (x < 0.0) throw StatsError::out_of_domain("x", x, "x >= 0");
  if (x == 0.0) return 0.0;
  if (x == kInf) return 1.0;
  if (x < a + 1.0) return gamma_p_series(a, x);
  return 1.0 - gamma_q_cf(a, x);
}

// Start as in Press et al. (2007), sec. 6.2.1 (invgammp): Abramowitz and
// Stegun 26.2.23 with Wilson-Hilferty for a > 1, a power-law head and
// exponential tail for a <= 1. Then a bracket is grown around the root and
// Halley steps are taken, falling back to bisection outside the bracket.
double inv_gamma_p(double a, double p) {
  if (!positive_finite(a)) throw StatsError::out_of_domain("a", a, "0 < a < inf");
  if (!(p >= 0.0 && p <= 1.0)) throw StatsError::out_of_domain("p", p, "0 <= p <= 1");
  if (p == 0.0) return 0.0;
  if (p == 1.0) return kInf;

  const double g = ln_gamma(a);
  const double a1 = a - 1.0;
  double lna1 = 0.0;
  double front = 0.0;
  double x0;
  if (a > 1.0) {
    lna1 = std::log(a1);
    front = std::exp(a1 * (lna1 - 1.0) - g);
    const double pp = p < 0.5 ? p : 1.0 - p;
    const double t = std::sqrt(-2.0 * std::log(pp));
    double z = (2.30753 + 0.27061 * t) / (1.0 + t * (0.99229 + 0.04481 * t)) - t;
    if (p < 0.5) z = -z;
    const double w = 1.0 - 1.0 / (9.0 * a) - z / (3.0 * std::sqrt(a));
    x0 = a * (w * w * w);
    if (!(x0 >= 0.001)) x0 = 0.001;
  } else {
    const double t = 1.0 - a * (0.253 + 0.12 * a);
    x0 = p < t ? std::pow(p / t, 1.0 / a) : 1.0 - std::log(1.0 - (p - t) / (1.0 - t));
  }
  if (!(x0 > 0.0)) x0 = 0.001;

  const double f0 = x0 == kInf ? 1.0 - p : gamma_p(a, x0) - p;
  if (f0 == 0.0 || std::isnan(f0)) return x0;

  double lo, hi;
  double step = std::max(x0 / 2.0, 1.0);
  if (f0 < 0.0) {
    lo = x0;
    hi = x0 + step;
    while (gamma_p(a, hi) < p) {
      step *= 2.0;
      lo = hi;
      hi += step;
      if (!std::isfinite(hi)) {
        hi = lo;
        break;
      }
    }
  } else {
    hi = x0;
    lo = std::max(x0 - step, 0.0);
    while (lo > 0.0 && gamma_p(a, lo) > p) {
      step *= 2.0;
      hi = lo;
      lo = std::max(lo - step, 0.0);
    }
  }

  double x = x0;
  for (int round = 0; round < kInvGammaRounds; ++round) {
    const double f = gamma_p(a, x) - p;
    if (f > 0.0) {
      hi = x;
    } else if (f < 0.0) {
      lo = x;
    } else {
      return x;  // exact root, or NaN
    }
    const double dens = a > 1.0 ? front * std::exp(a1 * (std::log(x) - lna1) - (x - a1))
                                : std::exp(a1 * std::log(x) - x - g);
    double xn = std::numeric_limits<double>::quiet_NaN();
    if (positive_finite(dens)) {
      const double u = f / dens;
      xn = x - u / (1.0 - 0.5 * std::min(1.0, u * (a1 / x - 1.0)));
    }
    if (!(lo < xn && xn < hi)) xn = (lo + hi) / 2.0;
    if (std::fabs(xn - x) <= 1e-13 * std::max(xn, 1e-300) ||
        hi - lo <= 0x1p-49 * std::max(hi, 1e-300)) {
      return xn;
    }
    x = xn;
  }
  return (lo + hi) / 2.0;
}

// Press et al. (2007), eq. 6.4.5 (betacf), by the modified Lentz method.
double beta_cf(double a, double b, double x) {
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  d = std::fabs(d) < kTiny ? 1.0 / kTiny : 1.0 / d;
  double h = d;
  for (std::uint32_t m = 1; m <= kBetaMaxIter; ++m) {
    const double fm = static_cast<double>(m);
    const double m2 = 2.0 * fm;
    double aa = x * ((b - fm) * fm) / ((qam + m2) * (a + m2));
    h *= lentz_step(aa, 1.0, d, c);
    aa = x * (-(a + fm) * (qab + fm)) / ((a + m2) * (qap + m2));
    const double del = lentz_step(aa, 1.0, d, c);
    h *= del;
    if (std::fabs(del - 1.0) <= kEps) return h;
  }
  throw StatsError::no_convergence("incomplete beta continued fraction", kBetaMaxIter);
}

double beta_inc(double a, double b, double x) {
  if (!positive_finite(a)) throw StatsError::out_of_domain("a", a, "0 < a < inf");
  if (!positive_finite(b)) throw StatsError::out_of_domain("b", b, "0 < b < inf");
  if (!(x >= 0.0 && x <= 1.0)) throw StatsError::out_of_domain("x", x, "0 <= x <= 1");
  if (x == 0.0) return 0.0;
  if (x == 1.0) return 1.0;
  const double front =
      std::exp(ln_gamma(a + b) - ln_gamma(a) - ln_gamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_cf(a, b, x) / a;
  return 1.0 - front * beta_cf(b, a, 1.0 - x) / b;
}

// The erfc branch of Cody's CALERF, with its split exp(-y^2) for accuracy.
double erfc_abs(double y) noexcept {
  if (y >= kErfcUnderflow) return 0.0;
  double r;
  if (y <= 4.0) {
    double num = kErfcC[8] * y;
    double den = y;
    for (int i = 0; i < 7; ++i) {
      num = (num + kErfcC[i]) * y;
      den = (den + kErfcD[i]) * y;
    }
    r = (num + kErfcC[7]) / (den + kErfcD[7]);
  } else {
    const double w = 1.0 / (y * y);
    double num = kErfcP[5] * w;
    double den = w;
    for (int i = 0; i < 4; ++i) {
      num = (num + kErfcP[i]) * w;
      den = (den + kErfcQ[i]) * w;
    }
    r = w * (num + kErfcP[4]) / (den + kErfcQ[4]);
    r = (kInvSqrtPi - r) / y;
  }
  const double s = std::trunc(y * 16.0) / 16.0;
  return std::exp(-s * s) * std::exp(-(y - s) * (y + s)) * r;
}

double inv_norm_cdf(double p) {
  if (!(p > 0.0 && p < 1.0)) throw StatsError::out_of_domain("p", p, "0 < p < 1");
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q * horner7(kPpndA, r) / horner7(kPpndB, r);
  }
  double r = std::sqrt(-std::log(q < 0.0 ? p : 1.0 - p));
  double v;
  if (r <= 5.0) {
    r -= 1.6;
    v = horner7(kPpndC, r) / horner7(kPpndD, r);
  } else {
    r -= 5.0;
    v = horner7(kPpndE, r) / horner7(kPpndF, r);
  }
  return q < 0.0 ? -v : v;
}

}  // namespace velkor::stats
