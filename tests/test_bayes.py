"""Conjugate Minnesota BVAR: the closed-form posterior and marginal likelihood
against a NumPy implementation of the formulas and against sequential
matrix-t predictive densities (SciPy), posterior draws replayed from NumPy's
Philox stream, and the hierarchical choice of lambda1."""
import math

import numpy as np
import pytest
from numpy.testing import assert_allclose
from scipy import optimize, special, stats
from statsmodels.tsa.api import VAR

LN_PI = math.log(math.pi)
GLP_SHAPE = 1.6403882032022077
GLP_SCALE = 0.31231056256176604


# ---------------------------------------------------------------- references


def ar4_variance(y):
    t = len(y)
    x = np.column_stack([np.ones(t - 4)] + [y[4 - l : t - l] for l in range(1, 5)])
    beta = np.linalg.lstsq(x, y[4:], rcond=None)[0]
    return float(np.sum((y[4:] - x @ beta) ** 2) / (t - 9))


def regression(data, p):
    t = data.shape[0]
    x = np.column_stack([np.ones(t - p)] + [data[p - l : t - l] for l in range(1, p + 1)])
    return x, data[p:]


def prior(data, p, lambda0, lambda1, lambda3, delta):
    n = data.shape[1]
    s2 = np.array([ar4_variance(data[:, i]) for i in range(n)])
    omega0 = [lambda0**2]
    for l in range(1, p + 1):
        omega0 += list(lambda1**2 / l ** (2 * lambda3) / s2)
    b0 = np.zeros((1 + n * p, n))
    b0[1 : n + 1] = delta * np.eye(n)
    return np.array(omega0), s2, b0


def closed_form(data, p, lambda0=100.0, lambda1=0.2, lambda3=1.0, delta=0.0):
    """Posterior and log marginal likelihood of the NIW Minnesota prior."""
    n = data.shape[1]
    omega0, s2, b0 = prior(data, p, lambda0, lambda1, lambda3, delta)
    x, y = regression(data, p)
    a = x.T @ x + np.diag(1 / omega0)
    b_bar = np.linalg.solve(a, x.T @ y + b0 / omega0[:, None])
    s_bar = y.T @ y + np.diag(s2) + b0.T @ (b0 / omega0[:, None]) - b_bar.T @ a @ b_bar
    s_bar = (s_bar + s_bar.T) / 2
    v0, t_eff = n + 2, len(y)
    vbar = v0 + t_eff
    log_ml = (
        -(n * t_eff / 2) * LN_PI
        - (n / 2) * (np.linalg.slogdet(a)[1] + np.sum(np.log(omega0)))
        + (v0 / 2) * np.sum(np.log(s2))
        - (vbar / 2) * np.linalg.slogdet(s_bar)[1]
        + special.multigammaln(vbar / 2, n)
        - special.multigammaln(v0 / 2, n)
    )
    return dict(b_bar=b_bar, omega_bar=np.linalg.inv(a), s_bar=s_bar, vbar=vbar, log_ml=log_ml,
                sigma_mean=s_bar / (vbar - n - 1))


def sequential_log_ml(data, p, lambda0=100.0, lambda1=0.2, lambda3=1.0, delta=0.0):
    """Sum of one-step matrix-t predictive log densities, updating the
    conjugate posterior one row at a time."""
    n = data.shape[1]
    omega0, s2, b = prior(data, p, lambda0, lambda1, lambda3, delta)
    x, y = regression(data, p)
    prec, s, v = np.diag(1 / omega0), np.diag(s2), n + 2.0
    total = 0.0
    for xt, yt in zip(x, y):
        om = np.linalg.inv(prec)
        f = 1 + xt @ om @ xt
        e = yt - b.T @ xt
        df = v - n + 1
        total += stats.multivariate_t(loc=b.T @ xt, shape=s * f / df, df=df).logpdf(yt)
        new_prec = prec + np.outer(xt, xt)
        b = np.linalg.solve(new_prec, prec @ b + np.outer(xt, yt))
        prec, s, v = new_prec, s + np.outer(e, e) / f, v + 1
    return total


def random_var1_c03(t, n, seed):
    rng = np.random.default_rng(seed)
    a1 = 0.5 * np.eye(n) + 0.1 * rng.standard_normal((n, n))
    y = np.zeros((t + 30, n))
    for s in range(1, t + 30):
        y[s] = 0.3 + a1 @ y[s - 1] + rng.standard_normal(n)
    return y[30:]


@pytest.fixture(scope="module")
def levels(macro):
    """CPI, M1 and population in levels (tens to thousands)."""
    return np.column_stack([macro["cpi"], macro["m1"], macro["pop"]])


def dataset(name, gdp_cons_infl_tbill, levels):
    return {
        "growth": gdp_cons_infl_tbill,
        "growth-short": gdp_cons_infl_tbill[:10, :2],
        "levels": levels,
        "sim3": random_var1_c03(120, 3, 1),
        "sim1": random_var1_c03(60, 1, 2),
        "sim2-t10": random_var1_c03(10, 2, 3),
    }[name]


# -------------------------------------------------------------------- bvar_fit

# Tolerances of the coefficients (relative to the largest) and of the log ML.
# In levels with four lags cond(X'X + Omega0^-1) is about 6e9: the NumPy
# reference is then 3e-8 (of the largest coefficient) away from the
# coefficients and 1.2e-8 (relative) from the log ML computed in 50-digit
# arithmetic, velkor 1e-8 and 6e-9.
FIT_CASES = [
    ("growth", 1, 0.2, 1.0, 0.0, (1e-8, 1e-8)),
    ("growth", 2, 0.2, 0.0, 0.0, (1e-8, 1e-8)),
    ("growth", 4, 0.1, 2.0, 1.0, (1e-8, 1e-8)),
    ("growth", 3, 0.5, 0.5, 0.0, (1e-8, 1e-8)),
    ("levels", 2, 0.2, 1.0, 1.0, (1e-8, 1e-8)),
    ("levels", 4, 0.3, 0.5, 1.0, (1e-6, 5e-8)),
    ("sim3", 2, 0.2, 1.0, 0.0, (1e-8, 1e-8)),
    ("sim3", 3, 0.2, 2.0, 1.0, (1e-8, 1e-8)),
    ("sim1", 4, 0.4, 0.0, 1.0, (1e-8, 1e-8)),
    ("sim2-t10", 1, 0.2, 1.0, 0.0, (1e-8, 1e-8)),
    ("growth-short", 9, 0.2, 1.0, 1.0, (1e-8, 1e-8)),
]


@pytest.mark.parametrize("name,p,lambda1,lambda3,delta,tols", FIT_CASES)
def test_fit_matches_closed_form(core, gdp_cons_infl_tbill, levels, name, p, lambda1, lambda3, delta, tols):
    coef_tol, ml_tol = tols
    data = dataset(name, gdp_cons_infl_tbill, levels)
    ref = closed_form(data, p, 100.0, lambda1, lambda3, delta)
    out = core.bvar_fit(data, p, 100.0, lambda1, lambda3, delta)
    assert list(out) == ["posterior_mean_coefs", "sigma_posterior_mean", "log_marginal_likelihood"]
    scale = np.max(np.abs(ref["b_bar"]))
    assert_allclose(out["posterior_mean_coefs"], ref["b_bar"], rtol=coef_tol, atol=coef_tol * scale)
    assert_allclose(out["sigma_posterior_mean"], ref["sigma_mean"], rtol=1e-8,
                    atol=1e-8 * np.max(np.abs(ref["sigma_mean"])))
    assert_allclose(out["log_marginal_likelihood"], ref["log_ml"], rtol=ml_tol)


@pytest.mark.parametrize("name,p,lambda1,lambda3,delta,rtol", [
    ("growth", 2, 0.2, 1.0, 0.0, 1e-9),
    ("growth", 1, 0.5, 0.0, 1.0, 1e-9),
    ("sim3", 3, 0.2, 2.0, 0.0, 1e-9),
    ("sim2-t10", 1, 0.3, 1.0, 0.0, 1e-9),
    ("levels", 2, 0.2, 1.0, 1.0, 1e-8),
])
def test_log_ml_is_sum_of_predictive_densities(core, gdp_cons_infl_tbill, levels, name, p, lambda1, lambda3, delta,
                                               rtol):
    data = dataset(name, gdp_cons_infl_tbill, levels)
    out = core.bvar_fit(data, p, 100.0, lambda1, lambda3, delta)
    assert_allclose(out["log_marginal_likelihood"], sequential_log_ml(data, p, 100.0, lambda1, lambda3, delta),
                    rtol=rtol)


@pytest.mark.parametrize("p", [1, 2, 4])
def test_loose_prior_gives_ols(core, gdp_cons_infl_tbill, p):
    out = core.bvar_fit(gdp_cons_infl_tbill, p, lambda0=1e6, lambda1=1e4)
    assert_allclose(out["posterior_mean_coefs"], VAR(gdp_cons_infl_tbill).fit(p).params, rtol=1e-6, atol=1e-6)


# -------------------------------------------------------------- bvar_irf_draws


class PhiloxReplay:
    """The library's uniforms from NumPy's Philox words."""

    def __init__(self, seed):
        if not isinstance(seed, np.random.SeedSequence):
            seed = np.random.SeedSequence(seed)
        self.bits = np.random.Philox(seed)

    def uniform(self):
        while True:
            u = (int(self.bits.random_raw()) >> 11) * 2.0**-53
            if u > 0:
                return u

    def normal(self):
        return float(special.ndtri(self.uniform()))


def replay_one(ref, p, horizon, rs):
    """One Bartlett inverse-Wishart and matrix-normal draw from the replayed
    stream rs, then its Cholesky responses (horizon + 1, n, n)."""
    lsig = np.linalg.cholesky(ref["s_bar"])
    lom = np.linalg.cholesky(ref["omega_bar"])
    k, n = ref["b_bar"].shape
    a = np.zeros((n, n))
    for c in range(n):
        a[c, c] = math.sqrt(2 * special.gammaincinv((ref["vbar"] - c) / 2, rs.uniform()))
        for r in range(c + 1, n):
            a[r, c] = rs.normal()
    t = np.linalg.solve(a, lsig.T).T
    sigma = t @ t.T
    z = np.array([[rs.normal() for _ in range(n)] for _ in range(k)])
    coefs = ref["b_bar"] + lom @ z @ t.T
    comp = np.zeros((n * p, n * p))
    comp[:n] = coefs[1:].T
    comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
    lc = np.linalg.cholesky(sigma)
    power, path = np.eye(n * p), []
    for _ in range(horizon + 1):
        path.append(power[:n, :n] @ lc)
        power = comp @ power
    return np.array(path)


def replay_draws(ref, p, n_draws, horizon, seed):
    """Bartlett inverse-Wishart and matrix-normal draws, then Cholesky responses."""
    n = ref["b_bar"].shape[1]
    rs = PhiloxReplay(seed)
    out = [replay_one(ref, p, horizon, rs) for _ in range(n_draws)]
    return np.array(out).reshape(n_draws, horizon + 1, n, n)


@pytest.mark.parametrize("name,p,seed,n_draws,horizon", [
    ("growth", 2, 0, 30, 8),
    ("growth", 1, 12345, 20, 0),
    ("sim3", 3, 2**64 - 1, 25, 12),
    ("sim1", 2, 7, 40, 6),
])
def test_irf_draws_replay_numpy(core, gdp_cons_infl_tbill, levels, name, p, seed, n_draws, horizon):
    data = dataset(name, gdp_cons_infl_tbill, levels)
    ref = closed_form(data, p)
    want = replay_draws(ref, p, n_draws, horizon, seed)
    got = np.array(core.bvar_irf_draws(data, p, horizon, n_draws, seed))
    assert got.shape == want.shape
    assert_allclose(got, want, rtol=1e-8, atol=1e-8 * np.max(np.abs(want)))
    cum = np.array(core.bvar_irf_draws(data, p, horizon, n_draws, seed, cumulative=True))
    assert_allclose(cum, np.cumsum(got, axis=1), rtol=1e-12, atol=1e-12 * np.max(np.abs(got)))
    if horizon == 0:
        assert np.array_equal(cum, got)


def test_irf_draws_prefix_and_counts(core, gdp_cons_infl_tbill):
    long = core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 5, 12, seed=3)
    assert core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 5, 4, seed=3) == long[:4]
    assert core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 5, 12, seed=3) == long
    assert core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 5, 0) == []
    assert core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 5, 4, seed=4) != long[:4]


def test_impact_covariance_matches_posterior_mean(core, gdp_cons_infl_tbill):
    draws = np.array(core.bvar_irf_draws(gdp_cons_infl_tbill, 2, 0, 4000, seed=11))[:, 0]
    mean = np.einsum("dij,dkj->ik", draws, draws) / len(draws)
    target = np.array(core.bvar_fit(gdp_cons_infl_tbill, 2)["sigma_posterior_mean"])
    assert np.max(np.abs(mean - target)) < 0.03 * np.max(np.abs(target))


# ----------------------------------------------------------- bvar_hierarchical


def glp_logpdf(lam):
    return stats.gamma(a=GLP_SHAPE, scale=GLP_SCALE).logpdf(lam)


@pytest.mark.parametrize("n_grid,lo,hi", [(25, 1e-4, 10.0), (7, 0.01, 3.0), (1, 0.05, 2.0), (0, 1e-4, 10.0)])
def test_hierarchical_grid_and_refit(core, gdp_cons_infl_tbill, n_grid, lo, hi):
    data = gdp_cons_infl_tbill[:, :3]
    out = core.bvar_hierarchical(data, 2, lambda1_lo=lo, lambda1_hi=hi, n_grid=n_grid)
    assert list(out) == ["lambda1_opt", "lambda3_opt", "log_marginal_likelihood", "log_posterior",
                         "posterior_mean_coefs", "sigma_posterior_mean", "grid_lambda1", "grid_log_ml",
                         "lambda1_fixed_log_ml", "converged", "n_evals"]
    grid = [math.exp(math.log(lo) + (math.log(hi) - math.log(lo)) * (0.0 if n_grid == 1 else i / (n_grid - 1)))
            for i in range(n_grid)]
    assert out["grid_lambda1"] == grid
    assert_allclose(out["grid_log_ml"], [closed_form(data, 2, lambda1=g)["log_ml"] for g in grid], rtol=1e-8)
    assert_allclose(out["lambda1_fixed_log_ml"], closed_form(data, 2, lambda1=0.2)["log_ml"], rtol=1e-8)
    lam = out["lambda1_opt"]
    assert lo < lam < hi and out["lambda3_opt"] == 1.0
    ref = closed_form(data, 2, lambda1=lam)
    assert_allclose(out["log_marginal_likelihood"], ref["log_ml"], rtol=1e-8)
    assert out["log_posterior"] == out["log_marginal_likelihood"]
    assert_allclose(out["posterior_mean_coefs"], ref["b_bar"], rtol=1e-8, atol=1e-10)
    assert_allclose(out["sigma_posterior_mean"], ref["sigma_mean"], rtol=1e-8, atol=1e-10)
    assert out["n_evals"] > n_grid and out["converged"] is True
    # At least as good as the grid and as SciPy's bounded search on log lambda1.
    if n_grid:
        assert out["log_marginal_likelihood"] >= max(out["grid_log_ml"]) - 1e-9
    best = optimize.minimize_scalar(lambda s: -closed_form(data, 2, lambda1=math.exp(s))["log_ml"],
                                    bounds=(math.log(lo), math.log(hi)), method="bounded",
                                    options={"xatol": 1e-9})
    assert out["log_marginal_likelihood"] >= -best.fun - 1e-6 * abs(best.fun)


def test_hierarchical_glp_and_joint(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, :3]
    glp = core.bvar_hierarchical(data, 2, hyperprior="glp")
    lam = glp["lambda1_opt"]
    assert_allclose(glp["log_posterior"], closed_form(data, 2, lambda1=lam)["log_ml"] + glp_logpdf(lam),
                    rtol=1e-10)
    grid_scores = [m + glp_logpdf(g) for g, m in zip(glp["grid_lambda1"], glp["grid_log_ml"])]
    assert glp["log_posterior"] >= max(grid_scores) - 1e-9

    one = core.bvar_hierarchical(data, 2)
    joint = core.bvar_hierarchical(data, 2, optimize="lambda1+lambda3")
    assert 1e-4 < joint["lambda3_opt"] < 5.0
    assert joint["log_marginal_likelihood"] >= one["log_marginal_likelihood"] - 1e-9
    ref = closed_form(data, 2, lambda1=joint["lambda1_opt"], lambda3=joint["lambda3_opt"])
    assert_allclose(joint["log_marginal_likelihood"], ref["log_ml"], rtol=1e-8)
    # The fixed-lambda reference keeps the input lambda3.
    assert_allclose(joint["lambda1_fixed_log_ml"], one["lambda1_fixed_log_ml"], rtol=0)

    joint_glp = core.bvar_hierarchical(data, 2, optimize="lambda1+lambda3", hyperprior="glp")
    assert joint_glp["log_posterior"] >= glp["log_posterior"] - 1e-9


def test_hierarchical_seed_outside_interval(core, gdp_cons_infl_tbill):
    # Without a grid the seed is lambda1_init clamped into the interval.
    out = core.bvar_hierarchical(gdp_cons_infl_tbill[:, :2], 1, lambda1_init=50.0, lambda1_lo=0.01, lambda1_hi=1.0,
                                 n_grid=0)
    assert out["grid_lambda1"] == [] and out["grid_log_ml"] == []
    assert 0.01 < out["lambda1_opt"] < 1.0
    assert_allclose(out["lambda1_fixed_log_ml"], closed_form(gdp_cons_infl_tbill[:, :2], 1, lambda1=50.0)["log_ml"],
                    rtol=1e-8)


# ---------------------------------------------------------------------- errors


def _zero_column(gdp_cons_infl_tbill):
    d = gdp_cons_infl_tbill[:40, :2].copy()
    d[:, 1] = 0.0
    return d


def _nan(gdp_cons_infl_tbill):
    d = gdp_cons_infl_tbill[:40, :2].copy()
    d[5, 0] = np.nan
    return d


ZERO_VAR = ("invalid argument: AR(4) residual variance is not positive for some variable "
            "(constant or perfectly predictable column)")

FIT_ERRORS = [
    (dict(lags=0, lambda1=float("nan")), "invalid argument: lag length p must be at least 1"),
    (dict(lambda0=float("inf"), lambda1=-1.0),
     "non-finite value (NaN or infinity) in Minnesota hyperparameters (lambda0, lambda1, lambda3, delta)"),
    (dict(delta=float("nan")),
     "non-finite value (NaN or infinity) in Minnesota hyperparameters (lambda0, lambda1, lambda3, delta)"),
    (dict(lambda0=0.0, lambda3=-1.0), "invalid argument: lambda0 and lambda1 must be strictly positive"),
    (dict(lambda1=-0.2), "invalid argument: lambda0 and lambda1 must be strictly positive"),
    (dict(lambda3=-0.5), "invalid argument: lambda3 (lag decay) must be nonnegative"),
    (dict(data="nocols"), "invalid argument: data must have at least one column (variable)"),
    (dict(data="nan"), "non-finite value (NaN or infinity) in data"),
    (dict(data="t7"), "insufficient observations: need at least 10 usable rows, got 7"),
    (dict(data="t7nan"), "non-finite value (NaN or infinity) in data"),
    (dict(data="t10", lags=10), "insufficient observations: need at least 11 usable rows, got 10"),
    (dict(data="t10", lags=2**63), "insufficient observations: need at least 9223372036854775809 usable rows, got 10"),
    (dict(data="zero"), ZERO_VAR),
    (dict(data="zero-first"), ZERO_VAR),
    (dict(data="zero", lags=50), ZERO_VAR),
]


def _error_data(kind, gdp_cons_infl_tbill):
    return {
        None: gdp_cons_infl_tbill[:40, :2],
        "nocols": np.zeros((20, 0)),
        "nan": _nan(gdp_cons_infl_tbill),
        "t7": gdp_cons_infl_tbill[:7, :2],
        "t7nan": np.full((7, 2), np.nan),
        "t10": gdp_cons_infl_tbill[:10, :2],
        "zero": _zero_column(gdp_cons_infl_tbill),
        "zero-first": np.column_stack([np.zeros(40), gdp_cons_infl_tbill[:40, 0]]),
    }[kind]


@pytest.mark.parametrize("func", ["bvar_fit", "bvar_irf_draws"])
@pytest.mark.parametrize("kwargs,message", FIT_ERRORS)
def test_fit_errors(core, gdp_cons_infl_tbill, func, kwargs, message):
    kwargs = dict(kwargs)
    data = _error_data(kwargs.pop("data", None), gdp_cons_infl_tbill)
    with pytest.raises(ValueError) as exc:
        getattr(core, func)(data, **kwargs)
    assert str(exc.value) == message


OPT = "optimize must be 'lambda1' or 'lambda1+lambda3', got '{}'"
HYP = "hyperprior must be 'none' or 'glp', got '{}'"

HIER_ERRORS = [
    (dict(optimize="Lambda1", hyperprior="x", lags=0), OPT.format("Lambda1")),
    (dict(optimize="", data="t7"), OPT.format("")),
    (dict(hyperprior="GLP", lambda1_lo=-1.0), HYP.format("GLP")),
    (dict(hyperprior="none ", lags=0), HYP.format("none ")),
    (dict(lags=0, lambda1_lo=float("nan")), "invalid argument: lag length p must be at least 1"),
    (dict(lambda1_lo=float("nan"), lambda1_init=-1.0), "non-finite value (NaN or infinity) in lambda1 search bounds"),
    (dict(lambda1_hi=float("inf")), "non-finite value (NaN or infinity) in lambda1 search bounds"),
    (dict(lambda1_lo=0.0), "invalid argument: require 0 < lambda1_lo < lambda1_hi"),
    (dict(lambda1_lo=2.0, lambda1_hi=2.0), "invalid argument: require 0 < lambda1_lo < lambda1_hi"),
    (dict(lambda1_init=0.0), "invalid argument: lambda1_init must be finite and positive"),
    (dict(lambda1_init=float("inf")), "invalid argument: lambda1_init must be finite and positive"),
    (dict(lambda1_lo=1.0, lambda1_hi=1.0 + 1e-15, n_grid=0), "invalid argument: seed lambda1 outside search box"),
    (dict(data="t7"), "hierarchical lambda1 optimization failed to converge"),
    (dict(data="t7", optimize="lambda1+lambda3", hyperprior="glp"),
     "hierarchical (lambda1, lambda3) optimization failed to converge"),
    (dict(data="zero"), "hierarchical lambda1 optimization failed to converge"),
    (dict(lambda0=-1.0), "hierarchical lambda1 optimization failed to converge"),
    (dict(delta=float("nan")), "hierarchical lambda1 optimization failed to converge"),
    (dict(lags=2**63), "hierarchical lambda1 optimization failed to converge"),
    (dict(tol=-1.0), "hierarchical lambda1 optimization failed to converge"),
]


@pytest.mark.parametrize("kwargs,message", HIER_ERRORS)
def test_hierarchical_errors(core, gdp_cons_infl_tbill, kwargs, message):
    kwargs = dict(kwargs)
    data = _error_data(kwargs.pop("data", None), gdp_cons_infl_tbill)
    with pytest.raises(ValueError) as exc:
        core.bvar_hierarchical(data, **kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize("call,exc", [
    (lambda c, d: c.bvar_irf_draws(d, seed=-1), OverflowError),
    (lambda c, d: c.bvar_irf_draws(d, cumulative=1), TypeError),
    (lambda c, d: c.bvar_fit(d[:, 0]), TypeError),
    (lambda c, d: c.bvar_hierarchical(d, optimize=1), TypeError),
    (lambda c, d: c.bvar_fit(d, lags=2**64), OverflowError),
    (lambda c, d: c.bvar_irf_draws(d, n_draws=2**63, horizon=0), MemoryError),
    (lambda c, d: c.bvar_irf_draws(d, n_draws=1, horizon=2**64 - 1), MemoryError),
    (lambda c, d: c.bvar_hierarchical(d, n_grid=2**63), MemoryError),
])
def test_conversion_and_size_errors(core, gdp_cons_infl_tbill, call, exc):
    with pytest.raises(exc):
        call(core, gdp_cons_infl_tbill[:40, :2])


def test_signatures(core):
    import inspect

    assert str(inspect.signature(core.bvar_fit)) == "(data, lags=2, lambda0=100.0, lambda1=0.2, lambda3=1.0, delta=0.0)"
    assert str(inspect.signature(core.bvar_irf_draws)) == (
        "(data, lags=2, horizon=16, n_draws=500, seed=0, lambda0=100.0, lambda1=0.2, lambda3=1.0, delta=0.0, "
        "cumulative=False)")
    assert str(inspect.signature(core.bvar_hierarchical)) == (
        "(data, lags=2, delta=0.0, lambda0=100.0, lambda3=1.0, lambda1_init=0.2, lambda1_lo=0.0001, "
        "lambda1_hi=10.0, optimize='lambda1', hyperprior='none', n_grid=25, max_iter=200, tol=1e-08)")
    assert str(inspect.signature(core.bvar_ssvs)) == (
        "(data, lags=2, n_draws=10000, burn=2000, seed=0, c0=0.1, c1=10.0, prior_inclusion=0.5, ssvs_cov=False, "
        "kappa0=0.1, kappa1=10.0, prior_inclusion_cov=0.5, gamma_a=0.01, gamma_b=0.01, horizon=16, thin=1, "
        "n_chains=1)")
    assert str(inspect.signature(core.mcmc_diagnostics)) == "(chains)"
    assert core.mcmc_diagnostics.__doc__.startswith("MCMC convergence diagnostics (Vehtari et al. 2021, ")


# ------------------------------------------------------------ mcmc_diagnostics

import warnings  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import arviz as az  # noqa: E402


def arviz_diagnostics(x):
    return (float(az.rhat(x, method="rank")), float(az.ess(x, method="bulk")), float(az.ess(x, method="tail")))


def _ar_chains(phi, m, n, seed):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal((m, n))
    x = np.zeros((m, n))
    for t in range(1, n):
        x[:, t] = phi * x[:, t - 1] + e[:, t]
    return x


DIAG_CASES = {
    "iid": lambda: np.random.default_rng(1).standard_normal((4, 1000)),
    "ar0.9": lambda: _ar_chains(0.9, 4, 1001, 2),
    "ar0.99": lambda: _ar_chains(0.99, 3, 2000, 3),
    "antithetic": lambda: _ar_chains(-0.7, 2, 500, 4),
    "shifted-means": lambda: np.random.default_rng(5).standard_normal((4, 300)) + np.arange(4)[:, None] * 0.5,
    "t2": lambda: np.random.default_rng(6).standard_t(2, (3, 777)),
    "ties": lambda: np.random.default_rng(7).poisson(2.0, (4, 400)).astype(float),
    "odd": lambda: np.random.default_rng(8).standard_normal((2, 9)),
    "halves-of-two": lambda: np.random.default_rng(9).standard_normal((3, 4)),
    "halves-of-two-odd": lambda: np.random.default_rng(10).standard_normal((2, 5)),
    "4x20000": lambda: _ar_chains(0.5, 4, 20000, 11),
}


@pytest.mark.parametrize("name", list(DIAG_CASES))
def test_mcmc_diagnostics_match_arviz(core, name):
    x = DIAG_CASES[name]()
    out = core.mcmc_diagnostics(x)
    assert list(out) == ["rhat", "ess_bulk", "ess_tail"]
    rhat, bulk, tail = arviz_diagnostics(x)
    assert_allclose(out["rhat"], rhat, rtol=1e-10)
    assert_allclose(out["ess_bulk"], bulk, rtol=1e-8)
    assert_allclose(out["ess_tail"], tail, rtol=1e-8)


def test_mcmc_diagnostics_hand_values(core):
    # Halves of two draws: tau is floored at 1 / log10(S), so ESS = S log10(S).
    x = np.random.default_rng(3).standard_normal((3, 4))
    assert_allclose(core.mcmc_diagnostics(x)["ess_bulk"], 12 * math.log10(12), rtol=1e-14)
    # The middle draw of odd chains enters neither R-hat nor the bulk ESS ...
    y = _ar_chains(0.6, 2, 41, 4)
    moved = y.copy()
    moved[:, 20] = -100.0
    a, b = core.mcmc_diagnostics(y), core.mcmc_diagnostics(moved)
    assert a["rhat"] == b["rhat"] and a["ess_bulk"] == b["ess_bulk"]
    # ... but the tail quantiles are taken over all draws.
    assert a["ess_tail"] != b["ess_tail"]
    assert_allclose(b["ess_tail"], arviz_diagnostics(moved)[2], rtol=1e-8)


def test_mcmc_diagnostics_tail_uses_five_and_ninety_five_percent(core):
    # A chain pair stuck in its tails: the 5 %/95 % indicators mix worse than
    # the 11 %/89 % ones would.
    x = _ar_chains(0.95, 2, 400, 12)
    assert_allclose(core.mcmc_diagnostics(x)["ess_tail"], arviz_diagnostics(x)[2], rtol=1e-8)


DIAG_ERRORS = [
    (np.zeros((1, 3)), "invalid argument: too few chains (rank-normalized R-hat needs >= 2, ESS >= 1)"),
    (np.random.default_rng(0).standard_normal((1, 100)),
     "invalid argument: too few chains (rank-normalized R-hat needs >= 2, ESS >= 1)"),
    (np.zeros((0, 10)), "invalid argument: too few chains (rank-normalized R-hat needs >= 2, ESS >= 1)"),
    (np.full((2, 3), np.nan), "invalid argument: convergence diagnostics need at least 4 draws per chain"),
    (np.array([[0.0, 1.0, np.nan, 2.0], [1.0, 2.0, 3.0, 4.0]]), "non-finite value (NaN or infinity) in chains"),
    (np.array([[0.0, 1.0, 2.0, 3.0], [1.0, -np.inf, 3.0, 4.0]]), "non-finite value (NaN or infinity) in chains"),
    (np.ones((3, 10)), "invalid argument: R-hat undefined: chains have zero within-chain variance"),
    (np.repeat([[1.0], [2.0]], 8, axis=1), "invalid argument: R-hat undefined: chains have zero within-chain variance"),
]


@pytest.mark.parametrize("chains,message", DIAG_ERRORS)
def test_mcmc_diagnostics_errors(core, chains, message):
    with pytest.raises(ValueError) as exc:
        core.mcmc_diagnostics(chains)
    assert str(exc.value) == message


# ------------------------------------------------------------------ bvar_ssvs


def ssvs_replay(data, p, n_draws, burn, seed, c0=0.1, c1=10.0, q=0.5, ssvs_cov=False, kappa0=0.1, kappa1=10.0,
                q_cov=0.5, gamma_a=0.01, gamma_b=0.01, horizon=16, thin=1, n_chains=1):
    """The four-block Gibbs sampler in NumPy, on the same Philox words."""
    n = data.shape[1]
    k = 1 + n * p
    x, y = regression(data, p)
    t_eff = len(y)
    xtx, xty = x.T @ x, x.T @ y
    xtx_inv = np.linalg.inv(xtx)
    e = y - x @ np.linalg.solve(xtx, xty)
    s_ols = e.T @ e / (t_eff - k)
    v = np.outer(np.diag(xtx_inv), np.diag(s_ols)).flatten(order="F")
    slab, spike = c1**2 * v, c0**2 * v
    sel = np.tile(np.arange(k) != 0, n)
    shape = gamma_a + t_eff / 2
    lr = math.log(kappa1**2) - math.log(kappa0**2)
    ik0, ik1 = 1 / kappa0**2, 1 / kappa1**2

    def prob(qq, rho):
        return 0.0 if qq <= 0 else 1.0 if qq >= 1 else 1 / (((1 - qq) / qq) * rho + 1)

    counts, coef_sum, sig_sum = np.zeros(k * n), np.zeros((k, n)), np.zeros((n, n))
    cov_counts, loglik, irfs, traces = np.zeros((n, n)), [], [], []
    for child in np.random.SeedSequence(seed).spawn(n_chains):
        rs = PhiloxReplay(child)
        gamma, omega = np.ones(k * n, bool), np.ones((n, n), bool)
        sinv = np.linalg.inv(s_ols)
        trace = []
        for t in range(n_draws):
            d = 1 / np.where(~sel | gamma, slab, spike)
            lp = np.linalg.cholesky(np.kron(sinv, xtx) + np.diag(d))
            mean = np.linalg.solve(lp.T, np.linalg.solve(lp, (xty @ sinv).flatten(order="F")))
            z = np.array([rs.normal() for _ in range(k * n)])
            b = (mean + np.linalg.solve(lp.T, z)).reshape((k, n), order="F")
            for idx in range(k * n):
                if sel[idx]:
                    u = rs.uniform()
                    bi = b[idx % k, idx // k]
                    rho = math.exp(0.5 * (math.log(slab[idx]) - math.log(spike[idx]))
                                   - 0.5 * bi * bi * (1 / spike[idx] - 1 / slab[idx]))
                    gamma[idx] = u < prob(q, rho)
            res = y - x @ b
            s = res.T @ res
            psi = np.zeros((n, n))
            for j in range(n):
                prec = np.array([ik0 if ssvs_cov and not omega[i, j] else ik1 for i in range(j)])
                if j == 0:
                    rate = gamma_b + s[0, 0] / 2
                else:
                    vv = np.linalg.inv(s[:j, :j] + np.diag(prec))
                    w = vv @ s[:j, j]
                    rate = gamma_b + (s[j, j] - s[:j, j] @ w) / 2
                psi[j, j] = math.sqrt(special.gammaincinv(shape, rs.uniform()) / rate)
                if j > 0:
                    zz = np.array([rs.normal() for _ in range(j)])
                    psi[:j, j] = psi[j, j] * -w + np.linalg.cholesky(vv) @ zz
            sinv = psi @ psi.T
            sigma = np.linalg.inv(sinv)
            if ssvs_cov:
                for j in range(1, n):
                    for i in range(j):
                        u = rs.uniform()
                        omega[i, j] = u < prob(q_cov, math.exp(0.5 * lr - 0.5 * psi[i, j] ** 2 * (ik0 - ik1)))
            if t < burn:
                continue
            on = sel & gamma
            counts += on
            trace.append(float(on.sum()))
            coef_sum += b
            sig_sum += sigma
            if ssvs_cov:
                cov_counts += np.triu(omega, 1)
            loglik.append(t_eff * np.log(np.diag(psi)).sum() - t_eff / 2 * n * math.log(2 * math.pi)
                          - 0.5 * np.trace(sinv @ s))
            if (t - burn) % thin == 0:
                comp = np.zeros((n * p, n * p))
                comp[:n] = b[1:].T
                comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
                lc, power, path = np.linalg.cholesky(sigma), np.eye(n * p), []
                for _ in range(horizon + 1):
                    path.append(power[:n, :n] @ lc)
                    power = comp @ power
                irfs.append(path)
        traces.append(trace)
    kept = len(loglik)
    inc = (counts / kept).reshape((k, n), order="F")
    inc[0] = 1.0
    out = dict(inclusion_prob=inc, coef_mean=coef_sum / kept, sigma_mean=sig_sum / kept,
               irf_draws=np.array(irfs), counts=counts.reshape((k, n), order="F"),
               mean_model_size=sum(map(sum, traces)) / kept, loglik_median=float(np.median(loglik)),
               traces=np.array(traces))
    if ssvs_cov:
        out["inclusion_prob_cov"] = cov_counts / kept
    return out


SSVS_REPLAY = [
    dict(name="sim1", p=1, n_draws=6, burn=2, seed=0),
    dict(name="sim1", p=2, n_draws=8, burn=3, seed=5, ssvs_cov=True, n_chains=2),
    dict(name="sim3", p=1, n_draws=10, burn=3, seed=12345, thin=3, n_chains=3, horizon=4),
    dict(name="sim3", p=2, n_draws=14, burn=4, seed=2**64 - 1, ssvs_cov=True, n_chains=2, horizon=3),
    dict(name="growth", p=1, n_draws=9, burn=1, seed=7, q=0.0, ssvs_cov=True, q_cov=1.0, n_chains=2, horizon=2),
    dict(name="growth", p=1, n_draws=9, burn=1, seed=7, q=1.0, q_cov=0.0, ssvs_cov=True, horizon=2),
]


@pytest.mark.parametrize("case", SSVS_REPLAY, ids=lambda c: "-".join(f"{k}={v}" for k, v in c.items()))
def test_ssvs_replays_numpy(core, gdp_cons_infl_tbill, levels, case):
    case = dict(case)
    data = dataset(case.pop("name"), gdp_cons_infl_tbill, levels)
    if data.shape[1] > 3:
        data = data[:, :3]
    p, n_draws, burn, seed = case.pop("p"), case.pop("n_draws"), case.pop("burn"), case.pop("seed")
    q, q_cov = case.pop("q", 0.5), case.pop("q_cov", 0.5)
    ref = ssvs_replay(data, p, n_draws, burn, seed, q=q, q_cov=q_cov, **case)
    out = core.bvar_ssvs(data, p, n_draws, burn, seed, prior_inclusion=q, prior_inclusion_cov=q_cov, **case)
    keys = ["inclusion_prob", "coef_mean", "sigma_mean", "irf_draws"]
    keys += ["inclusion_prob_cov"] if case.get("ssvs_cov") else []
    assert list(out) == keys + ["diagnostics"]
    kept = len(ref["traces"][0]) * len(ref["traces"])
    assert_allclose(np.array(out["inclusion_prob"])[1:] * kept, ref["counts"][1:], rtol=0, atol=1e-9)
    assert np.all(np.array(out["inclusion_prob"])[0] == 1.0)
    for key in keys:
        want = np.asarray(ref[key])
        assert_allclose(out[key], want, rtol=1e-7, atol=1e-7 * max(np.max(np.abs(want)), 1e-300))
    diag = out["diagnostics"]
    names = ["n_draws_kept", "burn", "thin", "mean_model_size", "log_marginal_likelihood_median"]
    assert diag["n_draws_kept"] == len(ref["irf_draws"]) and diag["burn"] == burn
    assert diag["thin"] == case.get("thin", 1)
    assert_allclose(diag["mean_model_size"], ref["mean_model_size"], rtol=1e-12)
    assert_allclose(diag["log_marginal_likelihood_median"], ref["loglik_median"], rtol=1e-7)
    traces = ref["traces"]
    if len(traces) >= 2 and traces.shape[1] >= 4:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            rhat, bulk, _ = arviz_diagnostics(traces)
        # R-hat is absent where no split chain varies (ArviZ: not finite).
        assert list(diag) == names + (["rhat"] if np.isfinite(rhat) else []) + ["ess_bulk"]
        if np.isfinite(rhat):
            assert_allclose(diag["rhat"], rhat, rtol=1e-10)
        if np.ptp(traces) > 0:
            assert_allclose(diag["ess_bulk"], bulk, rtol=1e-8)
        else:
            # A constant model size: the ESS is the split draw count.
            assert diag["ess_bulk"] == 2 * len(traces) * (traces.shape[1] // 2)
    else:
        assert list(diag) == names


def _var2_with_zeros(t=400, seed=21):
    rng = np.random.default_rng(seed)
    a1 = np.array([[0.5, 0.0, 0.3], [0.0, 0.4, 0.0], [0.25, 0.0, 0.3]])
    a2 = np.array([[0.0, 0.0, -0.25], [0.3, 0.0, 0.0], [0.0, 0.0, 0.0]])
    chol = np.array([[1.0, 0.0, 0.0], [0.3, 0.8, 0.0], [-0.2, 0.1, 0.7]])
    y = np.zeros((t + 50, 3))
    for s in range(2, t + 50):
        y[s] = [0.5, 0.0, -0.3] + a1 @ y[s - 1] + a2 @ y[s - 2] + chol @ rng.standard_normal(3)
    return y[50:], np.vstack([a1.T, a2.T])


def test_ssvs_selects_known_zeros(core):
    y, lag_coefs = _var2_with_zeros()
    out = core.bvar_ssvs(y, 2, 4500, 500, seed=3, horizon=2)
    inc = np.array(out["inclusion_prob"])[1:]
    assert inc[lag_coefs != 0].min() > 0.95
    assert inc[lag_coefs == 0].mean() < 0.4
    ols = VAR(y).fit(2)
    # Where the slab applies the mean stays near OLS; zeros are shrunk.
    coef = np.array(out["coef_mean"])
    nonzero = np.vstack([np.ones((1, 3), bool), lag_coefs != 0])
    assert np.max(np.abs(coef - ols.params)[nonzero]) < 0.05
    assert np.all(np.abs(coef[~nonzero]) <= np.abs(ols.params[~nonzero]) + 0.01)
    assert_allclose(out["sigma_mean"], ols.sigma_u, rtol=0.1, atol=0.1 * np.max(np.abs(ols.sigma_u)))
    d = ols.params.size + 6
    gap = ols.llf - out["diagnostics"]["log_marginal_likelihood_median"]
    assert d / 6 < gap < d


def test_ssvs_layout_edges(core, gdp_cons_infl_tbill):
    data = gdp_cons_infl_tbill[:, :2]
    default = core.bvar_ssvs(data, 1, horizon=0)
    assert default["diagnostics"]["n_draws_kept"] == 8000 and len(default["irf_draws"]) == 8000
    assert list(default["diagnostics"]) == ["n_draws_kept", "burn", "thin", "mean_model_size",
                                            "log_marginal_likelihood_median"]
    short = core.bvar_ssvs(data, 1, n_draws=10, burn=8, thin=5, n_chains=2, horizon=1)
    assert short["diagnostics"]["n_draws_kept"] == 2 and "rhat" not in short["diagnostics"]
    thinned = core.bvar_ssvs(data, 1, n_draws=30, burn=3, thin=4, n_chains=3, horizon=1)
    assert thinned["diagnostics"]["n_draws_kept"] == 3 * math.ceil(27 / 4)
    one = core.bvar_ssvs(data[:, :1], 1, n_draws=20, burn=5, ssvs_cov=True)
    assert one["inclusion_prob_cov"] == [[0.0]]
    # T = k + p is refused, T = k + p + 1 runs (k = 1 + 2 * 2).
    with pytest.raises(ValueError, match=r"^insufficient observations: need at least 8 usable rows, got 7$"):
        core.bvar_ssvs(data[:7], 2, n_draws=5, burn=1)
    assert core.bvar_ssvs(data[:8], 2, n_draws=5, burn=1)["diagnostics"]["n_draws_kept"] == 4


SSVS_ERRORS = [
    (dict(lags=0, burn=10**6, c0=-1.0), "invalid argument: lag length p must be at least 1"),
    (dict(n_draws=10, burn=10, c0=-1.0), "invalid argument: burn must be strictly less than n_draws"),
    (dict(c1=float("nan"), kappa0=0.0), "invalid argument: spike/slab scale factors c0, c1 must be strictly positive"),
    (dict(c0=0.0), "invalid argument: spike/slab scale factors c0, c1 must be strictly positive"),
    (dict(kappa1=-1.0, gamma_a=0.0), "invalid argument: covariance scales kappa0, kappa1 must be strictly positive"),
    (dict(gamma_b=float("nan"), prior_inclusion=2.0),
     "invalid argument: Gamma prior parameters gamma_a, gamma_b must be strictly positive"),
    (dict(prior_inclusion=-0.1, thin=0), "invalid argument: prior inclusion probabilities must lie in [0, 1]"),
    (dict(prior_inclusion_cov=float("nan")), "invalid argument: prior inclusion probabilities must lie in [0, 1]"),
    (dict(thin=0, n_chains=0), "invalid argument: thin must be at least 1"),
    (dict(n_chains=0, data="nocols"), "invalid argument: n_chains must be at least 1"),
    (dict(data="nocols"), "invalid argument: data must have at least one column (variable)"),
    (dict(data="nan"), "non-finite value (NaN or infinity) in data"),
    (dict(data="t7", lags=1), "insufficient observations: need at least 5 usable rows, got 3"),
    (dict(lags=2**63), "insufficient observations: need at least 18446744073709551615 usable rows, got 40"),
    (dict(lags=2**64 - 1), "insufficient observations: need at least 18446744073709551615 usable rows, got 40"),
    (dict(n_chains=2**40), "random-stream failure: cannot spawn 1099511627776 children: only 4294967296 "
                           "spawn-key indices remain (u32 limit)"),
]


@pytest.mark.parametrize("kwargs,message", SSVS_ERRORS)
def test_ssvs_errors(core, gdp_cons_infl_tbill, kwargs, message):
    kwargs = dict(n_draws=20, burn=5) | dict(kwargs)
    kind = kwargs.pop("data", None)
    data = _error_data(kind, gdp_cons_infl_tbill) if kind != "t7" else gdp_cons_infl_tbill[:3, :2]
    with pytest.raises(ValueError) as exc:
        core.bvar_ssvs(data, **kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize("kwargs", [dict(n_draws=2**63), dict(horizon=2**64 - 1)])
def test_ssvs_huge_sizes_raise_memory_error(core, gdp_cons_infl_tbill, kwargs):
    with pytest.raises(MemoryError):
        core.bvar_ssvs(gdp_cons_infl_tbill[:40, :2], 1, **(dict(n_draws=20, burn=5) | kwargs))
