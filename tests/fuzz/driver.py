"""Fuzz driver for one registered function, run in a child process.

    python -m tests.fuzz.driver NAME N_EXAMPLES LOGFILE

Draws calls from the signature of velkor._core.NAME with hypothesis
(derandomized) and checks that every call either succeeds or raises
ValueError, TypeError, OverflowError or MemoryError; that a call whose
arguments are all well-formed succeeds or raises ValueError; and that no
array argument is modified. Each call is written to LOGFILE before it runs,
so a crash names its call. A call running longer than PER_CALL_SECONDS ends
the process with a traceback (reported as a hang).
"""
import faulthandler
import inspect
import math
import sys

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import velkor._core as core

PER_CALL_SECONDS = 20
ALLOWED = (ValueError, TypeError, OverflowError, MemoryError)

# Well-formed values of required parameters that the signature cannot show.
# Kinds:
#   "series" 1-D float64
#   "matrix" 2-D float64 (n x k)
#   "count" small int
#   "column" a column index
#   "columns" a list of one column index
#   "ragged_list" a list of n 1-D float64 arrays of varying length (2 to 8, so ddof=1 applies)
#   "real" a float in [-2, 2]
#   "coeffs" a list of 1-3 AR coefficients inside the stationary region
#   "variance" a positive float
#   "chains" k rows (chains) of n draws
#   "maturities" n increasing positive values
#   "curves" a few dates x n yields
#   "sigma" three volatilities
#   "decay" a positive float
#   "indicator" a 0/1 float64 series
#   "penalty" a non-negative penalty
#   "sign_restrictions" a list of (variable, shock, horizon, sign) tuples
#   "panel" entities x n periods
#   "panel3" k x entities x n
#   "matrix_list" three units of (t x k) matrices
#   "series_list" three 1-D series
#   "old_vintage"/"new_vintage" a matching pair of ragged-edge panels
#   "midas_scheme" a MIDAS weight scheme name
#   "binary" a 0/1 float64 series
#   "square" an n x n matrix
#   "square_lead" an n x n matrix with a nonsingular lead block
#   "labels" n integer regime labels, 0 on the first half and 1 on the second
#   "moments" a NumPy moment function of theta (n x (k + 1)); also ones that raise ValueError or change shape
#             (a str-returning one is among the odd values)
#   "numbers" a list of k floats
#   "unit_panel" k + 1 units of n periods: an N x T float64 array or a list of its rows
#   "zero_restrictions" a list of (variable, shock, horizon) tuples
#   "grid" 1-D float64 of length k (a curve on the grid of a "matrix" of k columns)
REQUIRED_KINDS = {
    "philox_uniforms": {"seed": "seed", "n": "count"},
    "bootstrap_indices": {"n": "count"},
    "optimal_block_length": {"y": "series"},
    "acf": {"y": "series"},
    "pacf": {"y": "series"},
    "ljung_box": {"y": "series"},
    "jarque_bera": {"x": "series"},
    "arch_lm": {"resid": "series"},
    "adf": {"y": "series"},
    "kpss": {"y": "series"},
    "check_stationarity": {"y": "series"},
    "phillips_perron": {"y": "series"},
    "phillips_ouliaris": {"y": "series", "x": "matrix"},
    "long_run_variance": {"x": "series"},
    "ols": {"y": "series", "x": "matrix"},
    "var_fit": {"data": "matrix"},
    "var_irf": {"data": "matrix"},
    "var_irf_bands": {"data": "matrix"},
    "var_fevd": {"data": "matrix"},
    "var_forecast": {"data": "matrix"},
    "var_granger": {"data": "matrix", "caused": "columns", "causing": "columns"},
    "johansen": {"data": "matrix"},
    "vecm": {"data": "matrix"},
    "connectedness": {"data": "matrix"},
    "bvar_fit": {"data": "matrix"},
    "bvar_irf_draws": {"data": "matrix"},
    "bvar_hierarchical": {"data": "matrix"},
    "bvar_ssvs": {"data": "matrix"},
    "mcmc_diagnostics": {"chains": "chains"},
    "factor_model": {"data": "matrix"},
    "favar": {"panel": "matrix", "policy": "series"},
    "dfm_nowcast": {"data": "matrix"},
    "dfm_news": {"old_vintage": "old_vintage", "new_vintage": "new_vintage"},
    "nelson_siegel": {"maturities": "maturities", "yields": "series"},
    "svensson": {"maturities": "maturities", "yields": "series", "lambda1": "decay", "lambda2": "decay"},
    "dynamic_ns": {"panel": "curves", "maturities": "maturities"},
    "afns_adjustment": {"maturities": "maturities", "sigma": "sigma"},
    "chow_test": {"y": "series", "x": "design", "split": "split"},
    "reset_test": {"y": "series", "x": "design"},
    "cusum_test": {"y": "series", "x": "design"},
    "quantile_regression": {"y": "series", "x": "design"},
    "quantile_lp": {"y": "series", "shock": "series"},
    "growth_at_risk": {"y": "series", "conditions": "matrix"},
    "functional_pca": {"curves": "matrix"},
    "flp": {"y": "series", "scores": "matrix"},
    "flp_scenario": {"y": "series", "curves": "matrix", "delta": "grid"},
    "fvar_scenario": {"y": "series", "curves": "matrix", "delta": "grid"},
    "heteroskedasticity_test": {"y": "series", "x": "design"},
    "sup_f_test": {"y": "series", "x": "design"},
    "bai_perron": {"y": "series", "x": "design"},
    "accuracy": {"actual": "series", "forecast": "series"},
    "theta_forecast": {"y": "series", "steps": "count"},
    "backtest": {"y": "series"},
    "dm_test": {"e1": "series", "e2": "series"},
    "gw_test": {"loss1": "series", "loss2": "series"},
    "cw_test": {"e_small": "series", "e_large": "series", "yhat_small": "series", "yhat_large": "series"},
    "cg_regression": {"errors": "series", "revisions": "series"},
    "forecast_efficiency": {"errors": "series", "regressors": "matrix"},
    "forecast_disagreement": {"panel": "ragged_list"},
    "hp_filter": {"y": "series"},
    "bk_filter": {"y": "series"},
    "cf_filter": {"y": "series"},
    "hamilton_filter": {"y": "series"},
    "periodogram": {"x": "series"},
    "welch": {"x": "series"},
    "coherence": {"x": "series", "y": "series"},
    "frac_diff": {"x": "series", "d": "real"},
    "frac_integrate": {"x": "series", "d": "real"},
    "long_memory_d": {"x": "series"},
    "local_level_smooth": {"y": "series", "sigma2_eps": "variance", "sigma2_eta": "variance"},
    "ar_loglik": {"y": "series", "coeffs": "coeffs", "sigma2": "variance"},
    "arima_fit": {"y": "series"},
    "garch_fit": {"y": "series"},
    "ccc_garch": {"returns": "matrix"},
    "dcc_garch": {"returns": "matrix"},
    "realized_measures": {"returns": "series"},
    "realized_quarticity": {"returns": "series"},
    "tripower_quarticity": {"returns": "series"},
    "bns_jump_test": {"returns": "series"},
    "realized_range": {"high": "series", "low": "series"},
    "har_rv": {"rv": "series"},
    "gas_volatility": {"y": "series"},
    "markov_switching_ar": {"y": "series"},
    "lp": {"y": "series", "shock": "series"},
    "lp_state": {"y": "series", "shock": "series", "state_indicator": "indicator"},
    "lp_iv": {"y": "series", "impulse": "series", "instrument": "series"},
    "lp_multiplier": {"y": "series", "impulse": "series", "instrument": "series"},
    "smooth_lp": {"y": "series", "shock": "series"},
    "elastic_net": {"x": "matrix", "y": "series", "alpha": "penalty"},
    "lasso": {"x": "matrix", "y": "series", "alpha": "penalty"},
    "ridge": {"x": "matrix", "y": "series", "alpha": "penalty"},
    "adaptive_lasso": {"x": "matrix", "y": "series", "alpha": "penalty"},
    "lasso_path": {"x": "matrix", "y": "series"},
    "cv_splits": {"n": "count"},
    "predictive_regression": {"r": "series", "x": "series"},
    "ivx_test": {"r": "series", "xs": "matrix"},
    "sign_restricted_svar": {"data": "matrix", "restrictions": "sign_restrictions"},
    "fry_pagan_svar": {"data": "matrix", "restrictions": "sign_restrictions"},
    "zero_sign_svar": {"data": "matrix", "sign_restrictions": "sign_restrictions",
                       "zero_restrictions": "zero_restrictions"},
    "structural_fevd": {"data": "matrix"},
    "panel_fe": {"outcome": "panel", "regressors": "panel3"},
    "panel_lp": {"outcome": "panel", "shock": "series"},
    "mean_group_var": {"entities": "matrix_list"},
    "panel_mean_group": {"ys": "series_list", "xs": "matrix_list"},
    "panel_pmg": {"ys": "series_list", "xs": "matrix_list"},
    "midas_weights": {"scheme": "midas_scheme", "theta1": "real", "theta2": "real", "k": "count"},
    "umidas": {"y": "series", "hf_lags": "matrix"},
    "weighted_midas": {"y": "series", "hf_lags": "matrix"},
    "recession_probit": {"y": "binary", "x": "design"},
    "dsge_solve": {"a": "square_lead", "b": "square", "c": "matrix", "n_predetermined": "count"},
    "long_run_svar": {"data": "matrix"},
    "max_share_svar": {"data": "matrix"},
    "proxy_svar": {"data": "matrix", "proxy": "series"},
    "nongaussian_svar": {"data": "matrix"},
    "hetero_svar": {"data": "matrix", "regime_labels": "labels"},
    "panel_unit_root": {"data": "unit_panel"},
    "iv_gmm": {"x": "design", "z": "design", "y": "series"},
    "gmm_nonlinear": {"moments_fn": "moments", "initial": "numbers"},
    "narrative_svar": {"data": "matrix"},
    "historical_decomposition": {"data": "matrix"},
    "robust_svar_bounds": {"data": "matrix", "restrictions": "sign_restrictions"},
}

# Entities of a well-formed panel; its periods are the sample's n, so a
# "series" of the same call lines up with them.
PANEL_ENTITIES = 4


def unit_lengths(n):
    """Lengths of the units of a list kind: three units, the second one period longer."""
    return [n, n + 1, n]

# Small options that keep calls cheap while still reaching the methods.
CHEAP = {
    "n_boot": 20,
    "horizon": 6,
    "steps": 4,
    "max_breaks": 2,
    "nperseg": 16,
    "forecast_steps": 4,
    "n_draws": 20,
    "burn": 5,
    "kmax": 1,
    "horizons": 4,
    "train": 3,
    "max_tries": 20,
    "h1": 4,
    "sign_restrictions": [(0, 0, 0, '+')],
    "n_weight_draws": 5,
}

# Options of CHEAP a function takes at their default instead: the
# decomposition needs horizon >= T - lags - 1, so the default lets the call run.
# At horizon 6 growth-at-risk keeps 74 of 80 rows, below the 77 that tau = 0.05 needs.
CHEAP_EXCEPT = {"historical_decomposition": {"horizon"}, "growth_at_risk": {"horizon"}}

ODD_STRINGS = ["", "x", "C", "zz", '"', "\\", "a\x00b\t\n", "\u00e9\u0301", "\x7f", "none"]
ODD_SCALARS = [0, 1, -1, 2, 2**63, 2**64, 10**30, 0.5, -0.5, 1e300, math.nan, math.inf, -math.inf, True, False]


def _series(n, rng):
    return np.cumsum(rng.standard_normal(n)) * 0.1 + rng.standard_normal(n)


@st.composite
def arrays(draw, rank=None):
    seed = draw(st.integers(0, 2**32 - 1))
    rng = np.random.default_rng(seed)
    if rank is None:
        rank = draw(st.sampled_from([0, 1, 2, 3]))
    if rank == 0:
        a = np.array(rng.standard_normal())
    elif rank == 1:
        a = _series(draw(st.sampled_from([0, 1, 2, 3, 5, 12, 40, 120])), rng)
    elif rank == 2:
        n = draw(st.sampled_from([0, 1, 2, 3, 6, 30, 120]))
        k = draw(st.sampled_from([0, 1, 2, 3, 5, 8]))
        a = rng.standard_normal((n, k))
    else:
        a = rng.standard_normal((3, 4, 2))
    if a.size and draw(st.booleans()):
        flat = a.reshape(-1)
        flat[draw(st.integers(0, a.size - 1))] = draw(st.sampled_from([np.nan, np.inf, -np.inf]))
    variant = draw(st.sampled_from(["plain", "fortran", "reversed", "strided", "readonly", "dtype", "list"]))
    if variant == "fortran":
        a = np.asfortranarray(a)
    elif variant == "reversed" and a.ndim:
        a = a[::-1].copy()[::-1]
    elif variant == "strided" and a.ndim:
        a = np.repeat(a, 2, axis=0)[::2]
    elif variant == "readonly":
        a = a.copy()
        a.flags.writeable = False
    elif variant == "dtype":
        a = a.astype(draw(st.sampled_from([np.int64, np.float32, np.complex128, bool, object])))
    elif variant == "list":
        return a.tolist()
    return a


def _str_moments(theta):
    return "not moments"


def anything():
    return st.one_of(
        st.just(_str_moments),
        arrays(),
        st.sampled_from(ODD_SCALARS),
        st.sampled_from(ODD_STRINGS),
        st.none(),
        st.just((1, 2)),
        st.just({"a": 1}),
        st.just(len),
        st.just([1.0, 2.0, 3.0]),
    )


def make_well_formed(kind, n, k, rng):
    """A valid value of one required-parameter kind for a sample of n rows, k columns."""
    if kind == "series":
        return _series(n, rng)
    if kind == "matrix":
        return np.cumsum(rng.standard_normal((n, k)), axis=0) * 0.1 + rng.standard_normal((n, k))
    if kind in ("old_vintage", "new_vintage"):
        # A matching pair from n and k alone: the new vintage fills some of the old one's blanks at the edge.
        x = make_well_formed("matrix", n, k, np.random.default_rng(1000 * n + k))
        if kind == "old_vintage" and n > 1:
            x[-1, : max(k - 1, 1)] = np.nan
        if n > 2:
            x[-1, 0] = np.nan
        return x
    if kind == "design":
        x = rng.standard_normal((n, k))
        x[:, 0] = 1.0
        return x
    if kind == "count":
        return int(rng.integers(0, 300))
    if kind == "seed":
        return [0, 1, 2**64 - 1][int(rng.integers(0, 3))]
    if kind == "column":
        return int(rng.integers(0, max(k, 1)))
    if kind == "columns":
        return [int(rng.integers(0, max(k, 1)))]
    if kind == "split":
        return int(rng.integers(0, n + 1))
    if kind == "ragged_list":
        return [rng.standard_normal(int(rng.integers(2, 9))) for _ in range(n)]
    if kind == "real":
        return float(rng.uniform(-2.0, 2.0))
    if kind == "coeffs":
        # Partial autocorrelations in (-0.9, 0.9) mapped to AR coefficients.
        phi = []
        for r in rng.uniform(-0.9, 0.9, int(rng.integers(1, 4))):
            phi = [a - r * b for a, b in zip(phi, phi[::-1])] + [r]
        return [float(c) for c in phi]
    if kind == "variance":
        return float(rng.uniform(0.1, 5.0))
    if kind == "chains":
        return rng.standard_normal((k, n))
    if kind == "maturities":
        return np.cumsum(rng.uniform(0.5, 12.0, n))
    if kind == "curves":
        return 4.0 + np.cumsum(0.1 * rng.standard_normal((8, n)), axis=0)
    if kind == "sigma":
        return rng.uniform(0.0, 0.05, 3)
    if kind == "decay":
        return float(rng.uniform(0.01, 1.0))
    if kind == "indicator":
        return (rng.random(n) < 0.5).astype(np.float64)
    if kind == "penalty":
        return float(rng.choice([0.0, 0.01, 0.1, 1.0]) * rng.uniform(0.5, 1.0))
    if kind == "sign_restrictions":
        return [(0, 0, 0, "+")]
    if kind == "panel":
        effects = rng.standard_normal((PANEL_ENTITIES, 1))
        return effects + np.cumsum(rng.standard_normal((PANEL_ENTITIES, n)), axis=1) * 0.1 + rng.standard_normal(
            (PANEL_ENTITIES, n))
    if kind == "panel3":
        return rng.standard_normal((k, PANEL_ENTITIES, n))
    if kind == "matrix_list":
        return [np.cumsum(rng.standard_normal((t, k)), axis=0) * 0.1 + rng.standard_normal((t, k))
                for t in unit_lengths(n)]
    if kind == "series_list":
        return [_series(t, rng) for t in unit_lengths(n)]
    if kind == "square":
        return rng.standard_normal((n, n))
    if kind == "square_lead":
        return np.eye(n) + 0.1 * rng.standard_normal((n, n))
    if kind == "binary":
        y = (rng.standard_normal(n) > 0.8).astype(float)
        if n >= 2:
            y[0], y[1] = 0.0, 1.0
        return y
    if kind == "midas_scheme":
        return ["beta", "exp_almon"][int(rng.integers(0, 2))]
    if kind == "labels":
        return [int(i >= n // 2) for i in range(n)]
    if kind == "moments":
        data = rng.standard_normal((n, k + 1))
        variant = int(rng.integers(0, 5))
        calls = [0]

        def moments(theta):
            calls[0] += 1
            if variant == 2 and calls[0] == 3:
                raise ValueError("moment function failed")
            g = data - np.resize(theta, data.shape[1])
            return g[:-1] if variant == 3 and calls[0] == 4 else g

        return moments
    if kind == "numbers":
        return [float(v) for v in rng.uniform(-1.0, 1.0, k)]
    if kind == "unit_panel":
        x = np.cumsum(rng.standard_normal((k + 1, n)), axis=1) * 0.1 + rng.standard_normal((k + 1, n))
        return list(x) if rng.integers(0, 2) else x
    if kind == "zero_restrictions":
        return [(0, 1, 0)]
    if kind == "grid":
        return rng.standard_normal(k)
    raise AssertionError(kind)


@st.composite
def well_formed(draw, kind, n, k):
    return make_well_formed(kind, n, k, np.random.default_rng(draw(st.integers(0, 2**32 - 1))))


@st.composite
def calls(draw, name):
    fn = getattr(core, name)
    params = list(inspect.signature(fn).parameters.values())
    kinds = REQUIRED_KINDS.get(name, {})
    n = draw(st.sampled_from([1, 5, 25, 60, 150]))
    k = draw(st.sampled_from([1, 2, 3]))
    kwargs, wellformed = {}, True
    for p in params:
        required = p.default is inspect.Parameter.empty
        choice = draw(st.sampled_from(["valid", "valid", "valid", "odd"]))
        if choice == "valid":
            if required:
                kwargs[p.name] = draw(well_formed(kinds[p.name], n, k))
            elif p.name in CHEAP and p.name not in CHEAP_EXCEPT.get(name, ()):
                kwargs[p.name] = CHEAP[p.name]
            # else: omit, the default applies
        else:
            wellformed = False
            kwargs[p.name] = draw(anything())
    return kwargs, wellformed


def _arrays_in(kwargs):
    return {k: v.copy() for k, v in kwargs.items() if isinstance(v, np.ndarray)}


def _check_unmodified(kwargs, copies):
    for k, before in copies.items():
        after = kwargs[k]
        assert after.dtype == before.dtype and after.shape == before.shape, k
        # Byte comparison: NaN-safe, and object arrays compare their references.
        assert after.tobytes() == before.tobytes(), f"argument {k} was modified"


def main():
    name, n_examples, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    fn = getattr(core, name)
    missing = [p for p, v in inspect.signature(fn).parameters.items()
               if v.default is inspect.Parameter.empty and p not in REQUIRED_KINDS.get(name, {})]
    if missing:
        print(f"no well-formed kind for required parameters {missing} of {name}: extend REQUIRED_KINDS")
        sys.exit(3)
    log = open(log_path, "w", buffering=1)

    @settings(max_examples=n_examples, derandomize=True, database=None, deadline=None,
              suppress_health_check=list(HealthCheck), print_blob=False)
    @given(calls(name))
    def run(case):
        kwargs, wellformed = case
        log.write(f"{name}(**{kwargs!r})\n")
        copies = _arrays_in(kwargs)
        faulthandler.dump_traceback_later(PER_CALL_SECONDS, exit=True)
        try:
            fn(**kwargs)
        except ALLOWED as e:
            if wellformed and not isinstance(e, ValueError):
                raise AssertionError(f"well-formed call raised {type(e).__name__}: {e}") from e
        finally:
            faulthandler.cancel_dump_traceback_later()
        _check_unmodified(kwargs, copies)

    run()
    print(f"{name}: {n_examples} calls ok")


if __name__ == "__main__":
    np.set_printoptions(threshold=20)
    main()
