"""Writes philox_words.txt, read by rng_test.cpp.

Reference words from NumPy's own SeedSequence and Philox (numpy 2.x):
for each seed, the first 6 words of Philox(seed), and the first 6 words of
substream i = Philox(SeedSequence(seed).spawn(n)[i]) for a few (n, i).
Run from this folder: python make_fixture.py
"""
import numpy as np

SEEDS = [0, 1, 12345, 2**32, 2**63 + 5, 2**64 - 1]
CASES = [(4, 0), (4, 3), (10, 3), (1, 0)]


def words(bitgen, k=6):
    return [int(w) for w in bitgen.random_raw(k)]


with open("philox_words.txt", "w") as f:
    f.write(f"# numpy {np.__version__}: seed n i w0..w5 (n = i = -1: the root stream)\n")
    for s in SEEDS:
        f.write(" ".join(map(str, [s, -1, -1] + words(np.random.Philox(s)))) + "\n")
        for n, i in CASES:
            child = np.random.SeedSequence(s).spawn(n)[i]
            f.write(" ".join(map(str, [s, n, i] + words(np.random.Philox(child)))) + "\n")
