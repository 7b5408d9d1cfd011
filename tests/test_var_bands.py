"""var_irf_bands: delta-method bands against statsmodels, the bootstrap replayed in NumPy."""
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy.stats import norm
from statsmodels.tsa.api import VAR

import velkor._core as core


@pytest.fixture(scope="module")
def quarterly_gdp_cons_infl_tbill(macro):
    gdp = np.diff(np.log(macro["realgdp"])) * 100
    cons = np.diff(np.log(macro["realcons"])) * 100
    return np.column_stack([gdp, cons, macro["infl"][1:], macro["tbilrate"][1:]])


def simulated_var(t=200, seed=3):
    rng = np.random.default_rng(seed)
    a1 = np.array([[0.5, 0.1, 0.0], [0.2, 0.3, 0.1], [0.0, 0.2, 0.4]])
    a2 = np.array([[0.1, 0.0, 0.0], [0.0, 0.1, 0.0], [0.05, 0.0, 0.1]])
    chol = np.array([[1.0, 0, 0], [0.3, 0.8, 0], [0.1, 0.2, 0.5]])
    y = np.zeros((t + 50, 3))
    for s in range(2, t + 50):
        y[s] = 0.1 + a1 @ y[s - 1] + a2 @ y[s - 2] + chol @ rng.standard_normal(3)
    return y[50:]


def close(a, b, rtol=1e-8, atol=1e-12):
    np.testing.assert_allclose(np.asarray(a), np.asarray(b), rtol=rtol, atol=atol)


@pytest.mark.parametrize("lags, trend", [(2, "c"), (1, "n"), (4, "c")])
@pytest.mark.parametrize("orth", [False, True])
@pytest.mark.parametrize("cumulative", [False, True])
def test_asymptotic_against_statsmodels(quarterly_gdp_cons_infl_tbill, lags, trend, orth, cumulative):
    alpha = 0.1
    r = core.var_irf_bands(quarterly_gdp_cons_infl_tbill, lags=lags, horizon=12, orth=orth, alpha=alpha,
                           cumulative=cumulative, trend=trend)
    irf = VAR(quarterly_gdp_cons_infl_tbill).fit(lags, trend=trend).irf(12)
    if cumulative:
        point = irf.orth_cum_effects if orth else irf.cum_effects
        se = irf.cum_effect_stderr(orth=orth)
    else:
        point = irf.orth_irfs if orth else irf.irfs
        se = irf.stderr(orth=orth)
    close(r["point"], point)
    close(r["se"], se, atol=1e-10 * np.abs(se).max())
    z = norm.ppf(1 - alpha / 2)
    close(r["lower"], np.asarray(r["point"]) - z * np.asarray(r["se"]), rtol=1e-14, atol=1e-14)
    close(r["upper"], np.asarray(r["point"]) + z * np.asarray(r["se"]), rtol=1e-14, atol=1e-14)
    assert (r["method"], r["alpha"], r["n_boot"]) == ("asymptotic", alpha, None)
    assert list(r) == ["point", "se", "lower", "upper", "method", "alpha", "n_boot"]


def test_asymptotic_closed_forms(quarterly_gdp_cons_infl_tbill):
    r = core.var_irf_bands(quarterly_gdp_cons_infl_tbill, lags=2, horizon=0, orth=False)
    assert np.array(r["se"]).shape == (1, 4, 4) and not np.array(r["se"]).any()
    # k = 1: the orthogonalised impact s.e. is P / sqrt(2 T_eff).
    y = quarterly_gdp_cons_infl_tbill[:, 0]
    z = np.column_stack([np.ones(len(y) - 2), y[1:-1], y[:-2]])
    resid = y[2:] - z @ np.linalg.lstsq(z, y[2:], rcond=None)[0]
    sigma_u = resid @ resid / (len(resid) - 3)
    r = core.var_irf_bands(y[:, None], lags=2, horizon=3, orth=True)
    close(r["se"][0][0][0], np.sqrt(sigma_u) / np.sqrt(2 * len(resid)))


def _iid_indices(words, n):
    """Masked rejection: mask = 2^64-1 >> clz(n-1); keep a masked word below n."""
    mask = (1 << (n - 1).bit_length()) - 1
    out, it = [], iter(words)
    while len(out) < n:
        w = int(next(it)) & mask
        if w < n:
            out.append(w)
    return np.array(out)


def _replay(data, lags, horizon, seed, i, n_boot):
    """Replicate i of the bootstrap in NumPy: resample, simulate, re-fit, respond."""
    fit = VAR(data).fit(lags)
    resid = fit.resid - fit.resid.mean(axis=0)
    nobs, k = resid.shape
    bitgen = np.random.Philox(np.random.SeedSequence(seed).spawn(n_boot)[i])
    idx = _iid_indices(bitgen.random_raw(4 * nobs), nobs)
    u = resid[idx]
    y = np.zeros((nobs + lags, k))
    y[:lags] = data[:lags]
    for t in range(lags, nobs + lags):
        y[t] = fit.intercept + u[t - lags] + sum(fit.coefs[j] @ y[t - 1 - j] for j in range(lags))
    return VAR(y).fit(lags).irf(horizon).orth_irfs


def test_bootstrap_two_replicates_replayed(quarterly_gdp_cons_infl_tbill):
    data, lags, horizon, seed, alpha = quarterly_gdp_cons_infl_tbill[:120, :3], 2, 5, 11, 0.2
    r = core.var_irf_bands(data, lags=lags, horizon=horizon, method="bootstrap", n_boot=2, seed=seed, alpha=alpha)
    lo, up = np.array(r["lower"]), np.array(r["upper"])
    # With two draws v0 <= v1: lower = v0 + a/2 (v1 - v0), upper = v0 + (1 - a/2)(v1 - v0).
    width = (up - lo) / (1 - alpha)
    v0 = lo - alpha / 2 * width
    v1 = v0 + width
    draws = np.stack([_replay(data, lags, horizon, seed, i, 2) for i in range(2)])
    close(v0, draws.min(axis=0), rtol=1e-9, atol=1e-11)
    close(v1, draws.max(axis=0), rtol=1e-9, atol=1e-11)
    close(r["se"], np.abs(draws[1] - draws[0]) / np.sqrt(2), rtol=1e-8, atol=1e-11)
    close(r["point"], VAR(data).fit(lags).irf(horizon).orth_irfs)
    assert (r["method"], r["n_boot"]) == ("bootstrap", 2)


_THREADS_SCRIPT = """
import numpy as np, sys, velkor._core as core
d = np.load(sys.argv[1])
r = core.var_irf_bands(d, method="bootstrap", n_boot=60, seed=5, bias_correct=True, horizon=6)
np.save(sys.argv[2], np.array([r["point"], r["se"], r["lower"], r["upper"]]))
"""


def test_bootstrap_identical_for_any_thread_count(tmp_path):
    data = simulated_var(150)
    np.save(tmp_path / "d.npy", data)
    outs = []
    for threads in ["1", "4"]:
        out = tmp_path / f"r{threads}.npy"
        env = dict(os.environ, VELKOR_NUM_THREADS=threads)
        subprocess.run([sys.executable, "-c", _THREADS_SCRIPT, str(tmp_path / "d.npy"), str(out)], env=env, check=True)
        outs.append(np.load(out))
    assert np.array_equal(outs[0], outs[1])


def test_bootstrap_se_near_asymptotic():
    data = simulated_var(400, seed=8)
    boot = core.var_irf_bands(data, method="bootstrap", n_boot=1000, seed=2, horizon=6)
    asym = core.var_irf_bands(data, horizon=6)
    b, a = np.array(boot["se"])[1:], np.array(asym["se"])[1:]
    assert np.median(np.abs(b / a - 1)) < 0.1


def test_bias_correction_moves_point_towards_truth():
    # Persistent VAR(1): OLS responses are biased towards zero; averaged over
    # samples, the Kilian-corrected point responses lie closer to the truth.
    truth = np.diag([0.9, 0.8])
    true_irf = np.stack([np.linalg.matrix_power(truth, h) for h in range(7)])
    plain, corrected = [], []
    for s in range(20):
        rng = np.random.default_rng(100 + s)
        y = np.zeros((100, 2))
        for t in range(1, 100):
            y[t] = truth @ y[t - 1] + rng.standard_normal(2)
        kw = dict(lags=1, horizon=6, orth=False, method="bootstrap", n_boot=100, seed=s)
        plain.append(np.array(core.var_irf_bands(y, **kw)["point"]))
        corrected.append(np.array(core.var_irf_bands(y, bias_correct=True, **kw)["point"]))
    bias_plain = np.abs(np.mean(plain, axis=0) - true_irf).mean()
    bias_corrected = np.abs(np.mean(corrected, axis=0) - true_irf).mean()
    assert bias_corrected < 0.7 * bias_plain


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"alpha": 1.0, "method": "x"}, "alpha must lie strictly in (0, 1), got 1"),
        ({"alpha": float("nan")}, "alpha must lie strictly in (0, 1), got NaN"),
        ({"alpha": 1e-7 * -1}, "alpha must lie strictly in (0, 1), got -0.0000001"),
        ({"method": "Bootstrap"}, 'unknown method "Bootstrap"; expected "asymptotic" or "bootstrap"'),
        ({"trend": "ct"}, 'unknown trend "ct"; expected "c" or "n"'),
        ({"trend": "ct", "method": "bootstrap"}, 'unknown trend "ct"; expected "c" or "n"'),
        ({"method": "bootstrap", "n_boot": 1}, "invalid argument: n_boot must be at least 2 to form a bootstrap distribution"),
        ({"method": "bootstrap", "lags": 0},
         "invalid argument: bootstrap IRF bands require lags >= 1 (a VAR(0) has no dynamics)"),
        ({"lags": 0}, "invalid argument: asymptotic IRF standard errors require at least one lag"),
    ],
)
def test_errors(quarterly_gdp_cons_infl_tbill, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.var_irf_bands(quarterly_gdp_cons_infl_tbill, **kwargs)
    assert str(e.value) == message


def test_asymptotic_ignores_bootstrap_arguments(quarterly_gdp_cons_infl_tbill):
    assert core.var_irf_bands(quarterly_gdp_cons_infl_tbill, n_boot=0)["n_boot"] is None
