"""Statistical SVAR identification against the tools users combine today:
hetero_svar against statsmodels' VAR fit plus scipy.linalg.eigh and Box's M in
NumPy; nongaussian_svar against the statsmodels fit, NumPy whitening and
scikit-learn's FastICA with the same settings (parallel, log-cosh, identity
start, no whitening of its own).

Run: python benchmarks/bench_ident_statistical.py (with velkor importable).
OPENBLAS_NUM_THREADS=1 keeps the comparison single-threaded on both sides.
"""
import platform
import warnings

import numpy as np
import scipy.linalg
import scipy.stats
from sklearn.decomposition import FastICA
from statsmodels.tsa.api import VAR

import velkor._core as core
from timing import best


def simulate(t, k, seed=0, t_shocks=False, regimes=False):
    rng = np.random.default_rng(seed)
    a = 0.4 * np.eye(k) + 0.05 * rng.standard_normal((k, k))
    b = np.eye(k) + 0.3 * rng.standard_normal((k, k))
    eps = rng.standard_t(3, size=(t, k)) if t_shocks else rng.standard_normal((t, k))
    labels = (np.arange(t) >= t // 2).astype(np.int64)
    if regimes:
        eps = eps * np.where(labels[:, None] == 1, np.linspace(0.5, 3.0, k), 1.0)
    y = np.zeros((t, k))
    for s in range(1, t):
        y[s] = a @ y[s - 1] + b @ eps[s]
    return y, labels


def peer_hetero(y, labels, p=2, horizon=12):
    r = VAR(y).fit(p)
    u, lab = r.resid, labels[p:]
    u1, u2 = u[lab == 0], u[lab == 1]
    s1, s2 = u1.T @ u1 / len(u1), u2.T @ u2 / len(u2)
    ratios, v = scipy.linalg.eigh(s2, s1)
    b = s1 @ v
    b = b * np.where(b[np.argmax(np.abs(b), axis=0), np.arange(len(b))] < 0, -1.0, 1.0)
    k = len(b)
    c1, c2 = np.cov(u1.T), np.cov(u2.T)
    w1, w2 = len(u1) - 1, len(u2) - 1
    pooled = (w1 * c1 + w2 * c2) / (w1 + w2)
    m = (w1 + w2) * np.linalg.slogdet(pooled)[1] - w1 * np.linalg.slogdet(c1)[1] - w2 * np.linalg.slogdet(c2)[1]
    c = (2 * k * k + 3 * k - 1) / (6 * (k + 1)) * (1 / w1 + 1 / w2 - 1 / (w1 + w2))
    dof = k * (k + 1) // 2
    return b, ratios, r.ma_rep(horizon) @ b, scipy.stats.chi2.sf((1 - c) * m, dof)


def peer_nongaussian(y, p=2, horizon=12):
    r = VAR(y).fit(p)
    lam, v = np.linalg.eigh(r.sigma_u)
    z = r.resid @ (v * lam**-0.5) @ v.T
    zc = z - z.mean(axis=0)
    k = y.shape[1]
    ica = FastICA(n_components=k, algorithm="parallel", whiten=False, fun="logcosh", w_init=np.eye(k),
                  max_iter=200, tol=1e-8).fit(zc)
    q = ica.components_.T
    b = (v * lam**0.5) @ v.T @ q
    return q, r.ma_rep(horizon) @ b


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, speed-up {peer / ours:.1f}x")


def check_rotation(ours, q):
    got = np.asarray(ours["rotation"])
    q = q[:, ours["order"]]
    np.testing.assert_allclose(got, q * np.sign(np.sum(q * got, axis=0)), atol=1e-6)


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    y, labels = simulate(200, 3, regimes=True)
    ours = core.hetero_svar(y, labels)
    np.testing.assert_allclose(ours["B"], peer_hetero(y, labels)[0], rtol=1e-8)
    report("hetero_svar T=200 k=3 p=2", best(lambda: core.hetero_svar(y, labels), 500),
           best(lambda: peer_hetero(y, labels), 50), "statsmodels+SciPy+NumPy")

    for t, k, number in [(200, 3, 200), (20000, 6, 3)]:
        y, _ = simulate(t, k, seed=1, t_shocks=True)
        check_rotation(core.nongaussian_svar(y), peer_nongaussian(y)[0])
        report(f"nongaussian_svar T={t} k={k} p=2", best(lambda: core.nongaussian_svar(y), number),
               best(lambda: peer_nongaussian(y), max(number // 10, 1), repeat=5), "statsmodels+NumPy+scikit-learn")


if __name__ == "__main__":
    main()
