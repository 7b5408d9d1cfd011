"""Spectral estimates: periodogram, Welch's density and coherence against scipy.signal."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import signal

import velkor._core as core

SCIPY_DETREND = {"none": False, "constant": "constant", "linear": "linear"}
WINDOWS = ["boxcar", "hann"]
DETRENDS = list(SCIPY_DETREND)


def _real_series():
    sunspots = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy(float)
    co2 = sm.datasets.co2.load_pandas().data["co2"].resample("MS").mean().ffill().to_numpy(float)
    elnino = sm.datasets.elnino.load_pandas().data.iloc[:, 1:].to_numpy(float).ravel()
    rng = np.random.default_rng(11)
    ar = np.zeros(500)
    for t in range(1, 500):
        ar[t] = 0.7 * ar[t - 1] + rng.standard_normal()
    return {"sunspots": sunspots, "co2": co2, "elnino": elnino, "ar1": ar + 0.01 * np.arange(500)}


REAL = _real_series()


def _sim(n, seed=5):
    rng = np.random.default_rng(seed + n)
    return np.cumsum(rng.standard_normal(n)) * 0.3 + rng.standard_normal(n) + 2.0


def _agree(ours, ref):
    ref = np.asarray(ref)
    np.testing.assert_allclose(ours, ref, rtol=1e-12, atol=1e-13 * max(np.max(np.abs(ref)), np.finfo(float).tiny))


def _raises(fn, message, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


# ---------------------------------------------------------------- periodogram

@pytest.mark.parametrize("n", [1, 2, 3, 7, 10, 97, 250, 1009, 2310, 4096, 100003])
@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("detrend", DETRENDS)
def test_periodogram_matches_scipy_for_every_length(n, window, detrend):
    x = _sim(n)
    fs = 0.5 + 11.5 * (n % 7) / 6  # fs from 0.5 to 12
    res = core.periodogram(x, fs, window, detrend)
    freqs, psd = signal.periodogram(x, fs=fs, window=window, detrend=SCIPY_DETREND[detrend], scaling="density")
    assert list(res) == ["freqs", "psd"]
    np.testing.assert_allclose(res["freqs"], freqs, rtol=1e-15, atol=0)
    if detrend == "linear" and n <= 2 or detrend == "constant" and n == 1:
        # Nothing is left but rounding noise, in both.
        assert np.max(np.abs(res["psd"])) < 1e-25 * np.max(x**2) + 1e-300
        assert np.max(np.abs(psd)) < 1e-25 * np.max(x**2) + 1e-300
    else:
        _agree(res["psd"], psd)


@pytest.mark.parametrize("name", list(REAL))
@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("detrend", DETRENDS)
def test_periodogram_matches_scipy_on_data(name, window, detrend):
    x = REAL[name]
    res = core.periodogram(x, 12.0, window, detrend)
    _agree(res["psd"], signal.periodogram(x, fs=12.0, window=window, detrend=SCIPY_DETREND[detrend])[1])


def test_periodogram_bits_do_not_depend_on_earlier_lengths_or_threads():
    # More distinct lengths than a thread keeps transforms for, revisited in
    # turn, then from several threads at once.
    lengths = [97, 250, 1009, 2310, 4096, 250, 97, 100003, 1009, 7, 97]
    series = {n: _sim(n) for n in set(lengths)}
    first = {n: core.periodogram(x)["psd"] for n, x in series.items()}
    for n in lengths:
        np.testing.assert_array_equal(core.periodogram(series[n])["psd"], first[n])
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda n: core.periodogram(series[n])["psd"], lengths * 3))
    for n, psd in zip(lengths * 3, got):
        np.testing.assert_array_equal(psd, first[n])


def test_periodogram_constant_series_and_sampling_frequency():
    c = np.full(16, 3.0)
    psd = core.periodogram(c)["psd"]
    assert psd[0] == pytest.approx(16 * 9.0) and np.all(psd[1:] < 1e-25)
    assert np.all(core.periodogram(c, detrend="constant")["psd"] == 0.0)
    x = _sim(101)
    one, two = core.periodogram(x, 1.0, "hann"), core.periodogram(x, 2.0, "hann")
    np.testing.assert_allclose(two["psd"], one["psd"] / 2, rtol=1e-15)
    np.testing.assert_allclose(two["freqs"], one["freqs"] * 2, rtol=1e-15)


def test_single_hann_weight_is_one_as_in_scipy():
    x = np.array([3.0])
    res = core.periodogram(x, 2.0, "hann")
    assert res["psd"][0] == pytest.approx(4.5, rel=1e-15)
    _agree(res["psd"], signal.periodogram(x, fs=2.0, window="hann", detrend=False)[1])
    np.testing.assert_allclose(core.welch(_sim(9), 1, window="hann")["psd"],
                               signal.welch(_sim(9), nperseg=1, noverlap=0, window="hann", detrend=False)[1],
                               rtol=1e-14)


# ---------------------------------------------------------------- welch

WELCH_CASES = [(n, L, v) for n, L in [(11, 4), (10, 4), (64, 2), (64, 3), (200, 17), (200, 64), (200, 200), (500, 128)]
               for v in [None, 0, L - 1]]


@pytest.mark.parametrize("n, nperseg, noverlap", WELCH_CASES)
@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("detrend", DETRENDS)
def test_welch_matches_scipy(n, nperseg, noverlap, window, detrend):
    x = _sim(n)
    v = nperseg // 2 if noverlap is None else noverlap
    res = core.welch(x, nperseg, 4.0, noverlap, window, detrend)
    freqs, psd = signal.welch(x, fs=4.0, nperseg=nperseg, noverlap=v, window=window,
                              detrend=SCIPY_DETREND[detrend], scaling="density", average="mean")
    np.testing.assert_allclose(res["freqs"], freqs, rtol=1e-15)
    if detrend == "linear" and nperseg <= 2:
        assert np.max(np.abs(res["psd"])) < 1e-25 * np.max(x**2)
    else:
        _agree(res["psd"], psd)


@pytest.mark.parametrize("name", list(REAL))
def test_welch_defaults_on_data(name):
    x = REAL[name]
    res = core.welch(x, 128, detrend="constant")
    _agree(res["psd"], signal.welch(x, nperseg=128, window="hann", detrend="constant")[1])


@pytest.mark.parametrize("window", WINDOWS)
def test_welch_single_segment_is_the_periodogram(window):
    x = REAL["elnino"]
    a = core.welch(x, len(x), window=window, detrend="linear")
    b = core.periodogram(x, window=window, detrend="linear")
    np.testing.assert_array_equal(a["freqs"], b["freqs"])
    np.testing.assert_allclose(a["psd"], b["psd"], rtol=1e-15)


def test_welch_ignores_the_leftover_observation():
    x = _sim(11)
    y = x.copy()
    y[10] = 1e6
    np.testing.assert_array_equal(core.welch(x, 4)["psd"], core.welch(y, 4)["psd"])


# ---------------------------------------------------------------- coherence

@pytest.mark.parametrize("nperseg, noverlap", [(16, None), (32, 0), (31, 30), (100, 50)])
@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("detrend", DETRENDS)
def test_coherence_matches_scipy(nperseg, noverlap, window, detrend):
    rng = np.random.default_rng(3)
    x = REAL["ar1"][:400]
    y = 0.6 * np.roll(x, 2) + rng.standard_normal(400)
    v = nperseg // 2 if noverlap is None else noverlap
    res = core.coherence(x, y, nperseg, 1.0, noverlap, window, detrend)
    ref = signal.coherence(x, y, nperseg=nperseg, noverlap=v, window=window, detrend=SCIPY_DETREND[detrend])[1]
    assert list(res) == ["freqs", "coherence"]
    # Where detrending leaves only rounding noise (bin 0) the ratio of two noises means nothing.
    power = signal.welch(x, nperseg=nperseg, noverlap=v, window=window, detrend=SCIPY_DETREND[detrend])[1]
    power = np.minimum(power, signal.welch(y, nperseg=nperseg, noverlap=v, window=window,
                                           detrend=SCIPY_DETREND[detrend])[1])
    keep = power > 1e-20 * power.max()
    np.testing.assert_allclose(res["coherence"][keep], np.minimum(np.nan_to_num(ref), 1.0)[keep], rtol=1e-11,
                               atol=1e-13)
    assert np.all((res["coherence"] >= 0) & (res["coherence"] <= 1))


def test_coherence_of_exactly_related_series():
    x = REAL["sunspots"]
    for y, detrend in [(x, "none"), (-2.5 * x + 7.0, "constant")]:
        c = core.coherence(x, y, 64, detrend=detrend)["coherence"]
        power = core.welch(x, 64, detrend=detrend)["psd"] > 1e-20
        np.testing.assert_allclose(c[power], 1.0, rtol=1e-12)
        assert np.all(c <= 1.0)
    flat = np.full(100, 4.0)
    assert np.all(core.coherence(flat, x[:100], 32, detrend="constant")["coherence"] == 0.0)


# ---------------------------------------------------------------- errors

def _nan_at(n, i):
    x = _sim(n)
    x[i] = np.nan
    return x


def _opt(name, value):
    expected = '"boxcar" or "hann"' if name == "window" else "none/constant/linear"
    return f"unknown {name} {value}; expected {expected}"


OPTION_ERRORS = [
    ({"window": "Hann"}, _opt("window", '"Hann"')),
    ({"window": "x", "detrend": "y"}, _opt("window", '"x"')),
    ({"detrend": "Linear"}, _opt("detrend", '"Linear"')),
    ({"detrend": ""}, _opt("detrend", '""')),
    ({"window": 'a"b\\'}, _opt("window", '"a\\"b\\\\"')),
    ({"window": "t\tn\n\x00"}, _opt("window", '"t\\tn\\n\\0"')),
    ({"detrend": "\x7f"}, _opt("detrend", '"\\u{7f}"')),
]


@pytest.mark.parametrize("options, message", OPTION_ERRORS)
def test_option_errors_come_before_the_series(options, message):
    empty = np.empty(0)
    _raises(core.periodogram, message, empty, **options)
    _raises(core.welch, message, empty, 0, -1.0, **options)
    _raises(core.coherence, message, _nan_at(5, 1), np.ones(3), 0, -1.0, **options)


PERIODOGRAM_ERRORS = [
    ((np.empty(0), -1.0), "invalid parameter `x.len()` = 0: requires at least 1 observation"),
    ((_nan_at(10, 4), 0.0), "input series has a non-finite value at index 4"),
    ((np.ones(3), 0.0), "invalid parameter `fs` = 0: requires a positive sampling frequency"),
    ((np.ones(3), -0.5), "invalid parameter `fs` = -0.5: requires a positive sampling frequency"),
    ((np.ones(3), np.nan), "invalid parameter `fs` = NaN: requires a positive sampling frequency"),
    ((np.ones(3), -np.inf), "invalid parameter `fs` = -inf: requires a positive sampling frequency"),
]


@pytest.mark.parametrize("args, message", PERIODOGRAM_ERRORS)
def test_periodogram_errors(args, message):
    _raises(core.periodogram, message, *args)


def _segment_errors(fn, *series):
    n = len(series[0])
    return [
        ((*series, 0, 0.0), "invalid parameter `fs` = 0: requires a positive sampling frequency"),
        ((*series, 0, np.nan), "invalid parameter `fs` = NaN: requires a positive sampling frequency"),
        ((*series, 0, 1.0), "invalid parameter `nperseg` = 0: requires a positive segment length"),
        ((*series, n + 1, 1.0, n + 5), f"segment length nperseg = {n + 1} exceeds the sample size {n}"),
        ((*series, 2**64 - 1, 1.0), f"segment length nperseg = 18446744073709551615 exceeds the sample size {n}"),
        ((*series, 8, 1.0, 8), "invalid parameter `noverlap` = 8: requires noverlap < nperseg"),
        ((*series, 8, 1.0, 2**64 - 1), "invalid parameter `noverlap` = 18446744073709552000: requires noverlap < nperseg"),
    ]


WELCH_ERRORS = [
    ((_nan_at(10, 6), 0, -1.0), "input series has a non-finite value at index 6"),
    ((np.empty(0),), "segment length nperseg = 256 exceeds the sample size 0"),
    ((_sim(100),), "segment length nperseg = 256 exceeds the sample size 100"),
] + _segment_errors(core.welch, _sim(20))


@pytest.mark.parametrize("args, message", WELCH_ERRORS)
def test_welch_errors(args, message):
    _raises(core.welch, message, *args)


COHERENCE_ERRORS = [
    ((_nan_at(10, 5), _nan_at(3, 2), 0, -1.0), "input series has a non-finite value at index 5"),
    ((_sim(10), _nan_at(3, 2), 0, -1.0), "input series has a non-finite value at index 2"),
    ((_sim(10), _sim(9), 0, -1.0), "cross-spectral inputs differ in length: x has 10, y has 9"),
    ((np.empty(0), np.empty(0)), "segment length nperseg = 256 exceeds the sample size 0"),
] + _segment_errors(core.coherence, _sim(20), _sim(20, seed=9))


@pytest.mark.parametrize("args, message", COHERENCE_ERRORS)
def test_coherence_errors(args, message):
    _raises(core.coherence, message, *args)


def test_negative_counts_are_overflow_errors():
    for kwargs in [{"nperseg": -1}, {"noverlap": -1}, {"nperseg": 2**64}]:
        with pytest.raises(OverflowError):
            core.welch(_sim(20), **kwargs)
        with pytest.raises(OverflowError):
            core.coherence(_sim(20), _sim(20), **kwargs)


@pytest.mark.parametrize("scale", [1e300, -1e300, 5e-324, 1e-310])
@pytest.mark.parametrize("fs", [1.0, np.inf, 5e-324])
def test_extreme_values_return(scale, fs):
    x = scale * np.sin(np.arange(64.0))
    for res in (core.periodogram(x, fs), core.welch(x, 16, fs), core.coherence(x, x[::-1].copy(), 16, fs)):
        assert all(v.shape for v in res.values())
