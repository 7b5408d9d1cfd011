"""Principal-component factor model and the two-step FAVAR, compared with a
plain NumPy PCA, the Bai-Ng (2002) criteria written out here, and
statsmodels' VAR on the US macro data and on simulated panels."""
import numpy as np
import pytest
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR

EPS = 2.220446049250313e-16


def np_pca(x):
    """Standardised principal components with the largest-magnitude loading of each component positive."""
    z = (x - x.mean(0)) / x.std(0)
    u, s, vt = np.linalg.svd(z, full_matrices=False)
    f, lam = u * s, vt.T.copy()
    for k in range(lam.shape[1]):
        if lam[np.argmax(np.abs(lam[:, k])), k] < 0:
            f[:, k] *= -1
            lam[:, k] *= -1
    return f, lam, s**2 / len(x)


def bai_ng_counts(e, t, n, kmax):
    """IC_p1, IC_p2, PC_p1, PC_p2 of Bai and Ng (2002) with V(k) = sum_{i>=k} e_i / N; first minimum."""
    v = np.array([e[k:].sum() / n for k in range(kmax + 1)])
    k = np.arange(kmax + 1)
    c = (n + t) / (n * t)
    g1, g2 = np.log(n * t / (n + t)), np.log(min(n, t))
    crits = [np.log(v) + k * c * g1, np.log(v) + k * c * g2, v + k * v[kmax] * c * g1, v + k * v[kmax] * c * g2]
    return [int(np.argmin(x)) for x in crits]


def factor_panel(t, n, r, seed, noise=1.0):
    """r AR(1) factors with random loadings plus idiosyncratic noise of unequal scales."""
    rng = np.random.default_rng(seed)
    f = np.zeros((t, r))
    for s in range(1, t):
        f[s] = 0.6 * f[s - 1] + rng.standard_normal(r)
    lam = rng.standard_normal((n, r)) * np.linspace(2.0, 1.0, r)
    x = f @ lam.T + noise * rng.standard_normal((t, n))
    return x * rng.uniform(0.5, 5.0, n) + rng.uniform(-3, 3, n)


@pytest.fixture(scope="module")
def elnino():
    import statsmodels.api as sm

    return sm.datasets.elnino.load_pandas().data.iloc[:, 1:].to_numpy(dtype=float)


@pytest.fixture(scope="module")
def macro_panel(macro):
    """Growth rates and rates of the US quarterly data, and the T-bill rate as policy."""
    growth = [400 * np.diff(np.log(macro[c])) for c in ("realgdp", "realcons", "realinv", "realgovt", "realdpi",
                                                         "cpi", "m1", "pop")]
    levels = [macro[c][1:] for c in ("unemp", "infl", "realint")]
    return np.column_stack(growth + levels), macro["tbilrate"][1:].copy()


PANELS = {
    "elnino": None,
    "two-factor T>N": (200, 30, 2, 1),
    "three-factor T>N": (150, 60, 3, 2),
    "three-factor T<N": (40, 120, 3, 3),
}


@pytest.fixture(params=[("elnino", 2, 8), ("elnino", 3, 5), ("two-factor T>N", 2, 8), ("three-factor T>N", 3, 8),
                        ("three-factor T<N", 3, 6)], ids=lambda c: f"{c[0]}-r{c[1]}-kmax{c[2]}")
def pca_case(request, elnino):
    name, r, kmax = request.param
    x = elnino if name == "elnino" else factor_panel(*PANELS[name])
    return x, r, kmax


def test_factor_model_matches_numpy_pca(core, pca_case):
    x, r, kmax = pca_case
    t, n = x.shape
    out = core.factor_model(x, r, kmax)
    assert list(out) == ["factors", "loadings", "eigenvalues", "icp1", "icp2", "pcp1", "pcp2", "er", "er_ratios"]
    f, lam, e = np_pca(x)
    assert_allclose(out["factors"], f[:, :r], atol=1e-6)
    assert_allclose(out["loadings"], lam[:, :r], atol=1e-6)
    assert isinstance(out["eigenvalues"], np.ndarray) and out["eigenvalues"].shape == (min(t, n),)
    assert_allclose(out["eigenvalues"], e, rtol=1e-10, atol=1e-12)
    assert_allclose(out["eigenvalues"].sum(), n, rtol=1e-12)
    assert np.all(np.diff(out["eigenvalues"]) <= 0)
    assert_allclose(out["er_ratios"], e[:kmax] / e[1:kmax + 1], rtol=1e-10)
    counts = [out[k] for k in ("icp1", "icp2", "pcp1", "pcp2")]
    assert all(type(c) is int for c in counts + [out["er"]])
    assert counts == bai_ng_counts(e, t, n, kmax)
    assert out["er"] == int(np.argmax(e[:kmax] / e[1:kmax + 1])) + 1


def test_factor_model_recovers_the_factor_count(core):
    out = core.factor_model(factor_panel(300, 80, 3, 5, noise=2.0), 3)
    assert [out[k] for k in ("icp1", "icp2", "pcp1", "pcp2", "er")] == [3, 3, 3, 3, 3]


def test_extreme_scales_standardise(core):
    """Standardisation is scale-free, also where the squared deviations overflow."""
    x = factor_panel(60, 12, 2, 6)
    base = core.factor_model(x, 2)
    y = x.copy()
    y[:, 4] *= 1e300
    y[:, 7] *= 1e-150
    out = core.factor_model(y, 2)
    assert_allclose(out["factors"], base["factors"], atol=1e-9)
    assert_allclose(out["loadings"], base["loadings"], atol=1e-9)


def favar_reference(panel, policy, r, lags, trend, slow, horizon, orth):
    f, lam, _ = np_pca(panel)
    f, lam = f[:, :r], lam[:, :r]
    if slow is not None:
        fs = np_pca(panel[:, slow])[0][:, :r]
        x = np.column_stack([fs, policy, np.ones(len(policy))])
        u, s, vt = np.linalg.svd(x, full_matrices=False)
        tol = s.max() * max(x.shape) * EPS
        w = np.where((s > tol)[:, None], (u.T @ f) / s[:, None], 0.0)
        beta = vt.T @ w
        f = f - np.outer(policy, beta[r])
    res = VAR(np.column_stack([f, policy])).fit(lags, trend=trend)
    theta = res.orth_ma_rep(horizon) if orth else res.ma_rep(horizon)
    return f, res, lam @ theta[:, :r, r].T, theta[:, r, r]


SLOW = [0, 1, 2, 3, 4, 5, 7, 8]  # activity, prices, unemployment; m1, inflation and the real rate are fast


@pytest.mark.parametrize("r, lags, trend, slow, horizon, orth", [
    (2, 2, "c", None, 20, True),
    (3, 1, "n", None, 12, False),
    (3, 4, "c", None, 8, True),
    (2, 2, "c", SLOW, 20, True),
    (3, 1, "c", SLOW[::-1], 6, False),
    (2, 3, "n", SLOW, 0, True),
])
def test_favar_matches_statsmodels(core, macro_panel, r, lags, trend, slow, horizon, orth):
    panel, policy = macro_panel
    out = core.favar(panel, policy, r, lags, trend, slow, horizon, orth)
    assert list(out) == ["factors", "params", "sigma_u", "n_factors", "n_endog", "policy_index", "irf_panel",
                         "irf_policy"]
    f, res, irf_panel, irf_policy = favar_reference(panel, policy, r, lags, trend, slow, horizon, orth)
    assert_allclose(out["factors"], f, atol=1e-8)
    assert_allclose(out["params"], res.params, rtol=1e-8, atol=1e-10)
    assert_allclose(out["sigma_u"], res.sigma_u, rtol=1e-8, atol=1e-10)
    assert (out["n_factors"], out["n_endog"], out["policy_index"]) == (r, r + 1, r)
    assert np.shape(out["irf_panel"]) == (panel.shape[1], horizon + 1)
    assert_allclose(out["irf_panel"], irf_panel, rtol=1e-8, atol=1e-10)
    assert isinstance(out["irf_policy"], np.ndarray)
    assert_allclose(out["irf_policy"], irf_policy, rtol=1e-8, atol=1e-10)
    # The policy is ordered last: no panel series moves on impact.
    assert all(row[0] == 0.0 for row in out["irf_panel"])
    if not orth:
        assert out["irf_policy"][0] == 1.0
    else:
        assert out["irf_policy"][0] == pytest.approx(np.linalg.cholesky(res.sigma_u)[r, r], rel=1e-10)


def test_favar_factors_are_the_factor_model_factors_without_rotation(core, macro_panel):
    panel, policy = macro_panel
    plain = core.favar(panel, policy, 3, 1)
    assert plain["factors"] == core.factor_model(panel, 3)["factors"]
    rotated = core.favar(panel, policy, 3, 1, slow_indices=SLOW)
    assert not np.allclose(rotated["factors"], plain["factors"])


@pytest.mark.parametrize("orth", [False, True])
def test_favar_var0_is_identity_then_zeros(core, macro_panel, orth):
    panel, policy = macro_panel
    out = core.favar(panel, policy, 2, 0, "c", None, 5, orth)
    assert np.all(np.array(out["irf_panel"]) == 0.0)
    assert np.all(out["irf_policy"][1:] == 0.0)
    resid = policy - policy.mean()
    expected = 1.0 if not orth else np.linalg.cholesky(np.array(out["sigma_u"]))[2, 2]
    assert out["irf_policy"][0] == pytest.approx(expected, rel=1e-12)
    assert out["sigma_u"][2][2] == pytest.approx(resid @ resid / (len(policy) - 1), rel=1e-10)


def _panel(t=100, n=5, seed=0):
    return factor_panel(t, n, 2, seed)


def _with(x, i, j, v):
    x = x.copy()
    x[i, j] = v
    return x


def _const_col(x, j, other=None):
    x = x.copy()
    x[:, j] = 2.5
    if other is not None:
        x[:, other] = -1.0
    return x


POLICY = np.random.default_rng(1).standard_normal(100)

FACTOR_MODEL_ERRORS = [
    ((np.zeros((0, 5)),), "empty input: panel x"),
    ((np.zeros((4, 0)),), "empty input: panel x"),
    ((np.ones((1, 5)),), "invalid argument: at least two observations are required to standardize the panel"),
    ((np.full((1, 3), np.nan),), "invalid argument: at least two observations are required to standardize the panel"),
    ((_with(_panel(), 7, 2, np.nan),), "non-finite value (NaN or infinity) in panel x"),
    ((_with(_const_col(_panel(), 0), 7, 4, -np.inf),), "non-finite value (NaN or infinity) in panel x"),
    ((_const_col(_panel(), 3),), "panel column 3 has zero variance and cannot be standardized"),
    ((_const_col(_panel(), 3, other=4),), "panel column 3 has zero variance and cannot be standardized"),
    ((np.full((6, 4), 1e308),), "panel column 0 has zero variance and cannot be standardized"),
    ((_panel(10, 5), 0), "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) "
     "(requested 0, max 5)"),
    ((_panel(3, 5), 4), "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) "
     "(requested 4, max 3)"),
    ((_panel(10, 5), 6, 0), "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) "
     "(requested 6, max 5)"),
    ((_panel(),), "invalid factor count: kmax must satisfy 1 <= kmax < number of eigenvalues (requested 8, max 4)"),
    ((_panel(), 2, 0), "invalid factor count: kmax must satisfy 1 <= kmax < number of eigenvalues "
     "(requested 0, max 4)"),
    ((_panel(30, 1), 1, 1), "invalid factor count: kmax must satisfy 1 <= kmax < number of eigenvalues "
     "(requested 1, max 0)"),
    ((np.full((10, 4), 0.1),), "panel column 0 has zero variance and cannot be standardized"),
    ((np.column_stack([np.arange(6.0), np.full(6, 0.1)]), 1, 1),
     "panel column 1 has zero variance and cannot be standardized"),
    ((np.outer(np.arange(3.0), np.ones(4)), 1, 1),
     "invalid argument: residual variance V(kmax) is zero; lower kmax or drop collinear series"),
]

FAVAR_ERRORS = [
    ((np.full((5, 3), np.nan), POLICY[:5]), dict(trend="ct"), 'unknown trend "ct"; expected "c" or "n"'),
    ((np.zeros((0, 3)), POLICY[:0]), dict(trend="C"), 'unknown trend "C"; expected "c" or "n"'),
    ((np.zeros((0, 3)), POLICY[:0]), {}, "empty input: panel x"),
    ((_const_col(_panel(), 1), POLICY[:99]), {}, "panel column 1 has zero variance and cannot be standardized"),
    ((_panel(), POLICY[:99]), {},
     "dimension mismatch: policy length must equal the number of panel observations (expected 100, got 99)"),
    ((_panel(), _with(POLICY[:, None], 50, 0, np.nan)[:, 0]), dict(n_factors=0),
     "non-finite value (NaN or infinity) in policy"),
    ((_panel(), POLICY), dict(n_factors=0),
     "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 0, max 5)"),
    ((_panel(), POLICY), dict(n_factors=6),
     "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 6, max 5)"),
    ((_panel(), POLICY), dict(slow_indices=[]), "invalid argument: slow_indices must be non-empty"),
    ((_panel(), POLICY), dict(slow_indices=[7]),
     "invalid argument: slow_indices must contain at least r series to admit r slow factors"),
    ((_panel(), POLICY), dict(slow_indices=[5, 0, 0]), "invalid argument: slow index out of range"),
    ((_panel(), POLICY), dict(slow_indices=[0, 0, 5]), "invalid argument: slow_indices must be distinct"),
    ((_panel(), POLICY), dict(slow_indices=[0, 1], n_factors=3),
     "invalid argument: slow_indices must contain at least r series to admit r slow factors"),
    ((_panel(), POLICY), dict(slow_indices=[0, 1], n_factors=0),
     "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 0, max 2)"),
    ((_panel(3, 5), POLICY[:3]), dict(slow_indices=[0, 1, 2, 3], n_factors=4),
     "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 4, max 3)"),
    ((_panel(), POLICY), dict(lags=0, trend="n"),
     "factor VAR error: invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or at "
     "least one lag"),
    ((_panel(10), POLICY[:10]), dict(lags=4),
     "factor VAR error: insufficient observations: need at least 18 usable rows, got 10"),
    ((_panel(), np.full(100, 0.3)), dict(lags=1),
     "factor VAR error: matrix is not positive definite: Z'Z (regressors are collinear)"),
]


@pytest.mark.parametrize("args, message", FACTOR_MODEL_ERRORS, ids=lambda c: str(c)[:40])
def test_factor_model_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.factor_model(*args)
    assert str(exc.value) == message


@pytest.mark.parametrize("args, kwargs, message", FAVAR_ERRORS, ids=lambda c: str(c)[:40])
def test_favar_errors(core, args, kwargs, message):
    with pytest.raises(ValueError) as exc:
        core.favar(*args, **kwargs)
    assert str(exc.value) == message


def test_degenerate_panels_raise_value_error(core):
    """Constant, one-row and overflowing panels are errors; columns near the overflow limit still standardise."""
    rng = np.random.default_rng(3)
    overflow = np.full((6, 10), 1e308)
    overflow[0] = 1.7e308
    for x in (np.full((20, 10), 0.1), np.ones((1, 10)), np.full((6, 10), 1e308), overflow):
        for call in (lambda: core.factor_model(x, 1, 1), lambda: core.favar(x, rng.standard_normal(len(x)), 1, 1)):
            with pytest.raises(ValueError):
                call()
    x = rng.uniform(-1, 1, (30, 10)) * 1e307
    out = core.factor_model(x, 2, 4)
    assert_allclose(out["eigenvalues"], np_pca(x / 1e307)[2], rtol=1e-10)


@pytest.mark.parametrize("call, exc", [
    (lambda c, x, p: c.factor_model(x.tolist()), TypeError),
    (lambda c, x, p: c.factor_model(x, -1), OverflowError),
    (lambda c, x, p: c.favar(x, p[:, None]), TypeError),
    (lambda c, x, p: c.favar(x, p, trend=1), TypeError),
    (lambda c, x, p: c.favar(x, p, slow_indices="01", trend="ct"), TypeError),
    (lambda c, x, p: c.favar(x, p, slow_indices=[-1], trend="ct"), OverflowError),
    (lambda c, x, p: c.favar(x, p, orth=1, trend="ct"), TypeError),
])
def test_conversion_errors_come_first(core, call, exc):
    """Argument conversion fails before the trend check and the fit."""
    with pytest.raises(exc):
        call(core, np.full((5, 3), np.nan), np.zeros(4))


def test_slow_indices_refuses_a_string(core):
    with pytest.raises(TypeError, match="a str cannot be read as a sequence"):
        core.favar(_panel(), POLICY, slow_indices="01")


@pytest.mark.parametrize("name, signature", [
    ("factor_model", "(data, n_factors=2, kmax=8)"),
    ("favar", '(panel, policy, n_factors=2, lags=2, trend="c", slow_indices=None, horizon=20, orth=True)'),
])
def test_signatures_and_docstrings(core, name, signature):
    fn = getattr(core, name)
    assert fn.__text_signature__ == signature
    doc = fn.__doc__
    if name == "factor_model":
        for word in ("principal components", "Bai-Ng (2002)", "factors", "loadings", "eigenvalues", "icp1", "icp2",
                     "pcp1", "pcp2", "1e-6"):
            assert word in doc
    else:
        for word in ("Bernanke, Boivin and Eliasz (2005)", "slow_indices", "Favar::two_step",
                     "Favar::two_step_slow_fast", "irf_panel", "N x (horizon + 1)", "irf_policy"):
            assert word in doc


def test_policy_spanned_by_the_factors(core):
    """A policy series that is an exact combination of the factors leaves a singular residual covariance:
    the fit reports it (sigma_u_mle), or, where rounding lets the fit through, the orthogonalisation does."""
    seen = set()
    for seed in range(40):
        x = factor_panel(40, 6, 2, seed)
        f = np.array(core.factor_model(x, 2, 1)["factors"])
        policy = f @ np.random.default_rng(seed).standard_normal(2)
        try:
            core.favar(x, policy, 2, 0, "c", None, 3, True)
        except ValueError as exc:
            seen.add(str(exc))
            if str(exc) == "factor VAR error: matrix is not positive definite: sigma_u":
                core.favar(x, policy, 2, 0, "c", None, 3, False)
    assert "factor VAR error: matrix is not positive definite: sigma_u" in seen
    assert seen <= {"factor VAR error: matrix is not positive definite: sigma_u",
                    "factor VAR error: matrix is not positive definite: sigma_u_mle"}
