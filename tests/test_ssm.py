"""State-space functions at fixed parameters: ar_loglik against statsmodels'
SARIMAX and the stationary Gaussian density."""
import math
import warnings

import numpy as np
import pytest
import scipy.linalg
import scipy.stats
from numpy.testing import assert_allclose
from statsmodels.tsa.arima_process import arma_acovf
from statsmodels.tsa.statespace.sarimax import SARIMAX

LN2PI = 1.8378770664093453


def stationary_density(y, phi, sigma2, intercept):
    """Log density of the observed entries of y under the stationary AR(p)."""
    n = len(y)
    mu = intercept / (1 - sum(phi))
    gamma = arma_acovf(np.r_[1, -np.asarray(phi)], [1], nobs=n, sigma2=sigma2)
    cov = scipy.linalg.toeplitz(gamma)
    obs = ~np.isnan(y)
    dist = scipy.stats.multivariate_normal(np.full(obs.sum(), mu), cov[np.ix_(obs, obs)])
    return dist.logpdf(y[obs])


def sarimax_loglike(y, phi, sigma2, intercept):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model = SARIMAX(y, order=(len(phi), 0, 0), trend="c")
        return model.loglike(np.r_[intercept, phi, sigma2])


@pytest.fixture(scope="module")
def series(macro):
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    return {"infl": macro["infl"], "gdp": gdp, "tbil": macro["tbilrate"], "dtbil": np.diff(macro["tbilrate"])}


AR_CASES = [
    ("infl", [0.6], 4.0, 1.5),
    ("gdp", [0.3, 0.1], 10.0, 2.0),
    ("dtbil", [0.2, -0.3, 0.15], 0.7, 0.0),
    ("infl", [0.4, 0.2, 0.1, 0.1], 3.0, 0.4),
    ("gdp", [0.3, 0.1, 0.1, -0.1, 0.05, 0.1], 9.0, 1.0),
    ("tbil", [0.98], 0.5, 0.1),
    ("tbil", [1.2, -0.25], 0.4, 0.2),
    ("dtbil", [-0.7], 1.0, -0.1),
    ("gdp", [-0.4, -0.2], 9.0, 5.0),
]


@pytest.mark.parametrize("name, phi, sigma2, intercept", AR_CASES, ids=lambda c: str(c))
@pytest.mark.parametrize("gaps", [False, True], ids=["full", "gaps"])
def test_ar_loglik_matches_references(core, series, name, phi, sigma2, intercept, gaps):
    y = series[name].copy()
    if gaps:
        y[[0, 10, 11, 12, 57, len(y) - 1]] = np.nan
    before = y.copy()
    got = core.ar_loglik(y, phi, sigma2, intercept)
    assert isinstance(got, float)
    assert_allclose(got, sarimax_loglike(y, phi, sigma2, intercept), rtol=1e-10)
    assert_allclose(got, stationary_density(y, phi, sigma2, intercept), rtol=1e-10)
    assert_allclose(y, before)  # y is not modified


def test_ar_loglik_hand_values(core):
    assert_allclose(core.ar_loglik(np.array([1.0]), [0.5], 1.0), -0.5 * (LN2PI + math.log(4 / 3) + 0.75), rtol=1e-14)
    # Two observations: stationary density of y1, then the conditional density of y2.
    phi, s, y1, y2 = 0.7, 2.0, 0.4, -1.1
    two = -0.5 * (LN2PI + math.log(s / (1 - phi**2)) + y1**2 * (1 - phi**2) / s) - 0.5 * (
        LN2PI + math.log(s) + (y2 - phi * y1) ** 2 / s
    )
    assert_allclose(core.ar_loglik(np.array([y1, y2]), [phi], s), two, rtol=1e-14)
    assert core.ar_loglik(np.full(5, np.nan), [0.5], 1.0) == 0.0
    # A degenerate model: zero variance, every element skipped.
    assert core.ar_loglik(np.array([1.0, 2.0]), [0.5], 0.0) == 0.0


@pytest.mark.parametrize("coeffs", [(0.5, 0.2), np.array([0.5, 0.2]), [np.float64(0.5), 0.2]])
def test_ar_loglik_coeff_sequences(core, series, coeffs):
    y = series["gdp"]
    assert core.ar_loglik(y, coeffs, 9.0, 1.0) == core.ar_loglik(y, [0.5, 0.2], 9.0, 1.0)


@pytest.mark.parametrize("scale", [1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e5])
@pytest.mark.parametrize("phi", [[0.5], [0.3, 0.4], [0.98]])
def test_ar_loglik_units(core, series, scale, phi):
    """loglik(c y; c^2 s2, c mu) = loglik(y; s2, mu) - n_obs ln c: small-scale data lose no observation."""
    y = series["infl"].copy()
    y[[3, 4, 100]] = np.nan
    n_obs = np.isfinite(y).sum()
    base = core.ar_loglik(y, phi, 2.0, 0.5)
    scaled = core.ar_loglik(scale * y, phi, scale**2 * 2.0, scale * 0.5)
    assert_allclose(scaled, base - n_obs * math.log(scale), rtol=1e-10)
    if scale == 1e-6:  # the reference itself drops everything at 1e-12
        assert_allclose(scaled, sarimax_loglike(scale * y, phi, scale**2 * 2.0, scale * 0.5), rtol=1e-9)


GOOD = dict(y=np.array([0.5, 1.0, -0.3]), coeffs=[0.5], sigma2=1.0, intercept=0.0)
AR_ERRORS = [
    (dict(coeffs=[]), "invalid argument: ar requires at least one autoregressive coefficient"),
    (dict(coeffs=[np.nan], sigma2=-1.0), "non-finite value (NaN or infinity) in T"),
    (dict(coeffs=[0.5, np.inf]), "non-finite value (NaN or infinity) in T"),
    (dict(sigma2=np.nan), "non-finite value (NaN or infinity) in Q"),
    (dict(sigma2=-1.0, intercept=np.nan), "Q must be symmetric positive semidefinite (within the jitter-ladder tolerance)"),
    (dict(intercept=np.inf, y=np.array([])), "non-finite value (NaN or infinity) in state intercept c"),
    (dict(y=np.array([]), coeffs=[1.0]), "invalid argument: observations y must contain at least one time period"),
    (dict(y=np.array([1.0, -np.inf]), coeffs=[1.0]),
     "non-finite value (NaN or infinity) in y (entries must be finite or NaN-for-missing)"),
    (dict(y=np.array([1.0, np.inf])), "non-finite value (NaN or infinity) in y (entries must be finite or NaN-for-missing)"),
    (dict(coeffs=[1.0]),
     "linear algebra failure: transition matrix is not stable: spectral radius 1 >= 1; the discrete Lyapunov "
     "equation has no stationary solution"),
    (dict(coeffs=[-2.0]),
     "linear algebra failure: transition matrix is not stable: spectral radius 2 >= 1; the "
     "discrete Lyapunov equation has no stationary solution"),
]


@pytest.mark.parametrize("change, message", AR_ERRORS, ids=lambda c: str(c)[:60])
def test_ar_loglik_errors(core, change, message):
    with pytest.raises(ValueError) as info:
        core.ar_loglik(**{**GOOD, **change})
    assert str(info.value) == message


@pytest.mark.parametrize(
    "change, exc",
    [
        (dict(coeffs="0.5"), TypeError),
        (dict(coeffs=[0.5, "a"]), TypeError),
        (dict(sigma2=None), TypeError),
        (dict(y=[1.0, 2.0]), TypeError),
        (dict(y=np.ones((2, 2))), TypeError),
        (dict(y=np.ones(3, dtype=np.int64)), TypeError),
    ],
    ids=lambda c: str(c)[:40],
)
def test_ar_loglik_conversion_errors(core, change, exc):
    with pytest.raises(exc):
        core.ar_loglik(**{**GOOD, **change})


def test_ar_loglik_signature(core):
    import inspect

    assert str(inspect.signature(core.ar_loglik)) == "(y, coeffs, sigma2, intercept=0.0)"


# ---------------------------------------------------------------- local level


def uc_smooth(y, sigma2_eps, sigma2_eta):
    """statsmodels' exact-diffuse local level at fixed variances. Its filter
    freezes the covariance once it has converged (tolerance 1e-19), which moves
    results by about 1e-11 at high signal ratios; tolerance 0 runs the plain
    recursions."""
    from statsmodels.tsa.statespace.structural import UnobservedComponents

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model = UnobservedComponents(y, "llevel", use_exact_diffuse=True)
        model.ssm.tolerance = 0
        return model.smooth([sigma2_eps, sigma2_eta])


@pytest.fixture(scope="module")
def nile():
    import statsmodels.api as sm

    return sm.datasets.nile.load_pandas().data["volume"].to_numpy(float)


def with_nan(y, idx):
    y = y.copy()
    y[idx] = np.nan
    return y


def random_walk_plus_noise(n, ratio, seed):
    rng = np.random.default_rng(seed)
    return 10 + np.cumsum(np.sqrt(ratio) * rng.standard_normal(n)) + rng.standard_normal(n)


def level_cases():
    import statsmodels.api as sm

    co2 = sm.datasets.co2.load_pandas().data["co2"].to_numpy(float)
    return [
        ("nile", None, 15099.0, 1469.1),
        ("nile", None, 1.0, 1.0),
        ("nile", [0, 20, 21, 22, 99], 15099.0, 1469.1),
        ("nile", [0, 1, 2], 15099.0, 1469.1),
        ("nile", None, 0.0, 1469.1),
        ("nile", None, 15099.0, 0.0),
        ("co2", co2, 0.1, 0.05),
        ("rw", random_walk_plus_noise(400, 0.0025, 1), 1.0, 0.0025),
        ("rw", random_walk_plus_noise(400, 100.0, 2), 1.0, 100.0),
    ]


@pytest.mark.parametrize("name, data, sigma2_eps, sigma2_eta", level_cases(), ids=lambda c: str(c)[:30])
def test_local_level_matches_unobserved_components(core, nile, name, data, sigma2_eps, sigma2_eta):
    if name == "nile":
        y = nile if data is None else with_nan(nile, data)
    else:
        y = data
    before = y.copy()
    out = core.local_level_smooth(y, sigma2_eps, sigma2_eta)
    ref = uc_smooth(y, sigma2_eps, sigma2_eta)
    assert list(out) == ["loglik", "d_diffuse", "filtered_state", "filtered_state_var", "smoothed_state",
                         "smoothed_state_var"]
    assert_allclose(out["loglik"], ref.llf, rtol=1e-11)
    assert isinstance(out["d_diffuse"], int) and out["d_diffuse"] == ref.filter_results.nobs_diffuse
    scale = np.nanmax(np.abs(y))
    for key, want, floor in [
        ("filtered_state", ref.filtered_state[0], scale),
        ("filtered_state_var", ref.filtered_state_cov[0, 0], scale**2),
        ("smoothed_state", ref.smoothed_state[0], scale),
        ("smoothed_state_var", ref.smoothed_state_cov[0, 0], scale**2),
    ]:
        assert out[key].dtype == np.float64 and out[key].shape == y.shape
        assert_allclose(out[key], want, rtol=1e-10, atol=1e-11 * floor, err_msg=key)
    assert_allclose(y, before)


def test_local_level_documented_cases(core):
    one = core.local_level_smooth(np.array([5.0]), 2.0, 3.0)
    assert one["loglik"] == -0.5 * LN2PI and one["d_diffuse"] == 1
    for key, want in [("filtered_state", 5.0), ("filtered_state_var", 2.0), ("smoothed_state", 5.0),
                      ("smoothed_state_var", 2.0)]:
        assert_allclose(one[key], [want], rtol=1e-15)

    gap = core.local_level_smooth(np.array([np.nan, 5.0]), 2.0, 3.0)
    assert gap["d_diffuse"] == 2
    assert gap["filtered_state"][0] == 0.0 and gap["filtered_state_var"][0] == 0.0
    assert_allclose(gap["filtered_state"][1], 5.0)

    n = 5
    none = core.local_level_smooth(np.full(n, np.nan), 2.0, 0.5)
    assert none["loglik"] == 0.0 and none["d_diffuse"] == n
    assert_allclose(none["smoothed_state"], np.zeros(n))
    assert_allclose(none["smoothed_state_var"], 0.5 * np.arange(n))

    # No observation noise: the filtered level is each observed value.
    y = np.array([1.0, 3.0, np.nan, -2.0, 0.5])
    exact = core.local_level_smooth(y, 0.0, 1.0)
    assert_allclose(exact["filtered_state"][[0, 1, 3, 4]], y[[0, 1, 3, 4]], rtol=1e-14)


@pytest.mark.parametrize("c", [1e-12, 1e-8, 1e-4, 1.0, 1e2, 1e4])
def test_local_level_units(core, nile, c):
    """States scale by c, variances by c^2, loglik shifts by -(n_obs - 1) ln c."""
    y = with_nan(nile, [5, 6, 50])
    n_obs = np.isfinite(y).sum()
    base = core.local_level_smooth(y, 15099.0, 1469.1)
    out = core.local_level_smooth(c * y, c**2 * 15099.0, c**2 * 1469.1)
    assert out["d_diffuse"] == base["d_diffuse"]
    assert_allclose(out["loglik"], base["loglik"] - (n_obs - 1) * math.log(c), rtol=1e-12)
    for key, power in [("filtered_state", 1), ("filtered_state_var", 2), ("smoothed_state", 1),
                       ("smoothed_state_var", 2)]:
        assert_allclose(out[key], c**power * base[key], rtol=1e-12, err_msg=key)


LL_GOOD = dict(y=np.array([1.0, 2.0, 1.5]), sigma2_eps=1.0, sigma2_eta=0.5)
PSD = "must be symmetric positive semidefinite (within the jitter-ladder tolerance)"
LL_ERRORS = [
    (dict(sigma2_eps=np.nan, sigma2_eta=-1.0, y=np.array([])), "non-finite value (NaN or infinity) in H"),
    (dict(sigma2_eps=-np.inf), "non-finite value (NaN or infinity) in H"),
    (dict(sigma2_eps=-1.0, sigma2_eta=-5.0), "H " + PSD),
    (dict(sigma2_eps=-1.0, sigma2_eta=np.inf), "non-finite value (NaN or infinity) in Q"),
    (dict(sigma2_eta=np.inf, y=np.array([])), "non-finite value (NaN or infinity) in Q"),
    (dict(sigma2_eta=-1e-3, y=np.array([np.inf])), "Q " + PSD),
    (dict(y=np.array([])), "invalid argument: observations y must contain at least one time period"),
    (dict(y=np.array([1.0, np.nan, -np.inf])),
     "non-finite value (NaN or infinity) in y (entries must be finite or NaN-for-missing)"),
]


@pytest.mark.parametrize("change, message", LL_ERRORS, ids=lambda c: str(c)[:60])
def test_local_level_errors(core, change, message):
    with pytest.raises(ValueError) as info:
        core.local_level_smooth(**{**LL_GOOD, **change})
    assert str(info.value) == message


@pytest.mark.parametrize("sigma2_eps, sigma2_eta", [(1e300, 1e300), (5e-324, 5e-324), (1e-300, 1.0), (1.0, 1e300)])
def test_local_level_extreme_variances_do_not_crash(core, nile, sigma2_eps, sigma2_eta):
    out = core.local_level_smooth(with_nan(nile, [3]), sigma2_eps, sigma2_eta)
    assert out["smoothed_state"].shape == nile.shape


def test_local_level_signature(core):
    import inspect

    assert str(inspect.signature(core.local_level_smooth)) == "(y, sigma2_eps, sigma2_eta)"
