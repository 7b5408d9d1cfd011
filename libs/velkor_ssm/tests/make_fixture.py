"""Writes reference_values.txt, read by model_test.cpp.

Reference values from SciPy/NumPy for the state-space library:
- mixed_*: the stationary block of a Mixed initialisation (scipy.linalg
  solve_discrete_lyapunov and numpy.linalg.solve on the block of T, R Q R'
  and c that belongs to the stationary states).
Run from this folder: python make_fixture.py

Each line is `name rows cols values...`, values in row-major order, printed
with repr (shortest round-trip digits).
"""
import numpy as np
import scipy
import scipy.linalg

# The model of model_test.cpp's MixedInitialization tests: state 0 is a
# diffuse random walk loaded by state 1; states 1 and 2 are a stationary AR(2)
# in transposed companion form.
MIXED_T = np.array([[1.0, 0.3, 0.0], [0.0, 0.5, 1.0], [0.0, 0.2, 0.0]])
MIXED_R = np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.4]])
MIXED_Q = np.array([[0.5, 0.1], [0.1, 1.2]])
MIXED_C = np.array([0.1, 0.4, -0.2])


def block(name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    return f"{name} {a.shape[0]} {a.shape[1]} " + " ".join(repr(float(v)) for v in a.ravel()) + "\n"


def main():
    lines = [f"# scipy {scipy.__version__} numpy {np.__version__}\n"]
    s = [1, 2]
    t_ss = MIXED_T[np.ix_(s, s)]
    rqr = MIXED_R @ MIXED_Q @ MIXED_R.T
    lines.append(block("mixed_p_ss", scipy.linalg.solve_discrete_lyapunov(t_ss, rqr[np.ix_(s, s)])))
    lines.append(block("mixed_a_ss", np.linalg.solve(np.eye(2) - t_ss, MIXED_C[s])))
    with open("reference_values.txt", "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
