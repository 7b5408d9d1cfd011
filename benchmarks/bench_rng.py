"""philox_uniforms against NumPy's Generator(Philox), and the frame's call overhead.

Run: python benchmarks/bench_rng.py (with velkor importable).
"""
import math
import platform

import numpy as np

import velkor._core as core
from timing import best


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    n = 10**7
    assert np.array_equal(core.philox_uniforms(0, 1000), np.random.Generator(np.random.Philox(0)).random(1000))
    ours = best(lambda: core.philox_uniforms(0, n), 3)
    peer = best(lambda: np.random.Generator(np.random.Philox(0)).random(n), 3)
    print(f"philox_uniforms(0, 1e7): velkor {ours*1e3:.1f} ms, numpy {peer*1e3:.1f} ms, ratio {ours/peer:.2f}")

    calls = 200_000
    trivial = best(lambda: core.philox_uniforms(0, 0), calls)
    bare = best(lambda: math.hypot(0, 0), calls)
    print(f"trivial call philox_uniforms(0, 0): {trivial*1e9:.0f} ns; bare builtin math.hypot(0, 0): "
          f"{bare*1e9:.0f} ns; overhead {(trivial-bare)*1e9:.0f} ns")


if __name__ == "__main__":
    main()
