"""garch_fit: GARCH, GJR-GARCH and EGARCH by QML, checked live against arch's
arch_model on simulated daily-style returns and on US quarterly GDP growth."""
import functools
import inspect
import warnings

import numpy as np
import pytest
from arch import arch_model
from numpy.testing import assert_allclose

import velkor._core as core

ARCH_VOL = {"garch": "GARCH", "gjr": "GARCH", "egarch": "EGARCH"}
ARCH_MEAN = {"zero": "Zero", "constant": "Constant"}


def simulate(n=1500, seed=11):
    """GJR(1,1,1) returns in percent with Student-t(8) innovations and a mean of 0.05."""
    rng = np.random.default_rng(seed)
    z = rng.standard_t(8, n + 300) * np.sqrt(6.0 / 8.0)
    y = np.empty(n + 300)
    s2, e = 1.0, 0.0
    for t in range(n + 300):
        s2 = 0.05 + 0.04 * e * e + (0.1 * e * e if e < 0 else 0.0) + 0.86 * s2
        e = np.sqrt(s2) * z[t]
        y[t] = 0.05 + e
    return y[300:]


RETURNS = simulate()

# (vol, mean, dist, p, o, q); o is ignored by "garch".
CASES = [
    ("garch", "zero", "normal", 1, 0, 1),
    ("garch", "constant", "t", 1, 0, 1),
    ("garch", "constant", "normal", 1, 0, 2),
    ("gjr", "constant", "normal", 1, 1, 1),
    ("gjr", "zero", "t", 1, 1, 1),
    ("gjr", "constant", "normal", 1, 1, 2),
    ("egarch", "constant", "normal", 1, 1, 1),
    ("egarch", "zero", "t", 1, 1, 1),
    ("egarch", "constant", "normal", 1, 0, 1),
    ("egarch", "constant", "normal", 2, 1, 1),
]
IDS = ["-".join(map(str, c)) for c in CASES]


def reference_model(y, vol, mean, dist, p, o, q):
    return arch_model(y, mean=ARCH_MEAN[mean], vol=ARCH_VOL[vol], p=p, o=o if vol != "garch" else 0, q=q,
                      dist=dist, rescale=False)


@functools.lru_cache(maxsize=None)
def fitted(case, scale=1.0):
    vol, mean, dist, p, o, q = case
    horizon = 1 if vol == "egarch" else 5
    y = RETURNS * scale
    ours = core.garch_fit(y, vol=vol, mean=mean, dist=dist, p=p, o=o, q=q, forecast_horizon=horizon)
    return y, ours


class TestAgainstReference:
    @pytest.mark.parametrize("case", CASES, ids=IDS)
    def test_fixed_parameters_reproduce_the_reference(self, case):
        y, ours = fitted(case)
        fixed = reference_model(y, *case).fix(ours["params"])
        assert_allclose(ours["loglik"], fixed.loglikelihood, rtol=1e-12, atol=0)
        assert_allclose(ours["conditional_volatility"], fixed.conditional_volatility, rtol=1e-12, atol=0)
        assert_allclose(ours["std_residuals"], fixed.std_resid, rtol=1e-11, atol=1e-14)

    @pytest.mark.parametrize("case", CASES, ids=IDS)
    def test_estimates_match_the_reference_fit(self, case):
        y, ours = fitted(case)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ref = reference_model(y, *case).fit(disp="off")
        assert ours["loglik"] >= ref.loglikelihood - 1e-6 * abs(ref.loglikelihood)
        scale = np.maximum(np.abs(ref.params.values), 0.1)
        assert_allclose(ours["params"] / scale, ref.params.values / scale, rtol=0, atol=2e-3)

    @pytest.mark.parametrize("case", CASES, ids=IDS)
    def test_standard_errors_match_the_reference(self, case):
        # arch takes the same Hessian and score steps; the agreement is exact
        # up to rounding. Two lags of one kind are nearly collinear, and the
        # inverse Hessian magnifies the rounding of both sides a little more.
        y, ours = fitted(case)
        model = reference_model(y, *case)
        model.fix(ours["params"])
        rtol = 1e-5 if max(case[3:]) == 1 else 5e-5
        for robust, key in ((False, "se_mle"), (True, "se_robust")):
            ref = np.sqrt(np.diag(model.compute_param_cov(ours["params"], robust=robust)))
            assert np.all(np.isfinite(ours[key]))
            assert_allclose(ours[key], ref, rtol=rtol, atol=0)

    @pytest.mark.parametrize("case", CASES, ids=IDS)
    def test_variance_forecasts_match_the_reference(self, case):
        y, ours = fitted(case)
        horizon = len(ours["variance_forecast"])
        fixed = reference_model(y, *case).fix(ours["params"])
        ref = fixed.forecast(horizon=horizon, reindex=False).variance.values[-1]
        assert_allclose(ours["variance_forecast"], ref, rtol=1e-12)

    def test_quarterly_gdp_growth(self, macro):
        """GARCH(1,1) with a constant mean on annualised real GDP growth."""
        y = 400 * np.diff(np.log(macro["realgdp"]))
        ours = core.garch_fit(y, mean="constant")
        model = arch_model(y, mean="Constant", vol="GARCH", p=1, q=1, rescale=False)
        ref = model.fit(disp="off")
        assert ours["loglik"] >= ref.loglikelihood - 1e-6 * abs(ref.loglikelihood)
        fixed = model.fix(ours["params"])
        assert_allclose(ours["loglik"], fixed.loglikelihood, rtol=1e-12)
        assert_allclose(ours["conditional_volatility"], fixed.conditional_volatility, rtol=1e-12)

    @pytest.mark.parametrize("seed, n, vol, mean", [
        (3, 1500, "gjr", "zero"),
        (3, 1500, "gjr", "constant"),
        (1, 1000, "garch", "zero"),
        (1, 1000, "gjr", "constant"),
    ])
    def test_student_t_optimum_on_a_bound(self, seed, n, vol, mean):
        """iid t(6) data: alpha[1] or beta[1] ends on its bound 0, where a
        numerical gradient step leaves the valid region."""
        y = np.random.default_rng(seed).standard_t(6, n)
        o = 1 if vol == "gjr" else 0
        ours = core.garch_fit(y, vol=vol, mean=mean, dist="t")
        model = arch_model(y, mean=ARCH_MEAN[mean], vol="GARCH", p=1, o=o, q=1, dist="t", rescale=False)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ref = model.fit(disp="off")
        assert min(ref.params["alpha[1]"], ref.params["beta[1]"]) < 1e-6
        assert ours["loglik"] >= ref.loglikelihood - 1e-6 * abs(ref.loglikelihood)
        scale = np.maximum(np.abs(ref.params.values), 0.1)
        assert_allclose(ours["params"] / scale, ref.params.values / scale, rtol=0, atol=2e-3)
        fixed = model.fix(ours["params"])
        assert_allclose(ours["loglik"], fixed.loglikelihood, rtol=1e-12)
        assert_allclose(ours["conditional_volatility"], fixed.conditional_volatility, rtol=1e-12)


class TestResults:
    def test_keys_names_and_shapes(self):
        r = core.garch_fit(RETURNS, vol="gjr", mean="constant", dist="t", forecast_horizon=3)
        assert list(r) == ["params", "param_names", "loglik", "aic", "bic", "se_mle", "se_robust",
                           "conditional_volatility", "std_residuals", "variance_forecast"]
        assert r["param_names"] == ["mu", "omega", "alpha[1]", "gamma[1]", "beta[1]", "nu"]
        k, n = 6, len(RETURNS)
        assert all(r[key].dtype == np.float64 and r[key].shape == (k,) for key in ("params", "se_mle", "se_robust"))
        assert r["conditional_volatility"].shape == r["std_residuals"].shape == (n,)
        assert r["variance_forecast"].shape == (3,)
        assert 2.05 < r["params"][-1] < 500
        assert r["aic"] == pytest.approx(2 * k - 2 * r["loglik"], rel=1e-15)
        assert r["bic"] == pytest.approx(k * np.log(n) - 2 * r["loglik"], rel=1e-15)

    def test_garch_ignores_o_and_no_horizon_omits_the_forecast(self):
        r = core.garch_fit(RETURNS, vol="garch", o=5)
        assert r["param_names"] == ["omega", "alpha[1]", "beta[1]"]
        assert "variance_forecast" not in r
        assert len(core.garch_fit(RETURNS, vol="egarch", forecast_horizon=1)["variance_forecast"]) == 1

    def test_boundary_estimate_has_nan_standard_errors(self):
        # alpha[2] ends on its bound 0: a Hessian step leaves the valid region.
        r = core.garch_fit(RETURNS, mean="constant", p=2)
        assert r["params"][3] < 1e-6
        assert np.all(np.isfinite(r["params"]))
        assert np.all(np.isnan(r["se_mle"])) and np.all(np.isnan(r["se_robust"]))

    def test_garch11_forecast_closed_form(self):
        r = core.garch_fit(RETURNS, forecast_horizon=3)
        omega, alpha, beta = r["params"]
        e, s2 = RETURNS[-1], r["conditional_volatility"][-1] ** 2
        v1 = omega + alpha * e**2 + beta * s2
        v2 = omega + (alpha + beta) * v1
        v3 = omega + (alpha + beta) * v2
        assert_allclose(r["variance_forecast"], [v1, v2, v3], rtol=1e-14)

    @pytest.mark.parametrize("case", [CASES[0], CASES[4]], ids=[IDS[0], IDS[4]])
    def test_decimal_units_give_finite_rescaled_standard_errors(self, case):
        # Returns in decimal units put omega far below the absolute Hessian
        # step; omega then takes relative steps and every error stays finite.
        _, pct = fitted(case)
        _, dec = fitted(case, 0.01)
        names = pct["param_names"]
        scale = np.array([1e-4 if n == "omega" else 1e-2 if n == "mu" else 1.0 for n in names])
        for key in ("se_mle", "se_robust"):
            assert np.all(np.isfinite(dec[key]))
            assert_allclose(dec[key], pct[key] * scale, rtol=2e-4)
        assert_allclose(dec["params"], pct["params"] * scale, rtol=2e-4)

    def test_signature_and_docstring(self):
        fn = core.garch_fit
        assert str(inspect.signature(fn)) == (
            "(y, vol='garch', mean='zero', dist='normal', p=1, o=1, q=1, forecast_horizon=0)")
        paragraphs = fn.__doc__.split("\n\n")
        assert paragraphs[0] == "Fit a univariate volatility model by QMLE."
        assert len(paragraphs[1].splitlines()) == 4
        assert paragraphs[1].endswith("Returns both\nMLE and Bollerslev-Wooldridge robust standard errors.")
        assert paragraphs[2] == (
            "When `forecast_horizon > 0`, `variance_forecast` is the analytic\n"
            "*point* path of conditional variances `E[sigma2_{T+m} | F_T]`,\n"
            "m = 1..horizon \u2014 it carries no interval or coverage level, and none\n"
            "is implied (forecast distributions for GARCH variance paths require\n"
            "simulation, which is not yet exposed).")


def late_overflow():
    y = np.sin(np.arange(200.0)) + 1.5
    y[150] = 1e200
    return y


UNSUPPORTED = ("unsupported forecast: EGARCH multi-step forecasts require simulation (TODO(phase0)); "
               "only horizon = 1 is analytic")


class TestErrors:
    @pytest.mark.parametrize("y, kwargs, message", [
        (RETURNS, dict(mean="Zero"), 'unknown mean "Zero"; expected zero/constant'),
        (RETURNS, dict(mean="c", vol="x", dist="y"), 'unknown mean "c"; expected zero/constant'),
        (RETURNS, dict(vol="GARCH", dist="y"), 'unknown vol "GARCH"; expected garch/gjr/egarch'),
        (RETURNS, dict(dist="normal\n"), 'unknown dist "normal\\n"; expected normal/t'),
        (np.array([1.0, np.nan]), dict(vol="x"), 'unknown vol "x"; expected garch/gjr/egarch'),
        (RETURNS, dict(vol="gjr", p=0, o=0), "invalid model specification: p >= 1 (at least one shock lag) is required"),
        (RETURNS, dict(vol="egarch", p=0), "invalid model specification: p >= 1 (at least one shock lag) is required"),
        (RETURNS, dict(vol="gjr", o=0), "invalid model specification: GJR requires o >= 1 (use Garch for o = 0)"),
        (np.array([1.0, np.nan, 2.0]), {}, "non-finite value (NaN or infinity) in y"),
        (np.array([1.0, 2.0, -1.0, 0.5]), {}, "insufficient data: 4 observations, at least 5 required"),
        (RETURNS[:7], dict(vol="gjr", mean="constant", dist="t"),
         "insufficient data: 7 observations, at least 8 required"),
        (RETURNS[:200], dict(p=2**64 - 1),
         "insufficient data: 200 observations, at least 18446744073709551615 required"),
        (RETURNS[:200], dict(vol="egarch", o=2**63, q=2**63),
         "insufficient data: 200 observations, at least 18446744073709551615 required"),
        (np.zeros(100), {}, "non-finite value (NaN or infinity) in backcast (series has zero presample variance)"),
        (np.r_[np.zeros(75), RETURNS[:50]], {},
         "non-finite value (NaN or infinity) in backcast (series has zero presample variance)"),
        (np.full(100, 3.0), dict(mean="constant"),
         "non-finite value (NaN or infinity) in backcast (series has zero presample variance)"),
        (late_overflow(), {}, "invalid model specification: no admissible starting value found (degenerate series?)"),
        (RETURNS, dict(vol="egarch", forecast_horizon=2), UNSUPPORTED),
    ])
    def test_messages_in_check_order(self, y, kwargs, message):
        with pytest.raises(ValueError) as e:
            core.garch_fit(y, **kwargs)
        assert str(e.value) == message

    @pytest.mark.parametrize("kwargs, error", [
        (dict(y=list(RETURNS)), TypeError),
        (dict(y=RETURNS.reshape(-1, 1)), TypeError),
        (dict(y=RETURNS, p=-1), OverflowError),
        (dict(y=RETURNS, vol=1), TypeError),
        (dict(y=RETURNS, forecast_horizon=2**62), MemoryError),
    ])
    def test_conversion_and_allocation_failures(self, kwargs, error):
        with pytest.raises(error):
            core.garch_fit(**kwargs)

    def test_input_is_not_modified(self):
        y = RETURNS.copy()
        core.garch_fit(y, vol="gjr", mean="constant")
        assert np.array_equal(y, RETURNS)
