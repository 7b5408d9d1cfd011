"""gas_volatility: the GAS(1,1) filter replayed in NumPy at the returned
parameters, the forecast recursion and information criteria, and the fit
against SciPy's adaptive Nelder-Mead on the same likelihood from the same
start (no library implements this model)."""
import math

import numpy as np
import pytest
from scipy.optimize import minimize
from scipy.special import gammaln

import macro_data
import velkor._core as core


def gdp_growth():
    g = macro_data.gdp_growth()
    return g - g.mean()


def gas_path(n, seed, student_t=False):
    """A series simulated from a Gaussian or t GAS(1,1)."""
    rng = np.random.default_rng(seed)
    omega, a, b, nu = 0.05, 0.08, 0.93, 6.0
    f = omega / (1 - b)
    y = np.empty(n)
    for t in range(n):
        e = rng.standard_t(nu) * math.sqrt((nu - 2) / nu) if student_t else rng.standard_normal()
        y[t] = math.sqrt(f) * e
        s = y[t] ** 2 - f
        f = max(omega + a * s + b * f, 1e-12)
    return y


def py_filter(y, omega, a, b, nu=None):
    """The published recursion, term by term; returns (f(1..n), f(n+1), loglik)."""
    f = omega / (1 - b)
    path = np.empty(len(y))
    ll = 0.0
    if nu is not None:
        c = gammaln((nu + 1) / 2) - gammaln(nu / 2) - 0.5 * math.log((nu - 2) * math.pi)
    for t, yt in enumerate(y):
        path[t] = f
        if nu is None:
            ll += -0.9189385332046728 - 0.5 * math.log(f) - yt * yt / (2 * f)
            s = yt * yt - f
        else:
            z = yt / math.sqrt(f)
            ll += c - (nu + 1) / 2 * math.log1p(z * z / (nu - 2)) - 0.5 * math.log(f)
            s = (nu + 3) / nu * f * (nu * yt * yt - (nu - 2) * f) / ((nu - 2) * f + yt * yt)
        f = omega + a * s + b * f
        if f < 1e-12:
            f = 1e-12
    return path, f, ll


def negloglik(x, y, student_t):
    omega, a, b = math.exp(x[0]), math.exp(x[1]), 1 / (1 + math.exp(-x[2]))
    nu = 2 + math.exp(x[3]) if student_t else None
    if not (omega > 0 and math.isfinite(omega) and math.isfinite(a) and 0 <= b < 1):
        return math.inf
    if student_t and not (math.isfinite(nu) and nu > 2):
        return math.inf
    with np.errstate(all="ignore"):
        path, fn, ll = py_filter(y, omega, a, b, nu)
    v = -ll
    return v if math.isfinite(v) and math.isfinite(fn) and np.isfinite(path).all() else math.inf


def start(y, student_t):
    m2 = np.sum(y * y) / len(y)
    x0 = [math.log(max(m2, 1e-12) * (1 - 0.9)), math.log(0.05), math.log(0.9 / 0.1)]
    return np.array(x0 + ([math.log(8 - 2)] if student_t else []))


SERIES = {
    "gdp": gdp_growth,
    "gaussian_gas": lambda: gas_path(1000, 1),
    "t_gas": lambda: gas_path(1000, 2, student_t=True),
}


@pytest.mark.parametrize("series", list(SERIES))
@pytest.mark.parametrize("density", ["gaussian", "student_t"])
def test_filter_replay_and_criteria(series, density):
    y = SERIES[series]()
    out = core.gas_volatility(y, density=density, horizon=4)
    st = density == "student_t"
    keys = ["omega", "a", "b"] + (["nu"] if st else []) + [
        "variance", "std_resid", "loglik", "aic", "bic", "next_variance", "converged", "iterations", "forecast"]
    assert list(out) == keys
    path, fn, ll = py_filter(y, out["omega"], out["a"], out["b"], out["nu"] if st else None)
    np.testing.assert_allclose(out["variance"], path, rtol=1e-12)
    np.testing.assert_allclose(out["std_resid"], y / np.sqrt(path), rtol=1e-12)
    assert out["next_variance"] == pytest.approx(fn, rel=1e-12)
    assert out["loglik"] == pytest.approx(ll, rel=1e-12)
    k, n = (4 if st else 3), len(y)
    assert out["aic"] == pytest.approx(2 * k - 2 * out["loglik"], rel=1e-15)
    assert out["bic"] == pytest.approx(k * math.log(n) - 2 * out["loglik"], rel=1e-15)
    f = [out["next_variance"]]
    for _ in range(3):
        f.append(out["omega"] + out["b"] * f[-1])
    np.testing.assert_allclose(out["forecast"], f, rtol=1e-15)
    assert isinstance(out["converged"], bool) and isinstance(out["iterations"], int)


@pytest.mark.parametrize("series", list(SERIES))
@pytest.mark.parametrize("student_t", [False, True])
def test_fit_at_least_as_good_as_scipy_nelder_mead(series, student_t):
    y = SERIES[series]()
    ref = minimize(negloglik, start(y, student_t), args=(y, student_t), method="Nelder-Mead",
                   options={"adaptive": True, "xatol": 1e-8, "fatol": 1e-8})
    out = core.gas_volatility(y, density="t" if student_t else "gaussian")
    assert -out["loglik"] <= ref.fun + 1e-6 * abs(ref.fun)


def test_t_alias_and_defaults():
    y = gas_path(300, 5)
    a, b = core.gas_volatility(y, "t", 2), core.gas_volatility(y, density="student_t", horizon=2)
    assert a.keys() == b.keys()
    for key in a:
        np.testing.assert_array_equal(a[key], b[key])
    g = core.gas_volatility(y)
    assert "nu" not in g and "forecast" not in g
    assert g["aic"] == 6 - 2 * g["loglik"]


def test_all_zero_series_starts_at_the_floor():
    out = core.gas_volatility(np.zeros(50))
    assert np.isfinite(out["loglik"])
    assert out["omega"] < 1e-9


INSUFFICIENT = "insufficient data: {} observations, at least 2 required"


@pytest.mark.parametrize("args,kwargs,text", [
    ((np.zeros(0),), {}, INSUFFICIENT.format(0)),
    ((np.array([0.3]),), {"density": "t"}, INSUFFICIENT.format(1)),
    ((np.array([0.3, math.nan, 0.1]),), {}, "non-finite value (NaN or infinity) in y"),
    ((np.array([0.3, 0.2, -math.inf]),), {}, "non-finite value (NaN or infinity) in y"),
    (("not an array",), {"density": "Gaussian"},
     'unknown density "Gaussian"; expected "gaussian" or "student_t"'),
    ((np.ones(10),), {"density": "normal"}, 'unknown density "normal"; expected "gaussian" or "student_t"'),
])
def test_errors(args, kwargs, text):
    with pytest.raises(ValueError) as e:
        core.gas_volatility(*args, **kwargs)
    assert str(e.value) == text


def test_argument_kinds_and_huge_horizon():
    y = gas_path(100, 3)
    with pytest.raises(OverflowError):
        core.gas_volatility(y, horizon=-1)
    with pytest.raises(TypeError):
        core.gas_volatility(y, density=None)
    with pytest.raises(MemoryError):
        core.gas_volatility(y, horizon=2**62)
    with pytest.raises(MemoryError):
        core.gas_volatility(y, horizon=2**64 - 1)


def test_docstring():
    assert core.gas_volatility.__text_signature__ == '(y, density="gaussian", horizon=0)'
    assert core.gas_volatility.__doc__ == (
        "GAS(1,1) score-driven volatility (Creal-Koopman-Lucas 2013).\n\nFits a time-varying-variance model by "
        "maximum likelihood, driving the\nvariance by the scaled score of the observation density with the\n"
        "inverse-information scaling. `density`: `\"gaussian\"` or `\"student_t\"`\n(heavy-tailed, robust to "
        "outliers; estimates the degrees of freedom\n`nu`). Returns the fitted `omega`/`a`/`b` (and `nu` for "
        "Student-t), the\nfiltered conditional `variance` path, `std_resid`, `loglik`, `aic`,\n`bic`, the "
        "one-step-ahead `next_variance`, convergence info, and \u2014 if\n`horizon > 0` \u2014 an `h`-step "
        "variance `forecast`.")
