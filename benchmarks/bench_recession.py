"""Recession probit models against statsmodels and SciPy.

Run: python benchmarks/bench_recession.py (with velkor importable). Targets (ratio = peer / velkor):
static probit and logit, n = 500, k = 3, >= 2 vs statsmodels Probit/Logit.fit(disp=0); dynamic probit,
n = 300, one predictor, >= 2 vs scipy.optimize.minimize(method="Nelder-Mead") of a NumPy log-likelihood
(recursion by scipy.signal.lfilter) from the same start with the same tolerances plus a NumPy Hessian.
"""
import platform

import numpy as np
import scipy
import statsmodels
import statsmodels.api as sm
from scipy import optimize, signal, special

import velkor._core as core
from timing import best


def recessions(n, seed, threshold=0.8):
    rng = np.random.default_rng(seed)
    spread = np.empty(n + 3)
    spread[0] = 1.0
    for t in range(1, n + 3):
        spread[t] = 0.2 + 0.9 * spread[t - 1] + 0.4 * rng.standard_normal()
    y = (threshold - 1.2 * spread[:n] + 0.8 * rng.standard_normal(n) > 0).astype(float)
    return y, spread[3:], rng


def loglik(theta, y, x):
    w, b, rho = theta[0], theta[1:-1], theta[-1]
    if not abs(rho) < 1:
        return -np.inf
    pi, _ = signal.lfilter([1.0], [1.0, -rho], w + x @ b, zi=[rho * w / (1 - rho)])
    return float(np.sum(np.log(np.maximum(np.where(y > 0.5, special.ndtr(pi), special.ndtr(-pi)), 1e-300))))


def scipy_dynamic(y, x):
    ybar = y.mean()
    xc = x - x.mean(axis=0)
    beta = 2.5 * (xc * (y - ybar)[:, None]).sum(axis=0) / (xc**2).sum(axis=0)
    omega = special.ndtri(np.clip(ybar, 0.001, 0.999)) - beta @ x.mean(axis=0)
    negll = lambda p: -loglik(np.r_[p[:-1], np.tanh(p[-1])], y, x)
    sol = optimize.minimize(negll, np.r_[omega, beta, np.arctanh(0.2)], method="Nelder-Mead",
                            options={"xatol": 1e-8, "fatol": 1e-8, "maxiter": 20000, "maxfev": 40000,
                                     "adaptive": True})
    theta = np.r_[sol.x[:-1], np.tanh(sol.x[-1])]
    m = len(theta)
    h = 2.0**-13 * np.maximum(np.abs(theta), 1.0)
    e = np.eye(m) * h
    f = lambda d: loglik(theta + d, y, x)
    hess = np.empty((m, m))
    for i in range(m):
        hess[i, i] = (f(e[i]) + f(-e[i]) - 2 * f(0 * e[i])) / h[i] ** 2
        for j in range(i + 1, m):
            hess[i, j] = hess[j, i] = (f(e[i] + e[j]) - f(e[i] - e[j]) - f(-e[i] + e[j]) + f(-e[i] - e[j])) / (
                4 * h[i] * h[j])
    return theta, -sol.fun, np.sqrt(np.diag(np.linalg.inv(-hess)))


def row(name, ours, peer, target):
    print(f"{name:<48} velkor {ours * 1e6:10.1f} us   peer {peer * 1e6:10.1f} us   ratio {peer / ours:7.1f}"
          f"   (target >= {target})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__} statsmodels {statsmodels.__version__}")
    y, spread, rng = recessions(500, 1)
    x = np.column_stack([np.ones(500), spread, rng.standard_normal(500)])
    for link, model in [("probit", sm.Probit), ("logit", sm.Logit)]:
        np.testing.assert_allclose(core.recession_probit(y, x, link)["params"], model(y, x).fit(disp=0).params,
                                   rtol=1e-5)
        row(f"static {link} n=500 k=3 vs statsmodels", best(lambda: core.recession_probit(y, x, link), 200),
            best(lambda: model(y, x).fit(disp=0), 50), 2)

    y, spread, _ = recessions(300, 2)
    x = spread[:, None]
    ours = core.recession_probit(y, x, dynamic=True)
    _, peer_ll, _ = scipy_dynamic(y, x)
    assert ours["loglik"] >= peer_ll - 1e-4
    row("dynamic probit n=300 k=1 vs SciPy Nelder-Mead", best(lambda: core.recession_probit(y, x, dynamic=True), 5),
        best(lambda: scipy_dynamic(y, x), 3, repeat=3), 2)


if __name__ == "__main__":
    main()
