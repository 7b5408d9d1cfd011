"""Identical bits whatever the address of the input arrays, on repeated calls and for any thread count.

Vectorised reductions start at the first aligned address of a buffer, so a
buffer placed differently would sum in another order. Each case is called on
copies of its inputs placed at every 8-byte offset within 64 bytes (and in
both memory orders), and the results are compared byte for byte.
"""
import os
import pathlib
import struct
import subprocess
import sys

import numpy as np
import pytest

import macro_data
import velkor._core as core

OFFSETS = range(0, 64, 8)
MONTHS = np.array([3, 6, 9, 12, 15, 18, 21, 24, 30, 36, 48, 60, 72, 84, 96, 108, 120.0])


def placed(a, offset, order="C"):
    """A copy of a whose data pointer is offset bytes past a 64-byte boundary."""
    a = np.asarray(a, dtype=np.float64)
    buf = np.empty(a.nbytes + 128, dtype=np.uint8)
    start = (-buf.ctypes.data) % 64 + offset
    out = buf[start:start + a.nbytes].view(np.float64)
    out = out.reshape(a.shape, order=order)
    out[...] = a
    assert out.ctypes.data % 64 == offset
    return out


def digest(value):
    """The exact bytes of a result: arrays, floats and nested dicts or lists."""
    if isinstance(value, dict):
        return b"{" + b"".join(k.encode() + b":" + digest(v) for k, v in value.items()) + b"}"
    if isinstance(value, (list, tuple)):
        return b"[" + b",".join(digest(v) for v in value) + b"]"
    if isinstance(value, np.ndarray):
        return str(value.dtype).encode() + str(value.shape).encode() + np.ascontiguousarray(value).tobytes()
    if isinstance(value, float):
        return struct.pack("<d", value)
    return repr(value).encode()


def _data():
    m = macro_data.load()
    g = np.diff(np.log(m["realgdp"])) * 100
    c = np.diff(np.log(m["realcons"])) * 100
    inv = np.diff(np.log(m["realinv"])) * 100
    rates = np.column_stack([m["infl"][1:], m["tbilrate"][1:], m["unemp"][1:]])
    rng = np.random.default_rng(11)
    design = np.column_stack([np.ones_like(g), c, inv, rates])
    big = rng.standard_normal((g.size, 13))
    factors = np.zeros((181, 3))
    for s in range(1, 181):
        factors[s] = [0.5, -0.2, 0.1] + np.array([0.9, 0.85, 0.7]) * factors[s - 1] + rng.standard_normal(3) * 0.3
    tau = MONTHS * 0.0609
    slope = (1 - np.exp(-tau)) / tau
    loadings = np.column_stack([np.ones_like(tau), slope, slope - np.exp(-tau)])
    curves = np.cumsum(rng.standard_normal((97, 37)), axis=1) + np.linspace(0, 1, 37)
    panel = rng.standard_normal((201, 23)) + np.outer(g[:201], rng.standard_normal(23))
    return {
        "g": g, "design": design, "var3": np.column_stack([g, c, rates[:, 0]]), "big": big,
        "yields": factors @ loadings.T + 0.03 * rng.standard_normal((181, MONTHS.size)),
        "curves": curves, "panel": panel, "policy": rates[:201, 1],
        "returns": rng.standard_t(6, 1003) * 0.8, "arma": np.cumsum(rng.standard_normal(501)) * 0.1,
        "lp_x": rng.standard_normal(g.size),
    }


# name -> the call, on a dict of inputs placed at one offset
CASES = {
    "ols": lambda d: core.ols(d["g"], d["design"]),
    "var_fit": lambda d: core.var_fit(d["var3"], 2, "c"),
    "var_irf_bands": lambda d: core.var_irf_bands(d["var3"], method="bootstrap", n_boot=40, seed=5, horizon=6),
    "functional_pca": lambda d: core.functional_pca(d["curves"], n_factors=3),
    "ridge": lambda d: core.ridge(d["big"], d["g"], 0.7),
    "lasso_path": lambda d: core.lasso_path(d["big"], d["g"], n_lambdas=12),
    "arima_fit": lambda d: core.arima_fit(d["arma"], 1, 1, 1, True, forecast_steps=6),
    "dynamic_ns": lambda d: core.dynamic_ns(d["yields"], MONTHS, 0.0609),
    "favar": lambda d: core.favar(d["panel"], d["policy"], 3, 2),
    "smooth_lp": lambda d: core.smooth_lp(d["g"], d["lp_x"], 8, 2, lam=10.0),
    "garch_fit": lambda d: core.garch_fit(d["returns"], mean="constant"),
    "frac_diff": lambda d: core.frac_diff(d["arma"], 0.4),
    "hamilton_filter": lambda d: core.hamilton_filter(d["arma"], 8, 4),
}


def run_case(name, offset, order="C"):
    data = {k: placed(v, offset, order) for k, v in _data().items()}
    # Held blocks of a few sizes move where the heap places the call's own
    # work buffers, too.
    ballast = [bytearray(600 + 16 * i) for i in range(offset // 8)]
    out = digest(CASES[name](data))
    del ballast
    return out


def all_digests():
    return {name: [run_case(name, off) for off in OFFSETS] for name in CASES}


@pytest.mark.parametrize("name", list(CASES))
def test_same_bits_at_every_offset_and_on_repeat(name):
    first = run_case(name, 0)
    for offset in OFFSETS:
        assert run_case(name, offset) == first, f"{name}: input at offset {offset} mod 64"
        assert run_case(name, offset, "F") == first, f"{name}: Fortran-ordered input at offset {offset} mod 64"
    assert run_case(name, 0) == first, f"{name}: second call"


_THREADS_SCRIPT = """
import pickle, sys
sys.path.insert(0, sys.argv[1])
import test_alignment
pickle.dump(test_alignment.all_digests(), open(sys.argv[2], "wb"))
"""


def test_same_bits_for_one_and_several_threads(tmp_path):
    import pickle

    here = str(pathlib.Path(__file__).parent)
    outs = []
    for threads in ["1", "4"]:
        out = tmp_path / f"d{threads}.pkl"
        env = dict(os.environ, VELKOR_NUM_THREADS=threads)
        subprocess.run([sys.executable, "-c", _THREADS_SCRIPT, here, str(out)], env=env, check=True)
        with open(out, "rb") as f:
            outs.append(pickle.load(f))
    for name in CASES:
        assert len(set(outs[0][name] + outs[1][name])) == 1, name
