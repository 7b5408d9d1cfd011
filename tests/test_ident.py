"""Structural identification: the sign-restriction sampler and the Fry-Pagan
median target replayed draw by draw in NumPy (Philox substreams, Bartlett
posterior draws, Haar rotations from numpy.linalg.qr, numpy.quantile bands),
and the structural FEVD against statsmodels and NumPy."""
import numpy as np
import pytest
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR

from test_bayes import PhiloxReplay, closed_form, replay_one

PROBS = [0.05, 0.16, 0.50, 0.84, 0.95]


# ------------------------------------------------------------------ replays


def haar(n, rs):
    """n^2 normals column by column, QR with diag(R) made positive."""
    a = np.array([rs.normal() for _ in range(n * n)]).reshape(n, n, order="F")
    q, r = np.linalg.qr(a)
    return q * np.where(np.diag(r) < 0, -1.0, 1.0)


def negative(word):
    return {"+": False, "positive": False, "-": True, "negative": True}[word]


def orient(theta, restrictions):
    """Orientation per shock (+1 tried first), or None."""
    n = theta.shape[1]
    o = np.ones(n)
    for e in sorted({int(r[1]) for r in restrictions}):
        mine = [r for r in restrictions if int(r[1]) == e]
        for sgn in (1.0, -1.0):
            ok = all((sgn * theta[int(h), int(i), e] < 0) if negative(w) else (sgn * theta[int(h), int(i), e] > 0)
                     for i, _, h, w in mine)
            if ok:
                o[e] = sgn
                break
        else:
            return None
    return o


def replay_sign(data, restrictions, p=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2):
    ref = closed_form(data, p, lambda1=lambda1)
    n = data.shape[1]
    accepted, tried = [], 0
    for child in np.random.SeedSequence(seed).spawn(n_draws):
        rs = PhiloxReplay(child)
        chol = replay_one(ref, p, horizon, rs)
        for t in range(1, max_tries + 1):
            theta = chol @ haar(n, rs)
            o = orient(theta, restrictions)
            if o is not None:
                accepted.append(theta * o)
                tried += t
                break
        else:
            tried += max_tries
    return np.array(accepted).reshape(-1, horizon + 1, n, n), tried


def assert_close(got, want):
    got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
    assert got.shape == want.shape
    assert_allclose(got, want, rtol=1e-8, atol=1e-8 * np.nanmax(np.abs(want)))


class Sub(tuple):
    pass


I64 = np.int64

# (columns, restrictions, kwargs): restricted cells are far from zero.
SIGN_CASES = [
    ([0], [(0, 0, 0, "negative")], dict(n_draws=12, horizon=3)),
    ([0, 2], [(0, 0, 0, "+"), (1, 0, 0, "+")], dict(n_draws=25, horizon=4, seed=7)),
    ([0, 2, 3], [(I64(0), I64(0), I64(0), "+"), (True, 0, 0, "positive"), (1, 1, 0, "-"),
                 (2, True, 0, "+")], dict(n_draws=30, horizon=6, seed=2**64 - 1, lags=3)),
    ([0, 1, 2, 3], [Sub((0, 0, 0, "+")), (1, 0, 0, "+"), (3, 3, 0, "negative"), (2, 3, 0, "-")],
     dict(n_draws=20, horizon=2, max_tries=1, seed=3, lambda1=0.5)),
]


@pytest.mark.parametrize("cols,restrictions,kwargs", SIGN_CASES)
def test_sign_sampler_replays_numpy(core, gdp_cons_infl_tbill, cols, restrictions, kwargs):
    data = gdp_cons_infl_tbill[:, cols]
    kw = dict(dict(lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2), **kwargs)
    draws, tried = replay_sign(data, restrictions, kw["lags"], kw["horizon"], kw["n_draws"], kw["max_tries"],
                               kw["seed"], kw["lambda1"])
    got = core.sign_restricted_svar(data, restrictions, **kwargs)
    assert list(got) == ["probs", "quantiles", "set_min", "set_max", "diagnostics"]
    assert got["probs"] == PROBS
    assert len(draws) > 0
    assert_close(got["quantiles"], np.moveaxis(np.quantile(draws, PROBS, axis=0, method="linear"), 0, -1))
    assert_close(got["set_min"], draws.min(axis=0))
    assert_close(got["set_max"], draws.max(axis=0))
    assert got["diagnostics"] == {"posterior_draws_used": kw["n_draws"], "rotations_tried": tried,
                                  "accepted": len(draws), "acceptance_rate": len(draws) / tried}

    # The same draws through the Fry-Pagan median target, for both targets.
    restricted = sorted({int(r[1]) for r in restrictions})
    for target, shocks in (("restricted", restricted), ("all", range(len(cols)))):
        fp = core.fry_pagan_svar(data, restrictions, **kwargs, target=target)
        assert list(fp) == ["median_target_irf", "median_irf", "mt_index", "mt_statistic", "n_accepted",
                            "diagnostics"]
        med = np.median(draws, axis=0)
        cells = draws[:, :, :, list(shocks)]
        sd = cells.std(axis=0)
        keep = sd > 0
        z = (cells - med[:, :, list(shocks)]) / np.where(keep, sd, 1.0)
        stat = np.sum(np.where(keep, z, 0.0) ** 2, axis=(1, 2, 3))
        assert_close(fp["median_irf"], med)
        assert fp["mt_index"] == int(np.argmin(stat))
        assert_allclose(fp["mt_statistic"], stat.min(), rtol=1e-8)
        assert_close(fp["median_target_irf"], draws[fp["mt_index"]])
        assert fp["n_accepted"] == len(draws)
        assert fp["diagnostics"] == got["diagnostics"]


RESTR3 = [(0, 0, 0, "+"), (1, 0, 0, "+"), (1, 1, 0, "-"), (2, 1, 0, "+")]


def test_sign_properties(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    r = core.sign_restricted_svar(data, RESTR3, horizon=8, n_draws=60, seed=11)
    q, lo, hi = (np.array(r[k]) for k in ("quantiles", "set_min", "set_max"))
    assert np.all(lo[..., None] <= q) and np.all(q <= hi[..., None])
    for i, j, h, w in RESTR3:
        if w == "+":
            assert lo[h, i, j] > 0
        else:
            assert hi[h, i, j] < 0
    # The words give the same run as the symbols; the same seed the same run.
    words = [(i, j, h, {"+": "positive", "-": "negative"}[w]) for i, j, h, w in RESTR3]
    assert core.sign_restricted_svar(data, words, horizon=8, n_draws=60, seed=11) == r


def test_more_tries_never_change_an_accepted_draw(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    seen = 0
    for seed in range(12):
        small = core.sign_restricted_svar(data, RESTR3, horizon=3, n_draws=1, max_tries=2, seed=seed)
        big = core.sign_restricted_svar(data, RESTR3, horizon=3, n_draws=1, max_tries=50, seed=seed)
        if small["diagnostics"]["accepted"]:
            seen += 1
            assert big["quantiles"] == small["quantiles"]
            assert big["diagnostics"]["rotations_tried"] == small["diagnostics"]["rotations_tried"]
    assert seen > 0
    # A draw kept by n_draws = 1 is the first draw of a longer run.
    one = core.fry_pagan_svar(data, RESTR3, horizon=3, n_draws=1, seed=4, max_tries=400)
    many = core.fry_pagan_svar(data, RESTR3, horizon=3, n_draws=5, seed=4, max_tries=400, target="all")
    assert one["mt_index"] == 0 and one["mt_statistic"] == 0.0
    assert one["median_target_irf"] == one["median_irf"]
    assert many["n_accepted"] == 5 and one["n_accepted"] == 1


def test_unsatisfiable_restrictions(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2]]
    r = core.sign_restricted_svar(data, [(0, 0, 0, "+"), (0, 0, 0, "-")], horizon=2, n_draws=7, max_tries=5)
    assert np.all(np.isnan(r["quantiles"])) and np.all(np.isnan(r["set_min"])) and np.all(np.isnan(r["set_max"]))
    assert np.array(r["quantiles"]).shape == (3, 2, 2, 5)
    assert r["diagnostics"] == {"posterior_draws_used": 7, "rotations_tried": 35, "accepted": 0,
                                "acceptance_rate": 0.0}
    with pytest.raises(ValueError) as e:
        core.fry_pagan_svar(data, [(0, 0, 0, "+"), (0, 0, 0, "-")], horizon=2, n_draws=7, max_tries=5, target="x")
    assert str(e.value) == 'unknown target "x"; expected "restricted" or "all"'
    with pytest.raises(ValueError) as e:
        core.fry_pagan_svar(data, [(0, 0, 0, "+"), (0, 0, 0, "-")], horizon=2, n_draws=7, max_tries=5)
    assert str(e.value) == "invalid argument: median_target requires at least one accepted draw"


# ------------------------------------------------------------------- errors

OOR = "restriction out of range: {} index {} is not below the bound {}"
SPAWN = ("random-stream failure: cannot spawn 4294967297 children: only 4294967296 spawn-key indices remain "
         "(u32 limit)")
UNKNOWN_SIGN = 'unknown sign {}; expected "+" or "-"'

# (data kind, restrictions, kwargs, message), each case also showing that the
# check before it passed and the check after it is not reached.
SIGN_ERRORS = [
    ("nan", [(9, 0, 0, "x")], dict(n_draws=0), "non-finite value (NaN or infinity) in data"),
    ("ok", [(9, 0, 0, "x")], dict(lags=0), "invalid argument: lag length p must be at least 1"),
    ("ok", [(0, 0, 0, "+"), (9, 0, 0, 'a"b\\')], dict(n_draws=0), UNKNOWN_SIGN.format('"a\\"b\\\\"')),
    ("ok", [(0, 0, 0, "Positive")], {}, UNKNOWN_SIGN.format('"Positive"')),
    ("ok", [(0, 0, 0, " +")], {}, UNKNOWN_SIGN.format('" +"')),
    ("ok", [(0, 0, 0, "")], {}, UNKNOWN_SIGN.format('""')),
    ("ok", [], dict(n_draws=0), "invalid argument: at least one sign restriction is required to identify a set"),
    ("ok", [(0, 0, 0, "+"), (3, 0, 0, "+")], dict(n_draws=0), OOR.format("response variable", 3, 3)),
    ("ok", [(0, 3, 0, "+")], dict(n_draws=0), OOR.format("structural shock", 3, 3)),
    ("ok", [(0, 0, 13, "+")], dict(n_draws=0), OOR.format("restriction horizon", 13, 13)),
    ("ok", [(0, 0, 3, "+")], dict(horizon=2), OOR.format("restriction horizon", 3, 3)),
    ("ok", [(0, 0, 0, "+")], dict(n_draws=0, max_tries=0), "invalid argument: n_posterior_draws must be at least 1"),
    ("ok", [(0, 0, 0, "+")], dict(max_tries=0), "invalid argument: max_tries_per_draw must be at least 1"),
    ("ok", [(0, 0, 0, "+")], dict(n_draws=2**32 + 1, horizon=0), SPAWN),
]


def _data(kind, gdp_cons_infl_tbill):
    d = gdp_cons_infl_tbill[:60, [0, 2, 3]].copy()
    if kind == "nan":
        d[4, 1] = np.nan
    return d


@pytest.mark.parametrize("func", ["sign_restricted_svar", "fry_pagan_svar"])
@pytest.mark.parametrize("kind,restrictions,kwargs,message", SIGN_ERRORS)
def test_sign_errors(core, gdp_cons_infl_tbill, func, kind, restrictions, kwargs, message):
    if func == "fry_pagan_svar":
        kwargs = dict(kwargs, target="bad")
    with pytest.raises(ValueError) as e:
        getattr(core, func)(_data(kind, gdp_cons_infl_tbill), restrictions, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("target", ["All", "restricted ", "", 'q"'])
def test_fry_pagan_target_checked_after_sampling(core, gdp_cons_infl_tbill, target):
    with pytest.raises(ValueError) as e:
        core.fry_pagan_svar(_data("ok", gdp_cons_infl_tbill), RESTR3, horizon=2, n_draws=3, target=target)
    assert str(e.value) == 'unknown target {}; expected "restricted" or "all"'.format(
        '"' + target.replace('"', '\\"') + '"')


@pytest.mark.parametrize("restrictions,exc,text", [
    ([[0, 0, 0, "+"]], TypeError, "'list' object is not an instance of 'tuple'"),
    ([(0, 0, 0, "+", 1)], ValueError, "expected tuple of length 4, but got tuple of length 5"),
    ([(0, 0, 0)], ValueError, "expected tuple of length 4, but got tuple of length 3"),
    ("((0, 0, 0, '+'),)", TypeError, None),
    (5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ([(0.0, 0, 0, "+")], TypeError, None),
    ([(0, -1, 0, "+")], OverflowError, None),
    ([(0, 0, 0, 1)], TypeError, "'int' object is not an instance of 'str'"),
    ([(0, 0, 2**64, "+")], OverflowError, None),
])
@pytest.mark.parametrize("func", ["sign_restricted_svar", "fry_pagan_svar"])
def test_restriction_conversion(core, gdp_cons_infl_tbill, func, restrictions, exc, text):
    # Conversion precedes the NaN data check.
    with pytest.raises(exc) as e:
        getattr(core, func)(_data("nan", gdp_cons_infl_tbill), restrictions)
    assert type(e.value) is exc
    if text is not None:
        assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'restrictions'"]


@pytest.mark.parametrize("kwargs", [dict(horizon=2**62), dict(horizon=2**64 - 1)])
def test_huge_horizon(core, gdp_cons_infl_tbill, kwargs):
    with pytest.raises((MemoryError, ValueError)):
        core.sign_restricted_svar(_data("ok", gdp_cons_infl_tbill), [(0, 0, 0, "+")], n_draws=1, **kwargs)
    with pytest.raises((MemoryError, ValueError)):
        core.structural_fevd(_data("ok", gdp_cons_infl_tbill), **kwargs)


# ---------------------------------------------------------- structural FEVD


def statsmodels_fevd(data, p, horizon, trend):
    return np.transpose(VAR(data).fit(p, trend=trend).fevd(horizon + 1).decomp, (1, 0, 2))


@pytest.mark.parametrize("cols,p,horizon,trend", [
    ([0, 2, 3], 2, 10, "c"), ([0, 1, 2, 3], 4, 6, "n"), ([0, 3], 1, 0, "c"), ([0, 2], 3, 5, "n"),
])
@pytest.mark.parametrize("sigma", ["dfadj", "mle"])
def test_structural_fevd_cholesky_matches_statsmodels(core, gdp_cons_infl_tbill, cols, p, horizon, trend, sigma):
    data = gdp_cons_infl_tbill[:, cols]
    got = core.structural_fevd(data, p, horizon, trend, sigma=sigma)
    assert list(got) == ["fevd", "impact"]
    assert_allclose(got["fevd"], statsmodels_fevd(data, p, horizon, trend), rtol=0, atol=1e-9)
    res = VAR(data).fit(p, trend=trend)
    cov = res.sigma_u if sigma == "dfadj" else res.sigma_u_mle
    assert_allclose(got["impact"], np.linalg.cholesky(cov), rtol=1e-10, atol=1e-12)
    # The documented relation to var_fevd.
    vf = np.array(core.var_fevd(data, p, horizon + 1, trend))
    assert_allclose(got["fevd"], np.transpose(vf, (1, 0, 2)), rtol=0, atol=1e-12)


def rotation(theta):
    c, s = np.cos(theta), np.sin(theta)
    q = np.eye(3)
    q[:2, :2] = [[c, -s], [s, c]]
    return q


@pytest.mark.parametrize("make", [
    lambda chol: chol @ rotation(0.7),
    lambda chol: np.array([[1.0, -0.4, 0.2], [0.3, 2.0, 0.0], [-0.5, 0.1, 0.8]]),
    lambda chol: np.asfortranarray(chol @ rotation(-1.2)),
    lambda chol: np.column_stack([chol[:, 0], np.zeros(3), chol[:, 2]]),
])
def test_structural_fevd_given_impact(core, gdp_cons_infl_tbill, make):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    res = VAR(data).fit(2)
    impact = make(np.linalg.cholesky(res.sigma_u))
    theta = res.ma_rep(7) @ impact
    acc = np.cumsum(theta**2, axis=0)
    want = acc / acc.sum(axis=2, keepdims=True)
    got = core.structural_fevd(data, 2, 7, impact=impact, sigma="anything")
    assert_allclose(got["fevd"], want, rtol=0, atol=1e-10)
    assert got["impact"] == np.asarray(impact).tolist()
    zero = ~np.any(impact, axis=0)
    assert np.all(np.array(got["fevd"])[:, :, zero] == 0.0)
    # The Cholesky factor as impact gives the default decomposition.
    chol = core.structural_fevd(data, 2, 7)
    assert_allclose(core.structural_fevd(data, 2, 7, impact=np.array(chol["impact"]))["fevd"], chol["fevd"],
                    rtol=0, atol=1e-12)


FEVD_ERRORS = [
    (dict(trend="ct", impact=np.ones((2, 2))), 'unknown trend "ct"; expected "c" or "n"'),
    (dict(data="nan", impact=np.ones((2, 2))), None),
    (dict(impact=np.ones((2, 3)), sigma="x"), "impact must be 3x3, got 2x3"),
    (dict(lags=0, impact=np.eye(3)), "invalid argument: lag length p must be at least 1"),
    (dict(lags=0), "invalid argument: lag length p must be at least 1"),
    (dict(lags=0, trend="n"),
     "invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or at least one lag"),
    (dict(impact=np.array([[1.0, 0, 0], [0, np.nan, 0], [0, 0, 1]])),
     "non-finite value (NaN or infinity) in impact"),
    (dict(impact=np.array([[1.0, 0, 0], [0, 0, 0], [0, 0, 1]])),
     "invalid argument: forecast MSE diagonal in structural_fevd is not positive (degenerate impact matrix)"),
    (dict(sigma="MLE"), 'unknown sigma "MLE"; expected "dfadj" or "mle"'),
    (dict(sigma="MLE", lags=0), 'unknown sigma "MLE"; expected "dfadj" or "mle"'),
]


@pytest.mark.parametrize("kwargs,message", FEVD_ERRORS)
def test_structural_fevd_errors(core, gdp_cons_infl_tbill, kwargs, message):
    kwargs = dict(kwargs)
    data = _data(kwargs.pop("data", "ok"), gdp_cons_infl_tbill)
    if message is None:  # the VAR fit's own text
        with pytest.raises(ValueError) as want:
            core.var_fit(data)
        message = str(want.value)
    with pytest.raises(ValueError) as e:
        core.structural_fevd(data, **kwargs)
    assert str(e.value) == message


def test_signatures(core):
    import inspect

    assert str(inspect.signature(core.sign_restricted_svar)) == (
        "(data, restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2)")
    assert str(inspect.signature(core.fry_pagan_svar)) == (
        "(data, restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2, "
        "target='restricted')")
    assert str(inspect.signature(core.structural_fevd)) == (
        "(data, lags=2, horizon=10, trend='c', impact=None, sigma='dfadj')")
    assert "`fevd[h][i][j]` equals\n`var_fevd(data, lags, horizon + 1, trend)[i][h][j]`." in core.structural_fevd.__doc__


# ----------------------------------------------------------- zero and sign


def zero_rotation(chol, zeros, rs):
    """Column recursion of Rubio-Ramirez, Waggoner and Zha (2010): shocks by
    zero count, one modified Gram-Schmidt pass over the placed columns and
    the restriction rows (dependent rows dropped at 1e-10), then n normals."""
    n = chol.shape[1]
    count = [sum(1 for z in zeros if z[1] == j) for j in range(n)]
    order = sorted(range(n), key=lambda j: -count[j])
    q = np.zeros((n, n))
    placed = []
    for j in order:
        basis = [q[:, c] for c in placed]
        for i, jj, h in zeros:
            if jj != j:
                continue
            r = chol[h][i].copy()
            u = r @ r
            if u == 0:
                continue
            for b in basis:
                r = r - (b @ r) * b
            v = r @ r
            if np.sqrt(v) > np.sqrt(u) * 1e-10:
                basis.append(r / np.sqrt(v))
        x = np.array([rs.normal() for _ in range(n)])
        for b in basis:
            x = x - (b @ x) * b
        q[:, j] = x / np.linalg.norm(x)
        placed.append(j)
    return q


def replay_zero_sign(data, signs, zeros, p=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2):
    ref = closed_form(data, p, lambda1=lambda1)
    n = data.shape[1]
    zeros = list(dict.fromkeys((int(a), int(b), int(c)) for a, b, c in zeros))
    kept, tried = [], 0
    for child in np.random.SeedSequence(seed).spawn(n_draws):
        rs = PhiloxReplay(child)
        chol = replay_one(ref, p, horizon, rs)
        if signs:
            for _ in range(max_tries):
                theta = chol @ zero_rotation(chol, zeros, rs)
                tried += 1
                o = orient(theta, signs)
                if o is not None:
                    kept.append(theta * o)
                    break
        else:
            theta = chol @ zero_rotation(chol, zeros, rs)
            tried += 1
            kept.append(theta * np.where(np.diag(theta[0]) < 0, -1.0, 1.0))
    return np.array(kept).reshape(-1, horizon + 1, n, n), tried


ZERO_CASES = [
    # zeros only (diagonal rule), and a zero at horizon 2
    ([0, 2, 3], [], [(0, 2, 0), (1, 2, 2)], dict(n_draws=25, horizon=4)),
    # zeros with signs, a duplicated zero
    ([0, 2, 3], [(2, 2, 0, "+"), (0, 0, 0, "positive")], [(0, 2, 0), (0, 2, 0), (1, 1, 0)],
     dict(n_draws=30, horizon=3, seed=9)),
    # signs with an empty zero list
    ([0, 2], [(0, 0, 0, "+"), (1, 0, 0, "+")], [], dict(n_draws=20, horizon=5, seed=1)),
    # n = 4, NumPy integer and bool indices, the largest seed
    ([0, 1, 2, 3], [(I64(3), I64(3), 0, "-")], [(0, 3, 0), (True, 3, I64(0)), (0, 2, 1)],
     dict(n_draws=15, horizon=2, seed=2**64 - 1, lags=1, max_tries=3)),
]


@pytest.mark.parametrize("weighted", [True, False])
@pytest.mark.parametrize("cols,signs,zeros,kwargs", ZERO_CASES)
def test_zero_sign_replays_numpy(core, gdp_cons_infl_tbill, cols, signs, zeros, kwargs, weighted):
    data = gdp_cons_infl_tbill[:, cols]
    kw = dict(dict(lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, lambda1=0.2), **kwargs)
    draws, tried = replay_zero_sign(data, signs, zeros, kw["lags"], kw["horizon"], kw["n_draws"], kw["max_tries"],
                                    kw["seed"], kw["lambda1"])
    got = core.zero_sign_svar(data, signs, zeros, **kwargs, weighted=weighted)
    assert list(got) == ["probs", "quantiles", "set_min", "set_max", "weights", "ess", "diagnostics"]
    m = len(draws)
    assert m > 0
    assert_close(got["quantiles"], np.moveaxis(np.quantile(draws, PROBS, axis=0, method="linear"), 0, -1))
    assert_close(got["set_min"], draws.min(axis=0))
    assert_close(got["set_max"], draws.max(axis=0))
    assert got["weights"] == [1.0 / m] * m and got["ess"] == float(m)
    assert got["diagnostics"] == {"posterior_draws_used": kw["n_draws"], "rotations_tried": tried, "accepted": m,
                                  "acceptance_rate": m / tried}
    lo, hi = np.array(got["set_min"]), np.array(got["set_max"])
    for i, j, h in zeros:
        assert abs(lo[int(h), int(i), int(j)]) < 1e-10 and abs(hi[int(h), int(i), int(j)]) < 1e-10
    for i, j, h, w in signs:
        assert (hi[int(h), int(i), int(j)] < 0) if negative(w) else (lo[int(h), int(i), int(j)] > 0)


def test_zero_sign_triangular_zeros_give_cholesky_draws(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    got = core.zero_sign_svar(data, [], [(0, 1, 0), (0, 2, 0), (1, 2, 0)], horizon=5, n_draws=20, seed=4)
    ref = closed_form(data, 2)
    chol = np.array([replay_one(ref, 2, 5, PhiloxReplay(c)) for c in np.random.SeedSequence(4).spawn(20)])
    assert_close(got["set_min"], chol.min(axis=0))
    assert_close(got["set_max"], chol.max(axis=0))
    assert_close(got["quantiles"], np.moveaxis(np.quantile(chol, PROBS, axis=0), 0, -1))
    assert got["diagnostics"] == {"posterior_draws_used": 20, "rotations_tried": 20, "accepted": 20,
                                  "acceptance_rate": 1.0}


def test_zero_on_own_shock_and_nothing_kept(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    r = core.zero_sign_svar(data, [], [(1, 1, 0)], horizon=2, n_draws=30, seed=2)
    lo, hi = np.array(r["set_min"])[0], np.array(r["set_max"])[0]
    assert abs(lo[1, 1]) < 1e-10 and abs(hi[1, 1]) < 1e-10
    assert lo[0, 0] >= 0 and lo[2, 2] >= 0

    r = core.zero_sign_svar(data, [(0, 0, 0, "+"), (0, 0, 0, "-")], [(0, 1, 0)], horizon=2, n_draws=6,
                            max_tries=4)
    assert np.all(np.isnan(r["quantiles"])) and np.all(np.isnan(r["set_min"])) and np.all(np.isnan(r["set_max"]))
    assert np.array(r["quantiles"]).shape == (3, 3, 3, 5)
    assert r["weights"] == [] and r["ess"] == 0.0
    assert r["diagnostics"] == {"posterior_draws_used": 6, "rotations_tried": 24, "accepted": 0,
                                "acceptance_rate": 0.0}


def test_zero_duplicates_are_counted_once(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, [0, 2, 3]]
    one = core.zero_sign_svar(data, [], [(0, 2, 0)], horizon=2, n_draws=5)
    many = core.zero_sign_svar(data, [], [(0, 2, 0)] * 200_000 + [(0, 2, 0)], horizon=2, n_draws=5)
    assert one == many


ZS_ERRORS = [
    ("nan", [], [], dict(lags=0), "at least one of sign_restrictions / zero_restrictions must be non-empty"),
    ("nan", [(0, 0, 0, "x")], [(9, 0, 0)], dict(n_draws=0), "non-finite value (NaN or infinity) in data"),
    ("ok", [(0, 0, 0, "x")], [(9, 0, 0)], dict(lags=0), "invalid argument: lag length p must be at least 1"),
    ("ok", [(0, 0, 0, "Positive")], [(9, 0, 0)], dict(n_draws=0), UNKNOWN_SIGN.format('"Positive"')),
    ("ok", [(0, 3, 0, "+")], [(9, 0, 0)], dict(n_draws=0), OOR.format("structural shock", 3, 3)),
    ("ok", [(0, 0, 3, "+")], [(0, 0, 9)], dict(horizon=2), OOR.format("restriction horizon", 3, 3)),
    ("ok", [(0, 0, 0, "+")], [(3, 0, 0)], dict(n_draws=0), OOR.format("response variable", 3, 3)),
    ("ok", [], [(0, 3, 0)], dict(n_draws=0), OOR.format("structural shock", 3, 3)),
    ("ok", [], [(0, 0, 0), (0, 0, 13)], dict(n_draws=0), OOR.format("restriction horizon", 13, 13)),
    ("ok", [], [(0, 0, 0), (1, 0, 0), (2, 0, 1)], dict(n_draws=0),
     "invalid argument: zero pattern is infeasible / over-restricted (a shock's null space is empty)"),
    ("ok", [], [(0, 1, 0), (1, 1, 0), (0, 2, 0), (1, 2, 0)], dict(n_draws=0),
     "invalid argument: zero pattern is infeasible / over-restricted (a shock's null space is empty)"),
    ("ok", [], [(0, 1, 0)], dict(n_draws=0, max_tries=0), "invalid argument: n_posterior_draws must be at least 1"),
    ("ok", [(0, 0, 0, "+")], [], dict(max_tries=0), "invalid argument: max_tries_per_draw must be at least 1"),
    ("ok", [], [(0, 1, 0)], dict(n_draws=2**32 + 1, horizon=0), SPAWN),
]


@pytest.mark.parametrize("kind,signs,zeros,kwargs,message", ZS_ERRORS)
def test_zero_sign_errors(core, gdp_cons_infl_tbill, kind, signs, zeros, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.zero_sign_svar(_data(kind, gdp_cons_infl_tbill), signs, zeros, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("signs,zeros,exc,param,text", [
    ([[0, 0, 0, "+"]], [], TypeError, "sign_restrictions", "'list' object is not an instance of 'tuple'"),
    ([], [[0, 1, 0]], TypeError, "zero_restrictions", "'list' object is not an instance of 'tuple'"),
    ([], [(0, 1, 0, "+")], ValueError, "zero_restrictions", "expected tuple of length 3, but got tuple of length 4"),
    ([(0, 1, 0)], [], ValueError, "sign_restrictions", "expected tuple of length 4, but got tuple of length 3"),
    ([], [(0, -1, 0)], OverflowError, "zero_restrictions", None),
    ([], "(0, 1, 0)", TypeError, "zero_restrictions", None),
    ([], [(0, 1.0, 0)], TypeError, "zero_restrictions", None),
])
def test_zero_sign_conversion(core, gdp_cons_infl_tbill, signs, zeros, exc, param, text):
    with pytest.raises(exc) as e:
        core.zero_sign_svar(_data("nan", gdp_cons_infl_tbill), signs, zeros)
    assert type(e.value) is exc
    if text is not None:
        assert str(e.value) == text
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_zero_sign_signature_and_docstring(core):
    import inspect

    assert str(inspect.signature(core.zero_sign_svar)) == (
        "(data, sign_restrictions, zero_restrictions, lags=2, horizon=12, n_draws=500, max_tries=400, seed=0, "
        "lambda1=0.2, weighted=True)")
    doc = core.zero_sign_svar.__doc__
    assert "ARW" not in doc and "importance" not in doc and "reproduces" not in doc
    assert "every entry is 1/accepted" in doc
