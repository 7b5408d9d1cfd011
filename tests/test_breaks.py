"""sup_f_test and bai_perron against NumPy refits, exhaustive partitions,
statsmodels per regime and Hansen's (1997) surfaces evaluated with SciPy."""
import csv
import itertools
import math

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import optimize, stats

from conftest import DATA

# Bai and Perron (1998, 2003): 5 % critical values of supF(l+1|l), l = 0, 1, 2.
BP_CRIT = {(0.15, 1): [8.58, 10.13, 11.14], (0.20, 1): [8.22, 9.71, 10.66],
           (0.20, 2): [10.98, 12.55, 13.46], (0.15, 2): [11.47, 12.95, 14.03]}


@pytest.fixture(scope="module")
def hansen():
    """(q, row) -> (a0, a1, df), row r for tau = 0.49 - 0.02 r."""
    lines = [ln for ln in (DATA / "supf_hansen1997.csv").read_text().splitlines() if not ln.startswith("#")]
    table = {}
    for r in csv.DictReader(lines):
        row = round((0.49 - float(r["tau"])) / 0.02)
        table[int(r["q"]), row] = (float(r["a0"]), float(r["a1"]), float(r["df"]))
    assert len(table) == 250
    return table


def hansen_p(table, q, f, tau):
    def row(r):
        a0, a1, df = table[q, r]
        return stats.chi2.sf(max(a0 + a1 * f, 0.0), df)

    if tau == 0.5:
        p = stats.chi2.sf(f, q)
    elif tau <= 0.01:
        p = row(24)
    elif tau >= 0.49:
        p = ((0.5 - tau) * row(0) + (tau - 0.49) * stats.chi2.sf(f, q)) * 100
    else:
        c = (0.51 - tau) * 50
        g = min(max(math.floor(c), 1), 24)
        p = (g + 1 - c) * row(g - 1) + (c - g) * row(g)
    return min(max(p, 0.0), 1.0)


def ssr(y, x):
    return float(np.sum((y - x @ np.linalg.lstsq(x, y, rcond=None)[0]) ** 2))


def supf_oracle(y, x, h):
    t, q = x.shape
    full = ssr(y, x)
    dates = np.arange(h - 1, t - h)
    u = np.array([ssr(y[: d + 1], x[: d + 1]) + ssr(y[d + 1:], x[d + 1:]) for d in dates])
    return dates, (full - u) * (t - 2 * q) / u


def design(rng, t, q):
    return np.column_stack([np.ones(t)] + [rng.standard_normal(t) for _ in range(q - 1)])


def break_regression(kind, seed=1):
    rng = np.random.default_rng(seed)
    t = 160
    if kind == "mean shift":
        x = np.ones((t, 1))
        y = np.where(np.arange(t) > 99, 1.0, 0.0) + rng.standard_normal(t)
    elif kind == "slope break":
        x = design(rng, t, 2)
        y = x[:, 0] + np.where(np.arange(t) > 44, 2.0, 0.5) * x[:, 1] + 0.3 * rng.standard_normal(t)
    else:
        x = design(rng, t, 3)
        y = x @ np.array([1.0, 0.5, -0.5]) + rng.standard_normal(t)
    return y, x


@pytest.fixture(scope="module")
def inflation(macro):
    infl = macro["infl"]
    return infl[1:], np.column_stack([np.ones(infl.size - 1), infl[:-1]])


# ---------------------------------------------------------------- sup-F test

@pytest.mark.parametrize("kind,trim,true_date", [
    ("mean shift", 0.15, 99), ("slope break", 0.15, 44), ("no break", 0.10, None), ("macro", 0.15, None)])
def test_sup_f_path_matches_refits(core, inflation, hansen, kind, trim, true_date):
    y, x = inflation if kind == "macro" else break_regression(kind)
    h = math.ceil(trim * y.size)
    r = core.sup_f_test(y, x, trim)
    dates, f = supf_oracle(y, x, h)
    assert r["h"] == h
    np.testing.assert_array_equal(r["dates"], dates)
    assert r["dates"].dtype == np.uint64
    np.testing.assert_allclose(r["f_path"], f, rtol=1e-8)
    assert r["break_date"] == dates[np.argmax(f)]
    assert r["stat"] == pytest.approx(f.max(), rel=1e-8)
    if true_date is not None:
        assert abs(int(r["break_date"]) - true_date) <= 3 and r["p_value"] < 1e-3
    assert r["p_value"] == pytest.approx(hansen_p(hansen, x.shape[1], r["stat"], h / y.size), rel=1e-10, abs=1e-14)
    assert list(r) == ["stat", "p_value", "break_date", "dates", "f_path", "h"]


@pytest.mark.parametrize("t,trim,tau", [
    (10, 0.45, 0.5),        # h/T = 0.5 exactly: chi-square(q) tail, one date
    (200, 0.4925, 0.495),   # between the 0.49 surface and the chi-square limit
    (1000, 0.005, 0.005),   # below 0.01: the last surface
    (100, 0.16, 0.16),      # between the 0.17 and 0.15 surfaces
    (300, 0.3, 0.3),
])
def test_p_value_cases_of_tau(core, hansen, t, trim, tau):
    rng = np.random.default_rng(t)
    y = np.where(np.arange(t) >= t // 2, 0.4, 0.0) + rng.standard_normal(t)
    x = np.ones((t, 1))
    r = core.sup_f_test(y, x, trim)
    assert r["h"] / t == tau
    assert 1e-8 < r["p_value"] < 1
    assert r["p_value"] == pytest.approx(hansen_p(hansen, 1, r["stat"], tau), rel=1e-10)
    if tau == 0.5:
        assert len(r["dates"]) == 1 and r["p_value"] == pytest.approx(stats.chi2.sf(r["stat"], 1), rel=1e-12)


def test_every_hansen_row(core, hansen):
    """Each of the 250 surfaces, at h/T equal to its tau and a statistic in its informative range."""
    t = 1100  # h = 1100 tau > 10 >= q for every tabulated tau
    rng = np.random.default_rng(7)
    noise = rng.standard_normal(t)
    step = (np.arange(t) >= t // 2).astype(float)
    for q in range(1, 11):
        x = design(rng, t, q)
        for row in range(25):
            h = round((0.49 - 0.02 * row) * t)
            a0, a1, df = hansen[q, row]
            for delta in (0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 0.8):
                y = noise + delta * step * x.sum(axis=1)
                r = core.sup_f_test(y, x, (h - 0.5) / t)
                expected = stats.chi2.sf(max(a0 + a1 * r["stat"], 0.0), df)
                if 1e-4 < expected < 0.99:
                    break
            else:
                pytest.fail(f"no informative statistic for q = {q}, row {row}")
            assert r["h"] == h
            assert r["p_value"] == pytest.approx(expected, rel=1e-10), (q, row)


def test_nile_break_matches_strucchange():
    """Fstats(Nile ~ 1) in strucchange puts the break after observation 28."""
    import velkor._core as core

    nile = sm.datasets.nile.load_pandas().data["volume"].to_numpy(dtype=float)
    r = core.sup_f_test(nile, np.ones((nile.size, 1)))
    assert r["break_date"] == 27 and r["p_value"] < 1e-10


def test_equal_maxima_take_the_earliest_date(core):
    # A palindromic series gives F at d and T - 2 - d bit for bit equal.
    half = np.r_[np.zeros(15), 2.0 * np.ones(10), np.random.default_rng(3).standard_normal(15) * 0.1]
    y = np.r_[half, half[::-1]]
    r = core.sup_f_test(y, np.ones((y.size, 1)))
    top = np.flatnonzero(r["f_path"] == r["f_path"].max())
    assert len(top) == 2 and r["f_path"][top[0]] == r["f_path"][top[1]]
    assert r["break_date"] == r["dates"][top[0]]


# ---------------------------------------------------------------- Bai-Perron

def brute_force(y, x, h, m_max):
    """Least total SSR and its dates for m = 0..m_max by enumerating every partition."""
    t = y.size
    seg = {}

    def s(a, b):
        if (a, b) not in seg:
            seg[a, b] = ssr(y[a:b + 1], x[a:b + 1])
        return seg[a, b]

    out = [(s(0, t - 1), [])]
    for m in range(1, m_max + 1):
        best = (math.inf, None)
        for dates in itertools.combinations(range(h - 1, t - h), m):
            ends = list(dates) + [t - 1]
            starts = [0] + [d + 1 for d in dates]
            if any(e - a + 1 < h for a, e in zip(starts, ends)):
                continue
            total = sum(s(a, e) for a, e in zip(starts, ends))
            if total < best[0]:
                best = (total, list(dates))
        out.append(best)
    return out, s


def sequential_f(s, dates, t, h, q):
    stat = 0.0
    starts = [0] + [d + 1 for d in dates]
    for a, b in zip(starts, list(dates) + [t - 1]):
        if b - a + 1 < 2 * h:
            continue
        split = min(s(a, j) + s(j + 1, b) for j in range(a + h - 1, b - h + 1))
        stat = max(stat, (s(a, b) - split) * (b - a + 1 - 2 * q) / split)
    return stat


def two_breaks(t, q, seed):
    rng = np.random.default_rng(seed)
    x = design(rng, t, q)
    level = np.select([np.arange(t) < t // 3, np.arange(t) < 2 * t // 3], [0.0, 2.0], 0.8)
    return level * x.sum(axis=1) / q + level + 0.6 * rng.standard_normal(t), x


@pytest.mark.parametrize("t,q,m,trim,seed", [
    (48, 1, 3, 0.15, 1), (60, 2, 2, 0.20, 2), (40, 1, 3, 0.20, 3), (50, 2, 3, 0.15, 4), (45, 1, 2, 0.15, 5)])
def test_partitions_match_exhaustive_search(core, t, q, m, trim, seed):
    y, x = two_breaks(t, q, seed)
    h = math.ceil(trim * t)
    r = core.bai_perron(y, x, max_breaks=m, trim=trim)
    best, s = brute_force(y, x, h, m)
    np.testing.assert_allclose(r["ssr_path"], [b[0] for b in best], rtol=1e-8)
    assert r["break_dates_by_m"] == [b[1] for b in best[1:]]
    seq = [sequential_f(s, best[l][1], t, h, q) for l in range(m)]
    np.testing.assert_allclose(r["sup_f_seq"], seq, rtol=1e-8)
    crit = BP_CRIT[trim, q][:m]
    np.testing.assert_array_equal(r["sup_f_crit"], crit)
    n = next((l for l in range(m) if not crit[l] < seq[l]), m)
    assert r["n_breaks"] == n
    np.testing.assert_array_equal(r["break_dates"], best[n][1] if n else [])


def bai_cdf(x):
    """Bai (1997), p. 556: distribution of the argmax of W(s) - |s|/2."""
    if x < 0:
        return 1 - bai_cdf(-x)
    r = math.sqrt(x)
    return (1 + math.sqrt(x / (2 * math.pi)) * math.exp(-x / 8) + 1.5 * math.exp(x) * stats.norm.cdf(-1.5 * r)
            - (x + 5) / 2 * stats.norm.cdf(-r / 2))


@pytest.mark.parametrize("case", ["simulated", "macro", "near start"])
def test_regimes_and_intervals(core, inflation, case):
    if case == "macro":
        y, x, trim = *inflation, 0.15
    elif case == "near start":
        rng = np.random.default_rng(11)
        t = 200
        y = np.where(np.arange(t) > 11, 0.9, 0.0) + rng.standard_normal(t)
        x, trim = np.ones((t, 1)), 0.05
    else:
        y, x = two_breaks(150, 2, 9)
        trim = 0.15
    t, q = x.shape
    r = core.bai_perron(y, x, max_breaks=3, trim=trim)
    m = r["n_breaks"]
    assert m >= 1
    ends = list(r["break_dates"]) + [t - 1]
    starts = [0] + [d + 1 for d in r["break_dates"]]
    np.testing.assert_array_equal(r["regime_starts"], starts)
    np.testing.assert_array_equal(r["regime_ends"], ends)
    fits = [sm.OLS(y[a:b + 1], x[a:b + 1]).fit() for a, b in zip(starts, ends)]
    for i, fit in enumerate(fits):
        np.testing.assert_allclose(r["params"][i], fit.params, rtol=1e-8, atol=1e-12)
        np.testing.assert_allclose(r["bse"][i], fit.bse, rtol=1e-8)
        assert r["regime_ssr"][i] == pytest.approx(fit.ssr, rel=1e-8)

    c90 = optimize.brentq(lambda c: 2 * bai_cdf(c) - 1 - 0.90, 1e-9, 200, xtol=1e-14)
    c95 = optimize.brentq(lambda c: 2 * bai_cdf(c) - 1 - 0.95, 1e-9, 200, xtol=1e-14)
    qm = x.T @ x / t
    sigma2 = r["ssr_path"][m] / (t - (m + 1) * q)
    clipped = False
    for i, d in enumerate(r["break_dates"].astype(int)):
        delta = fits[i + 1].params - fits[i].params
        scale = delta @ qm @ delta / sigma2
        assert r["ci_scale"][i] == pytest.approx(scale, rel=1e-8)
        for level, c in (("90", c90), ("95", c95)):
            v = math.ceil(c / scale)
            lower, upper = max(d - v - 1, 0), min(d + v + 1, t - 1)
            clipped |= lower == 0 or upper == t - 1
            assert (r["ci_lower_" + level][i], r["ci_upper_" + level][i]) == (lower, upper)
    assert clipped == (case == "near start")


def test_series_without_breaks(core):
    rng = np.random.default_rng(5)
    y = rng.standard_normal(120)
    r = core.bai_perron(y, np.ones((120, 1)), max_breaks=4)
    assert r["n_breaks"] == 0 and r["sup_f_seq"][0] < 8.58
    assert len(r["break_dates"]) == 0 and len(r["ci_scale"]) == 0 and len(r["ci_lower_95"]) == 0
    assert [len(r[k]) for k in ("sup_f_seq", "sup_f_crit", "ssr_path")] == [4, 4, 5]
    assert [len(d) for d in r["break_dates_by_m"]] == [1, 2, 3, 4]
    assert list(r["regime_starts"]) == [0] and list(r["regime_ends"]) == [119]
    assert r["params"][0][0] == pytest.approx(y.mean(), rel=1e-12)
    assert r["bse"][0][0] == pytest.approx(y.std(ddof=1) / math.sqrt(120), rel=1e-10)


def test_trim_near_grid_uses_its_critical_values(core):
    y, x = two_breaks(100, 1, 8)
    r = core.bai_perron(y, x, max_breaks=2, trim=0.15 + 1e-10)
    assert r["h"] == 16
    np.testing.assert_array_equal(r["sup_f_crit"], BP_CRIT[0.15, 1][:2])


# ---------------------------------------------------------------- bad input

SINGULAR_TEXT = ("is numerically singular: the regressor columns are collinear on that stretch (a dummy that is "
                 "constant within candidate regimes is the usual cause); drop or merge the offending columns")
EXACT_TEXT = (": a candidate segmentation fits the data exactly (zero residual sum of squares), so the F statistic "
              "is undefined; the response is deterministic given x on some admissible segment \u2014 this "
              "estimator needs noisy data")
TRIM_TEXT = ("invalid argument: trim must be strictly between 0 and 0.5 (the fraction of the sample reserved as the "
             "minimal regime length; 0.15 is the standard choice)")
Q_TEXT = ("q = 11 switching regressors exceeds the published tables (Bai-Perron critical values and Hansen p-value "
          "surfaces are tabulated for q = 1..10); reduce the design to at most 10 columns")
GRID_TEXT = ("has no published Bai-Perron sequential critical values; use one of 0.05, 0.10, 0.15, 0.20, 0.25 (0.15 "
             "is the standard choice)")


def too_small(t, q):
    return (f"trimming too small: the minimal segment length h = 1 must exceed the q = {q} regressors so every "
            f"regime's OLS is identified with a residual; raise trim to at least {(q + 1) / t!r} (= (q + 1) / T "
            f"with T = {t})")


def _noise(t, seed=0):
    return np.random.default_rng(seed).standard_normal(t)


def _dummy_gap():
    d = _noise(100, 1)
    d[40:60] = 0.0
    return d


BOTH = ["sup_f_test", "bai_perron"]
ERRORS = [
    (BOTH, dict(y=np.array([]), x=np.ones((0, 1))),
     "empty input: y; supply a response and T x q regressor columns of equal positive length"),
    (BOTH, dict(y=_noise(50), x=np.ones((50, 0))),
     "no regressor columns: the pure-structural-change model needs at least one column whose coefficient can break "
     "(include the constant explicitly, e.g. a column of ones)"),
    (BOTH, dict(y=_noise(50), x=np.ones((49, 1))),
     "dimension mismatch: every column of x must match the length of y (expected length 50, got 49)"),
    (BOTH, dict(y=np.r_[_noise(49), np.nan], x=np.ones((50, 1))),
     "non-finite value (NaN or infinity) in y; the break estimators do not skip missing values silently \u2014 "
     "clean the data first"),
    (BOTH, dict(y=_noise(50), x=np.r_[np.ones(49), np.inf][:, None]),
     "non-finite value (NaN or infinity) in x; the break estimators do not skip missing values silently \u2014 "
     "clean the data first"),
    (BOTH, dict(y=_noise(50), x=np.ones((50, 1)), trim=0.5), TRIM_TEXT),
    (BOTH, dict(y=_noise(50), x=np.ones((50, 1)), trim=float("nan")), TRIM_TEXT),
    (BOTH, dict(y=_noise(50), x=np.ones((50, 1)), trim=0.01), too_small(50, 1)),
    (BOTH, dict(y=_noise(30), x=np.ones((30, 1)), trim=0.01), too_small(30, 1)),
    (BOTH, dict(y=_noise(300), x=np.ones((300, 11))), Q_TEXT),
    (["sup_f_test"], dict(y=_noise(29), x=np.ones((29, 1)), trim=0.49),
     "sample too short for the sup-F break search (no admissible break date): T = 29 but at least 30 observations "
     "are required at this trimming; supply a longer series or reduce trim"),
    (BOTH, dict(y=np.r_[np.ones(50), 3 * np.ones(50)], x=np.ones((100, 1))),
     {"sup_f_test": "sup-F denominator SSR_1(d) + SSR_2(d)" + EXACT_TEXT,
      "bai_perron": "supF(l+1|l) denominator (segment split SSR)" + EXACT_TEXT}),
    (["sup_f_test"], dict(y=_noise(100), x=np.column_stack([np.ones(100), np.r_[np.zeros(20), _noise(80)]])),
     "segment X'X over observations 0..=14 " + SINGULAR_TEXT),
    (["bai_perron"], dict(y=_noise(100), x=np.column_stack([np.ones(100), _dummy_gap()])),
     "segment X'X over observations 40..=54 " + SINGULAR_TEXT),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), max_breaks=0),
     "invalid argument: max_breaks must be at least 1 (for a known-date single break use chow_test; for a plain "
     "fit use ols)"),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), max_breaks=11),
     "invalid argument: max_breaks must be at most 10: the published Bai-Perron sequential critical values stop "
     "at 10 breaks"),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), max_breaks=6),
     "max_breaks = 6 is infeasible: 7 regimes of at least h = 15 observations need 105 > T = 100; lower max_breaks "
     "to at most 5 or reduce trim"),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), trim=0.07), "trim = 0.07 " + GRID_TEXT),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), trim=0.125), "trim = 0.13 " + GRID_TEXT),
    (["bai_perron"], dict(y=_noise(100), x=np.ones((100, 1)), trim=0.3), "trim = 0.30 " + GRID_TEXT),
]


@pytest.mark.parametrize("names,kwargs,message", ERRORS)
def test_errors(core, names, kwargs, message):
    for name in names:
        expected = message[name] if isinstance(message, dict) else message
        with pytest.raises(ValueError) as err:
            getattr(core, name)(**kwargs)
        assert str(err.value) == expected, name


def test_negative_max_breaks_overflows(core):
    with pytest.raises(OverflowError):
        core.bai_perron(_noise(100), np.ones((100, 1)), max_breaks=-1)
