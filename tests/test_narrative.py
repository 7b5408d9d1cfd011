"""Narrative sign restrictions: narrative_svar against sign_restricted_svar
without narrative restrictions, the weight and acceptance properties with
them, the narrative-dict reader and the order of the messages."""
import math

import numpy as np
import pytest
from numpy.testing import assert_allclose

SIGN = [(0, 0, 0, "+"), (2, 0, 0, "+"), (1, 1, 0, "-")]
DIAG_KEYS = ["posterior_draws_used", "rotations_tried", "accepted", "acceptance_rate", "narrative_accepted",
             "narrative_acceptance_rate", "ess", "mean_weight", "min_ptilde"]


def shock_sign(shock, period, sign="+", **extra):
    return {"type": "shock_sign", "shock": shock, "period": period, "sign": sign, **extra}


def contribution(variable, shock, start, end, rule="most", **extra):
    return {"type": "contribution", "rule": rule, "variable": variable, "shock": shock, "start": start, "end": end,
            **extra}


NARRATIVE = [shock_sign(0, 83), contribution(2, 0, 83, 83)]


def test_docstring_signature_and_keys(core, gdp_infl_tbill):
    assert core.narrative_svar.__doc__.splitlines()[-2:] == [
        "Narrative sign-restricted Bayesian SVAR (Antol\u00edn-D\u00edaz & Rubio-Ram\u00edrez 2018).",
        "Superset of sign_restricted_svar; narrative None + weights all 1 reproduces it."]
    assert core.narrative_svar.__text_signature__ == (
        "(data, sign_restrictions=..., narrative_restrictions=None, lags=2, horizon=12, n_draws=500, "
        "max_tries=400, seed=0, lambda1=0.2, n_weight_draws=200)")
    out = core.narrative_svar(gdp_infl_tbill, SIGN, NARRATIVE, horizon=3, n_draws=20, n_weight_draws=5)
    assert list(out) == ["probs", "quantiles", "set_min", "set_max", "weights", "diagnostics"]
    assert list(out["diagnostics"]) == DIAG_KEYS
    assert out["probs"] == [0.05, 0.16, 0.50, 0.84, 0.95]
    assert np.array(out["quantiles"]).shape == (4, 3, 3, 5)
    assert np.array(out["set_min"]).shape == (4, 3, 3)


@pytest.mark.parametrize("narrative", [None, []])
@pytest.mark.parametrize("seed", [0, 11])
def test_without_narrative_is_sign_restricted_svar(core, gdp_infl_tbill, narrative, seed):
    kw = dict(lags=2, horizon=8, n_draws=150, max_tries=60, seed=seed, lambda1=0.3)
    ref = core.sign_restricted_svar(gdp_infl_tbill, SIGN, **kw)
    out = core.narrative_svar(gdp_infl_tbill, SIGN, narrative, **kw)
    assert out["set_min"] == ref["set_min"]
    assert out["set_max"] == ref["set_max"]
    assert_allclose(out["quantiles"], ref["quantiles"], rtol=0, atol=1e-12)
    d = out["diagnostics"]
    assert {k: d[k] for k in ref["diagnostics"]} == ref["diagnostics"]
    assert d["accepted"] > 0
    assert out["weights"] == [1.0] * d["accepted"]
    assert d["ess"] == d["accepted"] == d["narrative_accepted"]
    assert d["mean_weight"] == d["min_ptilde"] == 1.0
    assert d["narrative_acceptance_rate"] == 1.0


def test_narrative_properties(core, gdp_infl_tbill):
    m = 30
    out = core.narrative_svar(gdp_infl_tbill, SIGN, NARRATIVE, horizon=4, n_draws=300, max_tries=100, seed=2,
                              n_weight_draws=m)
    d = out["diagnostics"]
    w = np.array(out["weights"])
    assert 0 < d["accepted"] == len(w) == d["narrative_accepted"]
    assert d["narrative_accepted"] < 300  # the narrative test rejects some candidates
    assert_allclose(w.mean(), 1.0, rtol=1e-12)
    assert w.max() / w.min() <= m + 1
    assert 1 / (m + 1) <= d["min_ptilde"] <= 1
    assert d["ess"] <= d["accepted"]
    assert_allclose(d["ess"], w.sum() ** 2 / (w ** 2).sum(), rtol=1e-12)
    set_min, set_max = np.array(out["set_min"]), np.array(out["set_max"])
    for i, j, h, s in SIGN:
        assert set_min[h, i, j] > 0 if s == "+" else set_max[h, i, j] < 0
    q = np.array(out["quantiles"])
    assert np.all(set_min[..., None] <= q + 1e-12) and np.all(q <= set_max[..., None] + 1e-12)
    # Seeded: the same seed repeats, another seed differs.
    again = core.narrative_svar(gdp_infl_tbill, SIGN, NARRATIVE, horizon=4, n_draws=300, max_tries=100, seed=2,
                                n_weight_draws=m)
    assert again == out
    other = core.narrative_svar(gdp_infl_tbill, SIGN, NARRATIVE, horizon=4, n_draws=300, max_tries=100, seed=3,
                                n_weight_draws=m)
    assert other["weights"] != out["weights"]


def test_narrative_only_and_nothing_kept(core, gdp_infl_tbill):
    out = core.narrative_svar(gdp_infl_tbill, narrative_restrictions=NARRATIVE, horizon=2, n_draws=80,
                              n_weight_draws=10)
    d = out["diagnostics"]
    assert d["rotations_tried"] == 80
    assert d["narrative_acceptance_rate"] == d["acceptance_rate"]
    assert 0 < d["accepted"] < 80
    # Shock 0 in period 83 cannot be both positive and negative.
    none = core.narrative_svar(gdp_infl_tbill, SIGN, [shock_sign(0, 83, "+"), shock_sign(0, 83, "-")], horizon=2,
                               n_draws=30, n_weight_draws=5)
    d = none["diagnostics"]
    assert none["weights"] == [] and d["accepted"] == 0
    assert math.isnan(d["min_ptilde"])
    assert d["ess"] == d["mean_weight"] == 0.0
    for key in ("quantiles", "set_min", "set_max"):
        assert np.all(np.isnan(np.array(none[key])))


T_EFF = 202 - 2  # growth has 202 rows


@pytest.mark.parametrize("dicts, exc, message", [
    ([{"type": "shock_sign", "shock": 0}], ValueError, 'narrative restriction missing key "period"'),
    ([{"type": "contribution", "rule": "biggest"}], ValueError, 'unknown rule "biggest"; expected "most"|"least"'),
    ([{"type": "Shock_sign", "shock": 0, "period": 1, "sign": "+"}], ValueError,
     'unknown narrative restriction type "Shock_sign"'),
    ([{"shock": 0}], ValueError, 'narrative restriction missing key "type"'),
    ([shock_sign(0, 1, "pos")], ValueError, 'unknown sign "pos"; expected "+" or "-"'),
    ([contribution(0, 0, 1, 1, strong=1)], TypeError, "'int' object is not an instance of 'bool'"),
    ([contribution(0, 0, 1, 1, strong=None)], TypeError, "'None' is not an instance of 'bool'"),
    ([{"type": "contribution_sign", "variable": 0, "shock": 0, "start": 2, "end": 3}], ValueError,
     'narrative restriction missing key "sign"'),
    ([shock_sign(0, T_EFF)], ValueError,
     f"restriction out of range: narrative period index {T_EFF} is not below the bound {T_EFF}"),
    ([contribution(0, 0, 9, 8)], ValueError, "invalid argument: narrative episode has start greater than end"),
    ([contribution(0, 0, T_EFF + 5, T_EFF + 1)], ValueError,
     "invalid argument: narrative episode has start greater than end"),
    ([contribution(0, 3, 1, 1)], ValueError, "restriction out of range: structural shock index 3 is not below the bound 3"),
    ([shock_sign(0, 1), {"type": "x"}, {"type": "shock_sign"}], ValueError,
     'unknown narrative restriction type "x"'),
    ([{"type": "shock_sign", "shock": -1, "period": 0, "sign": "+"}], OverflowError, None),
    ([{"type": "shock_sign", "shock": 0.5, "period": 0, "sign": "+"}], TypeError, None),
    ([{"type": 3}], TypeError, "'int' object is not an instance of 'str'"),
    ([[("type", "shock_sign")]], TypeError, None),
])
def test_reader_errors(core, gdp_infl_tbill, dicts, exc, message):
    with pytest.raises(exc) as e:
        core.narrative_svar(gdp_infl_tbill, SIGN, dicts, n_draws=1, n_weight_draws=1)
    if message is not None:
        assert str(e.value) == message


def test_reader_accepts(core, gdp_infl_tbill):
    ok = [shock_sign(0, T_EFF - 1, "negative", note="x"), contribution(1, 2, 0, 5, rule="least", strong=np.True_),
          {"type": "contribution_sign", "variable": 2, "shock": 1, "start": 4, "end": 4, "sign": "positive"},
          contribution(0, 0, True, 3, strong=False)]
    out = core.narrative_svar(gdp_infl_tbill, SIGN, ok, horizon=1, n_draws=5, n_weight_draws=2)
    assert out["diagnostics"]["posterior_draws_used"] == 5


@pytest.mark.parametrize("args, kw, message", [
    ((SIGN, [{"type": "x"}]), dict(lags=202), "need more than `lags` observations"),
    (([(0, 0, 0, "pos")], [{"type": "x"}]), {}, 'unknown sign "pos"'),
    (([(0, 0, 0, "plus")], None), {}, 'unknown sign "plus"'),
    (([(0, 5, 0, "+")], [{"type": "x"}]), {},
     "restriction out of range: structural shock index 5 is not below the bound 3"),
    ((SIGN, [{"type": "x"}]), dict(n_draws=0), 'unknown narrative restriction type "x"'),
    ((SIGN, None), dict(n_draws=0, max_tries=0), "invalid argument: n_posterior_draws must be at least 1"),
    ((SIGN, None), dict(max_tries=0, n_weight_draws=0), "invalid argument: max_tries_per_draw must be at least 1"),
    ((SIGN, None), dict(n_weight_draws=0), "invalid argument: n_weight_draws must be at least 1"),
    (((), None), dict(n_weight_draws=0), "invalid argument: n_weight_draws must be at least 1"),
    (((), []), {}, "invalid argument: at least one of sign restrictions / narrative restrictions is required"),
])
def test_message_order(core, gdp_infl_tbill, args, kw, message):
    with pytest.raises(ValueError) as e:
        core.narrative_svar(gdp_infl_tbill, *args, **kw)
    assert str(e.value) == message


def test_prior_errors_come_first(core, gdp_infl_tbill):
    with pytest.raises(ValueError) as short:
        core.narrative_svar(gdp_infl_tbill[:6])
    with pytest.raises(ValueError) as also:
        core.bvar_fit(gdp_infl_tbill[:6], lags=2)
    assert str(short.value) == str(also.value)
    bad = gdp_infl_tbill.copy()
    bad[10, 1] = np.nan
    with pytest.raises(ValueError) as nan:
        core.narrative_svar(bad, [(0, 0, 0, "pos")], [{"type": "x"}])
    assert "unknown" not in str(nan.value)
    with pytest.raises(TypeError):
        core.narrative_svar(gdp_infl_tbill, "+")
    with pytest.raises(TypeError):
        core.narrative_svar(gdp_infl_tbill, SIGN, "shock_sign")
