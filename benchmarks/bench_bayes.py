"""Minnesota BVAR functions against vectorised NumPy/SciPy implementations of
the same closed form, the same posterior draws (batched over the draw axis,
from the same Philox words) and the same hierarchical search (a grid plus
SciPy's bounded scalar minimiser).

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_bayes.py (with velkor
importable). velkor runs on one thread.
"""
import math
import platform

import numpy as np
from scipy import optimize, special

import velkor._core as core
from timing import best

LN_PI = math.log(math.pi)


def simulate(t, n, p, seed=0):
    """A stable VAR(p): own-lag decay plus small cross effects."""
    rng = np.random.default_rng(seed)
    coefs = [0.3 / (l + 1) * np.eye(n) + 0.01 * rng.standard_normal((n, n)) for l in range(p)]
    y = np.zeros((t + 100, n))
    for s in range(p, t + 100):
        y[s] = 0.1 + sum(a @ y[s - l - 1] for l, a in enumerate(coefs)) + rng.standard_normal(n)
    return y[100:]


def ar4_variances(data):
    t, n = data.shape
    out = np.empty(n)
    for i in range(n):
        y = data[:, i]
        x = np.column_stack([np.ones(t - 4), y[3:-1], y[2:-2], y[1:-3], y[:-4]])
        beta, rss, *_ = np.linalg.lstsq(x, y[4:], rcond=None)
        out[i] = rss[0] / (t - 9)
    return out


class NumpyBvar:
    """The conjugate posterior with the cross-products formed once."""

    def __init__(self, data, p, lambda0=100.0, delta=0.0):
        t, n = data.shape
        self.n, self.p, self.lambda0 = n, p, lambda0
        self.s2 = ar4_variances(data)
        x = np.empty((t - p, 1 + n * p))
        x[:, 0] = 1.0
        for l in range(1, p + 1):
            x[:, 1 + (l - 1) * n : 1 + l * n] = data[p - l : t - l]
        y = data[p:]
        self.xtx, self.xty, self.yty = x.T @ x, x.T @ y, y.T @ y
        self.t_eff = t - p
        self.b0 = np.zeros((1 + n * p, n))
        self.b0[1 : n + 1] = delta * np.eye(n)

    def posterior(self, lambda1=0.2, lambda3=1.0):
        n, p = self.n, self.p
        decay = lambda1**2 / np.arange(1, p + 1) ** (2 * lambda3)
        omega0 = np.concatenate([[self.lambda0**2], (decay[:, None] / self.s2[None, :]).ravel()])
        a = self.xtx + np.diag(1 / omega0)
        la = np.linalg.cholesky(a)
        b_bar = special_solve(la, self.xty + self.b0 / omega0[:, None])
        s_bar = self.yty + np.diag(self.s2) + self.b0.T @ (self.b0 / omega0[:, None]) - b_bar.T @ a @ b_bar
        ls = np.linalg.cholesky(s_bar)
        v0 = n + 2
        vbar = v0 + self.t_eff
        log_ml = (-(n * self.t_eff / 2) * LN_PI - (n / 2) * (2 * np.log(np.diag(la)).sum() + np.log(omega0).sum())
                  + (v0 / 2) * np.log(self.s2).sum() - (vbar / 2) * 2 * np.log(np.diag(ls)).sum()
                  + special.multigammaln(vbar / 2, n) - special.multigammaln(v0 / 2, n))
        return la, b_bar, s_bar, ls, vbar, log_ml


def special_solve(l, r):
    from scipy.linalg import cho_solve

    return cho_solve((l, True), r)


def numpy_fit(data, p):
    _, b_bar, s_bar, _, vbar, log_ml = NumpyBvar(data, p).posterior()
    return b_bar, s_bar / (vbar - data.shape[1] - 1), log_ml


def numpy_irf_draws(data, p, horizon, n_draws, seed):
    """Bartlett and matrix-normal draws batched over the draw axis."""
    la, b_bar, _, ls, vbar, _ = NumpyBvar(data, p).posterior()
    k, n = b_bar.shape
    lom = np.linalg.cholesky(np.linalg.inv(la @ la.T))
    per = n + n * (n - 1) // 2 + k * n
    words = np.random.Philox(np.random.SeedSequence(seed)).random_raw(n_draws * per).reshape(n_draws, per)
    u = (words >> np.uint64(11)).astype(float) * 2.0**-53  # a zero word (p = 2^-53) is not replayed
    a = np.zeros((n_draws, n, n))
    pos = 0
    for c in range(n):
        a[:, c, c] = np.sqrt(2 * special.gammaincinv((vbar - c) / 2, u[:, pos]))
        pos += 1
        m = n - c - 1
        a[:, c + 1 :, c] = special.ndtri(u[:, pos : pos + m])
        pos += m
    z = special.ndtri(u[:, pos:]).reshape(n_draws, k, n)
    t = np.linalg.solve(a, np.broadcast_to(ls.T, (n_draws, n, n))).transpose(0, 2, 1)
    sigma = t @ t.transpose(0, 2, 1)
    coefs = b_bar + lom @ z @ t.transpose(0, 2, 1)
    comp = np.zeros((n_draws, n * p, n * p))
    comp[:, :n] = coefs[:, 1:].transpose(0, 2, 1)
    comp[:, n:, : n * (p - 1)] = np.eye(n * (p - 1))
    lc = np.linalg.cholesky(sigma)
    out = np.empty((n_draws, horizon + 1, n, n))
    power = np.broadcast_to(np.eye(n * p), comp.shape)
    for h in range(horizon + 1):
        out[:, h] = power[:, :n, :n] @ lc
        power = comp @ power
    return out.tolist()


def numpy_hierarchical(data, p, n_grid=25, lo=1e-4, hi=10.0):
    model = NumpyBvar(data, p)
    grid = np.exp(np.linspace(math.log(lo), math.log(hi), n_grid))
    scores = [model.posterior(g)[-1] for g in grid]
    seed = grid[int(np.argmax(scores))]
    i = int(np.argmax(scores))
    left, right = grid[max(i - 1, 0)], grid[min(i + 1, n_grid - 1)]
    res = optimize.minimize_scalar(lambda s: -model.posterior(math.exp(s))[-1],
                                   bounds=(math.log(left), math.log(right)), method="bounded",
                                   options={"xatol": 1e-8})
    lam = math.exp(res.x) if -res.fun >= max(scores) else seed
    return lam, model.posterior(lam)[-1]


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.4f} ms, {peer_name} {peer * 1e3:.4f} ms, "
          f"speed-up {peer / ours:.2f}x")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")

    y = simulate(200, 3, 2)
    o, r = core.bvar_fit(y, 2), numpy_fit(y, 2)
    np.testing.assert_allclose(o["posterior_mean_coefs"], r[0], rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(o["log_marginal_likelihood"], r[2], rtol=1e-9)
    report("bvar_fit T=200 n=3 p=2", best(lambda: core.bvar_fit(y, 2), 2000), best(lambda: numpy_fit(y, 2), 200),
           "NumPy closed form")

    big = simulate(2000, 20, 4, seed=1)
    o, r = core.bvar_fit(big, 4), numpy_fit(big, 4)
    np.testing.assert_allclose(o["log_marginal_likelihood"], r[2], rtol=1e-9)
    report("bvar_fit T=2000 n=20 p=4", best(lambda: core.bvar_fit(big, 4), 20),
           best(lambda: numpy_fit(big, 4), 20), "NumPy closed form")

    o, r = core.bvar_irf_draws(y, 2, 16, 500, 3), numpy_irf_draws(y, 2, 16, 500, 3)
    np.testing.assert_allclose(o, r, rtol=1e-8, atol=1e-10)
    report("bvar_irf_draws 500 draws H=16 n=3 p=2 (+ tolist)", best(lambda: core.bvar_irf_draws(y, 2, 16, 500, 3), 20),
           best(lambda: numpy_irf_draws(y, 2, 16, 500, 3), 20), "NumPy batched draws")

    o = core.bvar_hierarchical(y, 2)
    lam, log_ml = numpy_hierarchical(y, 2)
    assert o["log_marginal_likelihood"] >= log_ml - 1e-7 * abs(log_ml)
    report("bvar_hierarchical defaults T=200 n=3 p=2", best(lambda: core.bvar_hierarchical(y, 2), 20),
           best(lambda: numpy_hierarchical(y, 2), 5), "NumPy grid + SciPy bounded search")


if __name__ == "__main__":
    main()
