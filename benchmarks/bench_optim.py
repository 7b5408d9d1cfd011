"""bfgs / lbfgs against scipy.optimize.minimize (BFGS, L-BFGS-B), 50 parameters.

The objectives (chained Rosenbrock, logistic-regression negative log-likelihood
on 1000 simulated rows) are written once in C++ (bench_optim.cpp, timed by that
program) and once in NumPy for SciPy; both start from the same point with an
analytic gradient and gtol 1e-5 (L-BFGS-B: m = 10, default ftol). Rosenbrock
is cheap, so it times the minimisers; the logit objective (three 1000 x 50
matrix-vector products per value and gradient) times mostly the objective,
where NumPy's BLAS is as fast as ours and the ratio reflects evaluation counts.

BLAS runs single-threaded: on 50 parameters threads only add overhead, and on
a loaded machine multi-threaded OpenBLAS made L-BFGS-B ~200x slower.

Run: python benchmarks/bench_optim.py [path/to/bench_optim]
(default: build/dev/benchmarks/bench_optim, built by tools/devbuild.sh).
"""
import os

for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import json  # noqa: E402
import platform  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import scipy  # noqa: E402
from scipy.optimize import minimize  # noqa: E402

N = 50
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rosenbrock_grad(x):
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return g


def logit_problem(m=1000, seed=1):
    rng = np.random.default_rng(seed)
    x = np.column_stack([np.ones(m), rng.standard_normal((m, N - 1))])
    beta = rng.normal(scale=0.3, size=N)
    y = (rng.random(m) < 1.0 / (1.0 + np.exp(-x @ beta))).astype(float)

    def value(b):
        t = x @ b
        return float(np.sum(np.logaddexp(0.0, t) - y * t))

    def grad(b):
        return x.T @ (1.0 / (1.0 + np.exp(-(x @ b))) - y)

    return x, y, value, grad


def median_seconds(fn, reps):
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        res = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), res


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "dev", "benchmarks", "bench_optim")
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__}")
    x, y, logit_value, logit_grad = logit_problem()
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as fh:
        np.concatenate([[float(len(y))], x.ravel(), y]).astype("<f8").tofile(fh)
        data_file = fh.name
    problems = {
        "rosenbrock": (rosenbrock, rosenbrock_grad, np.tile([-1.2, 1.0], N // 2), []),
        "logit": (logit_value, logit_grad, np.zeros(N), [data_file]),
    }
    methods = {"bfgs": ("BFGS", {"gtol": 1e-5}), "lbfgs": ("L-BFGS-B", {"gtol": 1e-5, "maxcor": 10})}
    try:
        for name, (fun, jac, x0, extra) in problems.items():
            for ours, (peer, opts) in methods.items():
                out = subprocess.run([exe, name, ours, "50", str(N)] + extra, check=True, capture_output=True,
                                     text=True).stdout
                r = json.loads(out)
                peer_s, ref = median_seconds(lambda: minimize(fun, x0, jac=jac, method=peer, options=opts), 5)
                # Same optimum: both stop at gtol 1e-5, so compare loosely.
                assert abs(r["f"] - ref.fun) <= 1e-6 * max(1.0, abs(ref.fun)), (name, ours, r["f"], ref.fun)
                assert np.max(np.abs(np.array(r["x"]) - ref.x)) < 1e-3, (name, ours)
                ratio = r["seconds"] / peer_s
                print(f"{name} n={N} {ours} vs scipy {peer}: velkor {r['seconds'] * 1e3:.3f} ms, "
                      f"scipy {peer_s * 1e3:.3f} ms, ratio {ratio:.4f} ({1 / ratio:.0f}x faster); "
                      f"iterations {r['iterations']} vs {ref.nit}, evaluations {r['evaluations']} vs {ref.nfev}, "
                      f"gradients {r['gradient_evaluations']} vs {ref.njev}; per evaluation "
                      f"{r['seconds'] / r['evaluations'] * 1e6:.1f} vs {peer_s / ref.nfev * 1e6:.1f} us")
    finally:
        os.unlink(data_file)


if __name__ == "__main__":
    main()
