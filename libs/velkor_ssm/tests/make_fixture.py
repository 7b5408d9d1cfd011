"""Writes reference_values.txt, read by model_test.cpp and smoother_test.cpp.

Reference values from SciPy/NumPy/statsmodels for the state-space library:
- mixed_*: the stationary block of a Mixed initialisation (scipy.linalg
  solve_discrete_lyapunov and numpy.linalg.solve on the block of T, R Q R'
  and c that belongs to the stationary states).
- lltrend_*: statsmodels UnobservedComponents(y, "lltrend",
  use_exact_diffuse=True).smooth(params) on 100 x log real GDP 1959Q1-1968Q4
  (../../../tests/data/us_macro_quarterly.csv) with two values removed.
- three_*: a three-state, two-observation model with diagonal H, run through
  statsmodels MLEModel(y, k_states=3, initialization="diffuse").ssm.smooth()
  on simulated data with half-missing and fully missing periods.
Both statsmodels filters run with tolerance 0, so that they do not freeze the
covariance once it has converged (that shortcut moves results by ~1e-11).
Run from this folder: python make_fixture.py

Each line is `name rows cols values...`, values in row-major order, printed
with repr (shortest round-trip digits).
"""
import warnings

import numpy as np
import scipy
import scipy.linalg
import statsmodels
from statsmodels.tsa.statespace.mlemodel import MLEModel
from statsmodels.tsa.statespace.structural import UnobservedComponents

# The model of model_test.cpp's MixedInitialization tests: state 0 is a
# diffuse random walk loaded by state 1; states 1 and 2 are a stationary AR(2)
# in transposed companion form.
MIXED_T = np.array([[1.0, 0.3, 0.0], [0.0, 0.5, 1.0], [0.0, 0.2, 0.0]])
MIXED_R = np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.4]])
MIXED_Q = np.array([[0.5, 0.1], [0.1, 1.2]])
MIXED_C = np.array([0.1, 0.4, -0.2])


LLTREND_PARAMS = [0.3, 0.2, 0.01]  # irregular, level, trend variances
LLTREND_MISSING = [4, 17]

THREE_Z = np.array([[1.0, 0.0, 1.0], [0.5, 0.0, -1.0]])
THREE_H = np.diag([0.5, 0.8])
THREE_T = np.array([[1.0, 1.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 0.6]])
THREE_Q = np.diag([0.2, 0.05, 1.0])


def gdp():
    rows = [ln for ln in open("../../../tests/data/us_macro_quarterly.csv") if not ln.startswith("#")]
    col = rows[0].strip().split(",").index('"realgdp"')
    return 100 * np.log([float(r.split(",")[col]) for r in rows[1:41]])


def three_state_data():
    rng = np.random.default_rng(33)
    n = 30
    a = np.zeros(3)
    y = np.zeros((n, 2))
    for t in range(n):
        y[t] = THREE_Z @ a + rng.standard_normal(2) * np.sqrt(np.diag(THREE_H))
        a = THREE_T @ a + rng.standard_normal(3) * np.sqrt(np.diag(THREE_Q))
    y[0, 1] = np.nan  # half missing inside the diffuse periods
    y[1, :] = np.nan  # fully missing inside the diffuse periods
    y[2, 0] = np.nan
    y[10, 1] = np.nan
    y[15, :] = np.nan
    y[29, 0] = np.nan
    return y


def smoothed_blocks(prefix, res, y):
    n = y.shape[0]
    k = res.smoothed_state.shape[0]
    return [
        block(prefix + "_y", y),
        block(prefix + "_llf", res.llf),
        block(prefix + "_nobs_diffuse", res.nobs_diffuse),
        block(prefix + "_filtered_state", res.filtered_state.T),
        block(prefix + "_smoothed_state", res.smoothed_state.T),
        block(prefix + "_smoothed_state_cov", res.smoothed_state_cov.transpose(2, 0, 1).reshape(n, k * k)),
    ]


def block(name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    return f"{name} {a.shape[0]} {a.shape[1]} " + " ".join(repr(float(v)) for v in a.ravel()) + "\n"


def main():
    lines = [f"# scipy {scipy.__version__} numpy {np.__version__} statsmodels {statsmodels.__version__}\n"]
    s = [1, 2]
    t_ss = MIXED_T[np.ix_(s, s)]
    rqr = MIXED_R @ MIXED_Q @ MIXED_R.T
    lines.append(block("mixed_p_ss", scipy.linalg.solve_discrete_lyapunov(t_ss, rqr[np.ix_(s, s)])))
    lines.append(block("mixed_a_ss", np.linalg.solve(np.eye(2) - t_ss, MIXED_C[s])))

    warnings.simplefilter("ignore")
    y = gdp()
    y[LLTREND_MISSING] = np.nan
    uc = UnobservedComponents(y, "lltrend", use_exact_diffuse=True)
    uc.ssm.tolerance = 0
    lines += smoothed_blocks("lltrend", uc.smooth(LLTREND_PARAMS).smoother_results, y[:, None])

    y = three_state_data()
    mod = MLEModel(y, k_states=3, initialization="diffuse")
    mod.ssm["design"] = THREE_Z
    mod.ssm["obs_cov"] = THREE_H
    mod.ssm["transition"] = THREE_T
    mod.ssm["selection"] = np.eye(3)
    mod.ssm["state_cov"] = THREE_Q
    mod.ssm.tolerance = 0
    lines += smoothed_blocks("three", mod.ssm.smooth(), y)

    with open("reference_values.txt", "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
