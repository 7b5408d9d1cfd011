"""bootstrap_indices against vectorised NumPy draws, optimal_block_length against
arch, and the worker pool's speed-up on independent replicates.

Run: python benchmarks/bench_bootstrap.py [BUILD_DIR] (with velkor importable;
BUILD_DIR, default build/dev, holds the C++ helper that times the pool).
"""
import os
import pathlib
import platform
import subprocess
import sys

import numpy as np
from arch.bootstrap import optimal_block_length as arch_block_length
from scipy.signal import lfilter

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, ratio {ours/peer:.3f}")


def generator(seed):
    return np.random.Generator(np.random.Philox(seed))


def numpy_iid_masked(n, seed):
    """The same draws as velkor's iid scheme: masked words, rejection above n-1."""
    mask = np.uint64((1 << int(n - 1).bit_length()) - 1)
    words = np.random.Philox(seed).random_raw(2 * n) & mask
    return words[words < n][:n]


def numpy_blocks(n, b, seed, circular):
    g = generator(seed)
    nblocks = -(-n // b)
    starts = g.integers(0, n if circular else n - b + 1, nblocks)
    return ((starts[:, None] + np.arange(b)).ravel()[:n]) % n


def numpy_stationary(n, p, seed):
    g = generator(seed)
    restart = g.random(n) < p
    restart[0] = True
    first = np.flatnonzero(restart)
    block = np.cumsum(restart) - 1
    start = g.integers(0, n, first.size)
    return (start[block] + np.arange(n) - first[block]) % n


def mean_block_length(idx, n):
    return idx.size / (1 + np.count_nonzero((np.diff(idx.astype(np.int64)) - 1) % n))


def bench_indices():
    n = 10**6
    ours = core.bootstrap_indices(n, "iid", 3)
    assert np.array_equal(ours, numpy_iid_masked(n, 3))
    report("bootstrap_indices(1e6, 'iid')", best(lambda: core.bootstrap_indices(n, "iid", 3), 5),
           best(lambda: generator(3).integers(0, n, n), 5), "Generator.integers")

    for scheme, circular in (("moving", False), ("circular", True)):
        b = 50
        ours, peer = core.bootstrap_indices(n, scheme, 4, b), numpy_blocks(n, b, 4, circular)
        assert ours.max() < n and peer.max() < n
        assert abs(mean_block_length(ours, n) - mean_block_length(peer, n)) < 0.5
        report(f"bootstrap_indices(1e6, '{scheme}', block_length=50)",
               best(lambda: core.bootstrap_indices(n, scheme, 4, b), 5),
               best(lambda: numpy_blocks(n, b, 4, circular), 5), "numpy vectorised")

    p = 0.1
    ours, peer = core.bootstrap_indices(n, "stationary", 5, p=p), numpy_stationary(n, p, 5)
    assert ours.max() < n and peer.max() < n
    for idx in (ours, peer):
        assert abs(mean_block_length(idx, n) - 1 / p) < 0.2
    report("bootstrap_indices(1e6, 'stationary', p=0.1)",
           best(lambda: core.bootstrap_indices(n, "stationary", 5, p=p), 5),
           best(lambda: numpy_stationary(n, p, 5), 5), "numpy vectorised")


def bench_block_length():
    rng = np.random.default_rng(0)
    for n in (1_000, 20_000):
        y = lfilter([1.0], [1.0, -0.7], rng.standard_normal(n))
        ours = core.optimal_block_length(y)
        ref = arch_block_length(y).iloc[0]
        np.testing.assert_allclose([ours["stationary"], ours["circular"]], [ref["stationary"], ref["circular"]],
                                   rtol=0.05)
        number = 50 if n == 1_000 else 2
        report(f"optimal_block_length AR(1) n={n}", best(lambda: core.optimal_block_length(y), number),
               best(lambda: arch_block_length(y), number, 3), "arch")


def bench_pool(build_dir):
    exe = pathlib.Path(build_dir) / "libs/velkor_bootstrap/velkor_bootstrap_pool_speedup"
    if not exe.exists():
        print(f"pool speed-up: {exe} not built (tools/devbuild.sh builds it)")
        return
    cores = os.cpu_count()
    for threads in ("1", "0"):
        env = {**os.environ, "VELKOR_NUM_THREADS": threads}
        line = subprocess.run([str(exe), "1000", "1"], env=env, check=True, capture_output=True, text=True).stdout
        fields = dict(kv.split("=") for kv in line.split())
        assert fields["agree"] == "1"
        speedup = float(fields["speedup"])
        print(f"par_replicate 1000 x {float(fields['task_ms']):.2f} ms task, {fields['threads']} threads: "
              f"plain loop {float(fields['serial_s'])*1e3:.0f} ms, pool {float(fields['parallel_s'])*1e3:.0f} ms, "
              f"speed-up {speedup:.2f} ({speedup / cores:.2f} x {cores} cores)")


def main():
    print(f"machine: {platform.machine()} {os.cpu_count()} cores, python {platform.python_version()} "
          f"numpy {np.__version__}, load average {os.getloadavg()[0]:.1f}")
    bench_indices()
    bench_block_length()
    bench_pool(sys.argv[1] if len(sys.argv) > 1 else "build/dev")


if __name__ == "__main__":
    main()
