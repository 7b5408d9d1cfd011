"""theta_forecast and backtest against statsmodels' ThetaModel; accuracy
against a vectorised NumPy computation.

Run: python benchmarks/bench_forecast.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
from statsmodels.tsa.forecasting.theta import ThetaModel

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.3f})")


def seasonal_series(n, m, seed=0):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return 50 + 0.1 * t + 5 * np.sin(2 * np.pi * t / m) + np.cumsum(rng.standard_normal(n)) * 0.5


def numpy_accuracy(a, f, x, m=1):
    e = a - f
    ae = np.abs(e)
    d = x[m:] - x[:-m]
    return {
        "me": e.mean(), "rmse": np.sqrt(np.mean(e * e)), "mae": ae.mean(), "mape": np.mean(np.abs(e / a)) * 100,
        "smape": np.mean(ae * 200 / (np.abs(a) + np.abs(f))), "mase": ae.mean() / np.abs(d).mean(),
        "rmsse": np.sqrt(np.mean(e * e) / np.mean(d * d)),
    }


def loop_theta_backtest(y, train, horizon):
    fcs = []
    for o in range(train - 1, len(y) - horizon):
        res = ThetaModel(y[: o + 1], period=1, deseasonalize=False, use_test=False).fit()
        fcs.append(np.asarray(res.forecast(horizon, theta=2)))
    return np.array(fcs).T


def main():
    warnings.simplefilter("ignore")
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")

    y = seasonal_series(200, 12)
    ours_fn = lambda: core.theta_forecast(y, 12, 12)
    peer_fn = lambda: ThetaModel(y, period=12, deseasonalize=True, use_test=False, method="auto").fit().forecast(
        12, theta=2)
    np.testing.assert_allclose(ours_fn(), np.asarray(peer_fn()), rtol=1e-5)
    report("theta_forecast(n=200, period=12, steps=12)", best(ours_fn, 2000), best(peer_fn, 20), "ThetaModel")

    y = seasonal_series(160, 12, seed=1)
    ours_fn = lambda: core.backtest(y, train=100, horizon=4, forecaster="theta")
    peer_fn = lambda: loop_theta_backtest(y, 100, 4)
    np.testing.assert_allclose(np.array(ours_fn()["forecasts"]), peer_fn(), rtol=1e-4)
    report("backtest(theta, n=160, train=100, horizon=4)", best(ours_fn, 50), best(peer_fn, 1, repeat=3),
           "ThetaModel loop")

    rng = np.random.default_rng(2)
    x = 10 + np.cumsum(rng.standard_normal(500))
    a = x[-1] + np.cumsum(rng.standard_normal(500)) + 100
    f = a + rng.standard_normal(500)
    ours_fn = lambda: core.accuracy(a, f, x, 1)
    peer_fn = lambda: numpy_accuracy(a, f, x, 1)
    got, ref = ours_fn(), peer_fn()
    for k in ref:
        np.testing.assert_allclose(got[k], ref[k], rtol=1e-12)
    report("accuracy(n=500, insample=500)", best(ours_fn, 20000), best(peer_fn, 2000), "NumPy")


if __name__ == "__main__":
    main()
