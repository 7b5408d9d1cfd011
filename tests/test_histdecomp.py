"""historical_decomposition: the "cholesky" mode against statsmodels and NumPy
(shocks, responses, contributions and the zero-shock baseline), the "sign"
mode against the Minnesota posterior mean and narrative_svar, and the order
of the messages."""
import numpy as np
import pytest
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR

from test_bayes import closed_form

SIGN = [(0, 0, 0, "+"), (2, 0, 0, "+"), (1, 1, 0, "-")]


def random_var1_c02(t, n, seed):
    rng = np.random.default_rng(seed)
    a = 0.5 * np.eye(n) + 0.1 * rng.standard_normal((n, n))
    y = np.zeros((t + 50, n))
    for s in range(1, t + 50):
        y[s] = 0.2 + a @ y[s - 1] + rng.standard_normal(n)
    return y[50:]


def baseline(b, data, p):
    """Zero-shock recursion from the actual pre-sample rows; b intercept row first."""
    n = data.shape[1]
    a = [b[1 + l * n : 1 + (l + 1) * n].T for l in range(p)]
    rows = list(data[:p])
    for _t in range(len(data) - p):
        rows.append(b[0] + sum(a[l] @ rows[-1 - l] for l in range(p)))
    return np.array(rows[p:])


def numpy_cholesky_hd(data, p):
    r = VAR(data).fit(p, trend="c")
    t_eff = len(data) - p
    l = np.linalg.cholesky(r.sigma_u_mle)
    eps = r.resid @ np.linalg.inv(l).T
    theta = r.ma_rep(t_eff - 1) @ l
    hd = np.array([np.einsum("sij,sj->ij", theta[: t + 1], eps[t::-1]) for t in range(t_eff)])
    return baseline(r.params, data, p), hd, eps


def close(a, b, rtol=1e-8):
    a, b = np.asarray(a), np.asarray(b)
    assert_allclose(a, b, rtol=rtol, atol=rtol * np.abs(b).max())


@pytest.mark.parametrize("name, p", [("simulated", 1), ("simulated", 3), ("growth", 2), ("growth", 4)])
def test_cholesky_matches_statsmodels(core, gdp_infl_tbill, name, p):
    data = random_var1_c02(150, 3, 4) if name == "simulated" else gdp_infl_tbill
    out = core.historical_decomposition(data, lags=p)
    assert list(out) == ["times", "baseline", "hd", "shocks"]
    t_eff = len(data) - p
    assert out["times"] == list(range(t_eff))
    base, hd, eps = numpy_cholesky_hd(data, p)
    close(out["baseline"], base)
    close(out["hd"], hd)
    close(out["shocks"], eps)
    total = np.array(out["baseline"]) + np.array(out["hd"]).sum(axis=2)
    assert_allclose(total, data[p:], rtol=1e-10, atol=1e-10 * np.abs(data).max())
    assert_allclose(np.array(out["shocks"]).mean(axis=0), 0, atol=1e-10)


def test_docstring(core):
    f = core.historical_decomposition
    assert f.__doc__.splitlines()[-2:] == [
        "Historical decomposition (Kilian & L\u00fctkepohl 2017, ch.4): per-(time, variable,",
        "shock) structural-shock contributions."]
    assert f.__text_signature__ == (
        '(data, restrictions=..., lags=2, horizon=None, identification="cholesky", n_draws=500, max_tries=400, '
        'seed=0, lambda1=0.2, narrative_restrictions=None, n_weight_draws=200)')


def test_cholesky_horizon(core, gdp_infl_tbill):
    t_eff = len(gdp_infl_tbill) - 2
    ref = core.historical_decomposition(gdp_infl_tbill)
    assert core.historical_decomposition(gdp_infl_tbill, horizon=t_eff - 1) == ref
    assert core.historical_decomposition(gdp_infl_tbill, horizon=2**40) == ref  # not 10^12 responses
    with pytest.raises(ValueError) as e:
        core.historical_decomposition(gdp_infl_tbill, horizon=t_eff - 2)
    assert str(e.value) == "invalid argument: horizon must be at least T_eff - 1 for a complete decomposition"
    # "cholesky" ignores the sign words and the sampler settings.
    assert core.historical_decomposition(gdp_infl_tbill, [(0, 0, 0, "pos")], n_draws=0,
                                         narrative_restrictions=[{}]) == ref


def test_sign_mode(core, gdp_infl_tbill):
    kw = dict(horizon=12, n_draws=60, max_tries=50, seed=4, n_weight_draws=10)
    narrative = [{"type": "shock_sign", "shock": 0, "period": 100, "sign": "+"}]
    out = core.historical_decomposition(gdp_infl_tbill, SIGN, identification="sign", narrative_restrictions=narrative,
                                        **kw)
    assert list(out) == ["times", "probs", "baseline", "hd_quantiles", "hd_set_min", "hd_set_max", "weights",
                         "diagnostics"]
    assert list(out["diagnostics"]) == ["accepted", "acceptance_rate", "ess", "narrative_acceptance_rate",
                                        "min_ptilde"]
    t_eff = len(gdp_infl_tbill) - 2
    assert out["times"] == list(range(t_eff))
    close(out["baseline"], baseline(closed_form(gdp_infl_tbill, 2)["b_bar"], gdp_infl_tbill, 2))
    q = np.array(out["hd_quantiles"])
    assert q.shape == (t_eff, 3, 3, 5)
    lo, hi = np.array(out["hd_set_min"]), np.array(out["hd_set_max"])
    assert np.all(lo[..., None] <= q) and np.all(q <= hi[..., None])
    ref = core.narrative_svar(gdp_infl_tbill, SIGN, narrative, **kw)
    assert out["weights"] == ref["weights"]
    assert {k: ref["diagnostics"][k] for k in out["diagnostics"]} == out["diagnostics"]
    kw.pop("horizon")
    assert core.historical_decomposition(gdp_infl_tbill, SIGN, identification="sign", narrative_restrictions=narrative,
                                         **kw) == out


@pytest.mark.parametrize("s, sign", [(60, "+"), (120, "+"), (60, "-")])
def test_contribution_sign_one_period(core, gdp_infl_tbill, s, sign):
    # A sign restriction on the same shock makes both orientations occur; the
    # contribution in period s keeps its required sign under each.
    narrative = [{"type": "contribution_sign", "variable": 0, "shock": 0, "start": s, "end": s, "sign": sign}]
    out = core.historical_decomposition(gdp_infl_tbill, [(1, 0, 0, "+")], identification="sign", n_draws=200,
                                        max_tries=50, n_weight_draws=10, narrative_restrictions=narrative)
    assert out["diagnostics"]["accepted"] > 0
    if sign == "+":
        assert out["hd_set_min"][s][0][0] > 0
    else:
        assert out["hd_set_max"][s][0][0] < 0


@pytest.mark.parametrize("data_rows, args, kw, exc, message", [
    (2, (), dict(identification="Cholesky"), ValueError, "need more than `lags` observations"),
    (None, (), dict(identification="Cholesky"), ValueError, 'unknown identification "Cholesky"; expected "cholesky"|"sign"'),
    (None, ([(0, 0, 0, "pos")],), dict(identification="sign"), ValueError, 'unknown sign "pos"'),
    (None, ([[0, 0, 0, "+"]],), {}, TypeError, None),
    (None, ([[0, 0, 0, "+"]],), dict(identification="sign"), TypeError, None),
    (8, ([(0, 0, 0, "pos")],), dict(identification="sign"), ValueError, None),  # prior: T < 10
    (None, ([(0, 0, 0, "pos")],), dict(identification="sign", narrative_restrictions=[{"type": "x"}], n_draws=0),
     ValueError, 'unknown sign "pos"'),
    (None, (SIGN,), dict(identification="sign", narrative_restrictions=[{"type": "x"}], n_draws=0),
     ValueError, 'unknown narrative restriction type "x"'),
    (None, (SIGN,), dict(identification="sign", n_weight_draws=0), ValueError,
     "invalid argument: n_weight_draws must be at least 1"),
    (None, (), dict(identification="sign"), ValueError,
     "invalid argument: at least one of sign restrictions / narrative restrictions is required"),
])
def test_errors(core, gdp_infl_tbill, data_rows, args, kw, exc, message):
    data = gdp_infl_tbill if data_rows is None else gdp_infl_tbill[:data_rows]
    with pytest.raises(exc) as e:
        core.historical_decomposition(data, *args, **kw)
    if message is not None:
        assert str(e.value) == message
    elif data_rows == 8:
        assert "sign" not in str(e.value)


def test_nan_reported_before_sign(core, gdp_infl_tbill):
    bad = gdp_infl_tbill.copy()
    bad[5, 2] = np.nan
    with pytest.raises(ValueError) as e:
        core.historical_decomposition(bad, [(0, 0, 0, "pos")], identification="sign")
    assert "unknown sign" not in str(e.value)
    assert not np.isnan(gdp_infl_tbill).any()


def test_huge_horizon(core, gdp_infl_tbill):
    # "cholesky" caps the responses at T_eff - 1; "sign" must store them all.
    assert (core.historical_decomposition(gdp_infl_tbill[:40], horizon=2**62)
            == core.historical_decomposition(gdp_infl_tbill[:40]))
    with pytest.raises(MemoryError):
        core.historical_decomposition(gdp_infl_tbill, SIGN, horizon=2**40, identification="sign", n_draws=2)
