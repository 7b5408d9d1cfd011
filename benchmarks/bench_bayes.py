"""Minnesota BVAR functions against vectorised NumPy/SciPy implementations of
the same closed form, the same posterior draws (batched over the draw axis,
from the same Philox words) and the same hierarchical search (a grid plus
SciPy's bounded scalar minimiser); the SSVS sampler against a NumPy Gibbs loop
vectorised within each iteration (same Philox words), and mcmc_diagnostics
against ArviZ.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_bayes.py (with velkor
importable). velkor runs on one thread.
"""
import math
import platform
import warnings

import numpy as np
from scipy import optimize, special
from scipy.linalg import cho_solve, solve_triangular

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import arviz as az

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


class Words:
    """Uniforms and normals from one Philox stream, a block at a time."""

    def __init__(self, seed_sequence):
        self.bits = np.random.Philox(seed_sequence)

    def uniforms(self, m):
        u = (self.bits.random_raw(m) >> np.uint64(11)).astype(float) * 2.0**-53
        assert np.all(u > 0)  # a zero word would be redrawn; never met here
        return u


def numpy_ssvs(data, p, n_draws, burn, seed, horizon, c0=0.1, c1=10.0, q=0.5, kappa1=10.0, gamma_a=0.01,
               gamma_b=0.01):
    """One chain of the four-block Gibbs sampler (no covariance selection)."""
    t, n = data.shape
    k = 1 + n * p
    x = np.column_stack([np.ones(t - p)] + [data[p - l : t - l] for l in range(1, p + 1)])
    y = data[p:]
    t_eff = t - p
    xtx, xty = x.T @ x, x.T @ y
    lx = np.linalg.cholesky(xtx)
    e = y - x @ cho_solve((lx, True), xty)
    s_ols = e.T @ e / (t_eff - k)
    v = np.outer(np.diag(cho_solve((lx, True), np.eye(k))), np.diag(s_ols)).ravel(order="F")
    slab, spike = c1**2 * v, c0**2 * v
    sel = np.tile(np.arange(k) != 0, n)
    log_ratio = 0.5 * (np.log(slab) - np.log(spike))
    dprec = 1 / spike - 1 / slab
    shape = gamma_a + t_eff / 2
    words = Words(np.random.SeedSequence(seed).spawn(1)[0])
    gamma = np.ones(k * n, bool)
    sinv = np.linalg.inv(s_ols)
    coef_sum, irfs, loglik = np.zeros((k, n)), [], []
    for it in range(n_draws):
        prec = np.kron(sinv, xtx)
        prec[np.diag_indices_from(prec)] += 1 / np.where(~sel | gamma, slab, spike)
        lp = np.linalg.cholesky(prec)
        mean = cho_solve((lp, True), (xty @ sinv).ravel(order="F"))
        z = special.ndtri(words.uniforms(k * n))
        b = (mean + solve_triangular(lp.T, z, lower=False)).reshape((k, n), order="F")
        u = words.uniforms(int(sel.sum()))
        bf = b.ravel(order="F")[sel]
        rho = np.exp(log_ratio[sel] - 0.5 * bf * bf * dprec[sel])
        gamma[sel] = u < 1 / (((1 - q) / q) * rho + 1)
        res = y - x @ b
        s = res.T @ res
        psi = np.zeros((n, n))
        for j in range(n):
            w = words.uniforms(j + 1)
            if j == 0:
                rate = gamma_b + s[0, 0] / 2
            else:
                vv = np.linalg.inv(s[:j, :j] + np.eye(j) / kappa1**2)
                mu = -vv @ s[:j, j]
                rate = gamma_b + (s[j, j] + s[:j, j] @ mu) / 2
            psi[j, j] = math.sqrt(special.gammaincinv(shape, w[0]) / rate)
            if j > 0:
                psi[:j, j] = psi[j, j] * mu + np.linalg.cholesky(vv) @ special.ndtri(w[1:])
        sinv = psi @ psi.T
        sigma = np.linalg.inv(sinv)
        if it < burn:
            continue
        coef_sum += b
        loglik.append(t_eff * np.log(np.diag(psi)).sum() - t_eff / 2 * n * math.log(2 * math.pi)
                      - 0.5 * np.trace(sinv @ s))
        comp = np.zeros((n * p, n * p))
        comp[:n] = b[1:].T
        comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
        lc, power, path = np.linalg.cholesky(sigma), np.eye(n * p), []
        for _ in range(horizon + 1):
            path.append(power[:n, :n] @ lc)
            power = comp @ power
        irfs.append(path)
    return coef_sum / len(loglik), np.array(irfs).tolist(), float(np.median(loglik))


def arviz_diagnostics(x):
    return float(az.rhat(x, method="rank")), float(az.ess(x, method="bulk")), float(az.ess(x, method="tail"))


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


def main_ssvs():
    y = simulate(300, 3, 2, seed=2)
    ours = lambda: core.bvar_ssvs(y, 2, 1000, 200, seed=1, horizon=8)
    peer = lambda: numpy_ssvs(y, 2, 1000, 200, 1, 8)
    o, r = ours(), peer()
    np.testing.assert_allclose(o["coef_mean"], r[0], rtol=1e-7, atol=1e-9)
    np.testing.assert_allclose(o["irf_draws"], r[1], rtol=1e-7, atol=1e-9)
    report("bvar_ssvs n=3 p=2 1000 iterations H=8", best(ours, 3, 3), best(peer, 1, 3), "NumPy Gibbs loop")

    y = simulate(400, 6, 4, seed=3)
    ours = lambda: core.bvar_ssvs(y, 4, 200, 50, seed=1, horizon=8)
    peer = lambda: numpy_ssvs(y, 4, 200, 50, 1, 8)
    o, r = ours(), peer()
    np.testing.assert_allclose(o["coef_mean"], r[0], rtol=1e-6, atol=1e-8)
    report("bvar_ssvs n=6 p=4 (kn=150) 200 iterations", best(ours, 1, 3), best(peer, 1, 3), "NumPy Gibbs loop")


def main_diagnostics():
    for m, n, number in [(4, 1000, 200), (4, 100000, 3)]:
        rng = np.random.default_rng(n)
        x = np.zeros((m, n))
        e = rng.standard_normal((m, n))
        for t in range(1, n):
            x[:, t] = 0.5 * x[:, t - 1] + e[:, t]
        o, r = core.mcmc_diagnostics(x), arviz_diagnostics(x)
        np.testing.assert_allclose([o["rhat"], o["ess_bulk"], o["ess_tail"]], r, rtol=1e-8)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            report(f"mcmc_diagnostics {m} x {n}", best(lambda: core.mcmc_diagnostics(x), number),
                   best(lambda: arviz_diagnostics(x), max(number // 10, 1), 3), "ArviZ rhat + ess bulk + ess tail")


if __name__ == "__main__":
    main()
    main_diagnostics()
    main_ssvs()
