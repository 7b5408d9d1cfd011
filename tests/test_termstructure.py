"""Nelson-Siegel, Svensson, dynamic Nelson-Siegel and the AFNS adjustment,
compared with NumPy least squares on the loadings of Diebold and Li (2006),
SciPy's bounded scalar minimiser and a quadrature of the AFNS integral."""
import numpy as np
import pytest
from numpy.testing import assert_allclose
from scipy.integrate import quad
from scipy.optimize import minimize_scalar

MONTHS = np.array([3, 6, 9, 12, 15, 18, 21, 24, 30, 36, 48, 60, 72, 84, 96, 108, 120.0])
YEARS = np.array([0.25, 0.5, 1, 2, 3, 5, 7, 10, 20, 30.0])


def ns_columns(tau, lam):
    x = lam * tau
    slope = (1 - np.exp(-x)) / x
    return np.column_stack([np.ones_like(tau), slope, slope - np.exp(-x)])


def sv_columns(tau, lam1, lam2):
    x2 = lam2 * tau
    return np.column_stack([ns_columns(tau, lam1), (1 - np.exp(-x2)) / x2 - np.exp(-x2)])


def lstsq_fit(cols, y):
    beta = np.linalg.lstsq(cols, y, rcond=None)[0]
    resid = y - cols @ beta
    return beta, resid, 1 - resid @ resid / ((y - y.mean()) @ (y - y.mean()))


def curve(shape, tau, scale):
    """Yield curves in percent; `scale` converts maturities to months."""
    m = tau * scale
    rng = np.random.default_rng(int(m.size))
    return {
        "smooth": 2.0 + 3.0 * (1 - np.exp(-m / 30)),
        "humped": 4.0 - 1.0 * np.exp(-m / 15) + 2.5 * (m / 20) * np.exp(-m / 20),
        "inverted": 3.0 + 2.0 * np.exp(-m / 25),
        "noisy": 4.0 - 2.0 * np.exp(-m / 20) + 0.8 * (m / 30) * np.exp(-m / 30) + 0.05 * rng.standard_normal(m.size),
    }[shape]


GRIDS = {
    "months17": (MONTHS, 1.0, 0.0609),
    "months4": (MONTHS[[0, 3, 8, 16]], 1.0, 0.0609),
    "years10": (YEARS, 12.0, 0.0609 * 12),
    "months30": (np.linspace(1, 360, 30), 1.0, 0.0609),
}


@pytest.mark.parametrize("grid", GRIDS)
@pytest.mark.parametrize("shape", ["smooth", "humped", "inverted", "noisy"])
def test_fixed_decay_fits_match_lstsq(core, grid, shape):
    tau, scale, lam = GRIDS[grid]
    y = curve(shape, tau, scale)
    out = core.nelson_siegel(tau, y, lam)
    assert list(out) == ["level", "slope", "curvature", "factors", "lambda", "residuals", "rsquared"]
    beta, resid, r2 = lstsq_fit(ns_columns(tau, lam), y)
    assert_allclose(out["factors"], beta, rtol=1e-9, atol=1e-12)
    assert [out["level"], out["slope"], out["curvature"]] == list(out["factors"])
    assert out["lambda"] == lam
    assert_allclose(out["residuals"], resid, rtol=1e-9, atol=1e-11)
    assert_allclose(out["rsquared"], r2, rtol=1e-9)
    if tau.size >= 5:
        lam2 = 3 * lam
        sv = core.svensson(tau, y, lam, lam2)
        assert list(sv) == ["factors", "lambda1", "lambda2", "residuals", "rsquared"]
        beta, resid, r2 = lstsq_fit(sv_columns(tau, lam, lam2), y)
        assert_allclose(sv["factors"], beta, rtol=1e-9, atol=1e-11)
        assert (sv["lambda1"], sv["lambda2"]) == (lam, lam2)
        assert_allclose(sv["residuals"], resid, rtol=1e-9, atol=1e-11)
        assert_allclose(sv["rsquared"], r2, rtol=1e-9)


def test_flat_curve(core):
    out = core.nelson_siegel(MONTHS, np.full(MONTHS.size, 4.25))
    assert np.isnan(out["rsquared"])
    assert_allclose(out["factors"][0] + out["factors"][1], 4.25, rtol=1e-12)
    assert np.all(np.isfinite(out["residuals"]))
    assert np.isnan(core.svensson(MONTHS, np.full(MONTHS.size, 4.25), 0.06, 0.2)["rsquared"])


def ssr_profile(tau, y):
    def f(lam):
        resid = lstsq_fit(ns_columns(tau, lam), y)[1]
        return resid @ resid
    return f


@pytest.mark.parametrize("grid, shape, start, bounds, unimodal", [
    ("months17", "humped", 0.0609, (0.005, 0.5), True),
    ("months17", "noisy", 0.0609, (0.005, 0.5), False),
    ("months17", "smooth", 0.02, (0.005, 0.5), False),  # an exact curve of decay 1/30
    ("years10", "humped", 0.7308, (0.05, 5.0), True),
    ("months30", "noisy", 0.1, (0.005, 0.5), True),
])
def test_decay_search_matches_scipy(core, grid, shape, start, bounds, unimodal):
    tau, scale, _ = GRIDS[grid]
    y = curve(shape, tau, scale)
    out = core.nelson_siegel(tau, y, start, True)
    f = ssr_profile(tau, y)
    oracle = minimize_scalar(f, bounds=bounds, method="bounded", options={"xatol": 1e-10})
    ours = out["residuals"] @ out["residuals"]
    assert ours <= oracle.fun * (1 + 1e-8)
    assert_allclose(ours, f(out["lambda"]), rtol=1e-9, atol=1e-20)
    if unimodal:
        assert_allclose(out["lambda"], oracle.x, rtol=1e-4)
    if shape == "smooth":
        assert_allclose(out["lambda"], 1 / 30, rtol=1e-4)
    fixed = core.nelson_siegel(tau, y, out["lambda"])
    assert_allclose(fixed["factors"], out["factors"], rtol=1e-12)


def dns_panel(t, seed=0):
    """Monthly curves driven by AR(1) level, slope and curvature factors."""
    rng = np.random.default_rng(seed)
    f = np.zeros((t, 3))
    f[0] = [5.0, -1.5, 1.0]
    for s in range(1, t):
        f[s] = [0.5, -0.2, 0.1] + np.array([0.9, 0.85, 0.7]) * f[s - 1] + rng.standard_normal(3) * [0.2, 0.3, 0.5]
    return f @ ns_columns(MONTHS, 0.0609).T + 0.03 * rng.standard_normal((t, MONTHS.size))


@pytest.mark.parametrize("t, decay", [(4, 0.0609), (60, 0.0609), (240, 0.05)])
def test_dynamic_ns_matches_numpy_two_step(core, t, decay):
    panel = dns_panel(t)
    out = core.dynamic_ns(panel, MONTHS, decay)
    assert list(out) == ["maturities", "lambda", "factors", "rsquared", "level", "slope", "curvature", "forecast"]
    assert list(out["forecast"]) == ["factors", "yields", "ar1_intercept", "ar1_phi"]
    cols = ns_columns(MONTHS, decay)
    fits = [lstsq_fit(cols, row) for row in panel]
    factors = np.array([b for b, _, _ in fits])
    assert_allclose(out["maturities"], MONTHS)
    assert out["lambda"] == decay
    assert_allclose(out["factors"], factors, rtol=1e-9, atol=1e-12)
    assert_allclose(out["rsquared"], [r2 for _, _, r2 in fits], rtol=1e-9)
    for k, key in enumerate(["level", "slope", "curvature"]):
        assert_allclose(out[key], factors[:, k], rtol=1e-9, atol=1e-12)
    ar = np.array([np.linalg.lstsq(np.column_stack([np.ones(t - 1), factors[:-1, k]]), factors[1:, k], rcond=None)[0]
                   for k in range(3)])
    fc = ar[:, 0] + ar[:, 1] * factors[-1]
    assert_allclose(out["forecast"]["ar1_intercept"], ar[:, 0], rtol=1e-9, atol=1e-12)
    assert_allclose(out["forecast"]["ar1_phi"], ar[:, 1], rtol=1e-9, atol=1e-12)
    assert_allclose(out["forecast"]["factors"], fc, rtol=1e-9, atol=1e-12)
    assert_allclose(out["forecast"]["yields"], cols @ fc, rtol=1e-9, atol=1e-12)


def afns_integral(tau, sigma, lam):
    def integrand(s):
        e = np.exp(-lam * s)
        b = np.array([s, (1 - e) / lam, (1 - e) / lam - s * e])
        return np.sum(np.asarray(sigma) ** 2 * b**2)
    return -quad(integrand, 0, tau, epsabs=0, epsrel=1e-13, limit=200)[0] / (2 * tau)


@pytest.mark.parametrize("sigma, lam", [((0.01, 0.02, 0.03), 0.0609), ((0.005, 0.0, 0.02), 0.5),
                                        ((0.0, 0.01, 0.0), 0.0609), ((0.0, 0.0, 0.02), 0.0609)])
def test_afns_adjustment_solves_its_integral(core, sigma, lam):
    tau = np.array([0.2, 1.64, 3, 12, 60, 120, 360.0])
    tau = tau[lam * tau >= 0.1]
    out = core.afns_adjustment(tau, np.array(sigma), lam)
    assert isinstance(out, np.ndarray) and out.shape == tau.shape
    assert_allclose(out, [afns_integral(t, sigma, lam) for t in tau], rtol=1e-9)
    # Below lambda * tau = 0.1 the closed form cancels; it stays close.
    small = np.array([0.01, 0.03]) / lam
    assert_allclose(core.afns_adjustment(small, np.array(sigma), lam),
                    [afns_integral(t, sigma, lam) for t in small], rtol=1e-3)


def test_afns_adjustment_special_cases(core):
    s = 0.013
    assert_allclose(core.afns_adjustment(MONTHS, np.array([s, 0.0, 0.0])), -(s**2) * MONTHS**2 / 6, rtol=1e-14)
    assert np.all(core.afns_adjustment(MONTHS, np.array([0.0, -0.0, 0.0])) == 0.0)
    assert np.all(core.afns_adjustment(MONTHS, np.zeros(3), 5e-324) == 0.0)


NS_TAIL = " is invalid: Nelson-Siegel loadings require strictly positive, finite maturities"
DECAY_TAIL = (" is invalid: the loadings (1 - e^-lt)/(lt) require a strictly positive, finite decay rate "
              "(Diebold-Li (2006) use lambda = 0.0609 for monthly maturities)")
EMPTY = ("the maturity grid is empty; supply the maturities (in the same time units as lambda, e.g. months for the "
         "Diebold-Li 0.0609) at which the yields are observed")
NONFINITE_TAIL = "; clean or impute NaN/inf observations before fitting"
LENGTH_TAIL = "; the yields must be index-aligned with the maturity grid"
FEW_TAIL = "; supply strictly more maturities than factors"
DATES_TAIL = "; supply a longer factor history"
COLLINEAR_TAIL = (": the loading columns are numerically collinear, so the cross-sectional least-squares problem has "
                  "no stable solution; check the maturity grid and lambda")
SIGMA_TAIL = (" is invalid: the AFNS yield-adjustment term (Christensen-Diebold-Rudebusch 2011) sums squared factor "
              "volatilities, so each must be finite and non-negative (use 0 to recover plain Nelson-Siegel)")

T5 = MONTHS[[0, 3, 8, 12, 16]]
Y5 = curve("humped", T5, 1.0)


def _nan_at(y, i):
    y = y.copy()
    y[i] = np.nan
    return y


def _panel_nan(t, j):
    p = dns_panel(6)[:, [0, 3, 8, 12, 16]].copy()
    p[t, j] = np.nan
    return p


ERRORS = [
    ("nelson_siegel", (np.array([]), np.array([]), 0.0), {}, EMPTY),
    ("nelson_siegel", (np.array([3.0, 0.0, -1.0, 12.0]), Y5[:4], 0.0), {}, "maturity[1] = 0" + NS_TAIL),
    ("nelson_siegel", (np.array([3.0, 6.0, np.nan]), Y5[:3]), {}, "maturity[2] = NaN" + NS_TAIL),
    ("nelson_siegel", (np.array([3.0, 6.0, 1e-7, -np.inf]), Y5[:4]), {}, "maturity[3] = -inf" + NS_TAIL),
    ("nelson_siegel", (T5, Y5[:2], 0.0), {}, "lambda = 0" + DECAY_TAIL),
    ("nelson_siegel", (T5, Y5, 0.0), dict(optimal_lambda=True), "lambda = 0" + DECAY_TAIL),
    ("nelson_siegel", (T5, Y5, -0.0000001), dict(optimal_lambda=True), "lambda = -0.0000001" + DECAY_TAIL),
    ("nelson_siegel", (T5, Y5[:4]), {},
     "Nelson-Siegel yields vs maturities: expected length 5 but got 4" + LENGTH_TAIL),
    ("nelson_siegel", (T5[:3], np.full(3, np.nan)), {},
     "Nelson-Siegel fit: 3 maturities cannot identify 3 factors" + FEW_TAIL),
    ("nelson_siegel", (T5, _nan_at(Y5, 2)), dict(optimal_lambda=True),
     "Nelson-Siegel yields: contains a non-finite value (NaN) at index 2" + NONFINITE_TAIL),
    ("nelson_siegel", (T5, Y5, 1e300), {}, "Nelson-Siegel cross-sectional fit" + COLLINEAR_TAIL),
    ("svensson", (np.array([]), np.array([]), 0.0, 0.0), {}, EMPTY),
    ("svensson", (T5, Y5, np.inf, 0.0), {}, "lambda1 = inf" + DECAY_TAIL),
    ("svensson", (T5, Y5[:1], 0.06, 0.0), {}, "lambda2 = 0" + DECAY_TAIL),
    ("svensson", (T5, Y5[:1], 0.06, 0.2), {},
     "Svensson yields vs maturities: expected length 5 but got 1" + LENGTH_TAIL),
    ("svensson", (T5[:4], _nan_at(Y5[:4], 0), 0.06, 0.2), {},
     "Svensson fit: 4 maturities cannot identify 4 factors" + FEW_TAIL),
    ("svensson", (T5, _nan_at(np.r_[-np.inf, Y5[1:]], 4), 0.06, 0.2), {},
     "Svensson yields: contains a non-finite value (-inf) at index 0" + NONFINITE_TAIL),
    ("svensson", (T5, Y5, 0.06, 0.06), {}, "Svensson cross-sectional fit" + COLLINEAR_TAIL),
    ("dynamic_ns", (np.zeros((0, 5)), np.array([])), dict(decay=0.0), EMPTY),
    ("dynamic_ns", (np.zeros((0, 2)), np.array([3.0, -6.0])), dict(decay=0.0), "maturity[1] = -6" + NS_TAIL),
    ("dynamic_ns", (np.zeros((0, 5)), T5), dict(decay=np.nan), "lambda = NaN" + DECAY_TAIL),
    ("dynamic_ns", (np.zeros((0, 5)), T5), {},
     "dynamic Nelson-Siegel panel: the panel has 0 dates but needs at least 1" + DATES_TAIL),
    ("dynamic_ns", (np.zeros((6, 4)), T5), {},
     "dynamic Nelson-Siegel panel row vs maturities: expected length 5 but got 4" + LENGTH_TAIL),
    ("dynamic_ns", (_panel_nan(3, 2), T5), {},
     "Nelson-Siegel yields: contains a non-finite value (NaN) at index 2" + NONFINITE_TAIL),
    ("dynamic_ns", (np.ones((6, 3)), T5[:3]), {},
     "Nelson-Siegel fit: 3 maturities cannot identify 3 factors" + FEW_TAIL),
    ("dynamic_ns", (np.tile(Y5, (6, 1)), T5), {}, "AR(1) factor dynamics" + COLLINEAR_TAIL),
    ("dynamic_ns", (dns_panel(3)[:, [0, 3, 8, 12, 16]], T5), {},
     "AR(1) factor dynamics: the panel has 3 dates but needs at least 4" + DATES_TAIL),
    ("dynamic_ns", (dns_panel(1)[:, [0, 3, 8, 12, 16]], T5), {},
     "AR(1) factor dynamics: the panel has 1 dates but needs at least 4" + DATES_TAIL),
    ("afns_adjustment", (np.array([]), np.array([0.1, -0.2])), dict(decay=0.0),
     "sigma must have 3 elements (the factor-volatility diagonal); got 2"),
    ("afns_adjustment", (np.array([]), np.zeros(3)), dict(decay=0.0), EMPTY),
    ("afns_adjustment", (np.array([12.0, 0.0]), np.zeros(3)), dict(decay=0.0), "maturity[1] = 0" + NS_TAIL),
    ("afns_adjustment", (T5, np.array([0.1, -0.5, np.nan])), dict(decay=-1.5), "lambda = -1.5" + DECAY_TAIL),
    ("afns_adjustment", (T5, np.array([0.1, -0.5, np.nan])), {}, "sigma_diag[1] = -0.5" + SIGMA_TAIL),
    ("afns_adjustment", (T5, np.array([0.0, 0.5, np.inf])), {}, "sigma_diag[2] = inf" + SIGMA_TAIL),
]


@pytest.mark.parametrize("name, args, kwargs, message", ERRORS, ids=lambda c: str(c)[:40])
def test_errors(core, name, args, kwargs, message):
    with pytest.raises(ValueError) as exc:
        getattr(core, name)(*args, **kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize("call, exc", [
    (lambda c: c.nelson_siegel(MONTHS.tolist(), MONTHS), TypeError),
    (lambda c: c.nelson_siegel(MONTHS, MONTHS, "0.06"), TypeError),
    (lambda c: c.nelson_siegel(MONTHS, MONTHS, 0.06, 1), TypeError),
    (lambda c: c.svensson(MONTHS, MONTHS, 0.06), TypeError),
    (lambda c: c.dynamic_ns(MONTHS, MONTHS), TypeError),
    (lambda c: c.afns_adjustment(MONTHS, [0.0, 0.0, 0.0]), TypeError),
    (lambda c: c.afns_adjustment(MONTHS.tolist(), np.zeros(2)), ValueError),
])
def test_conversion_errors(core, call, exc):
    with pytest.raises(exc):
        call(core)


@pytest.mark.parametrize("name, signature", [
    ("nelson_siegel", "(maturities, yields, decay=0.0609, optimal_lambda=False)"),
    ("svensson", "(maturities, yields, lambda1, lambda2)"),
    ("dynamic_ns", "(panel, maturities, decay=0.0609)"),
    ("afns_adjustment", "(maturities, sigma, decay=0.0609)"),
])
def test_signatures(core, name, signature):
    assert getattr(core, name).__text_signature__ == signature
