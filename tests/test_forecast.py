"""accuracy, theta_forecast and backtest against NumPy computations of the
published definitions, a NumPy replica of the Theta method, statsmodels'
ThetaModel and a Python loop over the forecast origins."""
import math

import numpy as np
import pytest
import statsmodels.api as sm
from statsmodels.tsa.forecasting.theta import ThetaModel

from forecast_messages import _mismatch, _non_finite, _short

BIG = 2**64 - 1


# --- real series (statsmodels' bundled datasets) -----------------------------

@pytest.fixture(scope="module")
def real():
    nile = sm.datasets.nile.load_pandas().data["volume"].to_numpy(float)
    sun = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy(float)
    elnino = sm.datasets.elnino.load_pandas().data.iloc[:, 1:].to_numpy(float).ravel()
    co2 = sm.datasets.co2.load_pandas().data["co2"].resample("MS").mean().interpolate().to_numpy(float)
    return {"nile": nile, "sunspots": sun, "elnino": elnino, "co2": co2}


def random_walk_noise(n, seed, level=0.0):
    rng = np.random.default_rng(seed)
    return level + np.cumsum(rng.standard_normal(n)) + rng.standard_normal(n)


# --- accuracy -----------------------------------------------------------------

def numpy_accuracy(a, f, x=None, m=1):
    e = a - f
    out = {"me": e.mean(), "rmse": np.sqrt(np.mean(e**2)), "mae": np.abs(e).mean()}
    if np.all(a != 0):
        out["mape"] = np.mean(np.abs(e / a)) * 100
    den = np.abs(a) + np.abs(f)
    if np.all(den != 0):
        out["smape"] = np.mean(np.abs(e) * 200 / den)
    if x is not None:
        d = x[m:] - x[:-m]
        out["mase"] = np.abs(e).mean() / np.mean(np.abs(d))
        out["rmsse"] = np.sqrt(np.mean(e**2) / np.mean(d**2))
    return out


def accuracy_cases():
    cases = []
    for seed, m in [(1, 1), (2, 4), (3, 12)]:
        y = random_walk_noise(160, seed, level=20)
        cases.append((f"sim-{seed}", y[:120], y[120:], y[120:] + np.random.default_rng(seed).normal(0, 1, 40), m))
    return cases


@pytest.mark.parametrize("name, x, a, f, m", accuracy_cases())
def test_accuracy_matches_numpy_simulated(core, name, x, a, f, m):
    got = core.accuracy(a, f, x, m)
    ref = numpy_accuracy(a, f, x, m)
    assert list(got) == ["me", "rmse", "mae", "mape", "smape", "mase", "rmsse"]
    for k, v in ref.items():
        assert got[k] == pytest.approx(v, rel=1e-13, abs=1e-13), k


@pytest.mark.parametrize("series, m, split", [("nile", 1, 80), ("sunspots", 11, 250), ("elnino", 12, 600),
                                              ("co2", 12, 400)])
def test_accuracy_matches_numpy_real(core, real, series, m, split):
    y = real[series]
    x, a = y[:split], y[split:]
    # seasonal-naive forecasts at lag m from the last training season
    f = np.array([y[split - m + (i % m)] for i in range(len(a))])
    got = core.accuracy(a, f, x, m)
    ref = numpy_accuracy(a, f, x, m)
    assert list(got) == list(ref)
    for k, v in ref.items():
        assert got[k] == pytest.approx(v, rel=1e-13), k
    assert list(core.accuracy(a, f)) == [k for k in ref if k not in ("mase", "rmsse")]


def test_accuracy_percentages_absent_exactly_when_undefined(core, real):
    sun = real["sunspots"]
    assert np.any(sun == 0)
    f = sun + 1.0
    assert list(core.accuracy(sun, f)) == ["me", "rmse", "mae", "smape"]
    a, f = np.array([0.0, 2.0, 3.0]), np.array([0.0, 1.0, 3.5])
    assert list(core.accuracy(a, f)) == ["me", "rmse", "mae"]
    # |a| + |f| > 0 everywhere although a = 0 once: only MAPE is undefined
    got = core.accuracy(a, np.array([1.0, 1.0, 3.5]))
    assert list(got) == ["me", "rmse", "mae", "smape"]
    assert got["smape"] == pytest.approx((200 + 200 / 3 + 100 / 6.5) / 3, rel=1e-15)


def _period(what, period, n, requirement="period >= 1 (use 1 for non-seasonal data)"):
    return f"{what}: period = {period} is invalid for a series of length {n}: requires {requirement}"


ZERO_SCALE_MASE_1 = ("MASE: the in-sample seasonal-naive error at period 1 is exactly zero (the training series repeats "
                     "every 1 observations), so the scaled error divides by zero; use a different period or an "
                     "unscaled measure")

A3 = np.array([1.0, 2.0, 3.0])
NAN_AT_1 = np.array([1.0, np.nan, 3.0])

ACCURACY_ERRORS = [
    ((A3[:2], A3), _mismatch("ME", 2, 3)),
    ((np.array([]), np.array([])), _short("ME", 0, 1)),
    ((A3, np.array([1.0, 2.0, np.nan])), _non_finite("ME", "NaN", 2)),
    ((A3, np.array([1.0, -np.inf, 2.0])), _non_finite("ME", "-inf", 1)),
    ((np.array([np.inf, 1.0, 2.0]), NAN_AT_1), _non_finite("ME", "inf", 0)),
    # ME runs first, so a bad pair is never reported under "MAE"
    ((A3, np.ones(4), A3), _mismatch("ME", 3, 4)),
    ((A3, A3, np.full(5, 2.0)), ZERO_SCALE_MASE_1),
    ((A3, A3, A3, 0), _period("MASE", 0, 3)),
    ((A3, A3, np.array([1.0])), _short("MASE", 1, 2)),
    ((A3, A3, A3, 3), _short("MASE", 3, 4)),
    ((A3, A3, A3, BIG), _short("MASE", 3, 2**64)),
    # a NaN in insample is reported before its length
    ((A3, A3, np.array([np.nan])), _non_finite("MASE", "NaN", 0)),
    ((A3, A3, np.array([1.0, 2.0, 1.0, 2.0]), 2), ZERO_SCALE_MASE_1.replace("1", "2")),
    # squared differences of 1e-170 underflow: only the RMSSE scale is zero
    ((A3, A3, np.array([0.0, 1e-170, 0.0])), ZERO_SCALE_MASE_1.replace("MASE", "RMSSE")),
]


@pytest.mark.parametrize("args, message", ACCURACY_ERRORS)
def test_accuracy_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.accuracy(*args)
    assert str(exc.value) == message


def test_accuracy_period_unchecked_without_insample(core):
    assert list(core.accuracy(A3, A3 + 1, None, 0)) == ["me", "rmse", "mae", "mape", "smape"]
    with pytest.raises(OverflowError):
        core.accuracy(A3, A3, None, -1)


# --- theta_forecast -----------------------------------------------------------

def seasonal_factors(y, m, mult):
    """Classical decomposition: centred moving average (2 x m for even m), mean
    detrended value per season position, normalised to mean 1 or 0. Plain
    loops in index order, so the rounding follows the definition."""
    n, half = len(y), m // 2
    sums, counts = [0.0] * m, [0] * m
    for t in range(half, n - half):
        if m % 2:
            acc = 0.0
            for j in range(t - half, t + half + 1):
                acc += y[j]
            trend = acc / m
        else:
            acc = 0.5 * y[t - half]
            for j in range(t - half + 1, t + half):
                acc += y[j]
            trend = (acc + 0.5 * y[t + half]) / m
        sums[t % m] += y[t] / trend if mult else y[t] - trend
        counts[t % m] += 1
    raw = [s / c for s, c in zip(sums, counts)]
    mean = 0.0
    for v in raw:
        mean += v
    mean /= m
    return np.array([v / mean if mult else v - mean for v in raw])


def ses(r, alpha):
    level, sse = r[0], 0.0
    for v in r:
        sse += (v - level) ** 2
        level += alpha * (v - level)
    return sse, level


def numpy_theta(y, steps, m=1, theta=2.0):
    """The Theta method as Hyndman & Billah (2003) state it, with the golden-section
    search on [1e-10, 1 - 1e-10] (ties to the upper part, 120 iterations at most)."""
    y = np.asarray(y, float)
    n = len(y)
    factors, mult = None, False
    r = y.copy()
    if m > 1:
        mult = bool(np.all(y > 0))
        factors = seasonal_factors(y, m, mult)
        if mult and np.any(factors <= 0):
            mult, factors = False, seasonal_factors(y, m, False)
        r = np.array([y[t] / factors[t % m] if mult else y[t] - factors[t % m] for t in range(n)])
    t_bar = (n - 1) / 2
    r_bar = 0.0
    for v in r:
        r_bar += v
    r_bar /= n
    sxy = sxx = 0.0
    for t, v in enumerate(r):
        sxy += (t - t_bar) * (v - r_bar)
        sxx += (t - t_bar) ** 2
    b = sxy / sxx
    g = 0.6180339887498949
    lo, hi = 1e-10, 0.9999999999
    c, d = lo + (1 - g) * (hi - lo), lo + g * (hi - lo)
    fc, fd = ses(r, c)[0], ses(r, d)[0]
    for _ in range(120):
        if fc < fd:
            hi, d, fd = d, c, fc
            c = hi - g * (hi - lo)
            fc = ses(r, c)[0]
        else:
            lo, c, fc = c, d, fd
            d = lo + g * (hi - lo)
            fd = ses(r, d)[0]
        if hi - lo < 1e-14:
            break
    alpha = (lo + hi) / 2
    level = ses(r, alpha)[1]
    k = np.arange(steps)
    f = level + (theta - 1) / theta * b * (1 / alpha - (1 - alpha) ** n / alpha + k)
    if m > 1:
        s = factors[(n + k) % m]
        f = f * s if mult else f + s
    return f, alpha


def theta_series(real):
    rng = np.random.default_rng(7)
    season = np.tile([1.2, 0.8, 1.1, 0.9], 30)
    return [
        ("nile", real["nile"], 1),
        ("co2", real["co2"][:240], 12),
        ("elnino", real["elnino"][:200], 12),
        ("sunspots", real["sunspots"][:120], 11),  # zeros: additive
        ("sim-trend", 50 + 0.3 * np.arange(80) + random_walk_noise(80, 3), 1),
        ("sim-quarterly", (40 + random_walk_noise(120, 4)) * season, 4),
        ("sim-negative", random_walk_noise(90, 5), 3),  # negative values: additive
        ("sim-even-short", 10 + random_walk_noise(12, 6), 6),  # n = 2m exactly
    ]


@pytest.mark.parametrize("idx", range(8))
def test_theta_matches_numpy_replica(core, real, idx):
    name, y, m = theta_series(real)[idx]
    got = core.theta_forecast(y, 15, m)
    ref, _ = numpy_theta(y, 15, m)
    assert isinstance(got, np.ndarray) and got.dtype == np.float64 and got.shape == (15,)
    np.testing.assert_allclose(got, ref, rtol=1e-10, atol=1e-10 * np.abs(y).max(), err_msg=name)


def test_theta_multiplicative_fallback_to_additive(core):
    # strictly positive, but y_t / trend_t underflows to 0 in season 1, so the
    # multiplicative factor is 0 and the adjustment turns additive
    y = np.tile([8.0, 5e-324, 8.0, 8.0], 5)
    y[y > 1] += np.linspace(0, 1, 15)
    assert np.all(y > 0) and seasonal_factors(y, 4, True)[1] == 0.0
    ref, _ = numpy_theta(y, 6, 4)
    got = core.theta_forecast(y, 6, 4)
    np.testing.assert_allclose(got, ref, rtol=1e-10, atol=1e-10)
    assert got[1] > 0.1  # a zero multiplicative factor would give exactly 0


@pytest.mark.parametrize("idx", [0, 1, 4, 5, 6])
def test_theta_matches_statsmodels(core, real, idx):
    name, y, m = theta_series(real)[idx]
    _, alpha = numpy_theta(y, 1, m)
    assert 1e-6 < alpha < 0.999, (name, alpha)  # interior alpha only
    res = ThetaModel(y, period=m, deseasonalize=(m > 1), use_test=False, method="auto").fit()
    ref = np.asarray(res.forecast(12, theta=2))
    np.testing.assert_allclose(core.theta_forecast(y, 12, m), ref, rtol=1e-5, err_msg=name)


def test_theta_period_one_is_a_straight_line(core, real):
    y = real["nile"]
    f = core.theta_forecast(y, 10)
    ref, alpha = numpy_theta(y, 10)
    t = np.arange(len(y))
    b = np.polyfit(t, y, 1)[0]
    np.testing.assert_allclose(np.diff(f), b / 2, rtol=1e-9)
    level = ses(y, alpha)[1]
    assert f[0] == pytest.approx(level + 0.5 * b * (1 / alpha - (1 - alpha) ** len(y) / alpha), rel=1e-12)


THETA_ERRORS = [
    ((np.arange(1.0, 4.0), 1), _short("Theta method", 3, 4)),
    ((np.arange(1.0, 6.0), 2, 3), _short("Theta method", 5, 6)),
    ((np.arange(1.0, 6.0), 0), "steps = 0 is invalid: the forecast horizon must be a positive integer"),
    ((np.arange(1.0, 6.0), 1, 0), _period("Theta method", 0, 5)),
    ((np.array([1.0, np.nan]), 0, 0), "steps = 0 is invalid: the forecast horizon must be a positive integer"),
    ((np.array([1.0, np.nan]), 1, 0), _period("Theta method", 0, 2)),
    ((np.array([1.0, np.nan]), 1, 2), _non_finite("Theta method", "NaN", 1)),
    ((np.arange(1.0, 50.0), 1, BIG), _short("Theta method", 49, 2 * BIG)),
    ((np.arange(1.0, 50.0), 1, 2**63), _short("Theta method", 49, 2**64)),
]


@pytest.mark.parametrize("args, message", THETA_ERRORS)
def test_theta_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.theta_forecast(*args)
    assert str(exc.value) == message


# --- backtest -----------------------------------------------------------------

def naive_fc(w, s, m):
    return np.full(s, w[-1])


def drift_fc(w, s, m):
    return w[-1] + (w[-1] - w[0]) / (len(w) - 1) * np.arange(1, s + 1)


def mean_fc(w, s, m):
    return np.full(s, np.mean(w))


def snaive_fc(w, s, m):
    return np.array([w[len(w) - m + (h % m)] for h in range(s)])


def theta_fc(w, s, m):
    return numpy_theta(w, s, m)[0]


FORECASTERS = {"naive": naive_fc, "drift": drift_fc, "mean": mean_fc, "seasonal_naive": snaive_fc, "theta": theta_fc}


def loop_backtest(y, window, train, horizon, refit_every, forecaster, period):
    """Origins in blocks of refit_every; one forecaster call of horizon + B - 1
    steps per block."""
    n = len(y)
    origins = list(range(train - 1, n - horizon))
    fcs = [[] for _ in range(horizon)]
    tgs = [[] for _ in range(horizon)]
    calls = []
    for start in range(0, len(origins), refit_every):
        block = origins[start:start + refit_every]
        o = block[0]
        w = y[: o + 1] if window == "expanding" else y[o + 1 - train: o + 1]
        s = horizon + len(block) - 1
        calls.append(s)
        v = FORECASTERS[forecaster](w, s, period)
        for l, origin in enumerate(block):
            for h in range(1, horizon + 1):
                fcs[h - 1].append(v[l + h - 1])
                tgs[h - 1].append(y[origin + h])
    return origins, np.array(fcs), np.array(tgs), calls


BACKTEST_CASES = [
    ("expanding", 20, 1, 1, "naive", 1),
    ("rolling", 20, 3, 1, "drift", 1),
    ("expanding", 15, 2, 3, "mean", 1),
    ("rolling", 24, 4, 2, "seasonal_naive", 4),
    ("expanding", 30, 3, 1, "theta", 1),
    ("rolling", 40, 2, 5, "theta", 4),
    ("expanding", 16, 6, 4, "seasonal_naive", 4),
]


@pytest.mark.parametrize("window, train, horizon, refit_every, forecaster, period", BACKTEST_CASES)
def test_backtest_matches_origin_loop(core, window, train, horizon, refit_every, forecaster, period):
    season = np.tile([3.0, -2.0, 1.0, -1.5], 20)
    y = 100 + random_walk_noise(80, 11) + season
    got = core.backtest(y, window, train, horizon, refit_every, forecaster, period, period)
    origins, fcs, tgs, _ = loop_backtest(y, window, train, horizon, refit_every, forecaster, period)
    assert list(got) == ["origins", "n_origins", "horizon", "forecasts", "targets", "accuracy"]
    assert got["origins"] == origins and got["n_origins"] == len(origins) and got["horizon"] == horizon
    assert all(type(o) is int for o in got["origins"])
    np.testing.assert_array_equal(np.array(got["targets"]), tgs)
    np.testing.assert_allclose(np.array(got["forecasts"]), fcs, rtol=1e-10, atol=1e-10)
    x = y[:train]
    for h, row in enumerate(got["accuracy"], start=1):
        a, f = np.array(got["targets"][h - 1]), np.array(got["forecasts"][h - 1])
        ref = numpy_accuracy(a, f, x, period)
        e = a - f
        ref.update(mse=np.mean(e**2), mdae=np.median(np.abs(e)))
        assert list(row) == ["name", "me", "mse", "rmse", "mae", "mdae", "mape", "smape", "mase", "rmsse"]
        assert row["name"] == f"h={h}"
        for k, v in ref.items():
            assert row[k] == pytest.approx(v, rel=1e-12, abs=1e-12), (h, k)


def test_backtest_refit_blocks(core):
    # 7 origins in blocks of 3: calls of 4, 4 and 2 steps; later origins of a
    # block read the longer-step forecasts of the block's first window.
    y = np.array([1.0, 3.0, 2.0, 5.0, 4.0, 7.0, 6.0, 9.0, 8.0, 11.0, 10.0])
    got = core.backtest(y, train=3, horizon=2, refit_every=3, forecaster="drift")
    origins, fcs, _, calls = loop_backtest(y, "expanding", 3, 2, 3, "drift", 1)
    assert calls == [4, 4, 2] and got["n_origins"] == 7
    first_call = drift_fc(y[:3], 4, 1)
    assert got["forecasts"][1][1] == first_call[2]
    np.testing.assert_allclose(got["forecasts"], fcs, rtol=1e-14)


def test_backtest_benchmark_worked_values(core):
    # naive of [1, 2, 4]: 4, 4
    got = core.backtest(np.array([1.0, 2.0, 4.0, 0.0, 0.0]), train=3, horizon=2, forecaster="naive")
    assert [f[0] for f in got["forecasts"]] == [4.0, 4.0]
    # drift of [1, 2, 3]: 4, 5, 6
    got = core.backtest(np.array([1.0, 2.0, 3.0, 9.0, 9.0, 9.0]), train=3, horizon=3, forecaster="drift")
    assert [f[0] for f in got["forecasts"]] == [4.0, 5.0, 6.0]
    # seasonal naive, period 4, 10 observations: the last season repeated
    y = np.array([1.0, 3.0, 2.0, 6.0, 4.0, 5.0, 9.0, 7.0, 8.0, 10.0] + [0.0] * 6)
    got = core.backtest(y, train=10, horizon=6, forecaster="seasonal_naive", period=4)
    assert [f[0] for f in got["forecasts"]] == [9.0, 7.0, 8.0, 10.0, 9.0, 7.0]


def test_backtest_defaults_and_shared_first_window(core):
    y = 10 + random_walk_noise(25, 12)
    got = core.backtest(y)
    assert got["origins"] == [19, 20, 21, 22, 23]
    assert got["targets"][0] == list(y[20:25])
    ex = core.backtest(y, "expanding", 12, 2, forecaster="drift")
    ro = core.backtest(y, "rolling", 12, 2, forecaster="drift")
    assert [f[0] for f in ex["forecasts"]] == [f[0] for f in ro["forecasts"]]
    assert ex["forecasts"][0][1] != ro["forecasts"][0][1]
    # same first window, so the same scales: mase / mae agrees across schemes
    for re, rr in zip(ex["accuracy"], ro["accuracy"]):
        assert re["mase"] / re["mae"] == pytest.approx(rr["mase"] / rr["mae"], rel=1e-14)
        assert re["rmsse"] / re["rmse"] == pytest.approx(rr["rmsse"] / rr["rmse"], rel=1e-14)


def test_backtest_zero_target_gives_no_mape(core):
    y = np.arange(1.0, 31.0)
    y[25] = 0.0
    rows = core.backtest(y, train=20, horizon=3)["accuracy"]
    # origins 19..26; target 25 is seen at every horizon
    assert [r["mape"] for r in rows] == [None] * 3
    assert all(r["smape"] is not None for r in rows)
    y[25] = 26.0
    y[29] = 0.0  # only the 3-step target of the last origin
    rows = core.backtest(y, train=20, horizon=3)["accuracy"]
    assert [r["mape"] is None for r in rows] == [False, False, True]


def _no_origin(n, first, horizon):
    return (f"backtest: a series of length {n} leaves no forecast origin for this scheme \u2014 the first origin with "
            f"its training window filled is index {first}, but every origin also needs {horizon} in-sample target(s) "
            "ahead of it (origins run only up to index n - 1 - horizon). Supply a longer series, a smaller training "
            "window, or a shorter horizon")


def _option(name, requirement):
    return f"backtest: {name} = 0 is invalid: requires {requirement}"


Y20 = np.arange(1.0, 21.0)
Y30 = np.arange(1.0, 31.0)

BACKTEST_ERRORS = [
    # option checks, in order, before the series is looked at
    ({"y": "not an array", "window": "Expanding", "train": 0}, 'unknown window "Expanding"; expected "expanding" or "rolling"'),
    ({"y": "x", "train": 0, "horizon": 0}, _option("min_train", "min_train >= 1 (the first training window)")),
    ({"y": "x", "window": "rolling", "train": 0}, _option("width", "width >= 1 (the rolling training window)")),
    ({"y": "x", "horizon": 0, "refit_every": 0}, _option("horizon", "horizon >= 1")),
    ({"y": "x", "refit_every": 0, "forecaster": "?"}, _option("refit_every", "refit_every >= 1 (1 refits at every origin)")),
    ({"y": "x", "forecaster": "Naive"},
     'unknown forecaster "Naive"; expected one of naive, drift, mean, seasonal_naive, theta'),
    ({"y": np.array([1.0, np.inf]), "horizon": BIG}, _non_finite("backtest series", "inf", 1)),
    ({"y": Y20}, _no_origin(20, 19, 1)),
    ({"y": Y30, "horizon": BIG}, _no_origin(30, 19, BIG)),
    ({"y": Y30, "horizon": BIG - 1}, _no_origin(30, 19, BIG - 1)),
    ({"y": Y30, "train": BIG}, _no_origin(30, BIG - 1, 1)),
    ({"y": Y30, "window": "rolling", "train": 30, "horizon": 30}, _no_origin(30, 29, 30)),
    # the forecaster's own message
    ({"y": Y30, "train": 1}, _short("naive benchmark", 1, 2)),
    ({"y": Y30, "train": 2, "forecaster": "drift"}, _short("drift benchmark", 2, 3)),
    ({"y": Y30, "train": 4, "forecaster": "seasonal_naive", "period": 4},
     _period("seasonal-naive benchmark", 4, 4,
             "1 <= period <= n - 1 (need at least one full season plus one observation)")),
    ({"y": Y30, "train": 10, "forecaster": "theta", "period": BIG}, _short("Theta method", 10, 2 * BIG)),
    ({"y": Y30, "train": 10, "forecaster": "theta", "period": 0}, _period("Theta method", 0, 10)),
    # the table's errors, after the whole run, named "MASE"
    ({"y": Y30, "train": 12, "insample_period": 0}, _period("MASE", 0, 12)),
    ({"y": Y30, "train": 12, "insample_period": 12}, _short("MASE", 12, 13)),
    ({"y": Y30, "train": 12, "insample_period": BIG}, _short("MASE", 12, 2**64)),
    ({"y": np.r_[np.full(12, 3.0), Y20], "train": 12}, ZERO_SCALE_MASE_1),
]


@pytest.mark.parametrize("kwargs, message", BACKTEST_ERRORS)
def test_backtest_errors(core, kwargs, message):
    with pytest.raises(ValueError) as exc:
        core.backtest(**kwargs)
    assert str(exc.value) == message


def test_docstrings_and_signatures(core):
    import inspect

    assert str(inspect.signature(core.accuracy)) == "(actual, forecast, insample=None, period=1)"
    assert str(inspect.signature(core.theta_forecast)) == "(y, steps, period=1)"
    assert str(inspect.signature(core.backtest)) == (
        "(y, window='expanding', train=20, horizon=1, refit_every=1, forecaster='naive', period=1, "
        "insample_period=1)")
    assert core.accuracy.__doc__ == "Forecast accuracy measures in one call."
    assert core.backtest.__doc__.splitlines()[0] == "Pseudo-out-of-sample backtest over a rolling or expanding window."
    assert core.backtest.__doc__.endswith("first training window at `insample_period` \u2014 never the test sample.")
    assert "Assimakopoulos-Nikolopoulos 2000" in core.theta_forecast.__doc__


def test_theta_huge_steps_is_memory_error(core):
    # a valid call whose result cannot be allocated: MemoryError, as for every
    # count-sized result of the module, never a wrapped length
    with pytest.raises(MemoryError):
        core.theta_forecast(np.arange(1.0, 30.0), BIG)
