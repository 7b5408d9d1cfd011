"""Repeated calls leave resident memory flat and every result collectable."""
import gc
import inspect
import platform
import subprocess
import sys
import time
import weakref

import numpy as np
import pytest

import velkor._core as core
from tests.fuzz.driver import CHEAP, CHEAP_EXCEPT, REQUIRED_KINDS, make_well_formed

REPEATS = 10_000
WARMUP = 300
# Slow functions repeat fewer times: about this many seconds per case, but
# never fewer than MIN_REPEATS calls.
BUDGET_SECONDS = 10.0
MIN_REPEATS = 500
MAX_GROWTH = 4 * 2**20  # bytes, after warm-up
PAGE = 4096
# Values the representative call needs: the 80 x 2 curve panel has M = 2 grid points;
# the stationary bootstrap needs its restart probability; price bars need
# high >= low > 0; a Blanchard-Kahn model needs as many unstable roots as jump
# variables (two stable, two unstable, shocks on the predetermined rows only).
_bars = 100.0 + np.cumsum(np.random.default_rng(7).standard_normal(80))
GOOD_OVERRIDES = {
    **{name: {"n_factors": 2} for name in ("functional_pca", "flp_scenario", "fvar_scenario")},
    "bootstrap_indices": {"p": 0.1},
    "realized_range": {"high": _bars + 1.0, "low": _bars - 1.0},
    "dsge_solve": {
        "a": np.eye(4),
        "b": np.array([[0.5, 0.1, 0.0, 0.0], [0.0, 0.9, 0.0, 0.0], [0.2, 0.0, 1.5, 0.0], [0.0, 0.3, 0.1, 2.0]]),
        "c": np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0], [0.0, 0.0]]),
        "n_predetermined": 2,
    },
}


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def good_call(name):
    rng = np.random.default_rng(7)
    kinds = REQUIRED_KINDS[name]
    kwargs = {p: make_well_formed(kind, 80, 2, rng) for p, kind in kinds.items()}
    # Exact parameter names ("steps" must not match "forecast_steps",
    # "horizon" not "forecast_horizon").
    params = inspect.signature(getattr(core, name)).parameters
    kwargs.update({p: v for p, v in CHEAP.items() if p in params and p not in CHEAP_EXCEPT.get(name, ())})
    kwargs.update(GOOD_OVERRIDES.get(name, {}))
    return kwargs


def bad_call(name):
    kwargs = good_call(name)
    for p, v in kwargs.items():
        if isinstance(v, np.ndarray):
            v = v.copy()
            v.reshape(-1)[3] = np.nan
            kwargs[p] = v
            return kwargs
    first = next(iter(kwargs))
    kwargs[first] = "not a number"
    return kwargs


def call(fn, kwargs):
    try:
        return fn(**kwargs)
    except (ValueError, TypeError, OverflowError, MemoryError):
        return None


def arrays_in(obj):
    if isinstance(obj, np.ndarray):
        yield obj
    elif isinstance(obj, dict):
        for v in obj.values():
            yield from arrays_in(v)
    elif isinstance(obj, list):
        for v in obj:
            yield from arrays_in(v)


@pytest.mark.parametrize("name", [n for n in core.__all__[1:] if n in REQUIRED_KINDS])
@pytest.mark.parametrize("which", ["good", "bad"])
def test_no_leak(name, which):
    fn = getattr(core, name)
    kwargs = good_call(name) if which == "good" else bad_call(name)
    start = time.perf_counter()
    warmup = 0
    while warmup < WARMUP and (warmup < 20 or time.perf_counter() - start < BUDGET_SECONDS / 4):
        call(fn, kwargs)
        warmup += 1
    per_call = (time.perf_counter() - start) / warmup
    repeats = max(MIN_REPEATS, min(REPEATS, int(BUDGET_SECONDS / per_call)))
    gc.collect()
    before = rss()
    for _ in range(repeats):
        call(fn, kwargs)
    gc.collect()
    growth = rss() - before
    assert growth < MAX_GROWTH, f"{name} ({which} input) grew by {growth} bytes over {repeats} calls"


@pytest.mark.parametrize("name", [n for n in core.__all__[1:] if n in REQUIRED_KINDS])
def test_result_collectable(name):
    result = call(getattr(core, name), good_call(name))
    if result is None:
        pytest.skip("the representative call raised")
    refs = [weakref.ref(a) for a in arrays_in(result)]
    assert sys.getrefcount(result) == 2
    del result
    gc.collect()
    assert all(r() is None for r in refs)


# A large fit, then resident memory measured after giving freed heap back:
# work storage may outlive the call only up to a small fixed amount, on the
# calling thread (measured while it is still alive) as on the main one.
_LARGE_FIT_SCRIPT = """
import ctypes, sys, threading
import numpy as np
import velkor._core as core

libc = ctypes.CDLL("libc.so.6")


def rss():
    libc.malloc_trim(0)
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))


case = sys.argv[1]
n = 1_000_000
rng = np.random.default_rng(3)
x = rng.standard_normal((n, 10))
y = x.sum(axis=1) + rng.standard_normal(n)
if case == "ols_hc1_then_hac":
    def fit():
        core.ols(y, x, se_type="hc1")
        core.ols(y, x)
elif case == "ols_in_thread":
    def fit():
        done, release = threading.Event(), threading.Event()
        def work():
            core.ols(y, x)
            done.set()
            release.wait()
        t = threading.Thread(target=work)
        t.start()
        done.wait()
        growth = rss() - before
        release.set()
        t.join()
        return growth
else:
    def fit():
        core.lp(y, x[:, 1], horizons=2, n_lag_controls=4)
before = rss()
growth = fit()
print(rss() - before if growth is None else growth)
"""
LARGE_FIT_GROWTH = 32 * 2**20  # bytes


@pytest.mark.skipif(not sys.platform.startswith("linux") or platform.libc_ver()[0] != "glibc",
                    reason="needs /proc and glibc's malloc_trim")
@pytest.mark.parametrize("case", ["ols_hc1_then_hac", "ols_in_thread", "lp"])
def test_large_fit_gives_work_memory_back(case):
    out = subprocess.run([sys.executable, "-c", _LARGE_FIT_SCRIPT, case], check=True, capture_output=True, text=True)
    growth = int(out.stdout)
    assert growth < LARGE_FIT_GROWTH, f"{case}: resident memory grew by {growth} bytes after the fit"
