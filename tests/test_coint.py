"""johansen and vecm against statsmodels' coint_johansen, select_coint_rank and VECM."""
import numpy as np
import pytest
from statsmodels.regression.linear_model import OLS
from statsmodels.tsa.coint_tables import c_sja, c_sjt
from statsmodels.tsa.vector_ar.vecm import VECM, coint_johansen, select_coint_rank

T_SIM = 250


def simulate(kind, k=3, seed=12, T=T_SIM):
    """Systems of known cointegration rank: independent random walks (rank 0),
    three series around two common trends (rank 1), around one (rank 2), and
    a stationary VAR(1) (rank k)."""
    rng = np.random.default_rng(seed)
    e = rng.standard_normal((T, k))
    if kind == "walks":
        return np.cumsum(e, axis=0)
    if kind == "stationary":
        y = np.zeros((T, k))
        for t in range(1, T):
            y[t] = 0.5 * y[t - 1] + e[t]
        return y
    w = np.cumsum(rng.standard_normal((T, 2)), axis=0)
    if kind == "two_trends":
        return np.column_stack([w[:, 0] + e[:, 0], w[:, 1] + e[:, 1], w[:, 0] + w[:, 1] + e[:, 2]])
    assert kind == "one_trend"
    return w[:, [0]] + e


@pytest.fixture(scope="module")
def systems(macro):
    logs = lambda *names: np.column_stack([np.log(macro[n]) for n in names])  # noqa: E731
    return {
        "gdp_cons_inv": logs("realgdp", "realcons", "realinv"),
        "money_prices": logs("realgdp", "cpi", "m1", "realdpi", "pop"),
        "cons_income": logs("realcons", "realdpi"),
        "walks": simulate("walks"),
        "two_trends": simulate("two_trends"),
        "one_trend": simulate("one_trend"),
        "stationary": simulate("stationary"),
    }


def rel(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return np.max(np.abs(a - b)) / max(np.max(np.abs(b)), 1e-300)


SYSTEMS = ["gdp_cons_inv", "money_prices", "cons_income", "walks", "two_trends", "one_trend", "stationary"]


# ---------------------------------------------------------------- johansen


@pytest.mark.parametrize("name", SYSTEMS)
@pytest.mark.parametrize("k_ar_diff", [0, 1, 2, 3, 4])
def test_johansen_matches_statsmodels(core, systems, name, k_ar_diff):
    x = systems[name]
    got = core.johansen(x, k_ar_diff)
    ref = coint_johansen(x, 0, k_ar_diff)
    assert list(got) == ["eig", "trace_stat", "max_eig_stat", "trace_crit_90_95_99", "max_eig_crit_90_95_99",
                         "rank_trace_5pct", "rank_max_eig_5pct"]
    for key in ("eig", "trace_stat", "max_eig_stat"):
        assert isinstance(got[key], np.ndarray) and got[key].dtype == np.float64
    np.testing.assert_allclose(got["eig"], ref.eig, rtol=1e-8, atol=0)
    np.testing.assert_allclose(got["trace_stat"], ref.lr1, rtol=1e-8, atol=0)
    np.testing.assert_allclose(got["max_eig_stat"], ref.lr2, rtol=1e-8, atol=0)
    assert got["trace_crit_90_95_99"] == ref.cvt.tolist()
    assert got["max_eig_crit_90_95_99"] == ref.cvm.tolist()
    assert got["rank_trace_5pct"] == select_coint_rank(x, 0, k_ar_diff, method="trace", signif=0.05).rank
    assert got["rank_max_eig_5pct"] == select_coint_rank(x, 0, k_ar_diff, method="maxeig", signif=0.05).rank


def test_johansen_covers_every_rank(core, systems):
    ranks = {core.johansen(systems[n], 1)["rank_trace_5pct"] for n in SYSTEMS if systems[n].shape[1] == 3}
    assert {0, 3} <= ranks and ranks & {1, 2}


@pytest.mark.parametrize("k_ar_diff", [0, 1, 3])
def test_johansen_one_variable_is_squared_partial_correlation(core, macro, k_ar_diff):
    # coint_johansen needs k >= 2; for k = 1 the eigenvalue is the squared
    # partial correlation of the difference and the level given a constant and
    # the lagged differences.
    x = np.log(macro["realgdp"])
    dx = np.diff(x)
    p = k_ar_diff
    T = x.size
    level = x[1:T - p]
    diff = dx[p:]
    z = np.column_stack([np.ones(diff.size)] + [dx[p - j:T - 1 - j] for j in range(1, p + 1)])
    e0 = OLS(diff, z).fit().resid
    e1 = OLS(level, z).fit().resid
    lam = (e0 @ e1) ** 2 / ((e0 @ e0) * (e1 @ e1))
    got = core.johansen(x[:, None], p)
    np.testing.assert_allclose(got["eig"], [lam], rtol=1e-8)
    n = T - p - 1
    np.testing.assert_allclose(got["trace_stat"], [-n * np.log1p(-lam)], rtol=1e-8)
    assert got["trace_stat"][0] == got["max_eig_stat"][0]
    assert got["trace_crit_90_95_99"] == got["max_eig_crit_90_95_99"] == [[2.7055, 3.8415, 6.6349]]


@pytest.mark.parametrize("k", range(1, 15))
def test_johansen_critical_rows_are_the_tables(core, k):
    x = simulate("walks", k=k, seed=k, T=80)
    got = core.johansen(x, 0)
    for r in range(k):
        np.testing.assert_array_equal(got["trace_crit_90_95_99"][r], c_sjt(k - r, 0))
        np.testing.assert_array_equal(got["max_eig_crit_90_95_99"][r], c_sja(k - r, 0))
    if k >= 13:
        # select_coint_rank keeps testing past the NaN rows; here there is no rank
        assert got["rank_trace_5pct"] is None and got["rank_max_eig_5pct"] is None
    else:
        assert got["rank_trace_5pct"] is not None and got["rank_max_eig_5pct"] is not None


def test_johansen_reads_any_memory_layout(core, systems):
    x = systems["gdp_cons_inv"]
    ref = core.johansen(x, 2)
    wide = np.zeros((x.shape[0] * 2, x.shape[1] * 3))
    wide[::2, ::3] = x
    for layout in (np.asfortranarray(x), wide[::2, ::3], x[::-1].copy()[::-1]):
        got = core.johansen(layout, 2)
        np.testing.assert_array_equal(got["eig"], ref["eig"])
        np.testing.assert_array_equal(got["trace_stat"], ref["trace_stat"])


def test_johansen_statistics_are_ordered(core, systems):
    got = core.johansen(systems["money_prices"], 2)
    assert np.all(got["trace_stat"] >= got["max_eig_stat"])
    assert np.all(np.diff(got["trace_stat"]) <= 0)
    assert np.all(np.diff(got["eig"]) <= 0)


# ---------------------------------------------------------------- vecm


@pytest.mark.parametrize("name", ["gdp_cons_inv", "money_prices", "two_trends", "stationary"])
@pytest.mark.parametrize("k_ar_diff", [0, 1, 2, 3])
def test_vecm_matches_statsmodels(core, systems, name, k_ar_diff):
    x = systems[name]
    k = x.shape[1]
    for rank in sorted({0, 1, k - 1, k}):
        got = core.vecm(x, k_ar_diff, rank)
        assert list(got) == ["alpha", "beta", "gamma", "sigma_u", "llf"]
        ref = VECM(x, k_ar_diff=k_ar_diff, coint_rank=rank, deterministic="n").fit()
        alpha, beta, gamma = (np.array(got[key]).reshape(k, -1) for key in ("alpha", "beta", "gamma"))
        assert alpha.shape == (k, rank) and beta.shape == (k, rank) and gamma.shape == (k, k * k_ar_diff)
        if rank:
            assert rel(alpha, ref.alpha) <= 1e-8
            assert rel(beta, ref.beta) <= 1e-8
            np.testing.assert_allclose(beta[:rank], np.eye(rank), rtol=0, atol=1e-12)
        if k_ar_diff:
            assert rel(gamma, ref.gamma) <= 1e-8
        assert rel(got["sigma_u"], ref.sigma_u) <= 1e-10
        np.testing.assert_allclose(got["llf"], ref.llf, rtol=1e-10)


@pytest.mark.parametrize("k_ar_diff", [0, 1, 3])
@pytest.mark.parametrize("rank", [0, 1])
def test_vecm_one_variable_is_ols(core, macro, k_ar_diff, rank):
    # VECM refuses k = 1; the model is then an OLS of the difference on the
    # lagged level (dropped at rank 0) and the lagged differences, no constant.
    x = np.log(macro["realcons"])
    dx = np.diff(x)
    p = k_ar_diff
    T = x.size
    n = T - p - 1
    dy = dx[p:]
    cols = ([x[p:T - 1]] if rank else []) + [dx[p - j:T - 1 - j] for j in range(1, p + 1)]
    got = core.vecm(x[:, None], p, rank)
    if cols:
        fit = OLS(dy, np.column_stack(cols)).fit()
        coef, resid, llf = fit.params, fit.resid, fit.llf
    else:
        coef, resid = np.empty(0), dy
        s2 = resid @ resid / n
        llf = -n / 2 * (np.log(2 * np.pi) + np.log(s2) + 1)
    np.testing.assert_allclose(np.ravel(got["alpha"]), coef[:rank], rtol=1e-8)
    np.testing.assert_allclose(np.ravel(got["gamma"]), coef[rank:], rtol=1e-8)
    np.testing.assert_allclose(got["sigma_u"], [[resid @ resid / n]], rtol=1e-10)
    np.testing.assert_allclose(got["llf"], llf, rtol=1e-10)
    if rank:
        np.testing.assert_allclose(got["beta"], [[1.0]], rtol=0, atol=1e-15)
    else:
        assert got["alpha"] == got["beta"] == [[]]


# ---------------------------------------------------------------- errors


def walks(T, k):
    return simulate("walks", k=k, seed=3, T=T) if k else np.empty((T, 0))


def with_value(x, value, at=(4, 1)):
    x = x.copy()
    x[at] = value
    return x


BIG = 2**64 - 1
NOT_PD = "matrix is not positive definite: S_00"
NO_COL = "dimension mismatch: endog must have at least one column (expected 1, got 0)"
NON_FINITE = "non-finite value (NaN or infinity) in endog"


def short(need, got):
    return f"insufficient observations: need at least {need} usable rows, got {got}"


# Smallest accepted sample for johansen: T = k (q + 1) + q + 2.
JOHANSEN_ERRORS = [
    (lambda: (walks(30, 0), 1), NO_COL),
    (lambda: (walks(0, 0), 1), NO_COL),
    (lambda: (with_value(walks(30, 3), np.nan), 1), NON_FINITE),
    (lambda: (with_value(walks(30, 3), -np.inf, (29, 2)), 1), NON_FINITE),
    (lambda: (with_value(walks(3, 3), np.nan, (2, 0)), 5), NON_FINITE),
    (lambda: (walks(2, 3), 1), short(3, 2)),
    (lambda: (walks(0, 2), 0), short(2, 0)),
    (lambda: (walks(30, 3), BIG), short(2**64 + 1, 30)),
    (lambda: (walks(30, 3), BIG - 1), short(2**64, 30)),
    (lambda: (walks(3 * 2 + 1 + 2 - 1, 3), 1), short(7, 6)),
    (lambda: (walks(3 * 1 + 0 + 2 - 1, 3), 0), short(4, 3)),
    (lambda: (walks(2 * 5 + 4 + 2 - 1, 2), 4), short(11, 10)),
    (lambda: (np.ones((40, 1)), 1), NOT_PD),
]


@pytest.mark.parametrize("make, message", JOHANSEN_ERRORS)
def test_johansen_errors(core, make, message):
    data, k_ar_diff = make()
    with pytest.raises(ValueError) as err:
        core.johansen(data, k_ar_diff)
    assert str(err.value) == message


@pytest.mark.parametrize("k, q", [(3, 1), (3, 0), (2, 4), (1, 0)])
def test_smallest_accepted_samples(core, k, q):
    x = walks(k * (q + 1) + q + 2, k)
    assert len(core.johansen(x, q)["eig"]) == k
    assert len(core.vecm(walks(k + k * q + q + 2, k), q, 1)["alpha"]) == k


@pytest.mark.parametrize("k_ar_diff", [0, 1, 2, 4])
@pytest.mark.parametrize("column", [0, 2])
def test_constant_column_is_not_positive_definite(core, systems, k_ar_diff, column):
    for value in (0.1, 7.0):
        x = systems["gdp_cons_inv"].copy()
        x[:, column] = value
        for call in (lambda: core.johansen(x, k_ar_diff), lambda: core.vecm(x, k_ar_diff, 1)):
            with pytest.raises(ValueError) as err:
                call()
            assert str(err.value) == NOT_PD


def bad_rank(r, k):
    return (f"invalid cointegration rank {r}: must satisfy 0 <= rank <= {k} "
            f"(rank 0 is a VAR in differences, rank {k} a stationary level VAR)")


# Smallest accepted sample for vecm: T = k + k q + q + 2.
VECM_ERRORS = [
    (lambda: (walks(30, 0), 1, 5), NO_COL),
    (lambda: (walks(30, 2), 1, 3), bad_rank(3, 2)),
    (lambda: (with_value(walks(30, 2), np.nan), 1, 3), bad_rank(3, 2)),
    (lambda: (walks(30, 2), 1, BIG), bad_rank(BIG, 2)),
    (lambda: (with_value(walks(30, 2), np.inf), 1, 2), NON_FINITE),
    (lambda: (with_value(walks(1, 2), np.nan, (0, 0)), 5, 1), NON_FINITE),
    (lambda: (walks(2, 2), 1, 1), short(3, 2)),
    (lambda: (walks(30, 2), BIG, 1), short(2**64 + 1, 30)),
    (lambda: (walks(3 + 3 + 1 + 2 - 1, 3), 1, 1), short(7, 6)),
    (lambda: (walks(2 + 0 + 0 + 2 - 1, 2), 0, 2), short(3, 2)),
]


@pytest.mark.parametrize("make, message", VECM_ERRORS)
def test_vecm_errors(core, make, message):
    data, k_ar_diff, rank = make()
    with pytest.raises(ValueError) as err:
        core.vecm(data, k_ar_diff, rank)
    assert str(err.value) == message


@pytest.mark.parametrize("call", [
    lambda c, x: c.johansen(x, 2**64),
    lambda c, x: c.johansen(x, -1),
    lambda c, x: c.vecm(x, 1, 2**64),
    lambda c, x: c.vecm(x, -1, 1),
])
def test_counts_out_of_range_overflow(core, call):
    with pytest.raises(OverflowError):
        call(core, walks(30, 2))


def test_signatures_and_docstrings(core):
    assert core.johansen.__text_signature__ == "(data, k_ar_diff=1)"
    assert core.vecm.__text_signature__ == "(data, k_ar_diff=1, coint_rank=1)"
    assert core.johansen.__doc__.startswith(
        "Johansen cointegration test (Johansen 1991). `data` is T x k (rows are\nobservations, oldest first). "
        "Returns eigenvalues, trace and\nmax-eigenvalue statistics with their 90/95/99% critical values, and the\n"
        "selected rank at 5%.")
    assert core.vecm.__doc__.startswith(
        "VECM maximum-likelihood estimation at a given cointegrating rank\n(Johansen). Returns the loadings alpha, "
        "cointegrating vectors beta\n(normalized beta[:r,:r] = I), short-run Gamma, and the log-likelihood.\n")
