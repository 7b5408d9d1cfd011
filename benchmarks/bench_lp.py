"""Local projections against the loop a user would write: one statsmodels OLS
fit per horizon, and, for a long series, a NumPy loop of lstsq plus the HC1
sandwich (lag-augmented) or the statsmodels loop (HAC). LP-IV and the
multiplier against a loop of linearmodels IV2SLS fits with statsmodels first
stages, and a NumPy closed form for a long series.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_lp.py (with velkor
importable). velkor runs on one thread; one BLAS thread keeps the NumPy peer
comparable.
"""
import platform
import warnings

import numpy as np
import statsmodels.api as sm
from linearmodels.iv import IV2SLS

import velkor._core as core
from timing import best


def simulate(t, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(t)
    y = np.zeros(t)
    e = rng.standard_normal(t)
    for s in range(1, t):
        y[s] = 0.7 * y[s - 1] + 0.8 * x[s] - 0.2 * x[s - 1] + e[s]
    ind = (np.convolve(rng.standard_normal(t), np.ones(8), "same") > 0).astype(float)
    return y, x, ind


def design(y, x, h, p, m):
    idx = np.arange(max(p, m), len(y) - h)
    cols = [x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + [x[idx - k] for k in range(1, m + 1)]
    return y[idx + h], np.column_stack(cols)


def statsmodels_lp(y, x, horizons, p, se):
    irf, bse = [], []
    for h in range(horizons + 1):
        if se == "hac":
            yh, d = design(y, x, h, p, 0)
            r = sm.OLS(yh, d).fit(cov_type="HAC", cov_kwds={"maxlags": h + p, "use_correction": True})
        else:
            yh, d = design(y, x, h, p, h)
            r = sm.OLS(yh, d).fit(cov_type="HC1")
        irf.append(r.params[0])
        bse.append(r.bse[0])
    return np.array(irf), np.array(bse)


def statsmodels_lp_state(y, x, ind, horizons, p):
    irf1, irf0 = [], []
    for h in range(horizons + 1):
        s = max(p, h, 1)
        idx = np.arange(s, len(y) - h)
        d = ind[idx - 1]
        blocks = [x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + \
                 [x[idx - k] for k in range(1, h + 1)]
        cols = []
        for b in blocks:
            cols += [b * d, b * (1 - d)]
        r = sm.OLS(y[idx + h], np.column_stack(cols)).fit(cov_type="HC1")
        irf1.append(r.params[0])
        irf0.append(r.params[1])
    return np.array(irf1), np.array(irf0)


def numpy_lp(y, x, horizons, p):
    """Lag-augmented LP: lstsq and the HC1 sandwich per horizon."""
    irf, bse = [], []
    for h in range(horizons + 1):
        yh, d = design(y, x, h, p, h)
        n, k = d.shape
        b = np.linalg.lstsq(d, yh, rcond=None)[0]
        u = yh - d @ b
        xtx_inv = np.linalg.inv(d.T @ d)
        s = d * u[:, None]
        cov = xtx_inv @ (s.T @ s) @ xtx_inv * n / (n - k)
        irf.append(b[0])
        bse.append(np.sqrt(cov[0, 0]))
    return np.array(irf), np.array(bse)


def simulate_iv(t, seed=0):
    rng = np.random.default_rng(seed)
    z = rng.standard_normal(t)
    v = rng.standard_normal(t)
    x = 0.7 * z + v
    y = np.zeros(t)
    e = rng.standard_normal(t)
    for s in range(1, t):
        y[s] = 0.6 * y[s - 1] + 0.9 * x[s] + 0.5 * v[s] + e[s]
    return y, x, z


def _cum(v, idx, h):
    out = v[idx].copy()
    for j in range(1, h + 1):
        out += v[idx + j]
    return out


def _hac_f(e, wz, bw):
    fs = sm.OLS(e, wz).fit(cov_type="HAC", cov_kwds={"maxlags": bw, "use_correction": True})
    return (fs.params[-1] / fs.bse[-1]) ** 2


def linearmodels_lp_iv(y, x, z, horizons, p):
    irf, se, f = [], [], []
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        w = np.column_stack([np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)])
        r = IV2SLS(y[idx + h], w, x[idx], z[idx]).fit(cov_type="kernel", kernel="bartlett", bandwidth=h + p,
                                                    debiased=False)
        irf.append(r.params.iloc[-1])
        se.append(r.std_errors.iloc[-1])
        f.append(_hac_f(x[idx], np.column_stack([w, z[idx]]), h + p))
    return np.array(irf), np.array(se), np.array(f)


def linearmodels_multiplier(y, x, z, horizons, p):
    mult, f, rf_y, rf_e = [], [], [], []
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        yc, ec = _cum(y, idx, h), _cum(x, idx, h)
        w = np.column_stack([np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)]
                            + [x[idx - k] for k in range(1, p + 1)])
        wz = np.column_stack([w, z[idx]])
        r = IV2SLS(yc, w, ec, z[idx]).fit(cov_type="kernel", kernel="bartlett", bandwidth=h + p, debiased=False)
        mult.append(r.params.iloc[-1])
        f.append(_hac_f(ec, wz, h + p))
        rf_y.append(sm.OLS(yc, wz).fit().params[-1])
        rf_e.append(sm.OLS(ec, wz).fit().params[-1])
    return np.array(mult), np.array(f), np.array(rf_y), np.array(rf_e)


def _bartlett_meat(g, bw):
    s = g.T @ g
    for j in range(1, min(bw, len(g) - 1) + 1):
        c = g[j:].T @ g[:-j]
        s += (1 - j / (bw + 1)) * (c + c.T)
    return s


def numpy_lp_iv(y, x, z, horizons, p):
    """Closed-form just-identified 2SLS with the Bartlett kernel covariance,
    and the HAC first stage, per horizon."""
    irf, se, f = [], [], []
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        n = len(idx)
        w = np.column_stack([np.ones(n)] + [y[idx - k] for k in range(1, p + 1)])
        xm, zm, yh = np.column_stack([w, x[idx]]), np.column_stack([w, z[idx]]), y[idx + h]
        bw = h + p
        a = np.linalg.solve(zm.T @ zm, zm.T @ xm)
        ztx = zm.T @ xm
        m_inv = np.linalg.inv(ztx.T @ a)
        beta = m_inv @ (ztx.T @ np.linalg.solve(zm.T @ zm, zm.T @ yh))
        g = (zm @ a) * (yh - xm @ beta)[:, None]
        v = m_inv @ _bartlett_meat(g, bw) @ m_inv
        irf.append(beta[-1])
        se.append(np.sqrt(v[-1, -1]))
        xtx_inv = np.linalg.inv(zm.T @ zm)
        pi = xtx_inv @ (zm.T @ x[idx])
        gs = zm * (x[idx] - zm @ pi)[:, None]
        vf = xtx_inv @ _bartlett_meat(gs, bw) @ xtx_inv * n / (n - zm.shape[1])
        f.append(pi[-1] ** 2 / vf[-1, -1])
    return np.array(irf), np.array(se), np.array(f)


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, "
          f"velkor/peer {ours / peer:.4f} ({peer / ours:.1f}x faster)")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    y, x, ind = simulate(200)
    for se in ("lag_augmented", "hac"):
        ours = core.lp(y, x, 12, 4, se)
        irf, bse = statsmodels_lp(y, x, 12, 4, se)
        np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
        np.testing.assert_allclose(ours["se"], bse, rtol=1e-8)
        report(f"lp T=200 H=12 p=4 se={se}", best(lambda: core.lp(y, x, 12, 4, se), 300),
               best(lambda: statsmodels_lp(y, x, 12, 4, se), 5), "statsmodels")

    ours = core.lp_state(y, x, ind, 12, 4)
    irf1, irf0 = statsmodels_lp_state(y, x, ind, 12, 4)
    np.testing.assert_allclose(ours["irf_state1"], irf1, rtol=1e-8)
    np.testing.assert_allclose(ours["irf_state0"], irf0, rtol=1e-8)
    report("lp_state T=200 H=12 p=4", best(lambda: core.lp_state(y, x, ind, 12, 4), 200),
           best(lambda: statsmodels_lp_state(y, x, ind, 12, 4), 5), "statsmodels")

    y, x, _ = simulate(50_000, seed=1)
    ours = core.lp(y, x, 12, 4)
    irf, bse = numpy_lp(y, x, 12, 4)
    np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
    np.testing.assert_allclose(ours["se"], bse, rtol=1e-7)
    report("lp T=50000 H=12 p=4 lag_augmented", best(lambda: core.lp(y, x, 12, 4), 3, 5),
           best(lambda: numpy_lp(y, x, 12, 4), 3, 5), "numpy lstsq+HC1")

    ours = core.lp(y, x, 12, 4, "hac")
    irf, bse = statsmodels_lp(y, x, 12, 4, "hac")
    np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
    np.testing.assert_allclose(ours["se"], bse, rtol=1e-7)
    report("lp T=50000 H=12 p=4 se=hac", best(lambda: core.lp(y, x, 12, 4, "hac"), 3, 5),
           best(lambda: statsmodels_lp(y, x, 12, 4, "hac"), 1, 5), "statsmodels")

    y, x, z = simulate_iv(200)
    ours = core.lp_iv(y, x, z, 8, 4)
    irf, se, f = linearmodels_lp_iv(y, x, z, 8, 4)
    np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
    np.testing.assert_allclose(ours["se"], se, rtol=1e-8)
    np.testing.assert_allclose(ours["first_stage_f"], f, rtol=1e-8)
    report("lp_iv T=200 H=8 p=4", best(lambda: core.lp_iv(y, x, z, 8, 4), 300),
           best(lambda: linearmodels_lp_iv(y, x, z, 8, 4), 3), "linearmodels+statsmodels")

    ours = core.lp_multiplier(y, x, z, 20, 4)
    mult, f, rf_y, rf_e = linearmodels_multiplier(y, x, z, 20, 4)
    np.testing.assert_allclose(ours["multiplier"], mult, rtol=1e-8)
    np.testing.assert_allclose(ours["first_stage_f"], f, rtol=1e-8)
    np.testing.assert_allclose(ours["cumulative_outcome"], rf_y, rtol=1e-8)
    report("lp_multiplier T=200 H=20 p=4", best(lambda: core.lp_multiplier(y, x, z, 20, 4), 100),
           best(lambda: linearmodels_multiplier(y, x, z, 20, 4), 3), "linearmodels+statsmodels")

    y, x, z = simulate_iv(50_000, seed=2)
    ours = core.lp_iv(y, x, z, 12, 4)
    irf, se, f = numpy_lp_iv(y, x, z, 12, 4)
    np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
    np.testing.assert_allclose(ours["se"], se, rtol=1e-7)
    np.testing.assert_allclose(ours["first_stage_f"], f, rtol=1e-7)
    report("lp_iv T=50000 H=12 p=4", best(lambda: core.lp_iv(y, x, z, 12, 4), 3, 5),
           best(lambda: numpy_lp_iv(y, x, z, 12, 4), 3, 5), "numpy closed form")


if __name__ == "__main__":
    main()
