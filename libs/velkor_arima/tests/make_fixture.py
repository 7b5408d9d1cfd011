"""Writes reference_values.txt, read by arima_test.cpp.

- hr_*: statsmodels' Hannan-Rissanen estimate (statsmodels.tsa.arima.
  estimators.hannan_rissanen, demean=True, initial_ar_order=20, unbiased=False)
  of an ARMA(1, 1) on 100 values of a simulated series; the starting values of
  a fit without constant use the same long autoregression order 20 at n = 100.
  statsmodels' sigma2 divides the residual sum of squares by rows - 2, ours by
  the number of rows; hr_rows carries the row count.
Run from this folder: python make_fixture.py

Each line is `name rows cols values...`, values in row-major order, printed
with repr (shortest round-trip digits).
"""
import numpy as np
import statsmodels
from statsmodels.tsa.arima.estimators.hannan_rissanen import hannan_rissanen


def block(name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    return f"{name} {a.shape[0]} {a.shape[1]} " + " ".join(repr(float(v)) for v in a.ravel()) + "\n"


def main():
    rng = np.random.default_rng(20)
    e = rng.standard_normal(300)
    y = np.zeros(300)
    for t in range(1, 300):
        y[t] = 0.6 * y[t - 1] + e[t] + 0.4 * e[t - 1]
    y = 2.0 + y[200:]
    hr, _ = hannan_rissanen(y, ar_order=1, ma_order=1, demean=True, initial_ar_order=20, unbiased=False)
    rows = len(y) - 20 - 1
    lines = [f"# statsmodels {statsmodels.__version__} numpy {np.__version__}\n",
             block("hr_y", y), block("hr_ar", hr.ar_params), block("hr_ma", hr.ma_params),
             block("hr_sigma2", hr.sigma2), block("hr_rows", rows)]
    with open("reference_values.txt", "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
