"""Writes the reference fixtures read by the velkor_optim C++ tests.

- neldermead_scipy.txt (neldermead_test.cpp): scipy.optimize.minimize with
  method="Nelder-Mead", started from the same initial simplex as ours
  (vertex k moves coordinate k-1 by 5 %, or to 0.00025 from zero), with
  xatol = fatol = 1e-10. Row: name adaptive n x0[n] x[n] f.
- bfgs_scipy.txt (quasinewton_test.cpp): scipy.optimize.minimize with
  method="BFGS" and the analytic gradient, gtol = 1e-10.
  Row: name n x0[n] x[n] f.
- stationary_ar_statsmodels.txt (transform_test.cpp): AR coefficients of
  statsmodels' levinson_durbin_pacf(r_[1, tanh(z)]). Row: p z[p] phi[p].

The objectives are written out again in the C++ tests; keep both in step.
Run from this folder: python make_fixtures.py
"""
import numpy as np
import scipy
import statsmodels
from scipy.optimize import minimize
from statsmodels.tsa.stattools import levinson_durbin_pacf


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rosenbrock_grad(x):
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return g


SHIFT = np.array([1.5, -0.5, 2.0, 0.25])


def shifted_quadratic(x):
    # sum_i (i + 1) (x_i - c_i)^2
    n = len(x)
    return float(np.sum(np.arange(1, n + 1) * (x - SHIFT[:n]) ** 2))


def walled_quadratic(x):
    # (x0 - 1)^2 + (x1 - 2)^2, +inf for x0 > 2.5 (a wall the search runs into)
    if x[0] > 2.5:
        return np.inf
    return float((x[0] - 1.0) ** 2 + (x[1] - 2.0) ** 2)


SCALES = np.array([1.0, 1e2, 1e4, 1e6])


def ill_quadratic(x):
    # sum_i s_i (x_i - 1)^2 with condition number 1e6
    return float(np.sum(SCALES * (x - 1.0) ** 2))


def ill_quadratic_grad(x):
    return 2.0 * SCALES * (x - 1.0)


def initial_simplex(x0, step=0.05):
    sim = [x0.copy()]
    for k in range(len(x0)):
        v = x0.copy()
        v[k] = v[k] + step * v[k] if v[k] != 0 else 0.00025
        sim.append(v)
    return np.array(sim)


def row(*parts):
    out = []
    for p in parts:
        if isinstance(p, str):
            out.append(p)
        else:
            out.extend(repr(float(v)) for v in np.atleast_1d(p))
    return " ".join(out) + "\n"


NM_CASES = [
    ("rosenbrock", rosenbrock, False, [-1.2, 1.0]),
    ("rosenbrock", rosenbrock, True, [-1.2, 1.0]),
    ("rosenbrock", rosenbrock, True, [-1.2, 1.0, -1.2, 1.0]),
    ("shifted_quadratic", shifted_quadratic, False, [0.0, 3.0, -1.0]),
    ("shifted_quadratic", shifted_quadratic, True, [0.0, 3.0, -1.0, 0.5]),
    ("walled_quadratic", walled_quadratic, False, [2.4, -1.0]),
]

BFGS_CASES = [
    ("rosenbrock", rosenbrock, rosenbrock_grad, [-1.2, 1.0]),
    ("rosenbrock", rosenbrock, rosenbrock_grad, [-1.2, 1.0, -1.2, 1.0, -1.2]),
    ("ill_quadratic", ill_quadratic, ill_quadratic_grad, [0.0, 0.0, 0.0, 0.0]),
]

with open("neldermead_scipy.txt", "w") as f:
    f.write(f"# scipy {scipy.__version__}: name adaptive n x0[n] x[n] f\n")
    for name, fun, adaptive, x0 in NM_CASES:
        x0 = np.array(x0)
        res = minimize(fun, x0, method="Nelder-Mead",
                       options={"initial_simplex": initial_simplex(x0), "adaptive": adaptive,
                                "xatol": 1e-10, "fatol": 1e-10, "maxiter": 100000, "maxfev": 100000})
        assert res.success, (name, res.message)
        f.write(row(name, str(int(adaptive)), str(len(x0)), x0, res.x, res.fun))

with open("bfgs_scipy.txt", "w") as f:
    f.write(f"# scipy {scipy.__version__}: name n x0[n] x[n] f\n")
    for name, fun, grad, x0 in BFGS_CASES:
        x0 = np.array(x0)
        res = minimize(fun, x0, jac=grad, method="BFGS", options={"gtol": 1e-10, "maxiter": 10000})
        assert np.max(np.abs(grad(res.x))) < 1e-6, (name, res.message)
        f.write(row(name, str(len(x0)), x0, res.x, res.fun))

rng = np.random.default_rng(20240601)
with open("stationary_ar_statsmodels.txt", "w") as f:
    f.write(f"# statsmodels {statsmodels.__version__}: p z[p] phi[p]\n")
    for p in [1, 2, 3, 4, 5, 8]:
        for scale in [0.5, 2.0]:
            z = rng.normal(scale=scale, size=p)
            phi = levinson_durbin_pacf(np.r_[1.0, np.tanh(z)])[0]
            f.write(row(str(p), z, phi))
