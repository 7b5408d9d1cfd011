"""robust_svar_bounds: an exact NumPy replay with two variables (Philox
substreams, Bartlett posterior draws, the identified set of every response
as the extremes of g.q over the feasible arc of the unit circle), properties
with three variables, SLSQP from several starts, agreement with
sign_restricted_svar, and the order of the messages."""
import itertools
import math

import numpy as np
import pytest
from numpy.testing import assert_allclose
from scipy import optimize, special

from test_bayes import PhiloxReplay, closed_form

PROBS = [0.05, 0.16, 0.50, 0.84, 0.95]
KEYS = ["set_lower_mean", "set_upper_mean", "robust_ci_lower", "robust_ci_upper", "lower_quantiles",
        "upper_quantiles", "probs", "alpha", "restricted_shocks", "diagnostics"]


def reduced_form(ref, rs):
    """One Bartlett inverse-Wishart and matrix-normal draw: (coefs, sigma)."""
    lsig = np.linalg.cholesky(ref["s_bar"])
    lom = np.linalg.cholesky(ref["omega_bar"])
    k, n = ref["b_bar"].shape
    a = np.zeros((n, n))
    for c in range(n):
        a[c, c] = math.sqrt(2 * special.gammaincinv((ref["vbar"] - c) / 2, rs.uniform()))
        for r in range(c + 1, n):
            a[r, c] = rs.normal()
    t = np.linalg.solve(a, lsig.T).T
    z = np.array([[rs.normal() for _ in range(n)] for _ in range(k)])
    return ref["b_bar"] + lom @ z @ t.T, t @ t.T


def gradients(coefs, sigma, p, horizon):
    """G[h] = Phi_h L: row i is the gradient of response i at horizon h."""
    n = sigma.shape[0]
    comp = np.zeros((n * p, n * p))
    comp[:n] = coefs[1:].T
    comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
    lc = np.linalg.cholesky(sigma)
    power, out = np.eye(n * p), []
    for _ in range(horizon + 1):
        out.append(power[:n, :n] @ lc)
        power = comp @ power
    return np.array(out)


def arc_bounds(g, rows):
    """Extremes of g.q over the feasible arc {q : r.q >= 0}: at g/|g|, at the
    arc ends (perpendiculars of the rows) or where g.q = 0."""
    perp = lambda v: np.array([-v[1], v[0]]) / np.linalg.norm(v)  # noqa: E731
    cands = [perp(r) for r in rows] + [perp(g)]
    if np.linalg.norm(g) > 1e-12:
        cands.append(g / np.linalg.norm(g))
    cands += [-c for c in cands]
    vals = [g @ q for q in cands if all(r @ q >= -1e-9 for r in rows)]
    return (min(vals), max(vals)) if vals else None


def replay(data, p, restrictions, horizon, n_draws, seed, alpha):
    ref = closed_form(data, p)
    n = data.shape[1]
    shocks = sorted({s for _, s, _, _ in restrictions})
    lows = {}
    highs = {}
    empty = 0
    for d, ss in enumerate(np.random.SeedSequence(seed).spawn(n_draws)):
        coefs, sigma = reduced_form(ref, PhiloxReplay(ss))
        grad = gradients(coefs, sigma, p, horizon)
        draw_empty = False
        for j in shocks:
            rows = []
            for i, s, h, sign in restrictions:
                if s == j and np.linalg.norm(grad[h, i]) > 1e-12:
                    rows.append((1 if sign == "+" else -1) * grad[h, i] / np.linalg.norm(grad[h, i]))
            if arc_bounds(grad[0, 0], rows) is None:
                draw_empty = True
                continue
            for h in range(horizon + 1):
                for i in range(n):
                    b = arc_bounds(grad[h, i], rows)
                    if b is not None:
                        lows.setdefault((h, i, j), []).append(b[0])
                        highs.setdefault((h, i, j), []).append(b[1])
        empty += draw_empty
    nan = float("nan")
    out = {k: np.full((horizon + 1, n, n), nan) for k in KEYS[:4]}
    out["lower_quantiles"] = np.full((horizon + 1, n, n, 5), nan)
    out["upper_quantiles"] = np.full((horizon + 1, n, n, 5), nan)
    for cell, lo in lows.items():
        hi = np.array(highs[cell])
        lo = np.array(lo)
        out["set_lower_mean"][cell] = lo.mean()
        out["set_upper_mean"][cell] = hi.mean()
        out["robust_ci_lower"][cell] = np.quantile(lo, alpha / 2)
        out["robust_ci_upper"][cell] = np.quantile(hi, 1 - alpha / 2)
        out["lower_quantiles"][cell] = np.quantile(lo, PROBS)
        out["upper_quantiles"][cell] = np.quantile(hi, PROBS)
    return out, n_draws - empty


@pytest.mark.parametrize("restrictions, p, horizon, seed, alpha", [
    ([(0, 0, 0, "+"), (1, 0, 1, "-")], 2, 4, 0, 0.10),
    ([(0, 0, 0, "+"), (1, 0, 0, "+"), (1, 1, 0, "-")], 1, 3, 99, 0.32),
    ([(1, 1, 2, "negative")], 3, 2, 2**64 - 1, 0.05),
])
def test_replay_two_variables(core, gdp_infl_tbill, restrictions, p, horizon, seed, alpha):
    data = gdp_infl_tbill[:, :2]
    out = core.robust_svar_bounds(data, restrictions, lags=p, horizon=horizon, n_draws=25, seed=seed, alpha=alpha)
    assert list(out) == KEYS
    ref, nonempty = replay(data, p, restrictions, horizon, 25, seed, alpha)
    for key in KEYS[:6]:
        got = np.array(out[key], dtype=float)
        assert np.array_equal(np.isnan(got), np.isnan(ref[key])), key
        mask = ~np.isnan(got)
        assert_allclose(got[mask], ref[key][mask], rtol=1e-8, atol=1e-10, err_msg=key)
    assert out["diagnostics"] == {"posterior_draws_used": 25, "nonempty_draws": nonempty,
                                  "empty_set_rate": (25 - nonempty) / 25}
    assert out["probs"] == PROBS and out["alpha"] == alpha
    assert out["restricted_shocks"] == sorted({s for _, s, _, _ in restrictions})


def test_properties_three_variables(core, gdp_infl_tbill):
    restrictions = [(2, 1, 3, "+"), (0, 0, 0, "+"), (1, 0, 0, "-"), (0, 0, 0, "+")]
    out = core.robust_svar_bounds(gdp_infl_tbill, restrictions, horizon=4, n_draws=30, seed=5)
    assert out["restricted_shocks"] == [0, 1]
    lq, uq = np.array(out["lower_quantiles"]), np.array(out["upper_quantiles"])
    # Shock 1 has one "+" restriction: its restricted response reaches 0 and |g|.
    assert np.all(lq[3, 2, 1] == 0.0) and np.all(uq[3, 2, 1] > 0)
    assert np.array(out["set_lower_mean"])[3, 2, 1] == 0.0
    ok = ~np.isnan(lq)
    assert np.all(lq[ok] <= uq[ok])
    assert np.all(np.isnan(lq[:, :, 2])) and np.all(np.isnan(np.array(out["robust_ci_upper"])[:, :, 2]))
    assert repr(core.robust_svar_bounds(gdp_infl_tbill, restrictions, horizon=4, n_draws=30, seed=5)) == repr(out)
    zero = core.robust_svar_bounds(gdp_infl_tbill, [(0, 0, 0, "+")], horizon=0, n_draws=3)
    assert len(zero["set_lower_mean"]) == 1 and len(zero["lower_quantiles"][0][0][0]) == 5


def test_slsqp_stays_inside_and_sign_draw_inside(core, gdp_infl_tbill):
    restrictions = [(0, 0, 0, "+"), (1, 0, 0, "-"), (2, 0, 1, "+")]
    out = core.robust_svar_bounds(gdp_infl_tbill, restrictions, horizon=3, n_draws=1, seed=8)
    lo, hi = np.array(out["set_lower_mean"]), np.array(out["set_upper_mean"])
    ref = closed_form(gdp_infl_tbill, 2)
    coefs, sigma = reduced_form(ref, PhiloxReplay(np.random.SeedSequence(8).spawn(1)[0]))
    grad = gradients(coefs, sigma, 2, 3)
    rows = [(1 if s == "+" else -1) * grad[h, i] for i, _, h, s in restrictions]
    cons = [{"type": "ineq", "fun": lambda q, r=r: r @ q} for r in rows]
    cons.append({"type": "eq", "fun": lambda q: q @ q - 1})
    rng = np.random.default_rng(0)
    checked = 0
    for h, i in [(0, 2), (2, 1), (3, 0)]:
        g = grad[h, i]
        for _ in range(5):
            for sgn in (1, -1):
                res = optimize.minimize(lambda q: sgn * (g @ q), rng.standard_normal(3), method="SLSQP",
                                        constraints=cons)
                if res.success and all(r @ res.x >= -1e-8 for r in rows):
                    assert lo[h, i, 0] - 1e-6 <= g @ res.x <= hi[h, i, 0] + 1e-6
                    checked += 1
    assert checked >= 10
    # The sign-restricted draw with the same seed lies inside the robust set.
    sr = core.sign_restricted_svar(gdp_infl_tbill, restrictions, horizon=3, n_draws=1, seed=8, max_tries=400)
    assert sr["diagnostics"]["accepted"] == 1
    irf = np.array(sr["set_min"])[:, :, 0]
    assert np.all(lo[:, :, 0] - 1e-9 <= irf) and np.all(irf <= hi[:, :, 0] + 1e-9)


def face_enumeration(grad, rows):
    """Identified sets of all gradients grad (P, n) in the cone rows (m, n) by
    the maximisers of g.q on every face with at most n - 1 active rows, plus
    0 where a feasible direction has g.q = 0 (a perturbation put into the
    complement of g and projected off each face with g added)."""
    n = grad.shape[1]
    m = len(rows)
    bases = []
    for u in range(1, min(n - 1, m) + 1):
        for idx in itertools.combinations(range(m), u):
            q, r = np.linalg.qr(rows[list(idx)].T)
            bases.append((u, q[:, np.abs(np.diag(r)) > 1e-12].T))

    def unit_pairs(c):
        nc = np.linalg.norm(c, axis=2, keepdims=True)
        nc[nc <= 1e-12] = np.nan
        return np.concatenate([c / nc, -c / nc], axis=1)

    cands = unit_pairs(np.stack([grad] + [grad - (grad @ b.T) @ b for _, b in bases], axis=1))
    feasible = np.all(cands @ rows.T >= -1e-9, axis=2)
    v = np.einsum("pcn,pn->pc", cands, grad)
    lo = np.where(feasible, v, np.inf).min(axis=1)
    hi = np.where(feasible, v, -np.inf).max(axis=1)
    gh = grad / np.linalg.norm(grad, axis=1, keepdims=True)
    w = np.random.default_rng(1).standard_normal(n)
    wl = w - (gh @ w)[:, None] * gh
    lifted = [wl]
    for u, b in bases:
        if u <= n - 2:
            gp = gh - (gh @ b.T) @ b
            ng = np.linalg.norm(gp, axis=1, keepdims=True)
            gp = np.where(ng > 1e-12, gp / np.where(ng > 1e-12, ng, 1.0), 0.0)
            lifted.append(wl - (wl @ b.T) @ b - np.sum(wl * gp, axis=1, keepdims=True) * gp)
    zero = np.any(np.all(unit_pairs(np.stack(lifted, axis=1)) @ rows.T >= -1e-9, axis=2), axis=1)
    lo = np.where(zero, np.minimum(lo, 0.0), lo)
    hi = np.where(zero, np.maximum(hi, 0.0), hi)
    return lo, hi


@pytest.mark.parametrize("cells, horizon", [
    # Few faces: every response of the shock in one pass.
    ([(0, 0, 0), (3, 0, 0), (4, 0, 1), (2, 1, 0)], 8),
    # Twelve rows on one shock: the faces of up to five rows are many, so
    # the responses are taken in several passes.
    ([(i % 6, 2, i // 6) for i in range(12)], 20),
])
def test_face_enumeration_six_variables(core, macro, cells, horizon):
    growth6 = np.column_stack([400 * np.diff(np.log(macro[c])) for c in ("realgdp", "realcons", "realinv")]
                              + [macro[c][1:] for c in ("infl", "tbilrate", "unemp")])
    seed = 3
    ref = closed_form(growth6, 2)
    coefs, sigma = reduced_form(ref, PhiloxReplay(np.random.SeedSequence(seed).spawn(1)[0]))
    grad = gradients(coefs, sigma, 2, horizon)
    n = grad.shape[1]
    # Signs that one rotation of this draw meets: no set is empty.
    q = np.linalg.qr(np.eye(n) + 0.3 * np.random.default_rng(4).standard_normal((n, n)))[0]
    restrictions = [(i, j, h, "+" if grad[h, i] @ q[:, j] > 0 else "-") for i, j, h in cells]
    out = core.robust_svar_bounds(growth6, restrictions, horizon=horizon, n_draws=1, seed=seed)
    assert out["diagnostics"]["nonempty_draws"] == 1
    lo, hi = np.array(out["set_lower_mean"]), np.array(out["set_upper_mean"])
    for j in sorted({s for _, s, _, _ in restrictions}):
        rows = np.array([(1 if sign == "+" else -1) * grad[h, i] / np.linalg.norm(grad[h, i])
                         for i, s, h, sign in restrictions if s == j])
        elo, ehi = face_enumeration(grad.reshape(-1, n), rows)
        assert np.all(np.isfinite(elo)) and np.all(elo <= ehi)
        assert_allclose(lo[:, :, j].ravel(), elo, rtol=1e-8, atol=1e-10)
        assert_allclose(hi[:, :, j].ravel(), ehi, rtol=1e-8, atol=1e-10)


def test_contradiction_with_one_variable(core, gdp_infl_tbill):
    out = core.robust_svar_bounds(gdp_infl_tbill[:, :1], [(0, 0, 0, "+"), (0, 0, 0, "-")], horizon=2, n_draws=4)
    assert out["diagnostics"] == {"posterior_draws_used": 4, "nonempty_draws": 0, "empty_set_rate": 1.0}
    assert np.all(np.isnan(np.array(out["lower_quantiles"])))


@pytest.mark.parametrize("data_rows, restrictions, kw, message", [
    (6, [(0, 0, 0, "pos")], dict(n_draws=0), None),
    (None, [(0, 0, 0, "pos")], dict(horizon=1, n_draws=0), 'unknown sign "pos"; expected "+" or "-"'),
    (None, [(0, 0, 5, "+")], dict(horizon=4, n_draws=0),
     "restriction out of range: restriction horizon index 5 is not below the bound 5"),
    (None, [], dict(n_draws=0), "invalid argument: at least one sign restriction is required to identify a set"),
    (None, [(0, 0, 0, "+")], dict(n_draws=0, alpha=0.0), "invalid argument: n_draws must be at least 1"),
    (None, [(0, 0, 0, "+")], dict(alpha=0.0), "invalid argument: alpha must be in the open interval (0, 1)"),
    (None, [(0, 0, 0, "+")], dict(alpha=1.0), "invalid argument: alpha must be in the open interval (0, 1)"),
    (None, [(0, 0, 0, "+")], dict(alpha=float("nan")), "invalid argument: alpha must be in the open interval (0, 1)"),
])
def test_errors(core, gdp_infl_tbill, data_rows, restrictions, kw, message):
    data = gdp_infl_tbill if data_rows is None else gdp_infl_tbill[:data_rows]
    with pytest.raises(ValueError) as e:
        core.robust_svar_bounds(data, restrictions, **kw)
    if message is not None:
        assert str(e.value) == message
    else:
        assert "sign" not in str(e.value) and "n_draws" not in str(e.value)


def test_docstring(core):
    f = core.robust_svar_bounds
    assert f.__doc__.splitlines()[-2:] == [
        "Giacomini-Kitagawa (2021) prior-robust identified-set bounds for a sign-",
        "restricted SVAR on the Minnesota-NIW posterior."]
    assert f.__text_signature__ == (
        "(data, restrictions, lags=2, horizon=12, n_draws=500, seed=0, lambda1=0.2, alpha=0.10)")
