"""Structural identification against the peers a user would pick: the sign,
zero-and-sign and Fry-Pagan samplers against NumPy samplers vectorised over
draws (batched posterior draws from the same Philox substreams, batched
numpy.linalg.qr rotations or the batched zero-restricted column recursion
tried a block at a time, numpy.quantile bands), and
structural_fevd (fit included) against statsmodels' VAR.fevd.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_ident.py (with velkor
importable). velkor runs on one thread.
"""
import platform

import numpy as np
from scipy import special
from statsmodels.tsa.api import VAR

import velkor._core as core
from bench_bayes import NumpyBvar, simulate
from timing import best

PROBS = [0.05, 0.16, 0.50, 0.84, 0.95]
RESTRICTIONS = [(0, 0, 0, "+"), (1, 0, 0, "+"), (1, 1, 0, "-"), (2, 1, 0, "+")]


def unit(words):
    return (words >> np.uint64(11)).astype(float) * 2.0**-53  # a zero word (p = 2^-53) is not replayed


def numpy_posterior(data, p, horizon, n_draws, seed):
    """Cholesky responses of posterior draw d from substream d (batched), and
    the substreams positioned after the draws."""
    la, b_bar, _, ls, vbar, _ = NumpyBvar(data, p).posterior()
    k, n = b_bar.shape
    lom = np.linalg.cholesky(np.linalg.inv(la @ la.T))
    per = n + n * (n - 1) // 2 + k * n
    gens = [np.random.Philox(s) for s in np.random.SeedSequence(seed).spawn(n_draws)]
    u = unit(np.stack([g.random_raw(per) for g in gens]))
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
    chol = np.empty((n_draws, horizon + 1, n, n))
    power = np.broadcast_to(np.eye(n * p), comp.shape)
    for h in range(horizon + 1):
        chol[:, h] = power[:, :n, :n] @ lc
        power = comp @ power
    return chol, gens


def orient_batch(chol, q, restrictions):
    """Acceptance (P, b) and orientation (P, b, n) of candidate rotations q
    (P, b, n, n) for the draws' responses chol (P, H + 1, n, n)."""
    n = q.shape[-1]
    ok_all = np.ones(q.shape[:2], bool)
    orient = np.ones(q.shape[:2] + (n,))
    for e in sorted({r[1] for r in restrictions}):
        plus = np.ones_like(ok_all)
        minus = np.ones_like(ok_all)
        for i, j, h, s in restrictions:
            if j != e:
                continue
            x = np.einsum("pk,pbk->pb", chol[:, h, i, :], q[:, :, :, e])
            if s == "-":
                plus &= x < 0
                minus &= x > 0
            else:
                plus &= x > 0
                minus &= x < 0
        ok_all &= plus | minus
        orient[:, :, e] = np.where(plus, 1.0, -1.0)
    return ok_all, orient


def try_blocks(chol, gens, max_tries, block, candidates, restrictions):
    """Rotations tried a block at a time per pending draw until one passes
    the signs: the kept draws' oriented rotations and the rotations tried."""
    n_draws, _, n, _ = chol.shape
    q_acc = np.zeros((n_draws, n, n))
    kept = np.zeros(n_draws, bool)
    tried = 0
    pending = np.arange(n_draws)
    done = 0
    while pending.size and done < max_tries:
        b = min(block, max_tries - done)
        w = unit(np.stack([gens[d].random_raw(b * n * n) for d in pending]))
        q = candidates(chol[pending], special.ndtri(w).reshape(len(pending), b, n * n))
        ok_all, orient = orient_batch(chol[pending], q, restrictions)
        hit = ok_all.any(axis=1)
        first = np.argmax(ok_all, axis=1)
        idx = pending[hit]
        q_acc[idx] = q[hit, first[hit]] * orient[hit, first[hit]][:, None, :]
        kept[idx] = True
        tried += int((first[hit] + 1).sum()) + b * int((~hit).sum())
        pending = pending[~hit]
        done += b
    return chol[kept] @ q_acc[kept][:, None], tried


def haar_batch(chol, z):
    n = chol.shape[-1]
    g = z.reshape(z.shape[:2] + (n, n)).transpose(0, 1, 3, 2)  # column by column
    q, r = np.linalg.qr(g)
    return q * np.where(np.diagonal(r, axis1=-2, axis2=-1) < 0, -1.0, 1.0)[..., None, :]


def numpy_sign_draws(data, p, horizon, n_draws, max_tries, seed, restrictions, block=8):
    """Accepted structural responses (oriented) and the rotations tried."""
    chol, gens = numpy_posterior(data, p, horizon, n_draws, seed)
    return try_blocks(chol, gens, max_tries, block, haar_batch, restrictions)


def zero_batch(zeros):
    """Batched column recursion of Rubio-Ramirez, Waggoner and Zha (2010)."""
    zeros = list(dict.fromkeys(zeros))

    def candidates(chol, z):
        n = chol.shape[-1]
        count = [sum(1 for r in zeros if r[1] == j) for j in range(n)]
        order = sorted(range(n), key=lambda j: -count[j])
        q = np.zeros(z.shape[:2] + (n, n))
        for k, j in enumerate(order):
            basis = [q[..., order[c]] for c in range(k)]
            for i, jj, h in zeros:
                if jj != j:
                    continue
                r = np.broadcast_to(chol[:, h, i, :][:, None, :], z.shape[:2] + (n,)).copy()
                u = np.einsum("pbk,pbk->pb", r, r)
                for bv in basis:
                    r -= np.einsum("pbk,pbk->pb", bv, r)[..., None] * bv
                v = np.einsum("pbk,pbk->pb", r, r)
                keep = (u > 0) & (np.sqrt(v) > np.sqrt(u) * 1e-10)
                basis.append(np.where(keep[..., None], r / np.sqrt(np.where(keep, v, 1.0))[..., None], 0.0))
            x = z[..., k * n : (k + 1) * n].copy()
            for bv in basis:
                x -= np.einsum("pbk,pbk->pb", bv, x)[..., None] * bv
            q[..., j] = x / np.linalg.norm(x, axis=-1, keepdims=True)
        return q

    return candidates


def numpy_zero_sign(data, p, horizon, n_draws, max_tries, seed, signs, zeros, block=4):
    chol, gens = numpy_posterior(data, p, horizon, n_draws, seed)
    theta, tried = try_blocks(chol, gens, max_tries, block, zero_batch(zeros), signs)
    return np.quantile(theta, PROBS, axis=0), theta.min(axis=0), theta.max(axis=0), tried


def numpy_sign(data, p, horizon, n_draws, max_tries, seed, restrictions):
    theta, tried = numpy_sign_draws(data, p, horizon, n_draws, max_tries, seed, restrictions)
    return np.quantile(theta, PROBS, axis=0), theta.min(axis=0), theta.max(axis=0), tried


def numpy_fry_pagan(data, p, horizon, n_draws, max_tries, seed, restrictions):
    theta, _ = numpy_sign_draws(data, p, horizon, n_draws, max_tries, seed, restrictions)
    med = np.median(theta, axis=0)
    shocks = sorted({r[1] for r in restrictions})
    cells = theta[..., shocks]
    sd = cells.std(axis=0)
    keep = sd > 0
    stat = np.sum(np.where(keep, (cells - med[..., shocks]) / np.where(keep, sd, 1.0), 0.0) ** 2, axis=(1, 2, 3))
    i = int(np.argmin(stat))
    return theta[i], med, i, stat[i]


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.4f} ms, {peer_name} {peer * 1e3:.4f} ms, speed-up {peer / ours:.2f}x")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    y = simulate(200, 3, 2)
    args = (2, 12, 500, 400, 5, RESTRICTIONS)

    o = core.sign_restricted_svar(y, RESTRICTIONS, 2, 12, 500, 400, 5)
    q, lo, hi, tried = numpy_sign(y, *args)
    np.testing.assert_allclose(o["quantiles"], np.moveaxis(q, 0, -1), rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(o["set_min"], lo, rtol=1e-8, atol=1e-10)
    assert o["diagnostics"]["rotations_tried"] == tried
    print(f"acceptance rate {o['diagnostics']['acceptance_rate']:.3f}")
    report("sign_restricted_svar T=200 n=3 p=2 H=12 500 draws",
           best(lambda: core.sign_restricted_svar(y, RESTRICTIONS, 2, 12, 500, 400, 5), 20),
           best(lambda: numpy_sign(y, *args), 20), "NumPy vectorised sampler")

    o = core.fry_pagan_svar(y, RESTRICTIONS, 2, 12, 500, 400, 5)
    r = numpy_fry_pagan(y, *args)
    assert o["mt_index"] == r[2]
    np.testing.assert_allclose(o["median_irf"], r[1], rtol=1e-8, atol=1e-10)
    report("fry_pagan_svar T=200 n=3 p=2 H=12 500 draws",
           best(lambda: core.fry_pagan_svar(y, RESTRICTIONS, 2, 12, 500, 400, 5), 20),
           best(lambda: numpy_fry_pagan(y, *args), 20), "NumPy vectorised sampler")

    zeros = [(0, 2, 0), (1, 2, 0)]
    signs = [(0, 0, 0, "+"), (1, 0, 0, "+")]
    zargs = (2, 12, 500, 400, 5, signs, zeros)
    o = core.zero_sign_svar(y, signs, zeros, 2, 12, 500, 400, 5)
    q, lo, hi, tried = numpy_zero_sign(y, *zargs)
    np.testing.assert_allclose(o["quantiles"], np.moveaxis(q, 0, -1), rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(o["set_max"], hi, rtol=1e-8, atol=1e-10)
    assert o["diagnostics"]["rotations_tried"] == tried
    print(f"acceptance rate {o['diagnostics']['acceptance_rate']:.3f}")
    report("zero_sign_svar T=200 n=3 p=2 H=12 500 draws, 2 zeros + 2 signs",
           best(lambda: core.zero_sign_svar(y, signs, zeros, 2, 12, 500, 400, 5), 20),
           best(lambda: numpy_zero_sign(y, *zargs), 20), "NumPy vectorised sampler")

    o = core.structural_fevd(y, 2, 10)
    np.testing.assert_allclose(o["fevd"], np.transpose(VAR(y).fit(2).fevd(11).decomp, (1, 0, 2)), atol=1e-9)
    report("structural_fevd T=200 n=3 p=2 H=10 (fit included)", best(lambda: core.structural_fevd(y, 2, 10), 2000),
           best(lambda: VAR(y).fit(2).fevd(11), 50), "statsmodels VAR.fit + fevd")


if __name__ == "__main__":
    main()
