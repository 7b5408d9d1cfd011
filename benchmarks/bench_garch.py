"""garch_fit against arch's arch_model, side by side on the same simulated
returns. The peer is the arch fit plus compute_param_cov(robust=True) and
(robust=False), since garch_fit returns both standard-error vectors.

Run: python benchmarks/bench_garch.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
from arch import arch_model

import velkor._core as core
from timing import best


def simulate(n, seed=0):
    """GJR(1,1,1) returns with Student-t(8) innovations and a small mean."""
    rng = np.random.default_rng(seed)
    z = rng.standard_t(8, n + 500) * np.sqrt(6.0 / 8.0)
    y = np.empty(n + 500)
    s2, e = 1.0, 0.0
    for t in range(n + 500):
        s2 = 0.05 + 0.05 * e * e + (0.1 * e * e if e < 0 else 0.0) + 0.85 * s2
        e = np.sqrt(s2) * z[t]
        y[t] = 0.05 + e
    return y[500:]


def peer(y, mean, vol, o, dist):
    am = arch_model(y, mean=mean, vol=vol, p=1, o=o, q=1, dist=dist, rescale=False)
    res = am.fit(disp="off")
    am.compute_param_cov(res.params.values, robust=True)
    am.compute_param_cov(res.params.values, robust=False)
    return res


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")
    cases = [
        ("GARCH(1,1) zero mean, normal, n=2000", 2000, dict(vol="garch", mean="zero", dist="normal"),
         ("Zero", "GARCH", 0, "normal"), 20, 5),
        ("GJR(1,1,1) constant mean, Student-t, n=2000", 2000, dict(vol="gjr", mean="constant", dist="t"),
         ("Constant", "GARCH", 1, "t"), 10, 3),
        ("GARCH(1,1) zero mean, normal, n=100000", 100_000, dict(vol="garch", mean="zero", dist="normal"),
         ("Zero", "GARCH", 0, "normal"), 1, 1),
    ]
    for label, n, ours_kw, peer_args, number, peer_number in cases:
        y = simulate(n)
        ours = core.garch_fit(y, **ours_kw)
        ref = peer(y, *peer_args)
        assert ours["loglik"] >= ref.loglikelihood - 1e-6 * abs(ref.loglikelihood)
        t_ours = best(lambda: core.garch_fit(y, **ours_kw), number, repeat=5)
        t_peer = best(lambda: peer(y, *peer_args), peer_number, repeat=3)
        print(f"{label}: velkor {t_ours * 1e3:.2f} ms, arch {t_peer * 1e3:.2f} ms, "
              f"speed-up {t_peer / t_ours:.2f}x")


if __name__ == "__main__":
    main()
