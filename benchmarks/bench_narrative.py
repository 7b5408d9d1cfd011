"""narrative_svar against a NumPy narrative sampler doing the same work per
draw (a NIW draw with NumPy's generator, Cholesky responses by companion
powers, Haar rotations by numpy.linalg.qr batched over the tries, the sign
test, structural shocks, the narrative test and the weight draws), and
narrative_svar without narrative restrictions against sign_restricted_svar.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_narrative.py (with velkor
importable). velkor runs on one thread.
"""
import platform

import numpy as np

import velkor._core as core
from bench_bayes import NumpyBvar, simulate
from timing import best

SIGN = [(0, 0, 0, "+"), (1, 0, 0, "+"), (2, 1, 0, "-")]
NARRATIVE = [{"type": "shock_sign", "shock": 0, "period": 100, "sign": "+"}]


def haar_batch(rng, m, n):
    q, r = np.linalg.qr(rng.standard_normal((m, n, n)))
    return q * np.where(np.diagonal(r, axis1=1, axis2=2) < 0, -1.0, 1.0)[:, None, :]


def orient_batch(theta, qs):
    """Per try: the orientation vector satisfying SIGN, or None rows (NaN)."""
    m, n = qs.shape[0], qs.shape[1]
    o = np.ones((m, n))
    ok = np.ones(m, bool)
    for shock in sorted({s for _, s, _, _ in SIGN}):
        rows = [(i, h, sg) for i, s, h, sg in SIGN if s == shock]
        vals = np.stack([theta[h][i] @ qs[:, :, shock].T * (1 if sg == "+" else -1) for i, h, sg in rows])
        pos, neg = np.all(vals > 0, axis=0), np.all(vals < 0, axis=0)
        o[:, shock] = np.where(pos, 1.0, -1.0)
        ok &= pos | neg
    return ok, o


def numpy_narrative(data, p, horizon, n_draws, max_tries, m_weights, seed):
    model = NumpyBvar(data, p)
    la, b_bar, _, ls, vbar, _ = model.posterior()
    k, n = b_bar.shape
    lom = np.linalg.cholesky(np.linalg.inv(la @ la.T))
    rng = np.random.default_rng(seed)
    t = data.shape[0]
    x = np.column_stack([np.ones(t - p)] + [data[p - l : t - l] for l in range(1, p + 1)])
    y = data[p:]
    sinv_chol = np.linalg.cholesky(np.linalg.inv(ls @ ls.T))
    kept = []
    for _ in range(n_draws):
        # Sigma ~ IW(S, vbar) via a Wishart draw of its inverse; B | Sigma matrix normal.
        a = np.tril(rng.standard_normal((n, n)), -1)
        a[np.diag_indices(n)] = np.sqrt(rng.chisquare(vbar - np.arange(n)))
        w = sinv_chol @ a
        sigma = np.linalg.inv(w @ w.T)
        lc = np.linalg.cholesky(sigma)
        coefs = b_bar + lom @ rng.standard_normal((k, n)) @ lc.T
        comp = np.zeros((n * p, n * p))
        comp[:n] = coefs[1:].T
        comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
        theta, power = [], np.eye(n * p)
        for _h in range(horizon + 1):
            theta.append(power[:n, :n] @ lc)
            power = comp @ power
        e = np.linalg.solve(lc, (y - x @ coefs).T).T
        qs = haar_batch(rng, max_tries, n)
        ok, o = orient_batch(theta, qs)
        if not ok.any():
            continue
        first = int(np.argmax(ok))
        q = qs[first]
        eps = e[100] @ q
        if not eps[0] != 0:
            continue
        # The shock sign holds under one orientation of column 0.
        hits = done = 0
        for _m in range(m_weights):
            qs2 = haar_batch(rng, max_tries, n)
            ok2, _ = orient_batch(theta, qs2)
            if not ok2.any():
                break
            hits += (e[100] @ qs2[int(np.argmax(ok2))])[0] != 0
            done += 1
        kept.append((q * o[first], (hits + 1) / (done + 1)))
    return kept


def main():
    print(f"narrative_svar on {platform.machine()}, velkor single-threaded; ratio = NumPy / velkor")
    data = simulate(200, 3, 2)
    args = dict(lags=2, horizon=12, n_draws=50, max_tries=100, seed=0)
    tv = best(lambda: core.narrative_svar(data, SIGN, NARRATIVE, n_weight_draws=50, **args), 3)
    tn = best(lambda: numpy_narrative(data, 2, 12, 50, 100, 50, 0), 1, repeat=3)
    print(f"  T=200 k=3 p=2 N=50 tries=100 M=50, shock_sign: velkor {tv*1e3:8.2f} ms  numpy {tn*1e3:8.2f} ms"
          f"  ratio {tn / tv:6.1f}x")
    big = dict(lags=2, horizon=12, n_draws=500, max_tries=400, seed=0)
    ts = best(lambda: core.sign_restricted_svar(data, SIGN, **big), 5)
    tw = best(lambda: core.narrative_svar(data, SIGN, None, **big), 5)
    print(f"  narrative None vs sign_restricted_svar (N=500): narrative {tw*1e3:8.2f} ms  sign {ts*1e3:8.2f} ms"
          f"  ratio {ts / tw:6.2f}x")


if __name__ == "__main__":
    main()
