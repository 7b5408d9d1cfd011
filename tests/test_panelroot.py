"""panel_unit_root: unit ADF regressions against statsmodels, the IPS, Fisher
and LLC combinations against NumPy/SciPy from the published formulas, the
stored tables and a loose cross-check against R plm, and the errors.

The table readers and the LLC bandwidth rule at their edges are checked in
libs/velkor_panelroot/tests/panelroot_test.cpp.
"""
import csv
import math
import pathlib

import numpy as np
import pytest
from scipy import stats
from statsmodels.tsa.stattools import adfuller

import r_support
import velkor._core as core

TOL = 1e-8
DASH = "\u2014"
DATA = pathlib.Path(__file__).parent / "data"
IPS_GRID = np.array([10, 15, 20, 25, 30, 40, 50, 60, 70, 100], dtype=float)
LLC_GRID = np.array([25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100, 250, 500], dtype=float)
PMAX = 0.9999999999999999

# adfuller announces a change of its return type.
pytestmark = pytest.mark.filterwarnings("ignore::FutureWarning")


def _csv(name):
    lines = [ln for ln in (DATA / name).read_text().splitlines() if ln and not ln.startswith("#")]
    rows = list(csv.reader(lines))[1:]
    out = {}
    for r in rows:
        out.setdefault(r[0], []).append([float(c) if c else np.nan for c in r[2:]])
    return {k: np.array(v) for k, v in out.items()}


IPS = _csv("ips2003_table3.csv")  # e_c, var_c, e_ct, var_ct: 9 x 10
LLC = _csv("llc2002_table2.csv")  # mu, sigma: 3 x 13


# ---------------------------------------------------------------- panels

def ar_panel(n_units, t, phi, seed, trend=0.0):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal((n_units, t))
    y = np.empty_like(e)
    y[:, 0] = e[:, 0]
    for s in range(1, t):
        y[:, s] = phi * y[:, s - 1] + e[:, s]
    return y + trend * np.arange(t)


def grunfeld():
    from statsmodels.datasets import grunfeld as gr

    df = gr.load_pandas().data
    return np.array([np.log(df[df.firm == f].sort_values("year")["value"].to_numpy()) for f in df.firm.unique()])


PANELS = {
    "stationary": lambda: ar_panel(6, 80, 0.5, 1),
    "unit_root": lambda: ar_panel(6, 80, 1.0, 2),
    "trend_stationary": lambda: ar_panel(5, 120, 0.6, 3, trend=0.05),
    "mixed": lambda: np.vstack([ar_panel(3, 90, 1.0, 4), ar_panel(3, 90, 0.3, 5)]),
    "unbalanced": lambda: [ar_panel(1, t, 0.8, 10 + t)[0] for t in (40, 75, 130, 60)],
    "grunfeld": grunfeld,
}
BALANCED = ["stationary", "unit_root", "trend_stationary", "mixed", "grunfeld"]


def sm_units(units, regression, lags, max_lags=None):
    """(t, p, lag, nobs) of adfuller for each unit under our lag option."""
    out = []
    for x in units:
        if isinstance(lags, int):
            r = adfuller(x, maxlag=lags, regression=regression, autolag=None)
        else:
            auto = {None: "AIC", "aic": "AIC", "AIC": "AIC", "bic": "BIC", "BIC": "BIC", "t-stat": "t-stat"}[lags]
            r = adfuller(x, maxlag=max_lags, regression=regression, autolag=auto)
        out.append(r[:4])
    return [np.array(c) for c in zip(*out)]


# ---------------------------------------------------------------- unit regressions, IPS, Fisher

def ips_numpy(t, lags, nobs, regression):
    e_tab, v_tab = (IPS["e_c"], IPS["var_c"]) if regression == "c" else (IPS["e_ct"], IPS["var_ct"])

    def read(tab, p, n):
        row = tab[min(p, 8)]
        ok = np.isfinite(row)
        return np.interp(n, IPS_GRID[ok], row[ok])

    e = np.array([read(e_tab, p, n) for p, n in zip(lags, nobs)])
    v = np.array([read(v_tab, p, n) for p, n in zip(lags, nobs)])
    tbar = t.mean()
    w = math.sqrt(len(t)) * (tbar - e.mean()) / math.sqrt(v.mean())
    return tbar, w


@pytest.mark.parametrize("panel", list(PANELS))
@pytest.mark.parametrize("regression", ["c", "ct"])
@pytest.mark.parametrize("lags,max_lags", [(None, None), ("bic", 6), ("t-stat", None), ("AIC", 4), (2, None)])
def test_ips_and_fisher_match_adfuller(panel, regression, lags, max_lags):
    data = PANELS[panel]()
    if panel == "grunfeld" and isinstance(lags, int):
        lags = 1
    t, p, used, nobs = sm_units(data, regression, lags, max_lags)
    ips = core.panel_unit_root(data, test="ips", lags=lags, regression=regression, max_lags=max_lags)
    np.testing.assert_allclose(ips["per_unit_tstat"], t, rtol=TOL, atol=TOL)
    np.testing.assert_allclose(ips["per_unit_pvalue"], p, rtol=TOL, atol=TOL)
    np.testing.assert_array_equal(ips["per_unit_lags"], used)
    np.testing.assert_array_equal(ips["per_unit_nobs"], nobs)
    assert ips["per_unit_lags"].dtype == np.int64 and ips["per_unit_nobs"].dtype == np.int64
    tbar, w = ips_numpy(t, used, nobs, regression)
    assert ips["t_bar"] == pytest.approx(tbar, rel=TOL, abs=TOL)
    assert ips["statistic"] == pytest.approx(w, rel=TOL, abs=TOL)
    assert ips["p_value"] == pytest.approx(stats.norm.cdf(w), rel=TOL, abs=1e-12)

    fi = core.panel_unit_root(data, test="fisher", lags=lags, regression=regression, max_lags=max_lags)
    pc = np.clip(p, 1e-16, PMAX)
    P = -2 * np.log(pc).sum()
    Z = stats.norm.ppf(pc).sum() / math.sqrt(len(pc))
    np.testing.assert_allclose(fi["per_unit_pvalue"], pc, rtol=TOL, atol=TOL)
    assert fi["statistic"] == fi["maddala_wu"] == pytest.approx(P, rel=TOL)
    assert fi["p_value"] == pytest.approx(stats.chi2.sf(P, 2 * len(pc)), rel=1e-7, abs=1e-12)
    assert fi["choi_z"] == pytest.approx(Z, rel=TOL, abs=TOL)
    assert fi["choi_z_pvalue"] == pytest.approx(stats.norm.cdf(Z), rel=1e-7, abs=1e-12)


def test_fisher_with_no_deterministics_and_the_p_value_clamp():
    rng = np.random.default_rng(7)
    data = np.vstack([rng.standard_normal(500), np.cumsum(rng.standard_normal(500)), rng.standard_normal(500)])
    t, p, used, nobs = sm_units(data, "n", None)
    assert p[0] == 0.0  # MacKinnon p-value of a white-noise unit at T = 500
    r = core.panel_unit_root(data, test="fisher", regression="n")
    np.testing.assert_allclose(r["per_unit_tstat"], t, rtol=TOL)
    assert r["per_unit_pvalue"][0] == 1e-16 and r["per_unit_pvalue"][2] == 1e-16
    pc = np.clip(p, 1e-16, PMAX)
    assert r["statistic"] == pytest.approx(-2 * np.log(pc).sum(), rel=TOL)
    assert r["choi_z"] == pytest.approx(stats.norm.ppf(pc).sum() / math.sqrt(3), rel=TOL)


def test_result_layout_and_echoed_options():
    data = PANELS["stationary"]()
    common = ["test", "statistic", "p_value", "per_unit_tstat", "per_unit_pvalue", "per_unit_lags",
              "per_unit_nobs", "n_units", "regression"]
    extra = {"ips": ["t_bar"], "llc": ["delta_hat", "t_delta", "s_n", "t_bar_periods"],
             "fisher": ["maddala_wu", "choi_z", "choi_z_pvalue"]}
    for test, keys in extra.items():
        r = core.panel_unit_root(list(data), test=test, lags="BIC", regression="ct")
        assert list(r) == common + keys
        assert r["test"] == test and r["regression"] == "ct" and r["n_units"] == 6
        assert r["per_unit_tstat"].dtype == np.float64 and r["per_unit_tstat"].shape == (6,)
    # Rows of any layout read the same as a list of their copies.
    f = np.asfortranarray(data)
    assert core.panel_unit_root(f)["statistic"] == core.panel_unit_root(list(data.copy()))["statistic"]


def test_two_equal_units_give_the_unit_statistic():
    x = ar_panel(1, 100, 0.9, 11)[0]
    r = core.panel_unit_root(np.vstack([x, x]), test="ips", lags=1)
    assert np.isfinite(r["statistic"])
    assert r["t_bar"] == pytest.approx(r["per_unit_tstat"][0], rel=1e-15)
    assert r["per_unit_tstat"][0] == r["per_unit_tstat"][1]


def test_ips_reads_short_and_long_units_at_the_table_ends():
    # 8 regression observations (first finite cell) and 150 (the T = 100 column).
    units = [ar_panel(1, 9, 0.5, 12)[0], ar_panel(1, 151, 0.5, 13)[0]]
    r = core.panel_unit_root(units, test="ips", lags=0)
    assert list(r["per_unit_nobs"]) == [8, 150]
    e = (IPS["e_c"][0, 0] + IPS["e_c"][0, -1]) / 2
    v = (IPS["var_c"][0, 0] + IPS["var_c"][0, -1]) / 2
    assert r["statistic"] == pytest.approx(math.sqrt(2) * (r["t_bar"] - e) / math.sqrt(v), rel=TOL)


# ---------------------------------------------------------------- LLC

def round_bandwidth(x):
    fl = math.floor(x)
    if abs(x - fl - 0.5) < 1e-9:
        return float(fl if fl % 2 == 0 else fl + 1)
    return float(round(x))


def lrv_numpy(d, kernel, b):
    n = len(d)
    s = d @ d / n
    for j in range(1, n):
        z = j / (b + 1)
        if kernel == "bartlett":
            w = 1 - z
        else:  # parzen
            w = 1 - 6 * z**2 + 6 * z**3 if z <= 0.5 else 2 * (1 - z) ** 3
        if w <= 0:
            break
        s += 2 * w * (d[j:] @ d[:-j]) / n
    return s


def resid(y, x):
    return y - x @ np.linalg.lstsq(x, y, rcond=None)[0]


def llc_numpy(units, lags, regression, kernel="bartlett", bandwidth=None):
    """Levin, Lin and Chu (2002), steps 1-3, written from the paper."""
    W = {"n": 0, "c": 1, "ct": 2}[regression]
    T = len(units[0])
    b = bandwidth if bandwidth is not None else round_bandwidth(3.21 * T ** (1 / 3))
    es, vs, s_i, nt = [], [], [], 0
    for y, p in zip(units, lags):
        t = np.arange(p + 1, T)
        Y = len(t)
        dy, ylag = y[t] - y[t - 1], y[t - 1]
        L = np.column_stack([y[t - j] - y[t - j - 1] for j in range(1, p + 1)]) if p else np.empty((Y, 0))
        D = np.column_stack([np.ones(Y), np.arange(1, Y + 1)][:W]) if W else np.empty((Y, 0))
        eA = resid(dy, np.column_stack([ylag, L, D]))
        sigma = math.sqrt(eA @ eA / (Y - (p + 1 + W)))
        B = np.column_stack([D, L])
        e, v = (resid(dy, B), resid(ylag, B)) if B.shape[1] else (dy, ylag)
        es.append(e / sigma)
        vs.append(v / sigma)
        d = np.diff(y)
        if W == 1:
            d = d - d.mean()
        elif W == 2:
            d = resid(d, np.column_stack([np.ones(T - 1), np.arange(1, T)]))
        s_i.append(math.sqrt(lrv_numpy(d, kernel, b)) / sigma)
        nt += Y
    e, v = np.concatenate(es), np.concatenate(vs)
    delta = (v @ e) / (v @ v)
    ssr = ((e - delta * v) ** 2).sum()
    sn = np.mean(s_i)
    std = math.sqrt(ssr / (nt - 1)) / math.sqrt(v @ v)
    t_delta = delta / std
    tt = min(max(T, 25), 500)
    mu = np.interp(tt, LLC_GRID, LLC["mu"][W])
    sd = np.interp(tt, LLC_GRID, LLC["sigma"][W])
    t_star = (t_delta - nt * sn * std * mu / (ssr / nt)) / sd
    return {"statistic": t_star, "p_value": stats.norm.cdf(t_star), "delta_hat": delta, "t_delta": t_delta,
            "s_n": sn, "t_bar_periods": nt / len(units)}


LLC_CASES = [
    # panel, regression, lags, kernel, bandwidth
    ("stationary", "c", None, "bartlett", None),
    ("unit_root", "c", 1, "bartlett", None),
    ("unit_root", "n", 0, "bartlett", None),  # regression B skipped
    ("unit_root", "n", 2, "parzen", 2.5),
    ("trend_stationary", "ct", None, "bartlett", None),
    ("trend_stationary", "ct", 2, "parzen", 2.5),
    ("mixed", "c", "bic", "bartlett", 2.5),
    ("mixed", "n", "t-stat", "bartlett", None),
    ("grunfeld", "c", 1, "bartlett", None),
    ("grunfeld", "ct", 0, "newey-west", None),
    ("t100", "c", 0, "bartlett", None),  # default bandwidth 15
    ("t27", "c", 1, "bartlett", None),  # tables 40 % of the way from T = 25 to 30
    ("t600", "ct", None, "parzen", None),  # the T = 500 column
]
EXTRA = {"t100": lambda: ar_panel(4, 100, 0.9, 21), "t27": lambda: ar_panel(5, 27, 0.7, 22),
         "t600": lambda: ar_panel(3, 600, 0.95, 23, trend=0.01)}


@pytest.mark.parametrize("panel,regression,lags,kernel,bandwidth", LLC_CASES)
def test_llc_matches_numpy(panel, regression, lags, kernel, bandwidth):
    data = (PANELS.get(panel) or EXTRA[panel])()
    _, _, used, _ = sm_units(data, regression, lags)
    r = core.panel_unit_root(data, test="llc", lags=lags, regression=regression, lrv_kernel=kernel,
                             lrv_bandwidth=bandwidth)
    np.testing.assert_array_equal(r["per_unit_lags"], used)
    ref = llc_numpy(list(data), [int(p) for p in used], regression,
                    "parzen" if kernel == "parzen" else "bartlett", bandwidth)
    for key, value in ref.items():
        assert r[key] == pytest.approx(value, rel=TOL, abs=1e-12), key


def test_llc_bandwidth_default_and_user_value_differ_as_documented():
    data = ar_panel(4, 100, 0.9, 21)
    default = core.panel_unit_root(data, test="llc", lags=0)
    assert default["s_n"] == core.panel_unit_root(data, test="llc", lags=0, lrv_bandwidth=15.0)["s_n"]
    user = core.panel_unit_root(data, test="llc", lags=0, lrv_bandwidth=2.5)
    assert user["s_n"] != core.panel_unit_root(data, test="llc", lags=0, lrv_bandwidth=2.0)["s_n"]
    assert user["s_n"] != core.panel_unit_root(data, test="llc", lags=0, lrv_bandwidth=3.0)["s_n"]


# ---------------------------------------------------------------- R plm

@r_support.requires("plm")
def test_tables_match_plm():
    out = r_support.rscript(
        "-e",
        "x <- plm:::adj.ips.wtbar; y <- plm:::adj.levinlin; options(digits = 15);"
        "for (tr in 1:2) for (m in 1:2) for (l in 1:9) cat('ips', tr, m, l, x[l, , m, tr], '\\n');"
        "for (w in 1:3) for (m in 1:2) cat('llc', w, m, y[, m, w], '\\n')"
    )
    seen = 0
    for line in out.splitlines():
        f = line.split()
        if f[0] == "ips":
            tr, m, lag = int(f[1]), int(f[2]), int(f[3]) - 1
            key = ("e_" if m == 1 else "var_") + ("c" if tr == 1 else "ct")
            theirs = np.array([np.nan if v == "NA" else float(v) for v in f[4:]])
            np.testing.assert_array_equal(IPS[key][lag], theirs)
        else:
            w, m = int(f[1]) - 1, int(f[2])
            np.testing.assert_array_equal(LLC["mu" if m == 1 else "sigma"][w], [float(v) for v in f[3:]])
        seen += 1
    assert seen == 36 + 6


def test_generated_tables_match_the_transcription():
    inc = (pathlib.Path(__file__).parent.parent / "libs/velkor_panelroot/tables.inc").read_text()
    rows = [ln for ln in inc.splitlines() if ln.startswith("{")]
    values = [[np.nan if c.strip() == "kNaN" else float(c) for c in ln[1:ln.index("}")].split(",")] for ln in rows]
    want = [list(r) for k in ("e_c", "var_c", "e_ct", "var_ct") for r in IPS[k]]
    want += [list(r) for k in ("mu", "sigma") for r in LLC[k]]
    assert len(values) == len(want)
    for got, exp in zip(values, want):
        np.testing.assert_array_equal(got, exp)


@pytest.mark.parametrize("test,exo,lags", [("ips", "intercept", 0), ("ips", "trend", 1),
                                           ("levinlin", "intercept", 0), ("levinlin", "intercept", 1),
                                           ("levinlin", "trend", 1)])
@r_support.requires("plm")
def test_loose_agreement_with_plm(tmp_path, test, exo, lags):
    data = np.vstack([ar_panel(4, 250, 0.97, 31), ar_panel(4, 250, 0.9, 32, trend=0.02)])
    path = tmp_path / "panel.csv"
    np.savetxt(path, data.T, delimiter=",")
    out = r_support.rscript(
        "-e",
        f"library(plm); d <- as.data.frame(read.csv('{path}', header = FALSE));"
        f"r <- purtest(d, test = '{test}', exo = '{exo}', lags = {lags});"
        "options(digits = 15); cat(r$statistic$statistic, '\\n')"
    )
    theirs = float(out.split()[0])
    ours = core.panel_unit_root(data, test="ips" if test == "ips" else "llc", lags=lags,
                                regression="c" if exo == "intercept" else "ct")["statistic"]
    assert ours == pytest.approx(theirs, rel=0.05)


# ---------------------------------------------------------------- errors

def _panel(*lengths, seed=0):
    rng = np.random.default_rng(seed)
    return [np.cumsum(rng.standard_normal(n)) for n in lengths]


TOO_FEW = ("panel unit-root tests need at least 2 cross-section units, got {}; the combined statistic is an "
           "average/sum over units (supply the panel as an N x T array of rows, or a list of per-unit series)")
DATA_MSG = "data must be a 2-D array (rows = units) or a list of 1-D per-unit arrays"
LAGS_TYPE = 'lags must be None, an int, or one of "aic"/"bic"/"t-stat"'
UNBALANCED = ('test = "llc" requires a balanced panel: unit 1 has length 40 but the earlier units have length 50; '
              'the Levin-Lin-Chu bias adjustment is tabulated by a common T. Use test = "ips" or "fisher", which '
              'accept unbalanced panels, or trim every unit to a common length')
IPS_N = ('regression = "n" (no deterministics) is not valid for the Im-Pesaran-Shin test: its t-bar standardization '
         'moments are tabulated only for the intercept ("c") and intercept+trend ("ct") cases (Im-Pesaran-Shin '
         '2003, Table 3). Use "c" or "ct", or switch to "llc"/"fisher" for the mean-zero case')
NON_FINITE = ("unit 2 contains a non-finite value (NaN or infinity); panel unit-root tests do not skip missing "
              f"values silently {DASH} clean or impute the series first")
CONSTANT = ("per-unit ADF failed for unit 1: adf: the series is constant (zero sample variance), so "
            "correlation-based diagnostics are undefined; check that the right column was passed and that "
            "differencing did not remove all variation")
BANDWIDTH = ("the Levin-Lin-Chu auxiliary regression / long-run variance failed for unit 0: bandwidth = -1 is "
             "invalid: requires a finite value >= 0 (for Bartlett/Parzen/truncated this is the lag-truncation "
             "parameter, statsmodels' `maxlags`; for quadratic spectral it is Andrews' real-valued S_T)")
NAN_UNBALANCED = _panel(50, 40, 50)
NAN_UNBALANCED[2][7] = np.nan

ERRORS = [
    # data, kwargs, message; the earlier argument wins when several are bad
    (np.zeros((1, 50)) + np.arange(50.0), {}, TOO_FEW.format(1)),
    ([], {}, TOO_FEW.format(0)),
    ("abc", {"test": "IPS"}, DATA_MSG),
    (np.zeros((2, 3, 4)), {}, DATA_MSG),
    (np.zeros((2, 50), dtype=np.int64), {}, DATA_MSG),
    ([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], {}, DATA_MSG),
    (_panel(50, 50), {"test": "IPS", "regression": "C"}, 'unknown test "IPS"; expected "ips", "llc", or "fisher"'),
    (_panel(50, 50), {"regression": "C", "lags": "x"}, 'unknown regression "C"; expected "n", "c", or "ct"'),
    (_panel(50, 50), {"lags": "Aic", "lrv_kernel": "x"},
     'unknown lags "Aic"; expected None, an int, or "aic"/"bic"/"t-stat"'),
    (_panel(50, 50), {"lags": "t-Stat"}, 'unknown lags "t-Stat"; expected None, an int, or "aic"/"bic"/"t-stat"'),
    (_panel(50, 50), {"lags": 2.0, "lrv_kernel": "x"}, LAGS_TYPE),
    (_panel(50, 50), {"lags": -1}, LAGS_TYPE),
    (_panel(50, 50), {"lags": [1]}, LAGS_TYPE),
    (_panel(50, 50), {"lrv_kernel": "Bartlett"}, 'unknown kernel "Bartlett"; expected bartlett/parzen/qs/truncated'),
    (NAN_UNBALANCED, {"test": "llc"}, NON_FINITE),
    (_panel(50, 40), {"test": "llc"}, UNBALANCED),
    (_panel(50, 40), {"test": "ips", "regression": "n"}, IPS_N),
    (_panel(30) + [np.ones(30)], {"test": "fisher"}, CONSTANT),
    (_panel(60, 60), {"test": "llc", "lrv_bandwidth": -1}, BANDWIDTH),
]


@pytest.mark.parametrize("data,kwargs,message", ERRORS)
def test_errors_word_for_word(data, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.panel_unit_root(data, **kwargs)
    assert str(e.value) == message


def test_unit_adf_failure_embeds_the_adf_message():
    short = np.cumsum(np.random.default_rng(3).standard_normal(12))
    with pytest.raises(ValueError) as ours:
        core.panel_unit_root(_panel(60) + [short], lags=5)
    with pytest.raises(ValueError) as adf:
        core.adf(short, maxlag=5, autolag=None)
    assert str(ours.value) == "per-unit ADF failed for unit 1: " + str(adf.value)


def test_other_tests_accept_what_ips_refuses():
    unbalanced = _panel(50, 40)
    for test in ("ips", "fisher"):
        assert np.isfinite(core.panel_unit_root(unbalanced, test=test)["statistic"])
    for test in ("fisher", "llc"):
        assert np.isfinite(core.panel_unit_root(_panel(50, 50), test=test, regression="n")["statistic"])
    # max_lags is ignored with a fixed lag.
    r = core.panel_unit_root(_panel(50, 50), lags=1, max_lags=40)
    assert list(r["per_unit_lags"]) == [1, 1]


@pytest.mark.parametrize("kwargs,exc", [({"lrv_bandwidth": "x"}, TypeError), ({"max_lags": -1}, OverflowError),
                                        ({"test": 1}, TypeError)])
def test_frame_conversion_errors(kwargs, exc):
    with pytest.raises(exc):
        core.panel_unit_root(_panel(50, 50), **kwargs)
