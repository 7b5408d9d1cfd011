"""Fractional differencing and the GPH and local Whittle memory estimators."""
import numpy as np
import pytest
import statsmodels.api as sm
from scipy import optimize, signal

import velkor._core as core

N_SIM = 2000


def _weights(d, n):
    """Binomial weights of (1 - L)^d: w_k = w_{k-1} (k - 1 - d) / k."""
    w = np.empty(n)
    w[0] = 1.0
    for k in range(1, n):
        w[k] = w[k - 1] * (k - 1 - d) / k
    return w


def _arfima(d, n=N_SIM, seed=0, burn=2000):
    """ARFIMA(0, d, 0) by the (1 - L)^{-d} filter on white noise, after a burn-in."""
    e = np.random.default_rng(seed).standard_normal(n + burn)
    return signal.lfilter(_weights(-d, n + burn), [1.0], e)[burn:]


def _series():
    nile = sm.datasets.nile.load_pandas().data["volume"].to_numpy(float)
    sunspots = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy(float)
    out = {"nile": nile, "sunspots": sunspots, "white": np.random.default_rng(42).standard_normal(1000)}
    out.update({f"arfima{d}": _arfima(d, seed=int(100 * d) % 97) for d in (0.2, 0.4, -0.3)})
    return out


SERIES = _series()
TRUE_D = {"white": 0.0, "arfima0.2": 0.2, "arfima0.4": 0.4, "arfima-0.3": -0.3}


def _raises(fn, message, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


# ---------------------------------------------------------------- fractional differencing

@pytest.mark.parametrize("d", [-1.0, -0.4, 0.0, 0.3, 0.49, 1.0, 1.7])
@pytest.mark.parametrize("name", ["nile", "sunspots", "arfima0.4"])
def test_frac_diff_and_integrate_match_lfilter(name, d):
    x = SERIES[name]
    for fn, dd in [(core.frac_diff, d), (core.frac_integrate, -d)]:
        ref = signal.lfilter(_weights(dd, len(x)), [1.0], x)
        np.testing.assert_allclose(fn(x, d), ref, rtol=1e-11, atol=1e-11 * np.max(np.abs(ref)))


def test_frac_diff_identities():
    x = SERIES["sunspots"]
    np.testing.assert_array_equal(core.frac_diff(x, 1.0), np.r_[x[0], np.diff(x)])
    np.testing.assert_array_equal(core.frac_diff(x, 0.0), x)
    np.testing.assert_allclose(core.frac_integrate(np.r_[x[0], np.diff(x)], 1.0), x, rtol=1e-12, atol=1e-12 * x.max())
    for d in (0.3, -0.45, 1.2):
        np.testing.assert_allclose(core.frac_integrate(core.frac_diff(x, d), d), x, rtol=1e-9, atol=1e-9 * x.max())
    assert core.frac_diff(np.array([2.5]), 0.7).tolist() == [2.5]


FRAC_ERRORS = [
    ((np.empty(0), np.nan), "empty input: x; supply at least one observation"),
    ((np.array([1.0, np.inf]), np.nan),
     "non-finite value (NaN or infinity) in x; the long-memory estimators do not skip missing values silently "
     "\u2014 clean the data first"),
    ((np.ones(3), np.nan), "invalid argument: the memory parameter d must be finite"),
    ((np.ones(3), -np.inf), "invalid argument: the memory parameter d must be finite"),
]


@pytest.mark.parametrize("fn", [core.frac_diff, core.frac_integrate])
@pytest.mark.parametrize("args, message", FRAC_ERRORS)
def test_frac_errors(fn, args, message):
    _raises(fn, message, *args)


# ---------------------------------------------------------------- GPH and local Whittle

def _low_periodogram(x, m):
    n = len(x)
    return 2 * np.pi * np.arange(1, m + 1) / n, signal.periodogram(x, detrend=False)[1][1 : m + 1]


def _numpy_gph(x, m):
    lam, ordinates = _low_periodogram(x, m)
    design = np.column_stack([np.ones(m), -2 * np.log(2 * np.sin(lam / 2))])
    return np.linalg.lstsq(design, np.log(ordinates), rcond=None)[0][1]


def _scipy_local_whittle(x, m):
    lam, ordinates = _low_periodogram(x, m)
    r = lambda d: np.log(np.mean(lam ** (2 * d) * ordinates)) - 2 * d * np.mean(np.log(lam))
    return optimize.minimize_scalar(r, bounds=(-0.49, 0.99), method="bounded", options={"xatol": 1e-10}).x


@pytest.mark.parametrize("name", list(SERIES))
@pytest.mark.parametrize("m", [None, 12, 40])
def test_gph_matches_numpy(name, m):
    x = SERIES[name]
    res = core.long_memory_d(x, m)
    mm = int(np.sqrt(len(x))) if m is None else m
    assert list(res) == ["d", "se", "m"] and type(res["m"]) is int and res["m"] == mm
    assert res["d"] == pytest.approx(_numpy_gph(x, mm), abs=1e-9)
    assert res["se"] == pytest.approx(np.pi / np.sqrt(24 * mm), rel=1e-15)


@pytest.mark.parametrize("name", list(SERIES))
@pytest.mark.parametrize("m", [None, 12, 40])
def test_local_whittle_matches_scipy(name, m):
    x = SERIES[name]
    res = core.long_memory_d(x, m, "local_whittle")
    mm = res["m"]
    assert mm == (int(np.sqrt(len(x))) if m is None else m)
    assert res["d"] == pytest.approx(_scipy_local_whittle(x, mm), abs=1e-6)
    assert res["se"] == pytest.approx(1 / (2 * np.sqrt(mm)), rel=1e-15)


@pytest.mark.parametrize("name", list(TRUE_D))
@pytest.mark.parametrize("method", ["gph", "local_whittle"])
def test_estimators_recover_the_simulated_d(name, method):
    res = core.long_memory_d(SERIES[name], method=method)
    assert abs(res["d"] - TRUE_D[name]) < 4 * res["se"] + 0.05


def test_default_bandwidth_is_the_square_root_rule():
    assert core.long_memory_d(SERIES["nile"])["m"] == 10
    x = np.random.default_rng(2).standard_normal(8)  # m = 2: accepted by local Whittle
    res = core.long_memory_d(x, method="local_whittle")
    assert res["m"] == 2 and res["d"] == pytest.approx(_scipy_local_whittle(x, 2), abs=1e-6)


def _bandwidth(m, n, lower):
    upper = (n - 1) // 2
    return (f"invalid bandwidth m = {m} for a series of length n = {n}: the number of low Fourier frequencies must "
            f"satisfy {lower} <= m <= {upper} (= (n-1)/2) so the log-periodogram regression is identified and every "
            "ordinate is a strictly interior frequency below Nyquist")


ORDINATE = ("periodogram ordinate at Fourier frequency j = 1 is non-positive; its logarithm is undefined \u2014 the "
            "series is degenerate at that frequency, supply a longer or less degenerate series")
NAN_AT_7 = np.r_[np.arange(7.0), np.nan, np.arange(30.0)]


def _estimator_errors(method, lower):
    noise = np.random.default_rng(3).standard_normal(50)
    return [
        ((np.empty(0), 2**64 - 1), "empty input: x; supply at least one observation"),
        ((noise, lower - 1), _bandwidth(lower - 1, 50, lower)),
        ((noise, 25), _bandwidth(25, 50, lower)),
        ((noise, 2**64 - 1), _bandwidth(2**64 - 1, 50, lower)),
        ((noise[:2], None), _bandwidth(1, 2, lower)),
        ((NAN_AT_7, 3), "periodogram layer error: input series has a non-finite value at index 7"),
        ((np.zeros(40), None), ORDINATE),
    ]


@pytest.mark.parametrize("args, message", _estimator_errors("gph", 3))
def test_gph_errors(args, message):
    _raises(core.long_memory_d, message, *args, method="gph")


@pytest.mark.parametrize("args, message", _estimator_errors("local_whittle", 2))
def test_local_whittle_errors(args, message):
    _raises(core.long_memory_d, message, *args, method="local_whittle")


def test_gph_refuses_the_default_bandwidth_of_eight_observations():
    _raises(core.long_memory_d, _bandwidth(2, 8, 3), np.random.default_rng(1).standard_normal(8))


def test_local_whittle_minimum_beyond_the_interior_is_refused():
    x = np.cumsum(np.cumsum(np.random.default_rng(5).standard_normal(500)))  # d near 2
    _raises(core.long_memory_d, "local-Whittle minimization did not reach a trustworthy interior optimum (the "
            "concentrated objective did not converge to an interior minimum); the memory estimate cannot be "
            "reported", x, method="local_whittle")


@pytest.mark.parametrize("method", ["GPH", "whittle", "", 'q"\\'])
def test_unknown_method_comes_before_estimation(method):
    quoted = '"' + method.replace("\\", "\\\\").replace('"', '\\"') + '"'
    _raises(core.long_memory_d, f'unknown method {quoted}; expected "gph" or "local_whittle"', np.empty(0),
            method=method)


@pytest.mark.parametrize("scale", [1e300, -1e300, 5e-324, 1e-310])
@pytest.mark.parametrize("method", ["gph", "local_whittle"])
def test_extreme_values_return_or_raise(scale, method):
    x = scale * SERIES["arfima0.2"][:300]
    try:
        res = core.long_memory_d(x, method=method)
    except ValueError:
        return
    assert np.isfinite(res["se"])
    for d in (1e300, -1e300, 1e-300):
        assert core.frac_diff(x[:50], d).shape == (50,)
