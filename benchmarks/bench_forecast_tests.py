"""dm_test, gw_test and cw_test against vectorised NumPy/SciPy versions;
cg_regression and forecast_efficiency against statsmodels' HAC OLS plus the
Wald form; forecast_disagreement against a NumPy loop.

Run: python benchmarks/bench_forecast_tests.py (with velkor importable).
"""
import platform

import numpy as np
import scipy.stats as st
import statsmodels.api as sm

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.4f} ms, {peer_name} {peer*1e3:.4f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.3f})")


def numpy_dm(e1, e2, h):
    d = e1**2 - e2**2
    n = len(d)
    dbar = d.mean()
    dc = d - dbar
    gam = [np.dot(dc[k:], dc[: n - k]) / (n - k) for k in range(h)]
    v = (gam[0] + 2 * sum(gam[1:])) / n
    hln = np.sqrt((n + 1 - 2 * h + h * (h - 1) / n) / n) * dbar / np.sqrt(v)
    return 2 * st.t.sf(abs(hln), n - 1)


def bartlett(x, lags):
    x = x - x.mean()
    n = len(x)
    g = [np.dot(x[j:], x[: n - j]) / n for j in range(lags + 1)]
    return g[0] + 2 * sum((1 - j / (lags + 1)) * g[j] for j in range(1, lags + 1))


def numpy_gw(l1, l2, lags):
    d = l1 - l2
    return st.chi2.sf(d.mean() ** 2 / bartlett(d, lags) * len(d), 1)


def numpy_cw(es, el, ys, yl, lags):
    f = es**2 - (el**2 - (ys - yl) ** 2)
    return st.norm.sf(f.mean() / np.sqrt(bartlett(f, lags) / len(f)))


def statsmodels_efficiency(e, x, lags):
    res = sm.OLS(e, sm.add_constant(x)).fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": True})
    b, v = np.asarray(res.params), np.asarray(res.cov_params())
    wald = b @ np.linalg.solve(v, b)
    return st.chi2.sf(wald, len(b))


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    rng = np.random.default_rng(0)
    e1 = np.convolve(rng.standard_normal(503), 0.8 ** np.arange(4), mode="valid")
    e2 = np.convolve(rng.standard_normal(503), 0.8 ** np.arange(4), mode="valid") * 1.1

    ours_fn = lambda: core.dm_test(e1, e2, 4)
    peer_fn = lambda: numpy_dm(e1, e2, 4)
    np.testing.assert_allclose(ours_fn()["p_value"], peer_fn(), rtol=1e-10)
    report("dm_test(n=500, h=4)", best(ours_fn, 5000), best(peer_fn, 500), "NumPy/SciPy")

    ours_fn = lambda: core.gw_test(e1**2, e2**2, 4)
    peer_fn = lambda: numpy_gw(e1**2, e2**2, 4)
    np.testing.assert_allclose(ours_fn()["p_value"], peer_fn(), rtol=1e-10)
    report("gw_test(n=500, lrv_lags=4)", best(ours_fn, 5000), best(peer_fn, 500), "NumPy/SciPy")

    ys = 0.1 * rng.standard_normal(500)
    yl = ys + 0.3 * rng.standard_normal(500)
    y = rng.standard_normal(500)
    es, el = y - ys, y - yl
    ours_fn = lambda: core.cw_test(es, el, ys, yl, 4)
    peer_fn = lambda: numpy_cw(es, el, ys, yl, 4)
    np.testing.assert_allclose(ours_fn()["p_value"], peer_fn(), rtol=1e-10)
    report("cw_test(n=500, lrv_lags=4)", best(ours_fn, 5000), best(peer_fn, 500), "NumPy/SciPy")

    x = rng.standard_normal((200, 3))
    e = 0.2 * x[:, 0] + rng.standard_normal(200)
    ours_fn = lambda: core.forecast_efficiency(e, x)
    peer_fn = lambda: statsmodels_efficiency(e, x, 4)
    np.testing.assert_allclose(ours_fn()["wald_pvalue"], peer_fn(), rtol=1e-10)
    report("forecast_efficiency(n=200, k=3)", best(ours_fn, 5000), best(peer_fn, 200), "statsmodels HAC + Wald")

    ours_fn = lambda: core.cg_regression(e, x[:, 0])
    peer_fn = lambda: statsmodels_efficiency(e, x[:, 0], 4)
    report("cg_regression(n=200)", best(ours_fn, 5000), best(peer_fn, 200), "statsmodels HAC + Wald")

    panel = [rng.normal(2.0, 0.5, rng.integers(20, 41)) for _ in range(200)]
    ours_fn = lambda: core.forecast_disagreement(panel)
    peer_fn = lambda: [(np.std(p, ddof=1), np.percentile(p, [25, 50, 75])) for p in panel]
    np.testing.assert_allclose(ours_fn()["p50"], [q[1][1] for q in peer_fn()], rtol=1e-14)
    report("forecast_disagreement(200 periods of 20-40)", best(ours_fn, 500), best(peer_fn, 20), "NumPy loop")


if __name__ == "__main__":
    main()
