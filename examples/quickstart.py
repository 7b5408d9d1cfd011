"""Quickstart: a small VAR of the US economy, 1959-2009.

Four quarterly series: growth of real GDP and of real consumption, inflation
and the 3-month T-bill rate. We pick a lag order, fit the VAR, trace the
economy's response to an interest-rate shock and forecast two years ahead.

Run: python3 examples/quickstart.py

The whole analysis is the function `run`; `run(n_boot=200, figure=None)` is a
quicker version without the figure.
"""
import pathlib

import numpy as np
import pandas as pd

import velkor

DATA = pathlib.Path(__file__).parent / "data" / "us_macro_quarterly.csv"


def load_series():
    """The four series, one row per quarter, indexed by quarter."""
    raw = pd.read_csv(DATA, comment="#")
    quarters = pd.PeriodIndex.from_fields(year=raw["year"], quarter=raw["quarter"], freq="Q")
    # Growth rates are annualised log differences in percent, like inflation and
    # the T-bill rate. The T-bill rate comes last: with Cholesky (orthogonalised)
    # shocks, a rate shock then moves nothing else within its own quarter.
    return pd.DataFrame(
        {
            "gdp": 400 * np.log(raw["realgdp"]).diff(),
            "cons": 400 * np.log(raw["realcons"]).diff(),
            "infl": raw["infl"],
            "tbill": raw["tbilrate"],
        }
    ).set_index(quarters).dropna()


def run(n_boot=1000, figure="quickstart_irf.png"):
    """Runs and prints the analysis; saves the figure unless `figure` is None.

    Returns what it printed, as arrays and tables, in a dict.
    """
    series = load_series()
    names = list(series.columns)
    data = series.to_numpy()  # one row per quarter, oldest first
    print(f"{len(series)} quarters, {series.index[0]} to {series.index[-1]}\n")

    # --- 1. Lag order ------------------------------------------------------
    # Information criteria are comparable only on the same sample, so every
    # candidate drops the first max_lags - p rows.
    max_lags = 6
    criteria = pd.DataFrame(
        [
            {key: velkor.var_fit(data[max_lags - p :], lags=p)[key] for key in ("aic", "bic", "hqic")}
            for p in range(1, max_lags + 1)
        ],
        index=pd.RangeIndex(1, max_lags + 1, name="lags"),
    )
    print(f"Information criteria of VAR(1) to VAR({max_lags}), same sample (smaller is better):")
    print(criteria, "\n")
    # AIC tends to pick long lags and BIC short ones; we follow the
    # Hannan-Quinn criterion, which lies between the two.
    lags = int(criteria["hqic"].idxmin())
    print(f"HQIC picks lags = {lags}.\n")

    # --- 2. Fit ------------------------------------------------------------
    fit = velkor.var_fit(data, lags=lags)
    rows = ["const"] + [f"{name}(-{lag})" for lag in range(1, lags + 1) for name in names]
    coefficients = pd.DataFrame(fit["params"], index=rows, columns=names)
    print(f"VAR({lags}) coefficients (one column per equation, one row per regressor):")
    print(coefficients, "\n")
    print("Residual covariance sigma_u (reduced-form innovations):")
    print(pd.DataFrame(fit["sigma_u"], index=names, columns=names), "\n")
    print(f"log-likelihood {fit['llf']:.2f}, AIC {fit['aic']:.4f}, BIC {fit['bic']:.4f}, HQIC {fit['hqic']:.4f}")
    print(f"stable: {fit['is_stable']} (smallest modulus of the characteristic roots "
          f"{fit['min_root']:.3f}; stable means > 1)\n")

    # --- 3. Impulse responses ----------------------------------------------
    # irf[h][i][j]: response of variable i, h quarters after a one-standard-
    # deviation orthogonalised shock to variable j. Its size is set by the
    # Cholesky factor of sigma_u, so the shock moves the T-bill rate on impact
    # by irf[0][tbill][tbill], less than the residual s.d. sqrt(sigma_u).
    horizon = 12
    irf = np.array(velkor.var_irf(data, lags=lags, horizon=horizon, orth=True))
    shock = names.index("tbill")
    impact = irf[0, shock, shock]
    responses = pd.DataFrame(irf[:, :, shock], index=pd.RangeIndex(0, horizon + 1, name="quarter"), columns=names)
    print(f"Responses (pp) to a one-s.d. orthogonalised T-bill shock, "
          f"which raises the T-bill rate by {impact:.2f} pp on impact:")
    print(responses, "\n")

    # --- 4. Forecast -------------------------------------------------------
    steps = 8
    fc = velkor.var_forecast(data, lags=lags, steps=steps, alpha=0.05)
    ahead = pd.period_range(series.index[-1] + 1, periods=steps, freq="Q")
    point, lower, upper = (np.array(fc[key]) for key in ("point", "lower", "upper"))
    cells = [[f"{p:5.2f} [{lo:5.2f}, {up:5.2f}]" for p, lo, up in zip(*row)] for row in zip(point, lower, upper)]
    print("Forecasts (percent), point [95% interval] (innovation uncertainty only):")
    print(pd.DataFrame(cells, index=ahead, columns=names).to_string())
    print()

    # --- 5. Confidence bands -----------------------------------------------
    # Residual bootstrap with Kilian's (1998) bias correction: n_boot
    # replicates on all cores, reproducible through `seed`. 68% bands, as
    # common in macro. The point responses are bias-corrected too.
    bands = velkor.var_irf_bands(data, lags=lags, horizon=horizon, orth=True, method="bootstrap",
                                 alpha=0.32, n_boot=n_boot, seed=1, bias_correct=True)
    point, lower, upper = (np.array(bands[key]) for key in ("point", "lower", "upper"))
    gdp = names.index("gdp")
    print(f"Response (pp) of GDP growth to the T-bill shock: bias-corrected point and "
          f"68% bootstrap band ({n_boot} replicates):")
    print(pd.DataFrame({"point": point[:, gdp, shock], "lower": lower[:, gdp, shock], "upper": upper[:, gdp, shock]},
                       index=pd.RangeIndex(0, horizon + 1, name="quarter")).T.to_string(), "\n")

    if figure is not None:
        out = plot_bands(names, lags, point, lower, upper, pathlib.Path(figure))
        print(f"Figure of all responses with their bands saved to {out.resolve()}")

    return {"data": data, "names": names, "criteria": criteria, "lags": lags, "fit": fit, "coefficients": coefficients,
            "irf": irf, "shock": shock, "impact": impact, "responses": responses, "forecast": fc, "bands": bands}


def plot_bands(names, lags, point, lower, upper, out):
    """A grid of every response with its band; returns the file's path."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    k = len(names)
    horizon = point.shape[0] - 1
    fig, axes = plt.subplots(k, k, figsize=(11, 9), sharex=True)
    quarters_ahead = np.arange(horizon + 1)
    for i in range(k):
        for j in range(k):
            ax = axes[i, j]
            ax.fill_between(quarters_ahead, lower[:, i, j], upper[:, i, j], color="tab:blue", alpha=0.25, lw=0)
            ax.plot(quarters_ahead, point[:, i, j], color="tab:blue")
            ax.axhline(0.0, color="black", lw=0.6)
            if i == 0:
                ax.set_title(f"shock: {names[j]}")
            if j == 0:
                ax.set_ylabel(names[i])
            if i == k - 1:
                ax.set_xlabel("quarters")
    fig.suptitle(f"Orthogonalised responses, VAR({lags}), bias-corrected 68% bootstrap bands")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    plt.close(fig)
    return out


if __name__ == "__main__":
    pd.set_option("display.width", 100)
    pd.set_option("display.float_format", "{:.3f}".format)
    run()
