"""panel_fe and panel_lp against linearmodels' PanelOLS with entity effects.

The PanelOLS timings include building the (entity, time) MultiIndex frames
from the N x T arrays, as a user holding arrays would. The large panel_fe case
is also compared with one numpy.linalg.lstsq on the already demeaned design.

Run: python benchmarks/bench_panel.py (with velkor importable).
"""
import platform

import numpy as np
import pandas as pd
from linearmodels import PanelOLS

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.4f} ms, {peer_name} {peer*1e3:.4f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.3f})")


def panel_ols(y, x):
    n_ent, n_per = y.shape
    idx = pd.MultiIndex.from_product([range(n_ent), range(n_per)], names=["entity", "time"])
    exog = pd.DataFrame({f"x{j}": x[j].reshape(-1) for j in range(x.shape[0])}, index=idx)
    return PanelOLS(pd.Series(y.reshape(-1), index=idx, name="y"), exog, entity_effects=True)


def simulated(n_ent, n_per, k, rng):
    alpha = rng.standard_normal((n_ent, 1))
    x = rng.standard_normal((k, n_ent, n_per)) + alpha[None]
    y = alpha + np.tensordot(np.linspace(0.5, 1.5, k), x, axes=1) + rng.standard_normal((n_ent, n_per))
    return y, x


def lp_design(y, shock, h, lags):
    periods = np.arange(lags, y.shape[1] - h)
    dep = y[:, periods + h]
    cols = [np.broadcast_to(shock[periods - j], dep.shape) for j in range(lags + 1)]
    cols += [y[:, periods - j] for j in range(1, lags + 1)]
    return dep, np.stack(cols)


def linearmodels_lp(y, shock, horizon, lags, bandwidth):
    return [panel_ols(*lp_design(y, shock, h, lags)).fit(cov_type="kernel", kernel="bartlett",
                                                           bandwidth=bandwidth).params.iloc[0]
            for h in range(horizon + 1)]


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    rng = np.random.default_rng(0)

    y, x = simulated(50, 40, 3, rng)
    ours = best(lambda: core.panel_fe(y, x), 200)
    peer = best(lambda: panel_ols(y, x).fit(cov_type="clustered", cluster_entity=True), 5)
    report("panel_fe N=50 T=40 k=3 cluster", ours, peer, "linearmodels")

    y = rng.standard_normal((50, 60)).cumsum(axis=1) * 0.2 + rng.standard_normal((50, 1))
    shock = rng.standard_normal(60)
    ours = best(lambda: core.panel_lp(y, shock, horizon=8, n_lag_controls=2), 100)
    peer = best(lambda: linearmodels_lp(y, shock, 8, 2, 4.0), 1, repeat=3)
    report("panel_lp N=50 T=60 H=8 L=2 driscoll_kraay", ours, peer, "linearmodels loop")

    y, x = simulated(10_000, 50, 5, rng)
    ours = best(lambda: core.panel_fe(y, x), 3, repeat=5)
    xd = (x - x.mean(axis=2, keepdims=True)).reshape(5, -1).T.copy()
    yd = (y - y.mean(axis=1, keepdims=True)).reshape(-1)
    lstsq = best(lambda: np.linalg.lstsq(xd, yd, rcond=None), 3, repeat=5)
    report("panel_fe N=10000 T=50 k=5 cluster", ours, lstsq, "numpy lstsq (demeaned)")
    peer = best(lambda: panel_ols(y, x).fit(cov_type="clustered", cluster_entity=True), 1, repeat=3)
    report("panel_fe N=10000 T=50 k=5 cluster", ours, peer, "linearmodels")


if __name__ == "__main__":
    main()
