"""bootstrap_indices, optimal_block_length and the worker pool."""

import inspect
import math
import os
import signal
from decimal import Decimal

import numpy as np
import pytest
from scipy.optimize import brentq

import velkor

# ---------------------------------------------------------------------------
# bootstrap_indices: replayed from NumPy's Philox words


class Words:
    """The 64-bit words of np.random.Philox(seed), one at a time."""

    def __init__(self, seed):
        self._bg = np.random.Philox(seed)
        self._buf = []

    def u64(self):
        if not self._buf:
            self._buf = [int(w) for w in self._bg.random_raw(256)][::-1]
        return self._buf.pop()

    def uniform(self):
        return (self.u64() >> 11) * 2.0**-53

    def below(self, m):
        """Uniform in 0..m-1: mask to the bit length of m-1, reject values >= m."""
        if m == 1:
            return 0
        mask = (1 << (m - 1).bit_length()) - 1
        while True:
            v = self.u64() & mask
            if v < m:
                return v


def replay(n, scheme, seed, block_length=None, p=None):
    """Indices of one resample (Kuensch 1989; Politis and Romano 1992, 1994)."""
    w = Words(seed)
    if scheme == "iid":
        out = [w.below(n) for _ in range(n)]
    elif scheme in ("moving", "circular"):
        starts = n - block_length + 1 if scheme == "moving" else n
        out = []
        while len(out) < n:
            s = w.below(starts)
            out += [(s + j) % n for j in range(min(block_length, n - len(out)))]
    else:
        out = [w.below(n)]
        while len(out) < n:
            out.append(w.below(n) if w.uniform() < p else (out[-1] + 1) % n)
    return np.array(out, dtype=np.uint64)


@pytest.mark.parametrize(
    "n, scheme, seed, block_length, p",
    [
        (7, "iid", 0, None, None),  # mask 7: rejections
        (17, "iid", 2, None, None),  # 2^4 + 1: mask 31
        (1000, "iid", 2**64 - 1, None, None),
        (50, "moving", 3, 7, None),
        (12, "moving", 1, 5, None),  # starts 0..7: mask 7, no rejection
        (40, "moving", 7, 39, None),  # starts 0..1
        (50, "circular", 4, 7, None),
        (31, "circular", 2**32, 31, None),  # one block: a rotation
        (200, "stationary", 5, None, 0.1),
        (64, "stationary", 6, None, 1.0),  # every position restarts
        (300, "stationary", 0, 8, 0.03),  # block_length ignored
        (300, "iid", 9, 4, 2.0),  # block_length and p ignored
    ],
)
def test_indices_replay_numpy_philox(n, scheme, seed, block_length, p):
    got = velkor.bootstrap_indices(n, scheme, seed, block_length, p)
    want = replay(n, scheme, seed, block_length, p)
    assert got.dtype == np.uint64 and got.shape == (n,)
    np.testing.assert_array_equal(got, want)


def test_iid_power_of_two_takes_masked_words():
    words = np.random.Philox(11).random_raw(16)
    np.testing.assert_array_equal(velkor.bootstrap_indices(16, "iid", 11), words & np.uint64(15))


@pytest.mark.parametrize(
    "scheme, kw",
    [("iid", {}), ("moving", {"block_length": 1}), ("circular", {"block_length": 1}), ("stationary", {"p": 0.3})],
)
def test_single_observation(scheme, kw):
    np.testing.assert_array_equal(velkor.bootstrap_indices(1, scheme, seed=4, **kw), [0])


def test_moving_block_of_whole_sample_draws_nothing():
    np.testing.assert_array_equal(velkor.bootstrap_indices(25, "moving", 8, 25), np.arange(25))


def test_block_structure_on_a_long_sample():
    n, b = 100_003, 13
    mov = velkor.bootstrap_indices(n, "moving", 1, b).astype(np.int64)
    starts = mov[::b]
    assert starts.max() <= n - b
    np.testing.assert_array_equal(np.diff(mov.reshape(-1)[: n // b * b].reshape(-1, b), axis=1), 1)
    cir = velkor.bootstrap_indices(n, "circular", 1, b).astype(np.int64)
    assert cir.max() < n
    np.testing.assert_array_equal(np.diff(cir[: n // b * b].reshape(-1, b), axis=1) % n, 1)
    # Stationary: a new block starts with probability p at every position.
    p = 0.05
    sta = velkor.bootstrap_indices(n, "stationary", 1, p=p).astype(np.int64)
    restarts = np.count_nonzero((np.diff(sta) - 1) % n)
    assert abs(restarts - p * (n - 1)) < 5 * math.sqrt(n * p * (1 - p))


def test_same_seed_same_indices_other_seed_differs():
    a = velkor.bootstrap_indices(500, p=0.2, seed=42)
    np.testing.assert_array_equal(a, velkor.bootstrap_indices(n=500, p=0.2, seed=42))
    assert not np.array_equal(a, velkor.bootstrap_indices(500, p=0.2, seed=43))


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((0,), {"scheme": "iid"}, "cannot resample an empty sample (n = 0)"),
        ((0, "moving"), {"block_length": 0}, "cannot resample an empty sample (n = 0)"),
        ((0, "stationary"), {"p": -1.0}, "cannot resample an empty sample (n = 0)"),
        ((10,), {}, 'scheme "stationary" requires p'),
        ((0,), {"block_length": 3}, 'scheme "stationary" requires p'),
        ((10, "moving"), {"p": 0.5}, 'scheme "moving" requires block_length'),
        ((10, "circular"), {"block_length": None}, 'scheme "circular" requires block_length'),
        ((0, "IID"), {}, 'unknown scheme "IID"; expected iid/moving/circular/stationary'),
        ((5, 'a"b\\c\n'), {}, 'unknown scheme "a\\"b\\\\c\\n"; expected iid/moving/circular/stationary'),
        ((10, "moving"), {"block_length": 0}, "block length 0 is outside the valid range 1..=10"),
        ((10, "circular"), {"block_length": 11}, "block length 11 is outside the valid range 1..=10"),
        ((10,), {"p": 0.0}, "stationary-bootstrap restart probability 0 is outside (0, 1]"),
        ((10,), {"p": 1.5}, "stationary-bootstrap restart probability 1.5 is outside (0, 1]"),
        ((10,), {"p": -0.5}, "stationary-bootstrap restart probability -0.5 is outside (0, 1]"),
        ((10,), {"p": float("nan")}, "stationary-bootstrap restart probability NaN is outside (0, 1]"),
        ((1,), {"p": float("inf")}, "stationary-bootstrap restart probability inf is outside (0, 1]"),
        ((10,), {"p": 1e-400}, "stationary-bootstrap restart probability 0 is outside (0, 1]"),
        # Parameters are checked before the buffer is allocated.
        ((2**62, "moving"), {"block_length": 0}, "block length 0 is outside the valid range 1..=4611686018427387904"),
    ],
)
def test_bootstrap_indices_errors(args, kwargs, message):
    with pytest.raises(ValueError) as e:
        velkor.bootstrap_indices(*args, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("p", [2.0**70, 1e300, -1.7976931348623157e308, 123456789012345678.0, -1e-7, -2.5e-300])
def test_restart_probability_shown_in_shortest_positional_form(p):
    # Python's repr is the shortest round-trip decimal; written out without exponent.
    shown = format(Decimal(repr(p)), "f")
    with pytest.raises(ValueError) as e:
        velkor.bootstrap_indices(10, p=p)
    assert str(e.value) == f"stationary-bootstrap restart probability {shown} is outside (0, 1]"


@pytest.mark.parametrize(
    "kwargs, exc, name",
    [
        ({"n": -1, "p": 0.5}, OverflowError, "n"),
        ({"n": 2**64, "p": 0.5}, OverflowError, "n"),
        ({"n": 5, "scheme": None, "p": 0.5}, TypeError, "scheme"),
        ({"n": 5, "seed": -1, "p": 0.5}, OverflowError, "seed"),
        ({"n": 5, "scheme": "iid", "block_length": -2}, OverflowError, "block_length"),
        # Conversions come before the scheme is read.
        ({"n": 5, "scheme": "bogus", "p": "0.5"}, TypeError, "p"),
    ],
)
def test_bootstrap_indices_conversion_errors_name_the_parameter(kwargs, exc, name):
    with pytest.raises(exc) as e:
        velkor.bootstrap_indices(**kwargs)
    assert f"while processing '{name}'" in getattr(e.value, "__notes__", [])


@pytest.mark.parametrize("n", [2**45, 2**60, 2**64 - 1])
def test_bootstrap_indices_too_large_is_memory_error(n):
    with pytest.raises(MemoryError):
        velkor.bootstrap_indices(n, "iid")


def test_p_takes_any_float_convertible():
    class Half:
        def __float__(self):
            return 0.5

    want = velkor.bootstrap_indices(40, p=0.5, seed=3)
    np.testing.assert_array_equal(velkor.bootstrap_indices(40, p=Half(), seed=3), want)
    np.testing.assert_array_equal(velkor.bootstrap_indices(40, p=np.float32(0.5), seed=3), want)
    np.testing.assert_array_equal(velkor.bootstrap_indices(40, p=1, seed=3), velkor.bootstrap_indices(40, p=1.0, seed=3))


def test_signatures():
    assert str(inspect.signature(velkor.bootstrap_indices)) == (
        "(n, scheme='stationary', seed=0, block_length=None, p=None)"
    )
    assert str(inspect.signature(velkor.optimal_block_length)) == "(y)"


# ---------------------------------------------------------------------------
# optimal_block_length against a NumPy implementation of Politis and White
# (2004) with the correction of Patton, Politis and White (2009)


def politis_white(x, z=1.959963984540054):
    x = np.asarray(x, dtype=np.float64)
    n = x.size
    k_n = max(5, math.ceil(math.sqrt(math.log10(n))))
    m_max = math.ceil(math.sqrt(n)) + k_n
    d = x - np.cumsum(x)[-1] / n  # mean summed in index order
    acov = np.array([d[: n - k] @ d[k:] for k in range(m_max + 1)]) / n
    # Correlogram: m_hat is where K_N insignificant lags in a row begin, else
    # the largest significant lag; M = 2 m_hat (PW 2004, sec. 3.2).
    small = np.abs(acov[1:] / acov[0]) < z * math.sqrt(math.log10(n) / n)
    windows = [j for j in range(1, m_max - k_n + 2) if small[j - 1 : j - 1 + k_n].all()]
    m_hat = windows[0] if windows else 1 + int(np.flatnonzero(~small)[-1])
    m = min(2 * m_hat, m_max)
    # Flat-top window (Politis and Romano 1995) over k = -M..M.
    k = np.arange(1, m + 1)
    lam = np.clip(2.0 * (1.0 - k / m), 0.0, 1.0)
    g_hat = 2.0 * np.sum(lam * k * acov[1 : m + 1])
    s_hat = acov[0] + 2.0 * np.sum(lam * acov[1 : m + 1])
    # b_opt = (2 G^2 / D)^(1/3) n^(1/3), D_SB = 2 S^2, D_CB = 4/3 S^2 (PPW 2009).
    b_max = math.ceil(min(3.0 * math.sqrt(n), n / 3.0))
    b_sb = (2.0 * g_hat**2 / (2.0 * s_hat**2) * n) ** (1.0 / 3.0)
    b_cb = (2.0 * g_hat**2 / (4.0 / 3.0 * s_hat**2) * n) ** (1.0 / 3.0)
    return float(np.clip(b_sb, 1.0, b_max)), float(np.clip(b_cb, 1.0, b_max)), bool(windows)


def macro_series(m):
    return {
        "gdp growth": 400.0 * np.diff(np.log(m["realgdp"])),
        "consumption growth": 400.0 * np.diff(np.log(m["realcons"])),
        "m1 growth": 400.0 * np.diff(np.log(m["m1"])),
        "inflation": m["infl"],
        "t-bill rate": m["tbilrate"],
        "t-bill change": np.diff(m["tbilrate"]),
        "unemployment": m["unemp"],
        "real rate": m["realint"],
    }


def simulated_series():
    rng = np.random.default_rng(20240611)
    e = rng.standard_normal(6000)
    ar = np.zeros(6000)
    for t in range(1, 6000):
        ar[t] = 0.6 * ar[t - 1] + e[t]
    return {
        "ar(1) 0.6": ar,
        "white noise": rng.standard_normal(500),
        "random walk": np.cumsum(rng.standard_normal(1000)),
        "alternating": np.tile([1.0, -1.0], 50),
        "cycle": np.sin(2 * np.pi * np.arange(400) / 24),
        "0.1 repeated": np.full(10, 0.1),  # mean off in the last bit: not degenerate
        "nine points": np.array([1.0, 3.0, 2.0, 5.0, 4.0, 4.5, 7.0, 6.0, 8.0]),
    }


def test_optimal_block_length_matches_numpy_politis_white(macro):
    cases = {**macro_series(macro), **simulated_series()}
    branches = set()
    for name, y in cases.items():
        sb, cb, found = politis_white(y)
        branches.add(found)
        got = velkor.optimal_block_length(y)
        assert list(got) == ["stationary", "circular"]
        np.testing.assert_allclose([got["stationary"], got["circular"]], [sb, cb], rtol=1e-10, err_msg=name)
    assert branches == {True, False}  # both bandwidth rules exercised


def test_significance_band_uses_the_exact_normal_quantile():
    # An MA(1) whose lag-1 autocorrelation lies between the bands of z = 1.96
    # and z = 1.959963984540054: only the exact quantile gives the right M.
    n = 100
    e = np.random.default_rng(0).standard_normal(n + 1)
    band = (1.96 + 1.959963984540054) / 2 * math.sqrt(math.log10(n) / n)

    def rho1_minus_band(theta):
        d = e[1:] + theta * e[:-1]
        d = d - d.mean()
        return (d[:-1] @ d[1:]) / (d @ d) - band

    y = e[1:] + brentq(rho1_minus_band, 0.0, 1.0, xtol=1e-15) * e[:-1]
    want = politis_white(y)[:2]
    assert want != politis_white(y, z=1.96)[:2]
    got = velkor.optimal_block_length(y)
    np.testing.assert_allclose([got["stationary"], got["circular"]], want, rtol=1e-10)


def test_optimal_block_length_near_arch(macro):
    # arch's estimator differs in details; only a loose check.
    from arch.bootstrap import optimal_block_length as arch_obl

    for name, y in macro_series(macro).items():
        got = velkor.optimal_block_length(y)
        ref = arch_obl(y).iloc[0]
        np.testing.assert_allclose(
            [got["stationary"], got["circular"]], [ref["stationary"], ref["circular"]], rtol=0.1, err_msg=name
        )


def test_optimal_block_length_bounds_and_ratio():
    rng = np.random.default_rng(7)
    n = 400
    cap = math.ceil(min(3 * math.sqrt(n), n / 3))
    noise = [velkor.optimal_block_length(rng.standard_normal(n)) for _ in range(20)]
    assert all(1.0 <= g["stationary"] <= g["circular"] < 3 for g in noise)
    assert min(g["stationary"] for g in noise) == 1.0  # the floor applies
    cycle = np.sin(2 * np.pi * np.arange(n) / 24)  # long-run variance near zero
    assert velkor.optimal_block_length(cycle) == {"stationary": cap, "circular": cap}
    e = rng.standard_normal(n)
    y = e + np.concatenate([[0.0], 0.9 * e[:-1]])
    got = velkor.optimal_block_length(y)
    assert 1 < got["stationary"] < cap and got["circular"] < cap
    assert got["circular"] == pytest.approx(got["stationary"] * 1.5 ** (1 / 3), rel=1e-14)


def test_optimal_block_length_reads_strided_input():
    y = np.random.default_rng(3).standard_normal(400).cumsum()
    assert velkor.optimal_block_length(y[::2]) == velkor.optimal_block_length(y[::2].copy())


TOO_SHORT = "sample of size {} is too short for Politis-White block-length selection (requires at least {} observations)"
DEGENERATE = "series is degenerate (zero variance or zero long-run variance); optimal block length is undefined"


@pytest.mark.parametrize(
    "y, message",
    [
        (np.array([]), "cannot resample an empty sample (n = 0)"),
        (np.array([1.0, np.nan, 2.0]), "series contains NaN or infinite values"),
        (np.r_[np.arange(50.0), -np.inf], "series contains NaN or infinite values"),
        (np.arange(8.0), TOO_SHORT.format(8, 9)),
        (np.arange(2.0), TOO_SHORT.format(2, 8)),
        (np.zeros(50), DEGENERATE),
        (np.full(30, 2.0), DEGENERATE),
        # Autocovariances fine, long-run variance overflows.
        (1e152 * np.random.default_rng(0).standard_normal(100), DEGENERATE),
    ],
)
def test_optimal_block_length_errors(y, message):
    with pytest.raises(ValueError) as e:
        velkor.optimal_block_length(y)
    assert str(e.value) == message


@pytest.mark.parametrize("y", [[1.0] * 20, np.arange(20), np.ones((20, 1))])
def test_optimal_block_length_wants_1d_float_array(y):
    with pytest.raises(TypeError):
        velkor.optimal_block_length(y)


# ---------------------------------------------------------------------------
# The worker pool, through the one Python function that uses it


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_pool_survives_fork(macro):
    # The child inherits the parent's pool but none of its threads: it must
    # build its own pool instead of waiting forever, and draw the same bands.
    if not hasattr(velkor, "var_irf_bands"):
        pytest.skip("var_irf_bands not built")
    y = np.column_stack([400.0 * np.diff(np.log(macro["realgdp"])), macro["infl"][1:]])
    kw = dict(method="bootstrap", n_boot=50, seed=3, horizon=4)
    parent = velkor.var_irf_bands(y, **kw)
    pid = os.fork()
    if pid == 0:
        signal.alarm(30)
        try:
            child = velkor.var_irf_bands(y, **kw)
            same = all(np.array_equal(np.asarray(child[k]), np.asarray(parent[k])) for k in ("lower", "upper"))
            os._exit(0 if same else 1)
        except BaseException:
            os._exit(2)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    np.testing.assert_array_equal(velkor.var_irf_bands(y, **kw)["lower"], parent["lower"])
