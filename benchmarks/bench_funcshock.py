"""Functional PCA, functional local projections and scenarios against NumPy / statsmodels.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_funcshock.py (with velkor importable).
Targets: functional_pca within 2x of NumPy (T=500, M=30 and T=100000, M=50); flp and
flp_scenario (T=300, K=3, H=8) >= 10x the statsmodels HAC OLS loop; fvar_scenario
(T=300, K=3, lags 2, horizon 10) >= 20x statsmodels VAR + orth_ma_rep.
"""
import platform

import numpy as np
import scipy.linalg
import statsmodels
import statsmodels.api as sm
from statsmodels.tsa.api import VAR

import velkor._core as core
from timing import best


def np_pca(curves, k):
    t = curves.shape[0]
    xc = curves - curves.mean(axis=0)
    lam, vec = np.linalg.eigh(xc.T @ xc / t)
    vec = vec[:, ::-1][:, :k].copy()
    for j in range(k):
        if vec[np.argmax(np.abs(vec[:, j])), j] < 0:
            vec[:, j] = -vec[:, j]
    return lam[::-1][:k], vec, (xc @ vec).tolist()


def sm_flp(y, scores, horizons, p):
    k = scores.shape[1]
    out = []
    for h in range(horizons + 1):
        t = np.arange(p, len(y) - h)
        x = np.column_stack([np.ones(len(t)), scores[t]] + [y[t - l] for l in range(1, p + 1)])
        fit = sm.OLS(y[t + h], x).fit(cov_type="HAC", cov_kwds={"maxlags": h + p, "use_correction": True})
        out.append((fit.params[1:k + 1], fit.cov_params()[1:k + 1, 1:k + 1]))
    return out


def sm_flp_scenario(y, curves, delta, k, horizons, p):
    _, vec, scores = np_pca(curves, k)
    w = vec.T @ delta
    fits = sm_flp(y, np.array(scores), horizons, p)
    return np.array([w @ b for b, _ in fits]), np.array([np.sqrt(max(w @ c @ w, 0)) for _, c in fits])


def sm_fvar(y, curves, delta, k, lags, horizon):
    _, vec, scores = np_pca(curves, k)
    w = vec.T @ delta
    res = VAR(np.column_stack([np.array(scores), y])).fit(lags, trend="c")
    e = scipy.linalg.solve_triangular(np.linalg.cholesky(res.sigma_u)[:k, :k], w, lower=True)
    return np.array([th[:, :k] @ e for th in res.orth_ma_rep(horizon)])


def panel(t, m, seed):
    rng = np.random.default_rng(seed)
    tau = np.linspace(0.25, 30, m)
    slope = (1 - np.exp(-0.6 * tau)) / (0.6 * tau)
    load = np.column_stack([np.ones(m), slope, slope - np.exp(-0.6 * tau)])
    f = rng.normal(size=(t, 3))
    return f @ load.T * 0.05 + 0.005 * rng.normal(size=(t, m)), f


def report(label, ours, theirs, number):
    a, b = best(ours, number), best(theirs, number)
    print(f"{label:<44} velkor {a * 1e3:9.3f} ms  reference {b * 1e3:9.3f} ms  ratio {b / a:6.2f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"statsmodels {statsmodels.__version__}")
    for t, m, number in ((500, 30, 200), (100_000, 50, 3)):
        curves, _ = panel(t, m, 1)
        r = core.functional_pca(curves, n_factors=3)
        np.testing.assert_allclose(r["eigenvalues"], np_pca(curves, 3)[0], rtol=1e-10)
        report(f"functional_pca T={t} M={m} K=3", lambda: core.functional_pca(curves, n_factors=3),
               lambda: np_pca(curves, 3), number)

    curves, f = panel(300, 10, 2)
    rng = np.random.default_rng(3)
    y = np.zeros(300)
    for t in range(1, 300):
        y[t] = 0.5 * y[t - 1] - 2 * f[t - 1, 0] + rng.normal()
    scores = np.array(core.functional_pca(curves, n_factors=3)["scores"])
    r = core.flp(y, scores, horizons=8)
    np.testing.assert_allclose(r["betas"], [b for b, _ in sm_flp(y, scores, 8, 2)], rtol=1e-8)
    report("flp T=300 K=3 H=8", lambda: core.flp(y, scores, horizons=8), lambda: sm_flp(y, scores, 8, 2), 20)

    delta = np.linspace(-0.1, 0.2, 10)
    r = core.flp_scenario(y, curves, delta, horizons=8)
    np.testing.assert_allclose(r["response"], sm_flp_scenario(y, curves, delta, 3, 8, 2)[0], rtol=1e-8)
    report("flp_scenario T=300 K=3 H=8", lambda: core.flp_scenario(y, curves, delta, horizons=8),
           lambda: sm_flp_scenario(y, curves, delta, 3, 8, 2), 20)

    r = core.fvar_scenario(y, curves, delta, lags=2, horizon=10)
    np.testing.assert_allclose(r["responses"], sm_fvar(y, curves, delta, 3, 2, 10), rtol=1e-8, atol=1e-12)
    report("fvar_scenario T=300 K=3 lags=2 H=10", lambda: core.fvar_scenario(y, curves, delta, lags=2, horizon=10),
           lambda: sm_fvar(y, curves, delta, 3, 2, 10), 20)


if __name__ == "__main__":
    main()
