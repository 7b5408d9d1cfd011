"""Statistical identification: heteroskedasticity (two variance regimes, Box's
M) and non-Gaussian symmetric FastICA, against statsmodels' VAR with the
decompositions in SciPy/NumPy and scikit-learn's FastICA."""
import warnings

import numpy as np
import pytest
import scipy.linalg
import scipy.stats
import statsmodels.api as sm
from numpy.testing import assert_allclose
from sklearn.decomposition import FastICA
from statsmodels.tsa.api import VAR

RTOL = 1e-8
B_TRUE = np.array([[1.0, 0.3, -0.2], [0.5, 1.2, 0.1], [-0.3, 0.4, 0.8]])
A1 = np.array([[0.5, 0.1, 0.0], [0.2, 0.3, -0.1], [0.0, 0.2, 0.4]])


def simulate(eps, b=B_TRUE, a=A1):
    y = np.zeros_like(eps)
    for t in range(1, len(eps)):
        y[t] = a @ y[t - 1] + b @ eps[t]
    return y


def regime_sim(t=400, seed=11, ratios=(0.3, 2.0, 5.0)):
    """Shocks with unit variances in regime 0 and `ratios` in regime 1 (second half)."""
    rng = np.random.default_rng(seed)
    labels = (np.arange(t) >= t // 2).astype(np.int64)
    scale = np.where(labels[:, None] == 1, np.sqrt(ratios), 1.0)
    return simulate(rng.standard_normal((t, 3)) * scale), labels


def close(actual, desired, rtol=RTOL, scale=1.0):
    assert_allclose(np.asarray(actual, dtype=float), desired, rtol=rtol, atol=rtol * 1e-4 * scale)


def sign_max(b):
    rows = np.argmax(np.abs(b), axis=0)
    return b * np.where(b[rows, np.arange(b.shape[1])] < 0, -1.0, 1.0)


# ------------------------------------------------------------------ hetero


def box_m(groups):
    """Box (1949): groups of (centred covariance with ddof 1, size)."""
    p, g = groups[0][0].shape[0], len(groups)
    w = np.array([n - 1.0 for _, n in groups])
    pooled = sum(wi * s for wi, (s, _) in zip(w, groups)) / w.sum()
    m = w.sum() * np.linalg.slogdet(pooled)[1] - sum(wi * np.linalg.slogdet(s)[1] for wi, (s, _) in zip(w, groups))
    c = (2 * p * p + 3 * p - 1) / (6 * (p + 1) * (g - 1)) * ((1 / w).sum() - 1 / w.sum())
    stat = (1 - c) * m
    dof = p * (p + 1) * (g - 1) // 2
    return stat, dof, scipy.stats.chi2.sf(stat, dof)


def hetero_ref(data, labels, p=2, horizon=12, trend="c", base=None, diag=False):
    r = VAR(data).fit(p, trend=trend)
    u = r.resid
    lab = np.asarray(labels)[p:]
    first = min(set(lab)) if base is None else base
    in1 = lab == first
    u1, u2 = u[in1], u[~in1]
    s1, s2 = u1.T @ u1 / len(u1), u2.T @ u2 / len(u2)
    ratios, v = scipy.linalg.eigh(s2, s1)
    b = s1 @ v
    if diag:
        b = b * np.where(np.diag(b) < 0, -1.0, 1.0)
    else:
        b = sign_max(b)
    stat, dof, pval = box_m([(np.cov(u1.T, ddof=1).reshape(len(s1), -1), len(u1)),
                            (np.cov(u2.T, ddof=1).reshape(len(s1), -1), len(u2))])
    gap = np.min(np.diff(ratios)) if len(ratios) > 1 else np.inf
    tol = 1e-6 * max(1.0, np.abs(ratios).max())
    return dict(B=b, variance_ratios=ratios, structural_irf=r.ma_rep(horizon) @ b, min_ratio_gap=gap,
                ratio_dist_from_unity=np.abs(ratios - 1), identified=bool(np.abs(ratios - 1).min() > tol and gap > tol),
                box=(stat, dof, pval), sigma_regime1=s1, sigma_regime2=s2, sizes=[len(u1), len(u2)])


HETERO_KEYS = ["B", "variance_ratios", "structural_irf", "min_ratio_gap", "ratio_dist_from_unity", "identified",
               "covariance_equality", "sigma_regime1", "sigma_regime2", "regime1_label", "regime2_label",
               "regime_sizes", "n_vars", "horizon", "lags", "sign_convention"]


@pytest.mark.parametrize("kwargs", [dict(), dict(sign_normalization="diag", horizon=5), dict(lags=3, trend="n")])
def test_hetero_matches_scipy(core, kwargs):
    data, labels = regime_sim()
    got = core.hetero_svar(data, list(labels), **kwargs)
    assert list(got) == HETERO_KEYS
    want = hetero_ref(data, labels, kwargs.get("lags", 2), kwargs.get("horizon", 12), kwargs.get("trend", "c"),
                      diag=kwargs.get("sign_normalization") == "diag")
    for key in ["B", "variance_ratios", "structural_irf", "ratio_dist_from_unity", "sigma_regime1", "sigma_regime2",
                "min_ratio_gap"]:
        close(got[key], want[key], scale=np.abs(want[key]).max())
    assert got["identified"] is want["identified"] is True
    eq = got["covariance_equality"]
    assert list(eq) == ["statistic", "dof", "pvalue", "distinct_regimes"]
    assert_allclose([eq["statistic"], eq["pvalue"]], [want["box"][0], want["box"][2]], rtol=1e-10)
    assert eq["dof"] == want["box"][1] == 6
    assert eq["distinct_regimes"] is True
    assert got["regime_sizes"] == want["sizes"]
    assert (got["regime1_label"], got["regime2_label"]) == (0, 1)
    assert got["sign_convention"] == kwargs.get("sign_normalization", "max")
    assert (got["n_vars"], got["lags"], got["horizon"]) == (3, kwargs.get("lags", 2), kwargs.get("horizon", 12))
    if kwargs.get("sign_normalization") == "diag":
        assert (np.diag(got["B"]) >= 0).all()


def test_hetero_on_macro_data_with_label_types(core, gdp_infl_tbill):
    labels = np.where(np.arange(len(gdp_infl_tbill)) < 100, 7, -3)
    want = hetero_ref(gdp_infl_tbill, labels)
    for given in [labels, list(labels), tuple(int(x) for x in labels), labels.astype(np.int32)]:
        got = core.hetero_svar(gdp_infl_tbill, given)
        close(got["B"], want["B"], scale=np.abs(want["B"]).max())
        close(got["variance_ratios"], want["variance_ratios"])
        assert_allclose(got["covariance_equality"]["pvalue"], want["box"][2], rtol=1e-10, atol=1e-300)
    assert (got["regime1_label"], got["regime2_label"]) == (-3, 7)


def test_hetero_base_regime_and_presample_labels(core):
    data, labels = regime_sim()
    default = core.hetero_svar(data, labels)
    swapped = core.hetero_svar(data, labels, base_regime=1)
    assert (swapped["regime1_label"], swapped["regime2_label"]) == (1, 0)
    assert swapped["regime_sizes"] == default["regime_sizes"][::-1]
    close(swapped["sigma_regime1"], default["sigma_regime2"], rtol=0)
    close(swapped["variance_ratios"], np.sort(1 / np.asarray(default["variance_ratios"])), rtol=1e-10)
    want = hetero_ref(data, labels, base=1)
    close(swapped["B"], want["B"], scale=np.abs(want["B"]).max())

    # A third label confined to the first `lags` rows does not count.
    odd = labels.copy()
    odd[:2] = 9
    got = core.hetero_svar(data, odd)
    assert got["regime_sizes"] == default["regime_sizes"]
    close(got["B"], default["B"], rtol=0)


def test_hetero_equal_regimes_not_identified(core):
    # A periodic series repeated: the residual rows of the two periods are
    # the same rows, so both regimes have the same second moments.
    z = np.random.default_rng(4).standard_normal((60, 3))
    data = np.vstack([z, z, z[:1]])
    labels = [0] + [0] * 60 + [1] * 60
    got = core.hetero_svar(data, labels, lags=1)
    close(got["sigma_regime1"], np.asarray(got["sigma_regime2"]), rtol=0)
    assert_allclose(got["variance_ratios"], 1.0, rtol=1e-12)
    assert got["min_ratio_gap"] < 1e-12
    assert got["identified"] is False
    assert got["covariance_equality"]["distinct_regimes"] is False


def test_hetero_smallest_regimes(core):
    data, _ = regime_sim(t=60)
    # k + 1 residuals in regime 1 run and agree with the reference.
    labels = np.array([0] * 2 + [1] * 4 + [0] * 54)
    got = core.hetero_svar(data, labels, base_regime=1)
    want = hetero_ref(data, labels, base=1)
    close(got["B"], want["B"], scale=np.abs(want["B"]).max())
    assert_allclose(got["covariance_equality"]["statistic"], want["box"][0], rtol=1e-10)
    # Exactly k residuals: the centred covariance is singular; refused.
    labels = np.array([0] * 2 + [1] * 3 + [0] * 55)
    with pytest.raises(ValueError) as e:
        core.hetero_svar(data, labels)
    assert str(e.value) == "invalid argument: each group needs more observations than variables for Box's M"


def ar2_fit(y):
    """OLS of y_t on 1, y_{t-1}, y_{t-2} (statsmodels' VAR needs two variables)."""
    x = sm.add_constant(np.column_stack([y[1:-1], y[:-2]]))
    return sm.OLS(y[2:], x).fit()


def test_hetero_one_variable(core, gdp_infl_tbill):
    labels = (np.arange(len(gdp_infl_tbill)) >= 120).astype(int)
    got = core.hetero_svar(gdp_infl_tbill[:, :1], labels)
    u = ar2_fit(gdp_infl_tbill[:, 0]).resid
    in1 = labels[2:] == 0
    s1, s2 = np.mean(u[in1] ** 2), np.mean(u[~in1] ** 2)
    close(got["B"], [[np.sqrt(s1)]])
    close(got["variance_ratios"], [s2 / s1])
    assert got["min_ratio_gap"] == np.inf
    assert got["identified"] is True
    assert got["covariance_equality"]["dof"] == 1
    one = np.zeros(len(gdp_infl_tbill), dtype=int)
    one[-1] = 1
    with pytest.raises(ValueError) as e:
        core.hetero_svar(gdp_infl_tbill[:, :1], one)
    assert str(e.value) == "invalid argument: each group needs at least two observations for Box's M"


def test_hetero_recovers_known_b(core):
    data, labels = regime_sim(t=20000, seed=5)
    got = np.asarray(core.hetero_svar(data, labels, lags=1)["B"])
    assert_allclose(got, sign_max(B_TRUE), atol=0.05)


# ------------------------------------------------------------------ non-Gaussian


def fastica_ref(zc, max_iter, tol):
    n, k = zc.shape
    w = np.eye(k)
    for it in range(1, max_iter + 1):
        g = np.tanh(zc @ w.T)
        gamma = (1 - g**2).sum(axis=0) / n
        wp = g.T @ zc / n - gamma[:, None] * w
        lam, v = np.linalg.eigh(wp @ wp.T)
        w_new = (v * lam**-0.5) @ v.T @ wp
        change = np.max(np.abs(np.abs(np.sum(w_new * w, axis=1)) - 1))
        w = w_new
        if change < tol:
            return w, True, it
    return w, False, max_iter


def power(a, e):
    lam, v = np.linalg.eigh(a)
    return (v * lam**e) @ v.T


def kurt(x):
    d = x - x.mean(axis=0)
    return (d**4).mean(axis=0) / (d**2).mean(axis=0) ** 2 - 3


def nongaussian_ref(data, p=2, horizon=12, trend="c", max_iter=200, tol=1e-8, colnorm=False):
    r = VAR(data).fit(p, trend=trend)
    z = r.resid @ power(r.sigma_u, -0.5)
    zc = z - z.mean(axis=0)
    w, converged, n_iter = fastica_ref(zc, max_iter, tol)
    q = w.T
    b = power(r.sigma_u, 0.5) @ q
    kappa = kurt(zc @ q)
    key = np.linalg.norm(b, axis=0) if colnorm else np.abs(kappa)
    order = np.argsort(-key, kind="stable")
    rows = np.argmax(np.abs(b[:, order]), axis=0)
    s = np.where(b[rows, order] < 0, -1.0, 1.0)
    impact = b[:, order] * s
    return dict(impact=impact, irf=r.ma_rep(horizon) @ impact, rotation=q[:, order] * s, shock_kurtosis=kappa[order],
                converged=converged, n_iter=n_iter, order=list(order), zc=zc, w=w)


def t3_sim(t, seed=2, b=B_TRUE):
    rng = np.random.default_rng(seed)
    eps = rng.standard_t(3, size=(t, 3)) / np.sqrt(3.0)
    eps[:, 2] = rng.laplace(size=t) / np.sqrt(2.0)
    return simulate(eps, b)


@pytest.mark.parametrize("source,kwargs", [
    ("sim", dict()),
    ("sim", dict(order_by="colnorm", horizon=6)),
    ("sim", dict(trend="n", lags=1)),
    ("sim", dict(max_iter=1)),
    ("sim", dict(max_iter=3, tol=1e-3)),
    ("macro", dict(max_iter=500)),
])
def test_nongaussian_replays_numpy(core, gdp_infl_tbill, source, kwargs):
    data = t3_sim(300) if source == "sim" else gdp_infl_tbill
    got = core.nongaussian_svar(data, **kwargs)
    assert list(got) == ["impact", "irf", "rotation", "shock_kurtosis", "converged", "n_iter", "order"]
    want = nongaussian_ref(data, kwargs.get("lags", 2), kwargs.get("horizon", 12), kwargs.get("trend", "c"),
                           kwargs.get("max_iter", 200), kwargs.get("tol", 1e-8), kwargs.get("order_by") == "colnorm")
    for key in ["impact", "irf", "rotation", "shock_kurtosis"]:
        close(got[key], want[key], scale=np.abs(want[key]).max())
    assert (got["n_iter"], got["converged"], got["order"]) == (want["n_iter"], want["converged"], want["order"])
    if kwargs.get("max_iter") == 1:
        assert got["n_iter"] == 1
    assert core.nongaussian_svar(data, **kwargs) == got


@pytest.mark.parametrize("max_iter,tol", [(200, 1e-8), (5, 1e-4)])
def test_nongaussian_agrees_with_sklearn_fastica(core, max_iter, tol):
    data = t3_sim(400, seed=9)
    want = nongaussian_ref(data, max_iter=max_iter, tol=tol)
    ica = FastICA(n_components=3, algorithm="parallel", whiten=False, fun="logcosh", w_init=np.eye(3),
                  max_iter=max_iter, tol=tol)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the ConvergenceWarning of the short run
        ica.fit(want["zc"])
    got = core.nongaussian_svar(data, max_iter=max_iter, tol=tol)
    q = ica.components_.T[:, got["order"]]
    s = np.sign(np.sum(q * np.asarray(got["rotation"]), axis=0))
    assert_allclose(np.asarray(got["rotation"]), q * s, atol=1e-6)
    assert got["n_iter"] == ica.n_iter_


def test_nongaussian_recovers_known_b(core):
    got = np.asarray(core.nongaussian_svar(t3_sim(20000, seed=3), lags=1)["impact"])
    # Match columns to B up to order and sign.
    ref = sign_max(B_TRUE)
    perm = [int(np.argmax(np.abs(ref.T @ got[:, j]) / np.linalg.norm(ref, axis=0))) for j in range(3)]
    assert sorted(perm) == [0, 1, 2]
    assert_allclose(got, ref[:, perm], atol=0.06)


def test_nongaussian_one_variable(core, gdp_infl_tbill):
    got = core.nongaussian_svar(gdp_infl_tbill[:, :1])
    close(got["impact"], [[np.sqrt(ar2_fit(gdp_infl_tbill[:, 0]).scale)]])
    assert got["rotation"] == [[1.0]] and got["order"] == [0]
    assert (got["n_iter"], got["converged"]) == (1, True)


# ------------------------------------------------------------------ errors

NO_REGRESSORS = ("invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or at least "
                 "one lag")

HETERO_ERRORS = [
    (dict(lags=0, sign_normalization="x", labels=99), "lags must be at least 1"),
    (dict(sign_normalization="x", labels=99), 'unknown sign_normalization "x"; expected "max" or "diag"'),
    (dict(labels=99, trend="x"), "regime_labels length 99 != number of observations 100"),
    (dict(trend="x", labels=3), 'unknown trend "x"; expected "c" or "n"'),
    (dict(labels=3, base_regime=5),
     "expected exactly 2 distinct regime labels among the 98 residual-aligned observations, found 3"),
    (dict(labels=1), "expected exactly 2 distinct regime labels among the 98 residual-aligned observations, found 1"),
    (dict(base_regime=5, small=2), "base_regime 5 is not among the regime labels"),
    (dict(small=2), "each regime needs at least n=3 residuals for a nonsingular within-regime covariance "
                    "(got n1=96, n2=2)"),
    (dict(small=3), "invalid argument: each group needs more observations than variables for Box's M"),
]


@pytest.mark.parametrize("kwargs,message", HETERO_ERRORS)
def test_hetero_errors_in_order(core, gdp_infl_tbill, kwargs, message):
    kwargs = dict(kwargs)
    data = gdp_infl_tbill[:100]
    n = kwargs.pop("labels", 100)
    small = kwargs.pop("small", None)
    if n == 3:
        labels = [i % 3 for i in range(100)]
    elif n == 1:
        labels = [4] * 100
    else:
        labels = [int(i >= 50) for i in range(n)]
    if small is not None:
        labels = [0] * (100 - small) + [1] * small
    with pytest.raises(ValueError) as e:
        core.hetero_svar(data, labels, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("labels,exc", [("01" * 101, TypeError), ([0.5] * 202, TypeError), ([0, None] * 101, TypeError),
                                        ([2**63] * 202, OverflowError)])
def test_hetero_label_conversion(core, gdp_infl_tbill, labels, exc):
    with pytest.raises(exc):
        core.hetero_svar(gdp_infl_tbill, labels)


NONGAUSSIAN_ERRORS = [
    (dict(contrast="x", order_by="x"), 'unknown contrast "x"; expected "logcosh"'),
    (dict(order_by="x", trend="x"), 'unknown order_by "x"; expected "kurtosis" or "colnorm"'),
    (dict(trend="x", tol=0.0), 'unknown trend "x"; expected "c" or "n"'),
    (dict(lags=0, trend="n", max_iter=0), NO_REGRESSORS),
    (dict(max_iter=0, tol=0.0), "invalid argument: max_iter must be at least 1"),
    (dict(tol=0.0), "invalid argument: tol must be a positive finite number"),
    (dict(tol=-1.0), "invalid argument: tol must be a positive finite number"),
    (dict(tol=np.inf), "invalid argument: tol must be a positive finite number"),
    (dict(tol=np.nan), "invalid argument: tol must be a positive finite number"),
    (dict(lags=0), "invalid argument: lag length p must be at least 1"),
]


@pytest.mark.parametrize("kwargs,message", NONGAUSSIAN_ERRORS)
def test_nongaussian_errors_in_order(core, gdp_infl_tbill, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.nongaussian_svar(gdp_infl_tbill, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("func", ["hetero_svar", "nongaussian_svar"])
def test_huge_horizon_is_memory_error(core, gdp_infl_tbill, func):
    args = ([gdp_infl_tbill, [int(i > 100) for i in range(len(gdp_infl_tbill))]] if func == "hetero_svar"
            else [gdp_infl_tbill])
    with pytest.raises(MemoryError):
        getattr(core, func)(*args, horizon=2**40)


def test_docstrings(core):
    assert core.hetero_svar.__doc__ == (
        "Identification through heteroskedasticity (Rigobon 2003; Lanne-Lutkepohl\n2008), exactly two known "
        "variance regimes. Recovers the constant SVAR\nimpact matrix B (up to column sign/order) from the two "
        "within-regime\nreduced-form residual covariances via a generalized eigendecomposition;\npoint-identified "
        "iff the variance ratios are pairwise distinct.")
    assert core.nongaussian_svar.__text_signature__ == (
        '(data, lags=2, horizon=12, trend="c", contrast="logcosh", max_iter=200, tol=1e-8, order_by="kurtosis")')
    assert core.nongaussian_svar.__doc__.endswith("a `shock_kurtosis` near zero flags a weakly identified column.")
