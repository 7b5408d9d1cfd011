"""arima_fit against statsmodels' ARIMA on the same simulated data.

ARMA(1, 1) with constant on n = 500 against ARIMA(y, order=(1, 0, 1)).fit(),
and ARIMA(2, 1, 1) with drift and a 12-step forecast with 95% bands on n = 300
against ARIMA(y, order=(2, 1, 1), trend="t").fit().get_forecast(12).summary_frame().
The optimisers differ (ours: L-BFGS with central differences, then a
Nelder-Mead polish; statsmodels: L-BFGS-B), so the log-likelihoods are
printed side by side, with statsmodels' function-call count.

Run: python benchmarks/bench_arima.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
from statsmodels.tsa.arima.model import ARIMA

import velkor._core as core
from timing import best


def arma(n, phi, theta, c, seed):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal(n + 200)
    y = np.zeros(n + 200)
    for t in range(1, n + 200):
        y[t] = c + sum(p * y[t - 1 - i] for i, p in enumerate(phi) if t - 1 - i >= 0) + e[t] + theta * e[t - 1]
    return y[200:]


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, ratio {ours / peer:.4f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    y = arma(500, [0.6], 0.3, 0.5, 1)
    out = core.arima_fit(y, 1, 0, 1)
    ref = ARIMA(y, order=(1, 0, 1)).fit()
    print(f"  loglik velkor {out['loglik']:.6f}, statsmodels {ref.llf:.6f} (fcalls {ref.mle_retvals['fcalls']})")
    ours = best(lambda: core.arima_fit(y, 1, 0, 1), 5)
    peer = best(lambda: ARIMA(y, order=(1, 0, 1)).fit(), 3, repeat=5)
    report("arima_fit(y, 1, 0, 1) n=500", ours, peer, "ARIMA.fit")

    y = np.cumsum(arma(300, [0.5, -0.2], 0.3, 0.2, 2))
    out = core.arima_fit(y, 2, 1, 1, True, 12, 0.05)
    ref = ARIMA(y, order=(2, 1, 1), trend="t").fit()
    print(f"  loglik velkor {out['loglik']:.6f}, statsmodels {ref.llf:.6f} (fcalls {ref.mle_retvals['fcalls']})")
    ours = best(lambda: core.arima_fit(y, 2, 1, 1, True, 12, 0.05), 5)
    peer = best(lambda: ARIMA(y, order=(2, 1, 1), trend="t").fit().get_forecast(12).summary_frame(), 3, repeat=5)
    report("arima_fit(y, 2, 1, 1, True, 12, 0.05) n=300", ours, peer, "ARIMA.fit + forecast")


if __name__ == "__main__":
    main()
