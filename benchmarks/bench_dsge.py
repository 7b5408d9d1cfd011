"""Blanchard-Kahn solver against a SciPy QZ solution.

Run: python benchmarks/bench_dsge.py (with velkor importable). Target (ratio = peer / velkor): dsge_solve on a
10-variable New Keynesian model >= 10 vs scipy.linalg.ordqz(B, A, sort="iuc") with the two inverses of the
policy rule; at n = 100 the time is reported beside numpy.linalg.eig of A^-1 B.
"""
import platform

import numpy as np
import scipy
import scipy.linalg

import velkor._core as core
from timing import best


def new_keynesian(n_shocks):
    """Three-equation NK model with n_shocks AR(1) states loading on the Phillips curve and the IS curve."""
    rng = np.random.default_rng(0)
    beta, sigma, kappa, phi_pi, phi_x = 0.99, 1.0, 0.1, 1.5, 0.125
    n = n_shocks + 2
    a = np.eye(n)
    b = np.zeros((n, n))
    b[:n_shocks, :n_shocks] = np.diag(rng.uniform(0.3, 0.9, n_shocks))
    pi, x = n_shocks, n_shocks + 1
    a[pi, pi] = beta
    a[x, pi] = sigma
    b[pi, pi], b[pi, x] = 1.0, -kappa
    b[x, pi], b[x, x] = sigma * phi_pi, 1 + sigma * phi_x
    b[pi, :n_shocks] = -rng.uniform(0.0, 1.0, n_shocks)
    b[x, :n_shocks] = -rng.uniform(0.0, 1.0, n_shocks)
    c = np.vstack([np.eye(n_shocks), np.zeros((2, n_shocks))])
    return a, b, c, n_shocks


def scipy_qz(a, b, c, n_p):
    aa, bb, _, _, _, z = scipy.linalg.ordqz(b, a, sort="iuc", output="complex")
    z11_inv = np.linalg.inv(z[:n_p, :n_p])
    g = np.real(z[n_p:, :n_p] @ z11_inv)
    p = np.real(z[:n_p, :n_p] @ np.linalg.inv(bb[:n_p, :n_p]) @ aa[:n_p, :n_p] @ z11_inv)
    return g, p, np.linalg.solve(a, c)[:n_p]


def row(name, ours, peer, target=None):
    tail = f"   (target >= {target})" if target else ""
    print(f"{name:<46} velkor {ours * 1e6:10.1f} us   peer {peer * 1e6:10.1f} us   ratio {peer / ours:7.1f}{tail}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__}")
    for n_shocks, target in [(8, 10), (98, None)]:
        a, b, c, n_p = new_keynesian(n_shocks)
        got = core.dsge_solve(a, b, c, n_p)
        g, p, _ = scipy_qz(a, b, c, n_p)
        np.testing.assert_allclose(np.array(got["g"]), g, atol=1e-8)
        np.testing.assert_allclose(np.array(got["p"]), p, atol=1e-8)
        n = n_shocks + 2
        ours = best(lambda: core.dsge_solve(a, b, c, n_p), 200 if n < 50 else 5)
        row(f"dsge_solve n={n} vs SciPy ordqz", ours, best(lambda: scipy_qz(a, b, c, n_p), 200 if n < 50 else 5),
            target)
        if n >= 50:
            row(f"dsge_solve n={n} vs numpy.linalg.eig(A^-1 B)", ours,
                best(lambda: np.linalg.eig(np.linalg.solve(a, b)), 5))


if __name__ == "__main__":
    main()
