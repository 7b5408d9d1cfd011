"""Functional shocks: functional PCA, functional local projections and whole-curve scenarios."""
import numpy as np
import pytest
import scipy.linalg
import statsmodels.api as sm
from statsmodels.tsa.api import VAR

import velkor._core as core

TOL = 1e-10  # functional PCA
RTOL = 1e-8  # regressions and scenarios


def ref_pca(curves, k):
    """numpy eigh on Xc'Xc/T with the sign rule: the first largest |entry| positive."""
    t = curves.shape[0]
    xc = curves - curves.mean(axis=0)
    lam, vec = np.linalg.eigh(xc.T @ xc / t)
    lam, vec = lam[::-1], vec[:, ::-1]
    for j in range(vec.shape[1]):
        if vec[np.argmax(np.abs(vec[:, j])), j] < 0:
            vec[:, j] = -vec[:, j]
    total = np.trace(xc.T @ xc / t)
    return lam[:k], vec[:, :k], xc @ vec[:, :k], lam[:k] / total, total, lam


def yield_panel(t=240, maturities=(0.25, 0.5, 1, 2, 3, 5, 7, 10, 20, 30), seed=1):
    """Daily-style yield changes from three Nelson-Siegel factors plus noise."""
    rng = np.random.default_rng(seed)
    tau = np.asarray(maturities)
    lam = 0.6
    slope = (1 - np.exp(-lam * tau)) / (lam * tau)
    load = np.column_stack([np.ones_like(tau), slope, slope - np.exp(-lam * tau)])
    f = rng.normal(size=(t, 3)) * [0.08, 0.05, 0.04]
    return f @ load.T + 0.005 * rng.normal(size=(t, len(tau))), f


@pytest.fixture(scope="module")
def panels(macro):
    g = 400 * np.diff(np.log(macro["realgdp"]))[2:]  # 200 quarters = 50 years x 4 quarters
    curves, _ = yield_panel()
    rng = np.random.default_rng(4)
    return {
        "yield": curves,
        "years_x_quarters": g.reshape(50, 4),
        "rank_deficient": rng.normal(size=(5, 8)),
    }


@pytest.mark.parametrize("name", ["yield", "years_x_quarters", "rank_deficient"])
def test_functional_pca_matches_eigh(panels, name):
    curves = panels[name]
    t, m = curves.shape
    separated = min(m, t - 1)  # beyond, null-space eigenfunctions are not unique
    for k in range(1, m + 1):
        r = core.functional_pca(curves, n_factors=k)
        assert list(r) == ["mean_curve", "eigenfunctions", "scores", "eigenvalues", "explained", "total_variance"]
        lam, vec, scores, expl, total, _ = ref_pca(curves, k)
        np.testing.assert_allclose(r["mean_curve"], curves.mean(axis=0), rtol=0, atol=TOL)
        np.testing.assert_allclose(r["eigenvalues"], lam, rtol=0, atol=TOL * total)
        np.testing.assert_allclose(r["explained"], expl, rtol=0, atol=TOL)
        assert r["total_variance"] == pytest.approx(total, rel=TOL)
        kk = min(k, separated)
        np.testing.assert_allclose(np.array(r["eigenfunctions"])[:kk], vec.T[:kk], rtol=0, atol=TOL * 10)
        np.testing.assert_allclose(np.array(r["scores"])[:, :kk], scores[:, :kk], rtol=0,
                                   atol=TOL * 10 * np.abs(scores).max())
    assert np.sum(r["explained"]) == pytest.approx(1.0, abs=1e-12)


def test_functional_pca_worked_panel():
    x = np.array([[1.0, 0.0], [-1.0, 0.0], [0.0, 2.0], [0.0, -2.0]])
    r = core.functional_pca(x, n_factors=2)
    np.testing.assert_allclose(r["eigenvalues"], [2.0, 0.5], atol=1e-15)
    np.testing.assert_allclose(r["explained"], [0.8, 0.2], atol=1e-15)
    assert r["total_variance"] == 2.5
    np.testing.assert_allclose(r["eigenfunctions"], [[0.0, 1.0], [1.0, 0.0]], atol=1e-15)
    np.testing.assert_allclose(np.array(r["scores"])[:, 0], [0, 0, 2, -2], atol=1e-15)
    neg = core.functional_pca(-x, n_factors=2)
    np.testing.assert_allclose(neg["eigenfunctions"], r["eigenfunctions"], atol=1e-15)
    np.testing.assert_allclose(neg["scores"], -np.array(r["scores"]), atol=1e-15)


def test_functional_pca_one_moving_point():
    rng = np.random.default_rng(3)
    x = np.tile([0.1, 0.7, 1.3], (30, 1))
    x[:, 1] += rng.normal(size=30)
    r = core.functional_pca(x, n_factors=1)
    assert r["total_variance"] == pytest.approx(np.var(x[:, 1]), rel=1e-12)
    assert r["explained"][0] == pytest.approx(1.0, rel=1e-12)


# ---------------------------------------------------------------- flp


def lp_design(y, scores, h, p):
    t = np.arange(p, len(y) - h)
    cols = [np.ones(len(t)), scores[t]] + [y[t - l][:, None] for l in range(1, p + 1)]
    return y[t + h], np.column_stack(cols)


def ref_flp(y, scores, horizons, p, maxlags):
    k = scores.shape[1]
    out = []
    for h in range(horizons + 1):
        yy, x = lp_design(y, scores, h, p)
        b = h + p if maxlags is None else maxlags
        fit = sm.OLS(yy, x).fit(cov_type="HAC", cov_kwds={"maxlags": b, "use_correction": True})
        out.append((fit.params[1:k + 1], fit.cov_params()[1:k + 1, 1:k + 1], len(yy)))
    return out


@pytest.fixture(scope="module")
def outcome():
    curves, f = yield_panel()
    rng = np.random.default_rng(2)
    y = np.zeros(len(curves))
    for t in range(1, len(y)):
        y[t] = 0.5 * y[t - 1] - 2.0 * f[t - 1, 0] + 1.0 * f[t, 1] + 0.3 * rng.standard_t(5)
    return y, curves


@pytest.mark.parametrize("horizons, p, maxlags", [(8, 2, None), (4, 0, 3), (0, 1, None), (6, 3, 0)])
def test_flp_matches_statsmodels_hac(outcome, horizons, p, maxlags):
    y, curves = outcome
    scores = np.array(core.functional_pca(curves, n_factors=3)["scores"])
    r = core.flp(y, scores, horizons=horizons, n_lag_controls=p, hac_maxlags=maxlags)
    assert list(r) == ["horizons", "n_factors", "betas", "covs", "se", "nobs"]
    assert r["n_factors"] == 3 and type(r["n_factors"]) is int
    assert r["horizons"].dtype == np.uint64 and r["nobs"].dtype == np.uint64
    for h, (beta, cov, nobs) in enumerate(ref_flp(y, scores, horizons, p, maxlags)):
        np.testing.assert_allclose(r["betas"][h], beta, rtol=RTOL)
        np.testing.assert_allclose(r["covs"][h], cov, rtol=RTOL, atol=RTOL * np.abs(cov).max())
        np.testing.assert_allclose(r["se"][h], np.sqrt(np.diag(cov)), rtol=RTOL)
        assert r["nobs"][h] == nobs == len(y) - p - h


def test_flp_one_factor_nests_covariances(outcome):
    y, curves = outcome
    scores = np.array(core.functional_pca(curves, n_factors=1)["scores"])
    r = core.flp(y, scores, horizons=2)
    assert all(len(c) == 1 and len(c[0]) == 1 for c in r["covs"])


# ---------------------------------------------------------------- scenarios


@pytest.mark.parametrize("kind", ["level", "steepener", "phi1", "zero"])
def test_flp_scenario_matches_composition(outcome, kind):
    y, curves = outcome
    m = curves.shape[1]
    lam, vec, scores, expl, _, _ = ref_pca(curves, 3)
    delta = {"level": np.full(m, 0.25), "steepener": np.linspace(-0.1, 0.2, m), "phi1": vec[:, 0],
             "zero": np.zeros(m)}[kind]
    r = core.flp_scenario(y, curves, delta, horizons=6)
    assert list(r) == ["horizons", "weights", "response", "se", "betas", "explained"]
    ref = ref_flp(y, scores, 6, 2, None)
    w = vec.T @ delta
    np.testing.assert_allclose(r["weights"], w, rtol=0, atol=1e-10)
    resp = [w @ b for b, _, _ in ref]
    se = [np.sqrt(max(w @ c @ w, 0.0)) for _, c, _ in ref]
    scale = max(1e-300, np.abs(resp).max())
    np.testing.assert_allclose(r["response"], resp, rtol=RTOL, atol=RTOL * scale)
    np.testing.assert_allclose(r["se"], se, rtol=RTOL, atol=RTOL * max(1e-300, max(se)))
    np.testing.assert_allclose(r["explained"], expl, atol=1e-12)
    if kind == "phi1":
        np.testing.assert_allclose(r["weights"], [1, 0, 0], atol=1e-12)
        np.testing.assert_allclose(r["response"], np.array(r["betas"])[:, 0], rtol=1e-10)
    if kind == "zero":
        assert np.all(r["response"] == 0) and np.all(r["se"] == 0)


@pytest.mark.parametrize("lags, horizon, kind", [(2, 10, "steepener"), (1, 0, "level"), (3, 6, "zero")])
def test_fvar_scenario_matches_statsmodels_var(outcome, lags, horizon, kind):
    y, curves = outcome
    m = curves.shape[1]
    _, vec, scores, _, _, _ = ref_pca(curves, 3)
    delta = {"level": np.full(m, 0.25), "steepener": np.linspace(-0.1, 0.2, m), "zero": np.zeros(m)}[kind]
    r = core.fvar_scenario(y, curves, delta, lags=lags, horizon=horizon)
    assert list(r) == ["horizons", "weights", "response_outcome", "responses", "implied_outcome_innovation"]
    res = VAR(np.column_stack([scores, y])).fit(lags, trend="c")
    theta = res.orth_ma_rep(horizon)
    w = vec.T @ delta
    e = scipy.linalg.solve_triangular(np.linalg.cholesky(res.sigma_u)[:3, :3], w, lower=True)
    ref = np.array([th[:, :3] @ e for th in theta])
    scale = max(1e-300, np.abs(ref).max())
    np.testing.assert_allclose(r["responses"], ref, rtol=RTOL, atol=RTOL * scale)
    np.testing.assert_allclose(np.array(r["responses"])[0, :3], w, rtol=0, atol=1e-12)
    np.testing.assert_array_equal(r["response_outcome"], np.array(r["responses"])[:, 3])
    assert r["implied_outcome_innovation"] == r["response_outcome"][0]
    assert list(r["horizons"]) == list(range(horizon + 1)) and len(r["response_outcome"]) == horizon + 1


# ---------------------------------------------------------------- errors


def empty(what):
    return f"empty input: {what}; supply at least one observation (curves are rows of a T x M panel on a shared grid)"


def non_finite(what):
    return (f"non-finite value (NaN or infinity) in {what}; the estimators do not skip missing values silently "
            "\u2014 clean or interpolate the data first")


def mismatch(what, expected, got):
    return f"dimension mismatch: {what} (expected length {expected}, got {got})"


def bad_k(k, m):
    return (f"invalid n_factors {k}: the number of functional principal components must satisfy 1 <= n_factors <= "
            f"{m} (the number of grid points M); a curve observed on M points has at most M eigenfunctions")


def too_few(h, nobs, k):
    return (f"horizon {h} leaves only {nobs} usable observations for a regression with {k} parameters (constant + K "
            "scores + lag controls); shorten the horizon, reduce n_lag_controls, or supply a longer sample")


ZERO_VARIANCE = ("zero variance: every curve in the panel is identical, so the covariance has no principal components "
                 "and explained-variance shares are undefined; functional PCA needs curves that move")
TWO_ROWS = mismatch("curves: a covariance needs at least 2 observations (rows)", 2, 1)
SCORES_VS_Y = "scores rows vs y: one score vector per outcome observation"
DELTA_VS_GRID = "scenario curve delta vs the eigenfunction grid"
CONSTANT_SCORE = ("OLS/HAC-engine error: OLS normal equations: the regressor cross-product matrix X'X is numerically "
                  "singular (collinear columns); drop redundant regressors \u2014 a common cause is passing the "
                  "constant column twice")

_rng = np.random.default_rng(6)
CURVES = _rng.normal(size=(40, 4))
Y = _rng.normal(size=40)
SC = _rng.normal(size=(40, 3))


def _nan(a, i, v=np.nan):
    a = a.copy()
    a.reshape(-1)[i] = v
    return a


PCA_ERRORS = [
    (dict(curves=np.empty((0, 3))), empty("curves (T x M panel)")),
    (dict(curves=np.empty((4, 0))), empty("curves (each row must have at least one grid point)")),
    (dict(curves=_nan(np.ones((1, 3)), 1), n_factors=0), non_finite("curves")),
    (dict(curves=np.ones((1, 3)), n_factors=0), TWO_ROWS),
    (dict(curves=CURVES, n_factors=0), bad_k(0, 4)),
    (dict(curves=CURVES, n_factors=5), bad_k(5, 4)),
    (dict(curves=np.tile([0.1, 0.7, 1.3], (30, 1))), ZERO_VARIANCE),
    (dict(curves=np.zeros((5, 2)), n_factors=1), ZERO_VARIANCE),
]


@pytest.mark.parametrize("kwargs, msg", PCA_ERRORS)
def test_functional_pca_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.functional_pca(**kwargs)
    assert str(e.value) == msg


FLP_ERRORS = [
    (dict(y=np.array([]), scores=np.empty((0, 3))), empty("y (outcome)")),
    (dict(y=Y, scores=np.empty((0, 3))), empty("scores (T x K)")),
    (dict(y=Y[:10], scores=_nan(SC[:9], 0)), mismatch(SCORES_VS_Y, 10, 9)),
    (dict(y=Y, scores=np.empty((40, 0))), empty("scores (each row must contain at least one score)")),
    (dict(y=_nan(Y, 2), scores=_nan(SC, 5, np.inf)), non_finite("scores")),
    (dict(y=_nan(Y, 2), scores=SC, n_lag_controls=50), non_finite("y (outcome)")),
    (dict(y=Y[:14], scores=SC[:14], n_lag_controls=14), "series too short: T = 14 observations with n_lag_controls "
     "= 14 leaves no usable sample; supply a longer series or fewer lag controls"),
    (dict(y=Y[:14], scores=SC[:14], horizons=8, n_lag_controls=2), too_few(6, 6, 6)),
    (dict(y=Y, scores=np.column_stack([SC[:, :2], np.full(40, 0.5)])), CONSTANT_SCORE),
]


@pytest.mark.parametrize("kwargs, msg", FLP_ERRORS)
def test_flp_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.flp(**kwargs)
    assert str(e.value) == msg


def test_flp_t20_fits_every_horizon():
    r = core.flp(Y[:20], SC[:20], horizons=8, n_lag_controls=2)
    assert list(r["nobs"]) == list(range(18, 9, -1))


FLP_SCENARIO_ERRORS = [
    (dict(y=np.array([]), curves=np.ones((1, 4)), delta=np.ones(2)), TWO_ROWS),
    (dict(y=np.array([]), curves=CURVES, delta=np.ones(2)), empty("y (outcome)")),
    (dict(y=Y[:30], curves=CURVES, delta=np.ones(2)), mismatch(SCORES_VS_Y, 30, 40)),
    (dict(y=Y, curves=CURVES, delta=np.ones(3)), mismatch(DELTA_VS_GRID, 4, 3)),
    (dict(y=Y, curves=CURVES, delta=_nan(np.ones(4), 2)), non_finite("delta (scenario curve)")),
    (dict(y=Y[:14], curves=CURVES[:14], delta=np.ones(4), horizons=8), too_few(6, 6, 6)),
]


@pytest.mark.parametrize("kwargs, msg", FLP_SCENARIO_ERRORS)
def test_flp_scenario_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.flp_scenario(**kwargs)
    assert str(e.value) == msg


FVAR_ERRORS = [
    (dict(y=np.array([]), curves=CURVES, delta=np.ones(4), n_factors=5), bad_k(5, 4)),
    (dict(y=np.array([]), curves=CURVES, delta=np.ones(3)), mismatch(DELTA_VS_GRID, 4, 3)),
    (dict(y=np.array([]), curves=CURVES, delta=np.ones(4)), empty("y (outcome)")),
    (dict(y=Y[:39], curves=CURVES, delta=np.ones(4)), mismatch(SCORES_VS_Y, 39, 40)),
    (dict(y=_nan(Y, 0), curves=CURVES, delta=np.ones(4)), non_finite("y (outcome)")),
    (dict(y=Y[:6], curves=CURVES[:6], delta=np.ones(4), lags=2),
     "VAR-engine error: insufficient observations: need at least 12 usable rows, got 6"),
]


@pytest.mark.parametrize("kwargs, msg", FVAR_ERRORS)
def test_fvar_scenario_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.fvar_scenario(**kwargs)
    assert str(e.value) == msg
