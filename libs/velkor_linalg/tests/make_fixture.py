"""Writes reference.txt, read by linalg_test.cpp.

Reference values from NumPy, SciPy and statsmodels on the US quarterly macro
data (tests/data/us_macro_quarterly.csv) and on seeded random matrices:
  - numpy.linalg.cholesky and slogdet of covariance matrices, including one
    whose smallest eigenvalue is -3e-11 times its scale, factored after the
    diagonal shift it needs (scale * 1e-12 * 10 * 10, known by construction);
  - statsmodels VAR(3) coefficients, its companion matrix (comp_matrix) and the
    largest modulus of numpy.linalg.eigvals of it and of random matrices;
  - scipy.linalg.solve_discrete_lyapunov (symmetric and asymmetric q);
  - statsmodels acovf (biased, demeaned) and levinson_durbin.
Each line: key rows cols, then the entries row by row (shortest repr).
Run from this folder: python make_fixture.py
(numpy 2.4.6, scipy 1.17.1, statsmodels 0.15.0)
"""
import numpy as np
import pandas as pd
import scipy
import scipy.linalg
import statsmodels
from statsmodels.tsa.api import VAR
from statsmodels.tsa.stattools import acovf, levinson_durbin
from statsmodels.tsa.vector_ar.util import comp_matrix

rng = np.random.default_rng(20240611)
out = {}


def put(key, a):
    out[key] = np.atleast_2d(np.asarray(a, dtype=float))


data = pd.read_csv("../../../tests/data/us_macro_quarterly.csv", comment="#")
growth = 400 * np.diff(np.log(data[["realgdp", "realcons", "realinv", "cpi"]].to_numpy()), axis=0)
growth = np.column_stack([growth, np.diff(data["tbilrate"].to_numpy())])

# VAR(3) on five growth rates: companion, its spectral radius, state covariance.
res = VAR(growth).fit(3, trend="c")
for i, a in enumerate(res.coefs):
    put(f"var_coef_{i + 1}", a)
comp = comp_matrix(res.coefs)
put("var_companion", comp)
put("var_radius", np.max(np.abs(np.linalg.eigvals(comp))))
q = np.zeros_like(comp)
q[:5, :5] = res.sigma_u
put("var_q", q)
put("var_lyap", scipy.linalg.solve_discrete_lyapunov(comp, q))

# Cholesky: VAR residual covariance, covariance of the macro growth rates,
# and a 40 x 40 asymmetric input (Eigen's blocked path) factored as (m + m^T)/2.
for key, s in [("chol_sigma_u", res.sigma_u), ("chol_growth", np.cov(growth, rowvar=False))]:
    put(key, s)
    put(key + "_factor", np.linalg.cholesky(s))
    put(key + "_logdet", np.linalg.slogdet(s)[1])
b = rng.standard_normal((40, 60))
m = b @ b.T / 60 + 0.01 * rng.standard_normal((40, 40))
put("chol_big", m)
sym = (m + m.T) * 0.5
put("chol_big_factor", np.linalg.cholesky(sym))
put("chol_big_logdet", np.linalg.slogdet(sym)[1])

# Slightly indefinite: eigenvalues 2.5, 1.5, 0.75, 0.25, -3e-11 (diagonal mean 1).
v, _ = np.linalg.qr(rng.standard_normal((5, 5)))
s = v @ np.diag([2.5, 1.5, 0.75, 0.25, -3e-11]) @ v.T
s = (s + s.T) * 0.5
scale = np.sum(np.abs(np.diag(s))) / 5
jitter = scale * 1e-12 * 10 * 10  # third shift; scale * 1e-11 is too small
put("jit_s", s)
put("jit_expected", [jitter, 4])
put("jit_factor", np.linalg.cholesky(s + jitter * np.eye(5)))
put("jit_logdet", np.linalg.slogdet(s + jitter * np.eye(5))[1])

# Spectral radius of general real matrices.
for n in (1, 6, 25):
    a = rng.standard_normal((n, n))
    put(f"eig_{n}", a)
    put(f"eig_{n}_radius", np.max(np.abs(np.linalg.eigvals(a))))

# Asymmetric q with a random transition of spectral radius 0.95.
a = rng.standard_normal((6, 6))
a *= 0.95 / np.max(np.abs(np.linalg.eigvals(a)))
qa = rng.standard_normal((6, 6))
put("lyap_a", a)
put("lyap_q", qa)
put("lyap_x", scipy.linalg.solve_discrete_lyapunov(a, qa))

# Autocovariances and Durbin-Levinson on GDP growth; a short series at nlags = n - 1.
y = growth[:, 0]
acov = acovf(y, adjusted=False, demean=True, fft=False, nlag=12)
put("acov_y", y)
put("acov_gamma", acov)
short = growth[:8, 3]
put("acov_short", short)
put("acov_short_gamma", acovf(short, adjusted=False, demean=True, fft=False, nlag=7))
ld = levinson_durbin(acov, nlags=12, isacov=True)
put("ld_phi", ld.phi)
put("ld_pacf", ld.pacf)
put("ld_sigma", ld.sigma)

with open("reference.txt", "w") as f:
    f.write(f"# numpy {np.__version__}, scipy {scipy.__version__}, statsmodels {statsmodels.__version__}\n")
    for key, a in out.items():
        vals = " ".join(repr(float(x)) for x in a.ravel())
        f.write(f"{key} {a.shape[0]} {a.shape[1]} {vals}\n")
