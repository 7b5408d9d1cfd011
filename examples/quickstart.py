"""Quickstart: a small VAR of the US economy, 1959-2009.

Four quarterly series: growth of real GDP and of real consumption, inflation
and the 3-month T-bill rate. We pick a lag order, fit the VAR, trace the
economy's response to an interest-rate shock and forecast two years ahead.

Run: python3 examples/quickstart.py
"""
import pathlib

import numpy as np
import pandas as pd

import velkor

pd.set_option("display.width", 100)
pd.set_option("display.float_format", "{:.3f}".format)

# --- Data ------------------------------------------------------------------
raw = pd.read_csv(pathlib.Path(__file__).parent / "data" / "us_macro_quarterly.csv", comment="#")
quarters = pd.PeriodIndex.from_fields(year=raw["year"], quarter=raw["quarter"], freq="Q")

# Growth rates are annualised log differences in percent, like inflation and
# the T-bill rate. The T-bill rate comes last: with Cholesky (orthogonalised)
# shocks, a rate shock then moves nothing else within its own quarter.
series = pd.DataFrame(
    {
        "gdp": 400 * np.log(raw["realgdp"]).diff(),
        "cons": 400 * np.log(raw["realcons"]).diff(),
        "infl": raw["infl"],
        "tbill": raw["tbilrate"],
    }
).set_index(quarters).dropna()
names = list(series.columns)
data = series.to_numpy()  # one row per quarter, oldest first
print(f"{len(series)} quarters, {series.index[0]} to {series.index[-1]}\n")

# --- 1. Lag order ----------------------------------------------------------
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
print("Information criteria (smaller is better):")
print(criteria, "\n")
# AIC tends to pick long lags and BIC short ones; we follow the
# Hannan-Quinn criterion, which lies between the two.
lags = int(criteria["hqic"].idxmin())
print(f"HQIC picks lags = {lags}.\n")

# --- 2. Fit ----------------------------------------------------------------
fit = velkor.var_fit(data, lags=lags)
rows = ["const"] + [f"{name}(-{lag})" for lag in range(1, lags + 1) for name in names]
print(f"VAR({lags}) coefficients (one column per equation):")
print(pd.DataFrame(fit["params"], index=rows, columns=names), "\n")
print("Residual covariance sigma_u:")
print(pd.DataFrame(fit["sigma_u"], index=names, columns=names), "\n")
print(f"log-likelihood {fit['llf']:.2f}, AIC {fit['aic']:.4f}, BIC {fit['bic']:.4f}, HQIC {fit['hqic']:.4f}")
print(f"stable: {fit['is_stable']} (smallest root modulus {fit['min_root']:.3f}; stable means > 1)\n")

# --- 3. Impulse responses --------------------------------------------------
# irf[h][i][j]: response of variable i, h quarters after a one-standard-
# deviation orthogonalised shock to variable j.
horizon = 12
irf = np.array(velkor.var_irf(data, lags=lags, horizon=horizon, orth=True))
shock = names.index("tbill")
print(f"Responses to a one-s.d. T-bill shock ({np.sqrt(fit['sigma_u'][shock][shock]):.2f} pp):")
print(pd.DataFrame(irf[:, :, shock], index=pd.RangeIndex(0, horizon + 1, name="quarter"), columns=names), "\n")

# --- 4. Forecast -----------------------------------------------------------
steps = 8
fc = velkor.var_forecast(data, lags=lags, steps=steps, alpha=0.05)
ahead = pd.period_range(series.index[-1] + 1, periods=steps, freq="Q")
point, lower, upper = (np.array(fc[key]) for key in ("point", "lower", "upper"))
cells = [[f"{p:5.2f} [{lo:5.2f}, {up:5.2f}]" for p, lo, up in zip(*row)] for row in zip(point, lower, upper)]
print("Forecasts, point [95% interval] (innovation uncertainty only):")
print(pd.DataFrame(cells, index=ahead, columns=names).to_string())
print()

# --- 5. Confidence bands ---------------------------------------------------
# Residual bootstrap with Kilian's (1998) bias correction: 1000 replicates on
# all cores, reproducible through `seed`. 68% bands, as common in macro.
bands = velkor.var_irf_bands(data, lags=lags, horizon=horizon, orth=True, method="bootstrap",
                             alpha=0.32, n_boot=1000, seed=1, bias_correct=True)
point, lower, upper = (np.array(bands[key]) for key in ("point", "lower", "upper"))
print("Bias-corrected response of GDP growth to the T-bill shock, 68% bootstrap band:")
gdp = names.index("gdp")
print(pd.DataFrame({"point": point[:, gdp, shock], "lower": lower[:, gdp, shock], "upper": upper[:, gdp, shock]},
                   index=pd.RangeIndex(0, horizon + 1, name="quarter")).T.to_string(), "\n")

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

k = len(names)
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
out = pathlib.Path("quickstart_irf.png")
fig.savefig(out, dpi=110)
print(f"Figure of all responses with their bands saved to {out.resolve()}")
