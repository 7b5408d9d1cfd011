"""realized_measures, realized_quarticity, tripower_quarticity and bns_jump_test
against NumPy from the published definitions; realized_range against NumPy on
simulated OHLC bars; har_rv against statsmodels' HAC OLS on the HAR design
built here."""
import math

import numpy as np
import pytest
import statsmodels.api as sm
from scipy.special import gamma

import velkor._core as core

HALF_PI = math.pi / 2
# mu_{4/3} = E|Z|^{4/3} = 2^{2/3} Gamma(7/6) / Gamma(1/2)
MU43 = 2 ** (2 / 3) * gamma(7 / 6) / gamma(0.5)


def day(n, seed, jump=0.0):
    """n intraday returns of a day with daily variance 1e-4, plus one jump."""
    rng = np.random.default_rng(seed)
    r = rng.standard_normal(n) * 0.01 / math.sqrt(n)
    r[n // 2] += jump
    return r


def np_measures(r):
    n = len(r)
    rv = np.sum(r * r)
    bv = HALF_PI * np.sum(np.abs(r[:-1] * r[1:]))
    rq = n / 3 * np.sum(r**4)
    p = np.abs(r) ** (4 / 3)
    tq = n * MU43**-3 * np.sum(p[:-2] * p[1:-1] * p[2:])
    z = math.sqrt(n) * ((rv - bv) / rv) / math.sqrt(max(tq / bv**2, 1.0) * ((math.pi / 2) ** 2 + math.pi - 5))
    return rv, bv, rq, tq, z


SAMPLES = [(78, 1), (390, 2), (20_000, 3)]


# --- measures against their definitions ------------------------------------------

@pytest.mark.parametrize("n,seed", SAMPLES)
def test_measures_match_numpy(n, seed):
    r = day(n, seed)
    rv, bv, rq, tq, z = np_measures(r)
    m = core.realized_measures(r)
    assert list(m) == ["rv", "bipower", "jump"]
    assert m["rv"] == pytest.approx(rv, rel=1e-13)
    assert m["bipower"] == pytest.approx(bv, rel=1e-13)
    assert m["jump"] == pytest.approx(max(rv - bv, 0.0), rel=1e-9, abs=1e-9 * rv)
    assert core.realized_quarticity(r) == pytest.approx(rq, rel=1e-13)
    assert core.tripower_quarticity(r) == pytest.approx(tq, rel=1e-13)
    assert isinstance(core.realized_quarticity(r), float)
    out = core.bns_jump_test(r)
    assert list(out) == ["ratio"]
    assert out["ratio"] == pytest.approx(z, rel=1e-9, abs=1e-9)


def test_jump_day_against_diffusion_day():
    calm = core.bns_jump_test(day(390, 5))["ratio"]
    jumpy_returns = day(390, 5, jump=0.01)
    jumpy = core.bns_jump_test(jumpy_returns)["ratio"]
    assert abs(calm) < 3 and jumpy > 5
    assert jumpy == pytest.approx(np_measures(jumpy_returns)[4], rel=1e-9)
    m = core.realized_measures(jumpy_returns)
    assert m["jump"] > 0.4 * m["rv"]


@pytest.mark.parametrize("n", [3, 10, 391])
def test_alternating_returns(n):
    a = 0.003
    r = a * (-1.0) ** np.arange(n)
    m = core.realized_measures(r)
    assert m["rv"] == pytest.approx(n * a * a, rel=1e-14)
    assert m["bipower"] == pytest.approx(HALF_PI * (n - 1) * a * a, rel=1e-14)
    assert m["jump"] == 0.0


def test_small_samples_and_zeros():
    assert core.realized_quarticity(np.array([0.5])) == 0.5**4 / 3
    assert core.realized_measures(np.array([0.1, -0.2])) == pytest.approx(
        {"rv": 0.05, "bipower": HALF_PI * 0.02, "jump": 0.05 - HALF_PI * 0.02}, rel=1e-15)
    assert core.realized_measures(np.zeros(5)) == {"rv": 0.0, "bipower": 0.0, "jump": 0.0}
    # TQ / BV^2 below 1 is replaced by 1: a constant path has TQ / BV^2 = 4 mu^-3 / (pi^2 n) < 1
    r = np.full(50, 0.01)
    rv, bv, _, tq, _ = np_measures(r)
    assert tq / bv**2 < 1
    z = math.sqrt(50) * ((rv - bv) / rv) / math.sqrt((math.pi / 2) ** 2 + math.pi - 5)
    assert core.bns_jump_test(r)["ratio"] == pytest.approx(z, rel=1e-12)


def test_strided_input_is_read_in_index_order():
    r = day(400, 9)
    assert core.realized_measures(r[::-2]) == core.realized_measures(r[::-2].copy())


# --- measure errors ------------------------------------------------------------------

def insufficient(name, n, need):
    return (f"{name}: series has {n} intraday observations but needs at least {need}; supply a finer grid or a "
            f"longer sample")


def nonfinite(name, value, i):
    return (f"{name}: contains a non-finite value ({value}) at index {i}; realized measures do not skip missing "
            f"values silently \u2014 drop or impute NaN/inf observations first")


ZERO = ("BNS ratio jump test: realized variance or bipower variation is (numerically) zero, so the studentized "
        "jump ratio is undefined; the series carries no variation")
NAN, INF = float("nan"), float("inf")

MEASURE_ERRORS = [
    ("realized_measures", [], insufficient("realized variance", 0, 1)),
    ("realized_measures", [1.0], insufficient("bipower variation", 1, 2)),
    ("realized_measures", [NAN], nonfinite("realized variance", "NaN", 0)),
    ("realized_measures", [1.0, -INF, NAN], nonfinite("realized variance", "-inf", 1)),
    ("realized_quarticity", [], insufficient("realized quarticity", 0, 1)),
    ("realized_quarticity", [0.1, 0.2, INF], nonfinite("realized quarticity", "inf", 2)),
    ("tripower_quarticity", [], insufficient("tripower quarticity", 0, 3)),
    ("tripower_quarticity", [1.0, NAN], insufficient("tripower quarticity", 2, 3)),
    ("tripower_quarticity", [1.0, 2.0, 3.0, NAN], nonfinite("tripower quarticity", "NaN", 3)),
    ("bns_jump_test", [], insufficient("realized variance", 0, 1)),
    ("bns_jump_test", [1.0], insufficient("bipower variation", 1, 2)),
    ("bns_jump_test", [1.0, 2.0], insufficient("tripower quarticity", 2, 3)),
    ("bns_jump_test", [1.0, 2.0, 3.0, INF, NAN], nonfinite("realized variance", "inf", 3)),
    ("bns_jump_test", [0.0, 0.0, 0.0], ZERO),
    ("bns_jump_test", [1.0, 0.0, 1.0, 0.0], ZERO),
]


@pytest.mark.parametrize("fn,values,text", MEASURE_ERRORS)
def test_measure_errors(fn, values, text):
    with pytest.raises(ValueError) as e:
        getattr(core, fn)(np.array(values, dtype=float))
    assert str(e.value) == text


def test_arguments_are_checked_by_the_frame():
    with pytest.raises(TypeError):
        core.realized_measures([0.1, 0.2, 0.3])
    with pytest.raises(TypeError):
        core.bns_jump_test(np.ones((3, 2)))


# --- range estimators --------------------------------------------------------------

def bars(n, seed):
    rng = np.random.default_rng(seed)
    o = 100 * np.exp(np.cumsum(rng.standard_normal(n) * 0.01))
    c = o * np.exp(rng.standard_normal(n) * 0.01)
    h = np.maximum(o, c) * np.exp(np.abs(rng.standard_normal(n)) * 0.005)
    lo = np.minimum(o, c) * np.exp(-np.abs(rng.standard_normal(n)) * 0.005)
    return o, h, lo, c


@pytest.mark.parametrize("n,seed", [(1, 1), (78, 2), (2_500, 3)])
def test_range_estimators_match_numpy(n, seed):
    o, h, lo, c = bars(n, seed)
    park = np.sum(np.log(h / lo) ** 2) / (4 * math.log(2))
    gk = np.sum(0.5 * np.log(h / lo) ** 2 - (2 * math.log(2) - 1) * np.log(c / o) ** 2)
    assert core.realized_range(h, lo) == pytest.approx(park, rel=1e-13)
    assert core.realized_range(h, lo, "parkinson", open=np.zeros(1), close=None) == core.realized_range(h, lo)
    assert core.realized_range(h, lo, method="garman_klass", open=o, close=c) == pytest.approx(gk, rel=1e-12)


def test_garman_klass_can_be_negative_and_flat_bars_add_zero():
    # narrow range, close far from open: not clipped
    v = core.realized_range(np.array([101.0]), np.array([100.0]), "garman_klass", np.array([100.0]),
                            np.array([110.0]))
    assert v == pytest.approx(0.5 * math.log(1.01) ** 2 - (2 * math.log(2) - 1) * math.log(1.1) ** 2, rel=1e-14)
    assert v < 0
    flat = np.array([5.0, 5.0])
    assert core.realized_range(flat, flat) == 0.0
    assert core.realized_range(flat, flat, "garman_klass", flat, flat) == 0.0


def bad_bar(name, i, reason):
    return (f"{name}: OHLC bar {i} is inconsistent ({reason}); check the bar ordering (open, high, low, close) "
            f"and that prices are strictly positive")


P, GK = "Parkinson range variance", "Garman-Klass range variance"
A = np.array
RANGE_ERRORS = [
    (dict(high=A([]), low=A([])), insufficient(P, 0, 1)),
    (dict(high=A([2.0]), low=A([1.0, 1.0])), bad_bar(P, 0, "high and low series must have equal length")),
    (dict(high=A([2.0, NAN]), low=A([INF, 1.0])), nonfinite("Parkinson high", "NaN", 1)),
    (dict(high=A([2.0, 2.0]), low=A([1.0, -INF])), nonfinite("Parkinson low", "-inf", 1)),
    (dict(high=A([2.0, 0.0, 1.0]), low=A([1.0, 1.0, 3.0])), bad_bar(P, 1, "high and low must be strictly positive")),
    (dict(high=A([2.0, 2.0, 1.0]), low=A([1.0, 1.0, 3.0])), bad_bar(P, 2, "high is below low")),
    (dict(high=A([2.0]), low=A([1.0]), method="garman_klass", open=A([1.5])),
     "garman_klass requires the open and close series"),
    (dict(high=A([2.0]), low=A([1.0]), method="garman_klass", close=A([1.5])),
     "garman_klass requires the open and close series"),
    (dict(high=A([2.0]), low=A([1.0]), method="garman_klass", open=A([]), close=A([])), insufficient(GK, 0, 1)),
    (dict(high=A([2.0]), low=A([1.0]), method="garman_klass", open=A([1.5]), close=A([1.5, 1.5])),
     bad_bar(GK, 0, "open, high, low, close series must have equal length")),
    (dict(high=A([2.0, 2.0]), low=A([1.0, NAN]), method="garman_klass", open=A([1.5, 1.5]), close=A([INF, 1.5])),
     nonfinite("Garman-Klass low", "NaN", 1)),
    (dict(high=A([2.0, 2.0]), low=A([1.0, 1.0]), method="garman_klass", open=A([1.5, 1.5]), close=A([1.5, INF])),
     nonfinite("Garman-Klass close", "inf", 1)),
    (dict(high=A([2.0, 2.0]), low=A([1.0, -1.0]), method="garman_klass", open=A([1.5, 0.0]), close=A([1.5, 1.5])),
     bad_bar(GK, 1, "high and low must be strictly positive")),
    (dict(high=A([2.0, 1.0]), low=A([1.0, 2.0]), method="garman_klass", open=A([1.5, -1.5]), close=A([1.5, 1.5])),
     bad_bar(GK, 1, "open and close must be strictly positive")),
    (dict(high=A([2.0, 1.0]), low=A([1.0, 2.0]), method="garman_klass", open=A([9.0, 1.5]), close=A([0.5, 1.5])),
     bad_bar(GK, 1, "high is below low")),
    (dict(high=A([2.0]), low=A([1.0]), method="Parkinson"),
     'unknown method "Parkinson"; expected "parkinson" or "garman_klass"'),
]


@pytest.mark.parametrize("kwargs,text", RANGE_ERRORS)
def test_range_errors(kwargs, text):
    with pytest.raises(ValueError) as e:
        core.realized_range(**kwargs)
    assert str(e.value) == text


def test_range_reads_high_and_low_before_the_method():
    with pytest.raises(TypeError):
        core.realized_range([2.0], np.array([1.0]), method="nope")


# --- HAR-RV against statsmodels ------------------------------------------------------

def rv_series(n, seed):
    """Daily realized variances from a persistent log-AR(1)."""
    rng = np.random.default_rng(seed)
    h = np.empty(n)
    h[0] = 0.0
    for t in range(1, n):
        h[t] = 0.95 * h[t - 1] + 0.3 * rng.standard_normal()
    return 1e-4 * np.exp(h)


def har_design(x, start):
    rows = range(start + 1, len(x))
    X = np.array([[1.0, x[t - 1], x[t - 6:t - 1].mean(), x[t - 23:t - 1].mean()] for t in rows])
    return x[start + 1:], X


TRANSFORMS = {"level": lambda v: v, "log": np.log, "sqrt": np.sqrt}


@pytest.mark.parametrize("variant", ["level", "log", "sqrt"])
@pytest.mark.parametrize("start,lags", [(22, 0), (22, 5), (40, 12), (22, 22)])
@pytest.mark.parametrize("uc", [False, True])
def test_har_matches_statsmodels(variant, start, lags, uc):
    rv = rv_series(700, 11)
    y, X = har_design(TRANSFORMS[variant](rv), start)
    ref = sm.OLS(y, X).fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": uc})
    out = core.har_rv(rv, start=start, variant=variant, hac_maxlags=lags, use_correction=uc)
    assert list(out) == ["params", "bse", "tvalues", "rsquared", "nobs"]
    np.testing.assert_allclose(out["params"], ref.params, rtol=1e-10)
    np.testing.assert_allclose(out["bse"], ref.bse, rtol=1e-10)
    np.testing.assert_allclose(out["tvalues"], ref.tvalues, rtol=1e-10)
    e = y - X @ ref.params
    assert out["rsquared"] == pytest.approx(1 - e @ e / np.sum((y - y.mean()) ** 2), rel=1e-10)
    assert out["nobs"] == 700 - start - 1
    assert out["params"].dtype == np.float64


def burn_in(start, n):
    return (f"HAR design: burn-in start = {start} with an RV series of length {n} leaves no estimation sample; the "
            f"Corsi (2009) monthly regressor needs start >= 22 and at least one target row t in start+1 ..= n-1 "
            f"(so n >= start + 2)")


def rv_with(n, changes):
    v = rv_series(n, 3)
    for i, x in changes.items():
        v[i] = x
    return v


HAR_ERRORS = [
    (dict(rv=rv_series(100, 1), start=21), burn_in(21, 100)),
    (dict(rv=rv_series(23, 1)), burn_in(22, 23)),
    (dict(rv=np.zeros(0)), burn_in(22, 0)),
    (dict(rv=np.zeros(1)), burn_in(22, 1)),
    (dict(rv=rv_series(100, 1), start=2**64 - 1), burn_in(2**64 - 1, 100)),
    (dict(rv=rv_series(100, 1), start=2**64 - 2), burn_in(2**64 - 2, 100)),
    (dict(rv=rv_series(24, 1)),
     "HAR OLS/HAC solve failed: n = 1 observations with k = 4 regressors leaves no residual degrees of freedom "
     "(requires n > k); standard errors and the n/(n-k) small-sample correction are undefined"),
    (dict(rv=np.ones(40)),
     "HAR OLS/HAC solve failed: OLS normal equations: the regressor cross-product matrix X'X is numerically "
     "singular (collinear columns); drop redundant regressors \u2014 a common cause is passing the constant "
     "column twice"),
    (dict(rv=rv_with(60, {2: NAN, 3: 0.0}), variant="log"),
     "HAR realized-variance series: contains a non-finite value (NaN) at index 2; realized measures do not skip "
     "missing values silently \u2014 drop or impute NaN/inf observations first"),
    (dict(rv=rv_with(60, {3: 0.0, 7: NAN}), variant="log"),
     bad_bar("log-HAR", 3, "realized variance must be strictly positive to take a log")),
    (dict(rv=rv_with(60, {5: -INF}), variant="log"),
     nonfinite("HAR realized-variance series", "-inf", 5)),
    (dict(rv=rv_with(60, {4: -1e-9, 9: INF}), variant="sqrt"),
     bad_bar("sqrt-HAR", 4, "realized variance must be non-negative to take a square root")),
    (dict(rv=rv_with(60, {4: -1e-9}), variant="level", start=22),
     None),
    (dict(rv=np.zeros(0), variant="Log"), 'unknown variant "Log"; expected "level", "log", or "sqrt"'),
]


@pytest.mark.parametrize("kwargs,text", HAR_ERRORS)
def test_har_errors(kwargs, text):
    if text is None:  # a negative value is fine in levels
        assert core.har_rv(**kwargs)["nobs"] == 37
        return
    with pytest.raises(ValueError) as e:
        core.har_rv(**kwargs)
    assert str(e.value) == text


def test_har_variant_is_read_before_rv():
    with pytest.raises(ValueError, match="unknown variant"):
        core.har_rv([1.0, 2.0], variant="levels")
    with pytest.raises(OverflowError):
        core.har_rv(rv_series(100, 1), start=-1)
    with pytest.raises(OverflowError):
        core.har_rv(rv_series(100, 1), hac_maxlags=2**64)


def test_har_sqrt_accepts_negative_zero():
    rv = rv_with(80, {30: -0.0})
    y, X = har_design(np.sqrt(rv), 22)
    ref = sm.OLS(y, X).fit(cov_type="HAC", cov_kwds={"maxlags": 5, "use_correction": False})
    np.testing.assert_allclose(core.har_rv(rv, variant="sqrt")["params"], ref.params, rtol=1e-10)
