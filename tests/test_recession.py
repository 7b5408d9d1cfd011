"""Static probit/logit and dynamic probit recession models."""
import math

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import optimize, signal, special

import velkor._core as core


def simulated_recessions(n, seed, threshold):
    """A 0/1 indicator driven by a persistent term spread with a lead of three periods."""
    rng = np.random.default_rng(seed)
    spread = np.empty(n + 3)
    spread[0] = 1.0
    for t in range(1, n + 3):
        spread[t] = 0.2 + 0.9 * spread[t - 1] + 0.4 * rng.standard_normal()
    index = threshold - 1.2 * spread[:n] + 0.8 * rng.standard_normal(n)
    return (index > 0).astype(float), spread[3:]


def spector():
    data = sm.datasets.spector.load_pandas()
    return data.endog.to_numpy(float), sm.add_constant(data.exog.to_numpy(float))


def _designs():
    out = {"spector": spector()}
    for n, seed, thr in [(200, 1, 1.0), (400, 2, 0.6), (600, 3, 0.8)]:
        y, s = simulated_recessions(n, seed, thr)
        assert 0.05 <= y.mean() <= 0.2, y.mean()
        out[f"sim{n}"] = (y, sm.add_constant(s))
    return out


DESIGNS = _designs()


@pytest.mark.parametrize("name", DESIGNS)
@pytest.mark.parametrize("link", ["probit", "logit"])
def test_static_models_match_statsmodels(name, link):
    y, x = DESIGNS[name]
    got = core.recession_probit(y, x, link)
    ref = (sm.Probit if link == "probit" else sm.Logit)(y, x).fit(method="newton", tol=1e-12, disp=0)
    assert list(got) == ["params", "bse", "zstats", "probabilities", "loglik", "pseudo_r2", "converged"]
    assert got["converged"] is True
    np.testing.assert_allclose(got["params"], ref.params, rtol=1e-6)
    np.testing.assert_allclose(got["bse"], ref.bse, rtol=1e-6)
    np.testing.assert_allclose(got["zstats"], ref.tvalues, rtol=1e-6, atol=1e-6)
    np.testing.assert_allclose(got["probabilities"], ref.predict(), rtol=1e-6, atol=1e-6)
    assert got["loglik"] == pytest.approx(ref.llf, rel=1e-6, abs=1e-6)
    assert got["pseudo_r2"] == pytest.approx(ref.prsquared, rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("link, inverse", [("probit", special.ndtri), ("logit", special.logit)])
def test_constant_only_model_is_the_transformed_mean(link, inverse):
    y = DESIGNS["sim400"][0]
    got = core.recession_probit(y, np.ones((len(y), 1)), link)
    assert got["params"][0] == pytest.approx(inverse(y.mean()), rel=1e-7)
    assert got["pseudo_r2"] == pytest.approx(0.0, abs=1e-10)


def oracle_loglik(theta, y, x):
    """The dynamic probit log-likelihood: pi_t = rho pi_(t-1) + w + x_t'b, pi_(-1) = w / (1 - rho)."""
    k = x.shape[1]
    w, b, rho = theta[0], theta[1:k + 1], theta[k + 1]
    if not abs(rho) < 1:
        return -np.inf
    drive = w + x @ b
    pi, _ = signal.lfilter([1.0], [1.0, -rho], drive, zi=[rho * w / (1 - rho)])
    p = np.where(y > 0.5, special.ndtr(pi), special.ndtr(-pi))
    return float(np.sum(np.log(np.maximum(p, 1e-300))))


def numpy_hessian(theta, y, x):
    h = 2.0**-13 * np.maximum(np.abs(theta), 1.0)
    m = len(theta)
    f = lambda d: oracle_loglik(theta + d, y, x)
    e = np.eye(m) * h
    out = np.empty((m, m))
    for i in range(m):
        out[i, i] = (f(e[i]) + f(-e[i]) - 2 * f(np.zeros(m))) / h[i] ** 2
        for j in range(i + 1, m):
            out[i, j] = out[j, i] = (f(e[i] + e[j]) - f(e[i] - e[j]) - f(-e[i] + e[j]) + f(-e[i] - e[j])) / (
                4 * h[i] * h[j])
    return -out


@pytest.mark.parametrize("n, seed, thr, k", [(300, 11, 0.8, 1), (500, 12, 1.0, 1), (400, 13, 0.6, 2)])
def test_dynamic_probit_matches_a_scipy_oracle(n, seed, thr, k):
    y, spread = simulated_recessions(n, seed, thr)
    x = spread[:, None] if k == 1 else np.column_stack([spread, np.random.default_rng(seed).standard_normal(n)])
    got = core.recession_probit(y, x, dynamic=True)
    assert list(got) == ["params", "bse", "zstats", "w", "beta", "rho", "probabilities", "loglik", "pseudo_r2",
                         "converged"]
    best = None
    for start in ([-1.0] + [0.0] * k + [0.0], [0.0] + [-0.5] * k + [0.5], [-0.3] + [-1.0] * k + [0.8]):
        negll = lambda p: -oracle_loglik(np.r_[p[:-1], np.tanh(p[-1])], y, x)
        sol = optimize.minimize(negll, np.r_[start[:-1], np.arctanh(start[-1])], method="Nelder-Mead",
                                options={"xatol": 1e-10, "fatol": 1e-12, "maxiter": 40000, "maxfev": 80000})
        sol = optimize.minimize(negll, sol.x, method="BFGS", options={"gtol": 1e-9})
        if best is None or sol.fun < best.fun:
            best = sol
    theta = np.r_[best.x[:-1], np.tanh(best.x[-1])]
    assert got["loglik"] >= -best.fun - 1e-6
    assert got["loglik"] == pytest.approx(oracle_loglik(got["params"], y, x), abs=1e-9)
    w, b, rho = theta[0], theta[1:k + 1], theta[k + 1]
    drive = w + x @ b
    pi, _ = signal.lfilter([1.0], [1.0, -rho], drive, zi=[rho * w / (1 - rho)])
    np.testing.assert_allclose(got["probabilities"], special.ndtr(pi), atol=1e-4)
    cov = np.linalg.inv(numpy_hessian(got["params"], y, x))
    np.testing.assert_allclose(got["bse"], np.sqrt(np.diag(cov)), rtol=1e-5)
    np.testing.assert_allclose(got["zstats"], got["params"] / got["bse"], rtol=1e-12)
    assert got["w"] == got["params"][0] and got["rho"] == got["params"][-1]
    np.testing.assert_array_equal(got["beta"], got["params"][1:-1])
    assert -1 < got["rho"] < 1 and got["converged"] is True
    null = n * (y.mean() * math.log(y.mean()) + (1 - y.mean()) * math.log(1 - y.mean()))
    assert got["pseudo_r2"] == pytest.approx(1 - got["loglik"] / null, rel=1e-12)


def test_single_recession_observation_is_accepted():
    y = np.zeros(60)
    y[30] = 1.0
    x = np.column_stack([np.ones(60), np.sin(np.arange(60.0))])
    assert np.isfinite(core.recession_probit(y, x)["params"]).all()


EMPTY = ("empty input: y; supply a binary response and at least one predictor column (typically a constant plus "
         "the term spread)")
NO_REG = ("no regressors: the design has zero columns; include at least a constant column (a column of ones) so the "
          "model has an intercept")
NON_FINITE = "non-finite value (NaN or infinity) in {}; the estimators do not skip missing values silently \u2014 clean the data first"
NON_BINARY = ("non-binary response: y[{}] = {} is neither 0 nor 1; a recession indicator must be coded in {{0, 1}} "
              "\u2014 the estimator neither thresholds nor rounds the values, so recode them first")
DEGENERATE = ("degenerate response: {} of {} observations are 1 (all-zero or all-one y); the intercept-only "
              "likelihood is maximized at +/- infinity, so no finite MLE exists \u2014 you need both recession and "
              "non-recession observations")
NO_DOF = ("n = {} observations with k = {} parameters leaves no residual degrees of freedom (requires n > k); the "
          "coefficient covariance is undefined \u2014 supply a longer series or fewer predictors")
SEPARATION = ("(quasi-)complete separation: a linear combination of the predictors perfectly predicts the recession "
              "indicator, so the maximum-likelihood coefficients diverge and no finite MLE exists; drop the "
              "separating predictor, add observations, or use a penalized estimator")
SINGULAR = ("singular information matrix: the negative Hessian could not be inverted, so standard errors are "
            "undefined; the usual cause is collinear predictors or near-separation")
BAD_LINK = 'unknown link "Probit"; expected "probit" or "logit"'
DYN_LINK = 'link {} is not supported with dynamic=True; the dynamic model is a probit (expected "probit")'


def _error_cases():
    rng = np.random.default_rng(5)
    y = np.array([0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0])
    x = np.column_stack([np.ones(10), rng.standard_normal(10)])
    x_nan = x.copy()
    x_nan[4, 1] = np.nan
    y_nan, y_half = y.copy(), y.copy()
    y_nan[6] = np.nan
    y_half[3] = 0.5
    y_inf_late = y_half.copy()
    y_inf_late[8] = np.inf  # the first offender of either kind stops the scan
    sep = np.column_stack([np.ones(10), np.where(y > 0, 1.0, -1.0) + 0.1 * rng.standard_normal(10)])
    z = rng.standard_normal(10)
    dyn = {"dynamic": True}
    return [
        ((np.empty(0), np.empty((0, 2))), {}, EMPTY),
        ((np.empty(0), np.empty((0, 2))), dyn, EMPTY),
        ((y, np.empty((10, 0))), {}, NO_REG),
        ((y, np.empty((10, 0))), dyn, NO_REG),
        ((np.r_[y, 0.0], x), {}, "dimension mismatch: x column 0 (expected length 11, got 10)"),
        ((np.r_[y, 0.0], x), dyn, "dimension mismatch: an x covariate column (expected length 11, got 10)"),
        ((y_nan, x_nan), {}, NON_FINITE.format("x")),
        ((y_nan, x), {}, NON_FINITE.format("y")),
        ((y_half, x), dyn, NON_BINARY.format(3, "0.5")),
        ((y_inf_late, x), {}, NON_BINARY.format(3, "0.5")),
        ((np.zeros(10), x), {}, DEGENERATE.format(0, 10)),
        ((np.ones(10), x[:, 1:]), dyn, DEGENERATE.format(10, 10)),
        ((y[:3], np.column_stack([np.ones(3), z[:3], z[3:6]])), {}, NO_DOF.format(3, 3)),
        ((y[:3], z[:3, None]), dyn, NO_DOF.format(3, 3)),
        ((y, sep), {}, SEPARATION),
        ((y, sep), {"link": "logit"}, SEPARATION),
        ((y, np.column_stack([x, x[:, 1]])), {}, SINGULAR),
        ((y, np.column_stack([x, 2 * x[:, 1] + 1])), {"link": "logit"}, SINGULAR),
        ((np.empty(0), np.empty((0, 0))), {"link": "Probit"}, BAD_LINK),
        ((np.empty(0), np.empty((0, 0))), {"link": "Probit", "dynamic": True}, DYN_LINK.format('"Probit"')),
        ((y, x[:, 1:]), {"link": "logit", "dynamic": True}, DYN_LINK.format('"logit"')),
    ]


@pytest.mark.parametrize("args, kwargs, message", _error_cases())
def test_errors(args, kwargs, message):
    with pytest.raises(ValueError) as info:
        core.recession_probit(*args, **kwargs)
    assert str(info.value) == message


def test_arrays_are_converted_before_the_link_is_checked():
    with pytest.raises(TypeError):
        core.recession_probit([0.0, 1.0], np.ones((2, 1)), "Probit")
    with pytest.raises(TypeError):
        core.recession_probit(np.array([0.0, 1.0, 0.0, 1.0]), np.ones((4, 1)), dynamic=1)
