"""A first look at velkor: what is built, and reproducible random draws."""
import numpy as np

import velkor

print(f"velkor {velkor.__version__}: {len(velkor.__all__) - 1} functions")
print(", ".join(velkor.__all__[1:]))

u = velkor.philox_uniforms(seed=2024, n=5)
print("five Philox uniforms, seed 2024:", np.round(u, 4))
assert np.array_equal(u, np.random.Generator(np.random.Philox(2024)).random(5))
