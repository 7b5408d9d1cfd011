"""var_irf_bands against statsmodels' irf_errband_mc on the same data.

T = 200, k = 3, p = 2, horizon 10, 1000 replicates. Each thread count runs in
its own process (the pool reads VELKOR_NUM_THREADS once). Run:
python benchmarks/bench_var_bands.py
"""
import os
import subprocess
import sys
import time

import numpy as np

CHILD = r"""
import sys, time, numpy as np
import velkor._core as core
data = np.load(sys.argv[1]); bias = sys.argv[2] == "1"
core.var_irf_bands(data, method="bootstrap", n_boot=50, horizon=10)  # warm-up, starts the pool
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    core.var_irf_bands(data, method="bootstrap", n_boot=1000, horizon=10, bias_correct=bias)
    best = min(best, time.perf_counter() - t)
print(best)
"""


def simulate(t=200, seed=0):
    rng = np.random.default_rng(seed)
    a1 = np.array([[0.5, 0.1, 0.0], [0.2, 0.3, 0.1], [0.0, 0.2, 0.4]])
    a2 = 0.1 * np.eye(3)
    y = np.zeros((t + 50, 3))
    for s in range(2, t + 50):
        y[s] = a1 @ y[s - 1] + a2 @ y[s - 2] + rng.standard_normal(3)
    return y[50:]


def velkor_time(path, threads, bias):
    env = dict(os.environ, VELKOR_NUM_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", CHILD, path, "1" if bias else "0"], env=env,
                         capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


def main():
    from statsmodels.tsa.api import VAR

    data = simulate()
    path = "/tmp/velkor_bench_var_bands.npy"
    np.save(path, data)
    res = VAR(data).fit(2)
    t = time.perf_counter()
    res.irf_errband_mc(orth=True, repl=1000, steps=10)
    peer = time.perf_counter() - t
    cores = os.cpu_count() or 1
    one = velkor_time(path, 1, False)
    many = velkor_time(path, cores, False)
    one_bc = velkor_time(path, 1, True)
    many_bc = velkor_time(path, cores, True)
    print(f"statsmodels irf_errband_mc(repl=1000): {peer*1e3:.0f} ms")
    print(f"velkor bootstrap, 1 thread: {one*1e3:.1f} ms ({peer/one:.0f}x faster)")
    print(f"velkor bootstrap, {cores} threads: {many*1e3:.1f} ms (speed-up {one/many:.2f} = "
          f"{one/many/cores:.2f} x cores)")
    print(f"with bias_correct (2000 re-fits): 1 thread {one_bc*1e3:.1f} ms, {cores} threads {many_bc*1e3:.1f} ms")


if __name__ == "__main__":
    main()
