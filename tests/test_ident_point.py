"""Point-identified SVARs: maximum forecast-error-variance shocks, long-run
(Blanchard-Quah) restrictions and the proxy SVAR, each against statsmodels'
VAR with the identification written in NumPy."""
import numpy as np
import pytest
import statsmodels.api as sm
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR

RTOL = 1e-8


@pytest.fixture(scope="module")
def bq(macro):
    """Blanchard-Quah pair: GDP growth and the unemployment rate."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    return np.column_stack([gdp, macro["unemp"][1:]])


def stable_var1(t=300, k=3, seed=7):
    rng = np.random.default_rng(seed)
    a1 = np.array([[0.5, 0.1, 0.0], [0.2, 0.3, -0.1], [0.0, 0.2, 0.4]])[:k, :k]
    y = np.zeros((t, k))
    for i in range(1, t):
        y[i] = a1 @ y[i - 1] + rng.standard_normal(k)
    return y


def close(actual, desired, scale=1.0):
    assert_allclose(np.asarray(actual, dtype=float), desired, rtol=RTOL, atol=1e-12 * scale)


# ------------------------------------------------------------------ max share


def max_share_ref(data, p, target, h0, h1, horizon, trend, exclude, weighting, sign):
    r = VAR(data).fit(p, trend=trend)
    th = r.orth_ma_rep(horizon)
    v = th[:, target, :]
    k = v.shape[1]
    if weighting == "window":
        s = v[h0:h1 + 1].T @ v[h0:h1 + 1]
    else:
        a = np.cumsum(v[:, :, None] * v[:, None, :], axis=0)
        d = np.cumsum((v**2).sum(axis=1))
        s = sum(a[h] / d[h] for h in range(h0, h1 + 1))
    if not exclude:
        w, vec = np.linalg.eigh(s)
        q = vec[:, -1]
    else:
        r0 = v[0]
        _, e = np.linalg.eigh(np.eye(k) - np.outer(r0, r0) / (r0 @ r0))
        n = e[:, 1:]
        w, vec = np.linalg.eigh(n.T @ s @ n)
        q = n @ vec[:, -1]
    irf = th @ q
    c = {"cumsum": irf[h0:h1 + 1, target].sum(), "impact": irf[0, target], "none": 0.0}[sign]
    if c < 0:
        q, irf = -q, -irf
    fev = np.cumsum(irf[:, target] ** 2) / np.cumsum((v**2).sum(axis=1))
    return dict(irf=irf, impact=irf[0], q=q, share_window=w[-1] / np.trace(s), fev_share=fev, eigenvalues=w)


MAX_SHARE_CASES = [
    dict(),
    dict(weighting="cumulative"),
    dict(target=2, h0=4, h1=20, horizon=24, sign="impact"),
    dict(target=1, h0=0, h1=12, horizon=16, exclude_impact=True),
    dict(target=0, h0=2, h1=30, exclude_impact=True, weighting="cumulative"),
    dict(lags=4, target=2, trend="n", h0=1, h1=8, horizon=10),
]


@pytest.mark.parametrize("kwargs", MAX_SHARE_CASES)
@pytest.mark.parametrize("source", ["macro", "simulated"])
def test_max_share_matches_numpy(core, gdp_infl_tbill, kwargs, source):
    data = gdp_infl_tbill if source == "macro" else stable_var1()
    args = dict(lags=2, target=0, h0=0, h1=40, horizon=40, trend="c", exclude_impact=False, weighting="window",
                sign="cumsum")
    args.update(kwargs)
    got = core.max_share_svar(data, **args)
    assert list(got) == ["irf", "impact", "q", "share_window", "fev_share", "eigenvalues"]
    assert all(isinstance(got[key], list) for key in ["irf", "impact", "q", "fev_share", "eigenvalues"])
    want = max_share_ref(data, args["lags"], args["target"], args["h0"], args["h1"], args["horizon"], args["trend"],
                         args["exclude_impact"], args["weighting"], args["sign"])
    scale = np.abs(want["irf"]).max()
    for key in ["irf", "impact", "q", "fev_share"]:
        close(got[key], want[key], scale if key in ("irf", "impact") else 1.0)
    close(got["share_window"], want["share_window"])
    close(got["eigenvalues"], want["eigenvalues"], np.abs(want["eigenvalues"]).max())
    if args["exclude_impact"]:
        assert len(got["eigenvalues"]) == data.shape[1] - 1
        assert abs(got["impact"][args["target"]]) <= 1e-12 * scale


def test_max_share_sign_none_is_eigenvector_up_to_sign(core, gdp_infl_tbill):
    got = core.max_share_svar(gdp_infl_tbill, h0=3, h1=20, horizon=25, sign="none")
    want = max_share_ref(gdp_infl_tbill, 2, 0, 3, 20, 25, "c", False, "window", "none")
    s = np.sign(np.dot(got["q"], want["q"]))
    close(s * np.asarray(got["q"]), want["q"])
    close(s * np.asarray(got["irf"]), want["irf"], np.abs(want["irf"]).max())


def test_max_share_edge_answers(core, gdp_infl_tbill):
    one = core.max_share_svar(gdp_infl_tbill, h0=7, h1=7, horizon=10)
    assert one["share_window"] == pytest.approx(1.0, abs=1e-12)
    assert len(one["eigenvalues"]) == 3
    assert max(abs(x) for x in one["eigenvalues"][:-1]) < 1e-10 * one["eigenvalues"][-1]

    k1 = core.max_share_svar(gdp_infl_tbill[:, :1], h1=10, horizon=10)
    assert abs(k1["q"][0]) == 1.0
    assert_allclose(k1["fev_share"], 1.0, rtol=1e-13)
    assert k1["share_window"] == pytest.approx(1.0, abs=1e-13)

    cum = core.max_share_svar(gdp_infl_tbill, h0=2, h1=9, horizon=12, weighting="cumulative")
    assert cum["share_window"] == pytest.approx(cum["eigenvalues"][-1] / 8, rel=1e-12)

    # A VAR(0) has no responses after impact: the window from h = 1 is empty.
    v0 = core.max_share_svar(gdp_infl_tbill, lags=0, h0=1, h1=5, horizon=5)
    assert np.isnan(v0["share_window"])
    assert v0["eigenvalues"] == [0.0, 0.0, 0.0]


# ------------------------------------------------------------------ long run


def long_run_ref(data, p, horizon, trend, order, normalize_impact):
    r = VAR(data).fit(p, trend=trend)
    c1 = r.long_run_effects()
    l = np.linalg.cholesky(c1 @ r.sigma_u @ c1.T)
    lr = np.zeros_like(l)
    for c, shock in enumerate(order):
        lr[:, shock] = l[:, c]
    m = np.eye(len(l)) - r.coefs.sum(axis=0)
    b = m @ lr
    if normalize_impact:
        flip = np.where(np.diag(b) < 0, -1.0, 1.0)
        b, lr = b * flip, lr * flip
    irf = r.ma_rep(horizon) @ b
    acc = np.cumsum(irf**2, axis=0)
    return dict(impact=b, long_run=lr, long_run_multiplier=c1, irf=irf, cumulative_irf=np.cumsum(irf, axis=0),
                fevd=acc / acc.sum(axis=2, keepdims=True))


@pytest.mark.parametrize("restrictions,order", [
    (None, [0, 1]),
    ([(0, 1)], [0, 1]),
    ([(0, 1), (0, 1)], [0, 1]),
    ([(0, 0)], [1, 0]),
])
@pytest.mark.parametrize("normalize", ["long_run", "impact"])
@pytest.mark.parametrize("p,trend", [(2, "c"), (4, "n")])
def test_long_run_matches_numpy(core, bq, restrictions, order, normalize, p, trend):
    got = core.long_run_svar(bq, lags=p, horizon=16, trend=trend, restrictions=restrictions, normalize=normalize)
    assert list(got) == ["impact", "long_run", "long_run_multiplier", "irf", "cumulative_irf", "fevd"]
    want = long_run_ref(bq, p, 16, trend, order, normalize == "impact")
    for key, value in want.items():
        close(got[key], value, np.abs(value).max())
    assert_allclose(np.asarray(got["fevd"]).sum(axis=2), 1.0, rtol=1e-13)
    lr = np.asarray(got["long_run"])
    if normalize == "impact":
        assert (np.diag(got["impact"]) >= 0).all()
    else:
        for c, shock in enumerate(order):
            assert lr[c, shock] > 0
    if restrictions == [(0, 0)]:
        assert lr[0, 0] == 0.0


def test_long_run_three_variables_and_horizon_zero(core, gdp_infl_tbill):
    got = core.long_run_svar(gdp_infl_tbill, horizon=0, restrictions=[(0, 2), (1, 2), (0, 0)])
    want = long_run_ref(gdp_infl_tbill, 2, 0, "c", [1, 0, 2], False)
    for key, value in want.items():
        close(got[key], value, np.abs(value).max())
    assert len(got["irf"]) == len(got["cumulative_irf"]) == len(got["fevd"]) == 1


# ------------------------------------------------------------------ proxy


def proxy_ref(data, m, p, horizon, nv, unit, robust):
    r = VAR(data).fit(p)
    u = r.resid
    ok = np.isfinite(m)
    mo, uo = m[ok], u[ok]
    cov = (uo - uo.mean(axis=0)).T @ (mo - mo.mean()) / ok.sum()
    impact = unit * cov / cov[nv]
    model = sm.OLS(uo[:, nv], sm.add_constant(mo))
    f = model.fit(cov_type="HC1").tvalues[1] ** 2 if robust else model.fit().fvalue
    x = np.linalg.solve(r.sigma_u, impact)
    return dict(irf=r.ma_rep(horizon) @ impact, impact=impact, relative_impact=cov / cov[nv], first_stage_f=f,
                reliability=model.fit().rsquared, cov_um=cov, n_proxy=int(ok.sum()), shock=u @ x / (impact @ x))


def instrument(data, p, seed=3, missing=()):
    """A noisy proxy of the VAR's third residual, on the data rows."""
    u = VAR(data).fit(p).resid
    rng = np.random.default_rng(seed)
    m = np.concatenate([np.full(p, np.nan), 0.8 * u[:, 2] + 0.5 * u[:, 2].std() * rng.standard_normal(len(u))])
    m[list(missing)] = np.nan
    return m


@pytest.mark.parametrize("kwargs", [
    dict(),
    dict(norm_var=2, unit=0.25, horizon=20),
    dict(robust_f=False, lags=3, missing=[10, 11, 40, 150]),
    dict(source="simulated", norm_var=1, unit=-1.5),
])
def test_proxy_matches_statsmodels(core, gdp_infl_tbill, kwargs):
    kwargs = dict(kwargs)
    data = stable_var1() if kwargs.pop("source", "macro") == "simulated" else gdp_infl_tbill
    args = dict(lags=2, horizon=12, norm_var=0, unit=1.0, robust_f=True)
    missing = kwargs.pop("missing", ())
    args.update(kwargs)
    m = instrument(data, args["lags"], missing=missing)
    got = core.proxy_svar(data, m, **args)
    assert list(got) == ["irf", "impact", "relative_impact", "first_stage_f", "reliability", "cov_um", "n_proxy",
                         "shock"]
    assert isinstance(got["irf"], list) and isinstance(got["impact"], np.ndarray)
    want = proxy_ref(data, m[args["lags"]:], args["lags"], args["horizon"], args["norm_var"], args["unit"],
                     args["robust_f"])
    for key, value in want.items():
        close(got[key], value, np.abs(value).max())
    assert got["n_proxy"] == len(data) - args["lags"] - len(missing)
    assert got["impact"][args["norm_var"]] == args["unit"]


def test_proxy_alignment_missing_and_unit(core, gdp_infl_tbill):
    m = instrument(gdp_infl_tbill, 2, missing=[20, 21])
    base = core.proxy_svar(gdp_infl_tbill, m)
    short = core.proxy_svar(gdp_infl_tbill, m[2:])
    for key in base:
        assert_allclose(base[key], short[key], rtol=0, atol=0)
    m_inf = m.copy()
    m_inf[20], m_inf[21] = np.inf, -np.inf
    for key, value in core.proxy_svar(gdp_infl_tbill, m_inf).items():
        assert_allclose(value, base[key], rtol=0, atol=0)

    flipped = core.proxy_svar(gdp_infl_tbill, m, unit=-1.0)
    for key in ["impact", "irf", "shock"]:
        assert_allclose(flipped[key], -np.asarray(base[key]), rtol=1e-14)
    for key in ["relative_impact", "cov_um", "first_stage_f", "reliability"]:
        assert_allclose(flipped[key], base[key], rtol=1e-14)
    assert_allclose(core.proxy_svar(gdp_infl_tbill, m, unit=2.0)["shock"], base["shock"] / 2, rtol=1e-13)


def test_proxy_three_finite_values(core, gdp_infl_tbill):
    m = np.full(len(gdp_infl_tbill), np.nan)
    m[[30, 90, 150]] = [0.4, -1.0, 0.7]
    got = core.proxy_svar(gdp_infl_tbill, m, robust_f=False)
    want = proxy_ref(gdp_infl_tbill, m[2:], 2, 12, 0, 1.0, False)
    for key, value in want.items():
        close(got[key], value, np.abs(value).max())
    m[150] = np.nan
    with pytest.raises(ValueError) as e:
        core.proxy_svar(gdp_infl_tbill, m)
    assert str(e.value) == ("invalid argument: proxy overlap has fewer than 3 finite observations; cannot run the "
                            "first stage")


# ------------------------------------------------------------------ errors

PERMUTATION = ("invalid argument: long-run zero pattern is not a column permutation of the recursive "
               "(lower-triangular) scheme; a general zero restriction is not solvable by a single Cholesky \u2014 "
               "use the planned zero_svar (Rubio-Ramirez-Waggoner-Zha QR) method")
NO_REGRESSORS = ("invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or at least "
                 "one lag")

ERRORS = [
    ("max_share_svar", dict(h0=3, h1=2, sign="x"), "window bounds must satisfy h0 <= h1, got h0=3, h1=2"),
    ("max_share_svar", dict(h1=41, weighting="x"), "window end h1=41 must not exceed horizon=40"),
    ("max_share_svar", dict(weighting="x", sign="x"), 'unknown weighting "x"; expected "window" or "cumulative"'),
    ("max_share_svar", dict(trend="x", sign="x"), 'unknown sign "x"; expected "cumsum", "impact", or "none"'),
    ("max_share_svar", dict(trend="x", target=9), 'unknown trend "x"; expected "c" or "n"'),
    ("max_share_svar", dict(lags=0, trend="n", target=9), NO_REGRESSORS),
    ("max_share_svar", dict(target=3), "restriction out of range: target index 3 is not below the bound 3"),
    ("max_share_svar", dict(exclude_impact=True, sign="impact"),
     'invalid argument: sign="impact" is invalid with exclude_impact=true (impact response is zero)'),
    ("max_share_svar", dict(cols=1, exclude_impact=True),
     "invalid argument: exclude_impact requires k >= 2 (the null space of the impact row is empty)"),
    ("long_run_svar", dict(normalize="x", trend="x", restrictions=[(5, 5)]),
     'unknown normalize "x"; expected "long_run" or "impact"'),
    ("long_run_svar", dict(trend="x", restrictions=[(5, 5)]), 'unknown trend "x"; expected "c" or "n"'),
    ("long_run_svar", dict(lags=0, restrictions=[(5, 5)]),
     "invalid argument: coefs must contain at least one VAR lag matrix"),
    ("long_run_svar", dict(cols=1, restrictions=[(5, 5)]),
     "invalid argument: long-run identification needs at least 2 variables"),
    ("long_run_svar", dict(restrictions=[(0, 1), (3, 0)]),
     "restriction out of range: long-run-zero variable index index 3 is not below the bound 3"),
    ("long_run_svar", dict(restrictions=[(0, 3)]),
     "restriction out of range: long-run-zero shock index index 3 is not below the bound 3"),
    ("long_run_svar", dict(cols=2, restrictions=[(1, 0)]), PERMUTATION),
    ("long_run_svar", dict(cols=2, restrictions=[]), PERMUTATION),
    ("proxy_svar", dict(rows=100, proxy_len=97, trend="x"), 'unknown trend "x"; expected "c" or "n"'),
    ("proxy_svar", dict(rows=100, proxy_len=97, norm_var=7),
     "proxy length 97 must equal the number of observations 100 or the residual sample length 98"),
    ("proxy_svar", dict(norm_var=3, unit=0.0), "restriction out of range: norm_var index 3 is not below the bound 3"),
    ("proxy_svar", dict(unit=0.0), "invalid argument: unit (the impact size on norm_var) must be nonzero and finite"),
    ("proxy_svar", dict(unit=np.nan), "invalid argument: unit (the impact size on norm_var) must be nonzero and finite"),
    ("proxy_svar", dict(proxy_const=True),
     "invalid argument: gamma[norm_var] is zero: the instrument has no first-stage relevance for norm_var"),
]


@pytest.mark.parametrize("func,kwargs,message", ERRORS)
def test_errors_in_order(core, gdp_infl_tbill, func, kwargs, message):
    kwargs = dict(kwargs)
    data = gdp_infl_tbill[:kwargs.pop("rows", len(gdp_infl_tbill)), :kwargs.pop("cols", 3)]
    args = [data]
    if func == "proxy_svar":
        m = instrument(gdp_infl_tbill, 2)[:kwargs.pop("proxy_len", len(data))]
        if kwargs.pop("proxy_const", False):
            m = np.full_like(m, 2.0)
        args.append(m)
    with pytest.raises(ValueError) as e:
        getattr(core, func)(*args, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("func", ["max_share_svar", "long_run_svar", "proxy_svar"])
def test_huge_horizon_is_memory_error(core, gdp_infl_tbill, func):
    args = [gdp_infl_tbill, instrument(gdp_infl_tbill, 2)] if func == "proxy_svar" else [gdp_infl_tbill]
    extra = dict(h1=0) if func == "max_share_svar" else {}
    with pytest.raises(MemoryError):
        getattr(core, func)(*args, horizon=2**40, **extra)


def test_restriction_list_conversion(core, bq):
    with pytest.raises(TypeError):
        core.long_run_svar(bq, restrictions="01")
    with pytest.raises(ValueError, match="expected tuple of length 2"):
        core.long_run_svar(bq, restrictions=[(0, 1, 2)])
    with pytest.raises(TypeError):
        core.long_run_svar(bq, restrictions=[[0, 1]])


def test_docstrings(core):
    assert core.long_run_svar.__doc__.startswith(
        "Blanchard-Quah long-run SVAR: closed-form structural IRFs under the\nrecursive frequency-zero restriction."
        "\n\nReturns `impact` (B)")
    assert core.max_share_svar.__text_signature__ == (
        '(data, lags=2, target=0, h0=0, h1=40, horizon=40, trend="c", exclude_impact=False, weighting="window", '
        'sign="cumsum")')
    assert core.proxy_svar.__doc__.endswith("moving-block\nbootstrap (documented v2 extension).")
    assert "maximal \u2014 the leading eigenvector" in core.max_share_svar.__doc__
