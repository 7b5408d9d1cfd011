"""Business-cycle filters: Hodrick-Prescott, Baxter-King, Christiano-Fitzgerald, Hamilton."""

import numpy as np
import pytest
import statsmodels.api as sm
from statsmodels.tsa.filters.bk_filter import bkfilter
from statsmodels.tsa.filters.cf_filter import cffilter
from statsmodels.tsa.filters.hp_filter import hpfilter

import r_support
import velkor._core as core

LAMBDAS = [0.0, 6.25, 100.0, 1600.0, 14400.0, 129600.0, 1e6]
BIG = "1" + "0" * 308  # 1e308 printed positionally


def _series():
    """Real and simulated series, name -> float64 array."""
    sunspots = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy(float)
    co2 = sm.datasets.co2.load_pandas().data["co2"].resample("MS").mean().ffill().to_numpy(float)
    elnino = sm.datasets.elnino.load_pandas().data.iloc[:, 1:].to_numpy(float).ravel()
    nile = sm.datasets.nile.load_pandas().data["volume"].to_numpy(float)
    rng = np.random.default_rng(20240611)
    walk = np.cumsum(0.5 + rng.standard_normal(400))
    ar = np.zeros(300)
    for t in range(1, 300):
        ar[t] = 0.9 * ar[t - 1] + rng.standard_normal()
    return {"sunspots": sunspots, "co2": co2, "elnino": elnino, "nile": nile, "walk": walk, "ar1": ar}


SERIES = _series()
NAMES = list(SERIES)


def _close(ours, ref, y, rtol=1e-8):
    np.testing.assert_allclose(ours, ref, rtol=rtol, atol=1e-9 * np.max(np.abs(y)))


def _raises(fn, message, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


# ---------------------------------------------------------------- Hodrick-Prescott

@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("lamb", LAMBDAS)
def test_hp_matches_statsmodels(name, lamb):
    y = SERIES[name]
    res = core.hp_filter(y, lamb)
    cycle, trend = hpfilter(y, lamb)
    assert list(res) == ["trend", "cycle", "first_index"] and res["first_index"] == 0
    _close(res["trend"], trend, y)
    _close(res["cycle"], cycle, y)


@pytest.mark.parametrize("name", ["nile", "ar1", "sunspots"])
@pytest.mark.parametrize("lamb", [6.25, 1600.0, 129600.0])
def test_hp_one_sided_is_last_value_of_each_prefix(name, lamb):
    y = SERIES[name][:150]
    res = core.hp_filter(y, lamb, one_sided=True)
    ref = np.r_[y[:2], [hpfilter(y[: t + 1], lamb)[1][-1] for t in range(2, len(y))]]
    _close(res["trend"], ref, y)
    _close(res["cycle"], y - ref, y)
    assert res["trend"][-1] == pytest.approx(core.hp_filter(y, lamb)["trend"][-1], rel=1e-12)


@pytest.mark.parametrize("one_sided", [False, True])
@pytest.mark.parametrize("y, lamb", [
    (np.array([3.5]), 1600.0),
    (np.array([3.5, -1.25]), 1e6),
    (SERIES["nile"], 0.0),
    (SERIES["nile"], -0.0),
])
def test_hp_identity_cases_return_y(y, lamb, one_sided):
    res = core.hp_filter(y, lamb, one_sided=one_sided)
    np.testing.assert_array_equal(res["trend"], y)
    np.testing.assert_array_equal(res["cycle"], np.zeros_like(y))


def test_hp_reversed_and_strided_input():
    y = SERIES["walk"]
    expected = core.hp_filter(y)["trend"]
    np.testing.assert_array_equal(core.hp_filter(y[::-1].copy()[::-1])["trend"], expected)
    np.testing.assert_array_equal(core.hp_filter(np.repeat(y, 2)[::2])["trend"], expected)


def _with_nan(n=10):
    y = np.arange(n, dtype=float)
    y[3] = np.nan
    y[7] = np.inf
    return y


HP_ERRORS = [
    ((np.ones(5), -1.0), "invalid parameter `lambda` = -1: requires a finite value >= 0"),
    ((np.ones(5), np.nan), "invalid parameter `lambda` = NaN: requires a finite value >= 0"),
    ((np.ones(5), np.inf), "invalid parameter `lambda` = inf: requires a finite value >= 0"),
    ((np.empty(0), -0.5), "invalid parameter `lambda` = -0.5: requires a finite value >= 0"),
    ((_with_nan(), -1e-300), "invalid parameter `lambda` = -0." + "0" * 299 + "1: requires a finite value >= 0"),
    ((np.empty(0), 1600.0), "{} requires at least 1 observations, got 0"),
    ((_with_nan(), 1600.0), "input series has a non-finite value at index 3"),
    ((np.arange(3.0), 1e308),
     f"invalid parameter `lambda` = {BIG}: requires a value for which I + lambda*K'K stays numerically "
     "positive definite"),
]


@pytest.mark.parametrize("one_sided", [False, True])
@pytest.mark.parametrize("args, message", HP_ERRORS)
def test_hp_errors(args, message, one_sided):
    name = "hp_filter_one_sided" if one_sided else "hp_filter"
    _raises(core.hp_filter, message.format(name), *args, one_sided=one_sided)


# ---------------------------------------------------------------- Baxter-King

@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("low, high, k", [(6.0, 32.0, 12), (2.0, 8.0, 3), (1.5 * 2, 40.5, 20), (6.0, 32.0, 1)])
def test_bk_matches_statsmodels(name, low, high, k):
    y = SERIES[name]
    res = core.bk_filter(y, low, high, k)
    assert list(res) == ["cycle", "first_index"] and res["first_index"] == k
    _close(res["cycle"], bkfilter(y, low, high, k), y, rtol=1e-10)


def test_bk_shortest_sample_and_straight_line():
    y = SERIES["ar1"][:25]
    res = core.bk_filter(y)  # n = 2k + 1
    assert res["cycle"].shape == (1,) and res["first_index"] == 12
    np.testing.assert_allclose(res["cycle"], bkfilter(y, 6, 32, 12), rtol=1e-10, atol=1e-12)
    line = 3.0 + 0.7 * np.arange(200.0)
    np.testing.assert_allclose(core.bk_filter(line)["cycle"], 0.0, atol=1e-11)


# ---------------------------------------------------------------- Christiano-Fitzgerald

@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("drift", [True, False])
@pytest.mark.parametrize("low, high", [(6.0, 32.0), (2.0, 10.0), (18.0, 96.0)])
def test_cf_matches_statsmodels(name, drift, low, high):
    y = SERIES[name]
    res = core.cf_filter(y, low, high, drift)
    cycle, trend = cffilter(y, low, high, drift)
    assert list(res) == ["trend", "cycle", "first_index"] and res["first_index"] == 0
    _close(res["cycle"], cycle, y)
    _close(res["trend"], trend, y)
    s = (y[-1] - y[0]) / (len(y) - 1) if drift else 0.0
    _close(res["trend"] + res["cycle"], y - s * np.arange(len(y)), y, rtol=1e-12)


@pytest.mark.parametrize("drift", [True, False])
def test_cf_three_observations(drift):
    y = np.array([1.0, -2.0, 4.5])
    res = core.cf_filter(y, drift=drift)
    cycle, trend = cffilter(y, 6, 32, drift)
    np.testing.assert_allclose(res["cycle"], cycle, rtol=1e-12, atol=1e-14)
    np.testing.assert_allclose(res["trend"], trend, rtol=1e-12, atol=1e-14)


def test_cf_straight_line_with_drift():
    line = 2.5 + 0.3 * np.arange(120.0)
    res = core.cf_filter(line, drift=True)
    np.testing.assert_allclose(res["cycle"], 0.0, atol=1e-12)
    np.testing.assert_allclose(res["trend"], 2.5, rtol=1e-13)


def _band_errors():
    y = np.arange(40.0)
    return [
        ((y, 1.5, 32.0), "invalid parameter `low` = 1.5: requires a finite period >= 2 observations (Nyquist)"),
        ((y, np.nan, np.nan), "invalid parameter `low` = NaN: requires a finite period >= 2 observations (Nyquist)"),
        ((y, np.inf, 32.0), "invalid parameter `low` = inf: requires a finite period >= 2 observations (Nyquist)"),
        ((y, 6.0, 6.0), "invalid parameter `high` = 6: requires a finite period > low"),
        ((y, 6.0, np.nan), "invalid parameter `high` = NaN: requires a finite period > low"),
        ((y, 6.0, np.inf), "invalid parameter `high` = inf: requires a finite period > low"),
        ((y[:2], 6.0, 5.0), "invalid parameter `high` = 5: requires a finite period > low"),
    ]


BK_ERRORS = _band_errors() + [
    ((np.arange(40.0), 6.0, 32.0, 0), "invalid parameter `k` = 0: requires a truncation lag >= 1"),
    ((np.empty(0), 6.0, 32.0, 0), "invalid parameter `k` = 0: requires a truncation lag >= 1"),
    ((np.arange(24.0), 6.0, 32.0, 12), "bk_filter requires at least 25 observations, got 24"),
    ((_with_nan(), 6.0, 32.0, 5), "bk_filter requires at least 11 observations, got 10"),
    ((np.arange(5.0), 6.0, 32.0, 2**63), "bk_filter requires at least 18446744073709551617 observations, got 5"),
    ((np.arange(5.0), 6.0, 32.0, 2**64 - 1), "bk_filter requires at least 36893488147419103231 observations, got 5"),
    ((_with_nan(), 6.0, 32.0, 4), "input series has a non-finite value at index 3"),
]


@pytest.mark.parametrize("args, message", BK_ERRORS)
def test_bk_errors(args, message):
    _raises(core.bk_filter, message, *args)


CF_ERRORS = _band_errors() + [
    ((np.arange(2.0),), "cf_filter requires at least 3 observations, got 2"),
    ((np.empty(0),), "cf_filter requires at least 3 observations, got 0"),
    ((_with_nan(),), "input series has a non-finite value at index 3"),
]


@pytest.mark.parametrize("drift", [True, False])
@pytest.mark.parametrize("args, message", CF_ERRORS)
def test_cf_errors(args, message, drift):
    _raises(core.cf_filter, message, *args, drift=drift)


def test_negative_counts_are_overflow_errors():
    with pytest.raises(OverflowError):
        core.bk_filter(np.arange(40.0), k=-1)
    with pytest.raises(OverflowError):
        core.hamilton_filter(np.arange(40.0), h=-1)
    with pytest.raises(OverflowError):
        core.hamilton_filter(np.arange(40.0), p=2**64)


# ---------------------------------------------------------------- Hamilton

def _hamilton_ref(y, h, p):
    first = h + p - 1
    s = np.arange(first, len(y))
    x = np.column_stack([np.ones(len(s))] + [y[s - h - j] for j in range(p)])
    beta = np.linalg.lstsq(x, y[s], rcond=None)[0]
    return beta, x @ beta


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("h, p", [(8, 4), (24, 12), (1, 1), (2, 6)])
def test_hamilton_matches_lstsq(name, h, p):
    y = SERIES[name]
    res = core.hamilton_filter(y, h, p)
    beta, trend = _hamilton_ref(y, h, p)
    assert list(res) == ["trend", "cycle", "first_index", "beta"] and res["first_index"] == h + p - 1
    np.testing.assert_allclose(res["beta"], beta, rtol=1e-8, atol=1e-10 * np.max(np.abs(beta)))
    _close(res["trend"], trend, y)
    _close(res["cycle"], y[h + p - 1:] - trend, y)


def test_hamilton_shortest_sample_is_an_exact_fit():
    y = SERIES["ar1"][:16]
    res = core.hamilton_filter(y)
    beta, _ = _hamilton_ref(y, 8, 4)
    assert res["cycle"].shape == (5,)
    np.testing.assert_allclose(res["cycle"], 0.0, atol=1e-10 * np.max(np.abs(y)))
    np.testing.assert_allclose(res["beta"], beta, rtol=1e-7)
    line = 1.0 + 0.5 * np.arange(40.0)  # p = 1: y_{t+h} = h/2 + y_t exactly
    res = core.hamilton_filter(line, 8, 1)
    np.testing.assert_allclose(res["beta"], [4.0, 1.0], rtol=1e-12)
    np.testing.assert_allclose(res["cycle"], 0.0, atol=1e-12)


HAMILTON_ERRORS = [
    ((np.arange(40.0), 0, 4), "invalid parameter `h` = 0: requires a horizon >= 1"),
    ((np.empty(0), 0, 0), "invalid parameter `h` = 0: requires a horizon >= 1"),
    ((np.arange(40.0), 8, 0), "invalid parameter `p` = 0: requires a lag count >= 1"),
    ((np.arange(15.0), 8, 4), "hamilton_filter requires at least 16 observations, got 15"),
    ((_with_nan(), 8, 4), "hamilton_filter requires at least 16 observations, got 10"),
    ((np.arange(5.0), 2**64 - 1, 2**64 - 1), "hamilton_filter requires at least 55340232221128654845 observations, got 5"),
    ((np.arange(5.0), 1, 2**63), "hamilton_filter requires at least 18446744073709551617 observations, got 5"),
    ((_with_nan(), 1, 2), "input series has a non-finite value at index 3"),
    ((np.full(40, 2.5), 8, 4), "hamilton_filter OLS: regressor matrix is numerically rank deficient"),
    ((1.0 + 0.5 * np.arange(40.0), 8, 4), "hamilton_filter OLS: regressor matrix is numerically rank deficient"),
]


@pytest.mark.parametrize("args, message", HAMILTON_ERRORS)
def test_hamilton_errors(args, message):
    _raises(core.hamilton_filter, message, *args)


@pytest.mark.parametrize("fn", [core.hp_filter, core.bk_filter, core.cf_filter, core.hamilton_filter])
@pytest.mark.parametrize("scale", [1e300, -1e300, 5e-324, 1e-310])
def test_extreme_values_return_or_raise(fn, scale):
    y = scale * np.sin(np.arange(60.0))
    try:
        res = fn(y)
    except ValueError:
        return
    assert all(np.asarray(v).shape for k, v in res.items() if k != "first_index")


# ---------------------------------------------------------------- R mFilter

R_SCRIPT = r"""
suppressMessages(library(mFilter))
x <- scan("{inp}", quiet = TRUE)
hp <- hpfilter(x, freq = 1600, type = "lambda")
bk <- bkfilter(x, pl = 6, pu = 32, nfix = 12, type = "fixed", drift = FALSE)
cfd <- cffilter(x, pl = 6, pu = 32, root = TRUE, drift = TRUE, type = "asymmetric")
cfn <- cffilter(x, pl = 6, pu = 32, root = TRUE, drift = FALSE, type = "asymmetric")
out <- cbind(hp$trend, bk$cycle, cfd$cycle, cfd$trend, cfn$cycle, cfn$trend)
write.table(format(out, digits = 17), "{out}", row.names = FALSE, col.names = FALSE, quote = FALSE)
"""


@r_support.requires("mFilter")
@pytest.mark.parametrize("name", ["nile", "sunspots", "walk"])
def test_filters_match_r_mfilter(name, tmp_path):
    y = SERIES[name]
    inp, out = tmp_path / "x.txt", tmp_path / "out.txt"
    np.savetxt(inp, y, fmt="%.17g")
    r_support.rscript("-e", R_SCRIPT.format(inp=inp, out=out))
    r = np.genfromtxt(out, missing_values="NA")
    _close(core.hp_filter(y, 1600.0)["trend"], r[:, 0], y)
    _close(core.bk_filter(y, 6.0, 32.0, 12)["cycle"], r[12:-12, 1], y)
    for col, drift in [(2, True), (4, False)]:
        res = core.cf_filter(y, 6.0, 32.0, drift)
        _close(res["cycle"], r[:, col], y)
        _close(res["trend"], r[:, col + 1], y)
