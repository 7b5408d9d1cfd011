"""Writes scipy_values.txt, read by reference_test.cpp.

Reference values from SciPy (scipy.special gammaln, gammainc, gammaincc,
gammaincinv, betainc, erfc, ndtri; scipy.stats norm, t, chi2) on a grid that
covers far tails, small and huge shapes and the branch switch points of the
velkor_stats algorithms. Generated with scipy 1.17.1 / numpy 2.4.6.
Run from this folder: python make_fixture.py

Each line is `name rtol atol args... want`; a value passes when
|got - want| <= rtol |want| + atol.

Tolerances. Moderate arguments get rtol = 1e-12. Where the algorithms cannot
reach that, the line gets the error they must make, times a margin K = 4:
- An exponent summed from terms of size T (a ln x, x, ln Gamma(a), ...)
  carries an absolute error of about eps T, which becomes a relative error
  eps T of its exp: large shapes lose digits this way (`exponent_err`).
- A probability formed as 1 - (something) near 1 carries an absolute error
  of about eps, large relative to a small result (P near 1 formed as 1 - Q,
  and the other way round).
- ln Gamma near its zeros (x = 1, 2, and between negative poles) can only be
  held to an absolute error (the size of the summed terms times eps).
- An inverse turns the error dP of its forward function into dP / pdf(x).
- Rounding of the scaled argument (x / sqrt(2) for the normal, df / (t^2 + df)
  for Student's t) perturbs the input, so the result moves by |f'| times it.
Six values the functions promise carry fixed, tight tolerances (`PROMISED`).
"""
import math

import numpy as np
from scipy import special as sp
from scipy import stats as st

EPS = 2.0**-52
K = 4.0
RTOL = 1e-12
nextafter = np.nextafter


def lgam_err(x):
    """Absolute rounding error of ln Gamma(x): Lanczos terms (x - 0.5) ln(x + 6.5)
    and x + 6.5; below 0.5 the reflection adds ln|sin(pi x)|, whose argument
    pi x is rounded."""
    if x >= 0.5:
        return EPS * (abs((x - 0.5) * math.log(x + 6.5)) + x + 8.0)
    sin_cond = abs(math.pi * x / math.tan(math.pi * x)) if x != 0 else 1.0
    return EPS * (3.0 + sin_cond) + lgam_err(1.0 - x)


def exponent_err(*terms):
    return EPS * sum(abs(t) for t in terms)


def gamma_front_err(a, x):
    """Relative error of exp(a ln x - x - ln Gamma(a)) and of the series or
    continued fraction it multiplies (about sqrt(a) steps)."""
    return (exponent_err(a * math.log(x), x, sp.gammaln(a)) + lgam_err(a)
            + EPS * (10 + math.sqrt(a)))


def beta_front_err(a, b, x):
    """Relative error of the incomplete-beta prefactor and continued fraction."""
    return (exponent_err(sp.gammaln(a + b), sp.gammaln(a), sp.gammaln(b),
                         a * math.log(x), b * math.log1p(-x))
            + lgam_err(a + b) + lgam_err(a) + lgam_err(b) + EPS * (10 + math.sqrt(a + b)))


def p_err(a, x):
    """Absolute error of P(a, x) as computed: by the series below a + 1,
    as 1 - Q above."""
    if x < a + 1:
        return gamma_front_err(a, x) * sp.gammainc(a, x)
    return EPS + gamma_front_err(a, x) * sp.gammaincc(a, x)


def q_err(a, x):
    """Absolute error of Q(a, x) as computed: as 1 - P below a + 1, by the
    continued fraction above."""
    if x < a + 1:
        return EPS + gamma_front_err(a, x) * sp.gammainc(a, x)
    return gamma_front_err(a, x) * sp.gammaincc(a, x)


def beta_err(a, b, x):
    """Absolute error of I_x(a, b): relative on the direct side, 1 - (...)
    beyond the switch point."""
    d = beta_front_err(a, b, x)
    if x < (a + 1) / (a + b + 2):
        return d * sp.betainc(a, b, x)
    return EPS + d * sp.betaincc(a, b, x)


rows = []


def add(name, args, want, atol=0.0, rtol=RTOL):
    # Results that underflow below the normal range are left out: SciPy and
    # these algorithms flush to zero at different points.
    if abs(want) < 1e-300:
        return
    rows.append((name, float(rtol), float(K * atol), [float(v) for v in args], float(want)))


# ln Gamma -----------------------------------------------------------------
for x in [1e-300, 1e-10, 1e-3, 0.1, 0.4999999999999999, 0.5, 0.75, 0.9, 0.999, 1.001, 1.1,
          1.5, 1.9, 1.999, 2.001, 2.1, 3, 7.5, 10, 33.3, 100, 171.5, 1e3, 1e5, 1e10, 1e15,
          1e100, 1e300, -1e-8, -0.25, -1.5, -2.75, -2.999, -10.3, -100.5, -1e5 - 0.5]:
    add("gammaln", [x], sp.gammaln(x), atol=lgam_err(x))

# P(a, x), Q(a, x) ---------------------------------------------------------
SHAPES = [1e-10, 1e-3, 0.1, 0.5, 1, 2.5, 10, 100, 1e3, 1e4, 5e4]
for a in SHAPES:
    xs = [a * m for m in [1e-3, 0.1, 0.5, 0.9, 1.0, 1.1, 2, 5]] + [nextafter(a + 1, 0), a + 1]
    if a <= 10:
        xs += [1e-300, 1e-20, 50 + 3 * a, 600.0]
    for x in xs:
        add("gammainc", [a, x], sp.gammainc(a, x), atol=p_err(a, x))
    # The continued fraction serves x >= a + 1 only.
    for x in sorted({max(a * m, a + 1) for m in [1.0, 2, 5, 20]} | {a + 700}):
        add("gammaincc", [a, x], sp.gammaincc(a, x), atol=q_err(a, x))

# Inverse of P(a, .) -------------------------------------------------------
# Only quantiles above 1e-300: where the root underflows (a <= 1 with a small
# p) the bisection floor after 100 rounds is returned instead of 0.
for a in [1e-3, 0.1, 0.5, 1, nextafter(1, 2), 1.5, 2.5, 10, 100, 1e3, 1e4]:
    ps = [1e-10, 1e-3, 0.1, 0.5, 0.9, 0.999, 1 - 1e-10]
    if a >= 0.5:
        ps += [1e-50]
    if a <= 1:
        t = 1 - a * (0.253 + 0.12 * a)  # start switches between power law and tail
        ps += [nextafter(t, 0), t]
    for p in ps:
        x = sp.gammaincinv(a, p)
        if x < 1e-300:
            continue
        add("gammaincinv", [a, p], x, atol=p_err(a, x) / st.gamma.pdf(x, a))

# I_x(a, b) ----------------------------------------------------------------
BETA_SHAPES = [0.1, 0.5, 1, 2.5, 10, 100, 1e3, 1e4]
for a in BETA_SHAPES:
    for b in BETA_SHAPES:
        sw = (a + 1) / (a + b + 2)
        for x in [1e-10 * sw, 0.5 * sw, nextafter(sw, 0), sw, nextafter(sw, 1),
                  sw + 0.5 * (1 - sw), 1 - 1e-10 * (1 - sw)]:
            if 0 < x < 1:
                add("betainc", [a, b, x], sp.betainc(a, b, x), atol=beta_err(a, b, x))

# erfc on (0.46875, 26.543) --------------------------------------------------
for y in [nextafter(0.46875, 1), 0.5, 1, 2, 3.99, 4, nextafter(4, 5), 5, 10, 20, 26.5, 26.54]:
    add("erfc", [y], sp.erfc(y))

# Normal quantile ----------------------------------------------------------
for p in [1e-300, 1e-100, 1e-20, 1e-10, nextafter(math.exp(-25), 0), math.exp(-25),
          nextafter(math.exp(-25), 1), 1e-3, nextafter(0.075, 0), 0.075, 0.3, 0.5 - 1e-10,
          0.5 + 1e-10, 0.925, nextafter(0.925, 1), 0.999, 1 - 1e-10, 1 - 2**-53]:
    add("ndtri", [p], sp.ndtri(p))

# Standard normal: both tails, the erf/erfc switch at |x| = 0.46875 sqrt(2)
# and the erfc switch at |x| = 4 sqrt(2); beyond |x| = 26.543 sqrt(2) the
# result is 0 by design (tested separately).
SW1, SW2 = 0.46875 * math.sqrt(2), 4 * math.sqrt(2)
NORM_X = [-37.5, -37, -20, -10, -nextafter(SW2, 9), -SW2, -nextafter(SW2, 0), -3,
          -nextafter(SW1, 9), -SW1, -nextafter(SW1, 0), -0.1, 1e-10, 0.5, 1, 1.959963984540054, 3,
          SW2, nextafter(SW2, 9), 8, 20, 37, 37.5]
for x in NORM_X:
    z2 = x * x / 2
    add("norm_cdf", [x], st.norm.cdf(x), atol=2 * EPS * z2 * st.norm.cdf(x))
    add("norm_sf", [x], st.norm.sf(x), atol=2 * EPS * z2 * st.norm.sf(x))

# Student's t --------------------------------------------------------------
for df in [0.5, 1, 2.5, 5, 30, 1e3, 1e4, 1e6]:
    for t in [-50, -3, -1, -1e-4, 1e-8, 1e-4, 0.1, 0.5, 1, 2, 5, 50, 1e3, 1e5]:
        want = st.t.sf(t, df)
        x = df / (t * t + df)
        # x is rounded (eps x), i.e. t is perturbed by eps (t^2 + df) / |t|;
        # at worst (x rounds to 1) the whole departure from 0.5 is lost.
        arg = min(st.t.pdf(t, df) * EPS * (t * t + df) / abs(t), abs(0.5 - want))
        beta = beta_err(df / 2, 0.5, x) if 0 < x < 1 else 0.0
        add("t_sf", [t, df], want, atol=arg + 0.5 * beta)

# Chi-square survival and quantile -----------------------------------------
for df in [1e-3, 0.5, 1, 2, 3.7, 10, 100, 1e3, 1e4]:
    xs = [df * m for m in [1e-3, 0.1, 0.5, 1, 2, 5]] + [nextafter(df + 2, 0), df + 2]
    if df <= 10:
        xs += [1e-200, 1400.0]
    for x in xs:
        add("chi2_sf", [x, df], st.chi2.sf(x, df), atol=q_err(df / 2, x / 2))
for df in [0.5, 1, 2, 3.7, 10, 100, 1e3, 1e4]:
    for u in [1e-10, 0.01, 0.05, 0.5, 0.95, 0.99, 1 - 1e-10]:
        x = st.chi2.ppf(u, df)
        add("chi2_ppf", [u, df], x, atol=p_err(df / 2, x / 2) / st.chi2.pdf(x, df))

# Values the functions promise ---------------------------------------------
PROMISED = [
    ("ndtri", [0.975], sp.ndtri(0.975), 1e-15),
    ("norm_sf", [1.959963984540054], st.norm.sf(1.959963984540054), 1e-15),
    ("gammaln", [0.25], sp.gammaln(0.25), 1e-14),
    ("gammaln", [-0.5], sp.gammaln(-0.5), 1e-14),
    ("gammaincinv", [1.0, 0.5], sp.gammaincinv(1.0, 0.5), 1e-13),
    ("chi2_ppf", [0.5, 2.0], st.chi2.ppf(0.5, 2.0), 1e-13),
]
for name, args, want, rtol in PROMISED:
    add(name, args, want, rtol=rtol)

with open("scipy_values.txt", "w") as f:
    f.write(f"# scipy {__import__('scipy').__version__}: name rtol atol args... want\n")
    for name, rtol, atol, args, want in rows:
        assert math.isfinite(want), (name, args, want)
        f.write(" ".join([name, repr(rtol), repr(atol)] + [repr(v) for v in args] + [repr(want)]) + "\n")
