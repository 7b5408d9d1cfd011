"""Module start-up, argument matching and conversion, results, errors."""
import gc
import inspect
import weakref

import numpy as np
import pytest

import velkor
import velkor._core as core

# The fixed registration order; __all__ lists the built functions in this order.
REGISTRATION_ORDER = """acf pacf ljung_box jarque_bera arch_lm philox_uniforms bootstrap_indices
optimal_block_length local_level_smooth ar_loglik adf kpss check_stationarity long_run_variance ols
var_fit var_irf var_irf_bands var_fevd var_forecast var_granger hp_filter bk_filter cf_filter
hamilton_filter dm_test accuracy theta_forecast garch_fit bvar_fit bvar_irf_draws mcmc_diagnostics
arima_fit lp lp_iv lp_multiplier ridge elastic_net lasso sign_restricted_svar zero_sign_svar panel_fe
panel_lp cw_test gw_test periodogram welch coherence johansen vecm markov_switching_ar midas_weights
umidas ccc_garch dcc_garch realized_measures har_rv connectedness factor_model nelson_siegel svensson
backtest adaptive_lasso lasso_path cv_splits iv_gmm gmm_nonlinear weighted_midas lp_state
mean_group_var dynamic_ns favar realized_quarticity tripower_quarticity bns_jump_test realized_range
gas_volatility panel_mean_group dfm_nowcast panel_pmg panel_unit_root dfm_news predictive_regression
ivx_test recession_probit cg_regression forecast_efficiency frac_diff long_memory_d
forecast_disagreement frac_integrate heteroskedasticity_test reset_test chow_test cusum_test
afns_adjustment dsge_solve quantile_regression quantile_lp growth_at_risk functional_pca flp
flp_scenario fvar_scenario bai_perron sup_f_test smooth_lp phillips_perron phillips_ouliaris
long_run_svar max_share_svar proxy_svar nongaussian_svar hetero_svar bvar_hierarchical bvar_ssvs
structural_fevd historical_decomposition narrative_svar fry_pagan_svar robust_svar_bounds""".split()

FUNCTIONS = core.__all__[1:]


class TestStartup:
    def test_module_attributes(self):
        assert core.__doc__ == ""
        assert core.__version__ == "0.1.0" and isinstance(core.__version__, str)
        assert core.__all__[0] == "__version__"
        assert velkor.__version__ == "0.1.0"

    def test_all_in_registration_order(self):
        assert len(FUNCTIONS) == len(set(FUNCTIONS))
        positions = [REGISTRATION_ORDER.index(name) for name in FUNCTIONS]
        assert positions == sorted(positions)
        public = {n for n in dir(core) if not n.startswith("_")}
        assert public == set(FUNCTIONS)

    @pytest.mark.parametrize("name", FUNCTIONS)
    def test_function_objects(self, name):
        fn = getattr(core, name)
        assert fn.__name__ == name
        assert fn.__self__ is core
        assert fn.__module__ == "velkor._core"
        sig = inspect.signature(fn)
        assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in sig.parameters.values())
        assert fn.__doc__ and not fn.__doc__.startswith(name + "(")
        assert getattr(velkor, name) is fn

    def test_signature_text(self):
        assert str(inspect.signature(core.philox_uniforms)) == "(seed, n)"
        if hasattr(core, "acf"):
            assert str(inspect.signature(core.acf)) == "(y, nlags=20, adjusted=False)"
            assert core.acf.__doc__.startswith("Autocorrelation function with Bartlett standard errors.")


class TestArgumentMatching:
    @pytest.mark.parametrize(
        "args, kwargs, message",
        [
            ((), {}, "philox_uniforms() missing 2 required positional arguments: 'seed' and 'n'"),
            ((1,), {}, "philox_uniforms() missing 1 required positional argument: 'n'"),
            ((1, 2, 3), {}, "philox_uniforms() takes 2 positional arguments but 3 were given"),
            ((1, 2), {"bogus": 1}, "philox_uniforms() got an unexpected keyword argument 'bogus'"),
            ((1, 2), {"n": 1}, "philox_uniforms() got multiple values for argument 'n'"),
            ((1,), {"seed": 1, "n": 2}, "philox_uniforms() got multiple values for argument 'seed'"),
        ],
    )
    def test_messages(self, args, kwargs, message):
        with pytest.raises(TypeError) as e:
            core.philox_uniforms(*args, **kwargs)
        assert str(e.value) == message
        assert not getattr(e.value, "__notes__", None)

    def test_keywords_in_any_order(self):
        np.testing.assert_array_equal(core.philox_uniforms(n=3, seed=4), core.philox_uniforms(4, 3))

    def test_matching_precedes_conversion(self):
        # A bad value is not looked at when the call shape is already wrong.
        with pytest.raises(TypeError, match="takes 2 positional"):
            core.philox_uniforms("x", "y", "z")


class TestCountConversion:
    @pytest.mark.parametrize(
        "value, exc, text",
        [
            (-1, OverflowError, None),
            (2**64, OverflowError, None),
            (2.0, TypeError, "'float' object cannot be interpreted as an integer"),
            ("3", TypeError, "'str' object cannot be interpreted as an integer"),
            (None, TypeError, None),
        ],
    )
    def test_refused_with_note(self, value, exc, text):
        with pytest.raises(exc) as e:
            core.philox_uniforms(value, 1)
        if text:
            assert str(e.value) == text
        assert e.value.__notes__ == ["while processing 'seed'"]

    @pytest.mark.parametrize("value, expected", [(True, 1), (np.int32(3), 3), (np.uint64(2**64 - 1), 2**64 - 1)])
    def test_index_objects_accepted(self, value, expected):
        np.testing.assert_array_equal(core.philox_uniforms(value, 4), core.philox_uniforms(expected, 4))


class TestPhilox:
    @pytest.mark.parametrize("seed", [0, 1, 2**32, 2**63 + 5, 2**64 - 1])
    def test_bit_identical_to_numpy(self, seed):
        ours = core.philox_uniforms(seed, 1003)
        ref = np.random.Generator(np.random.Philox(seed)).random(1003)
        assert ours.dtype == np.float64
        np.testing.assert_array_equal(ours, ref)

    def test_prefix_property_and_range(self):
        a = core.philox_uniforms(9, 50)
        np.testing.assert_array_equal(a[:7], core.philox_uniforms(9, 7))
        assert ((a >= 0) & (a < 1)).all()

    def test_empty(self):
        a = core.philox_uniforms(0, 0)
        assert a.shape == (0,) and a.dtype == np.float64

    def test_huge_n_is_memory_error(self):
        with pytest.raises(MemoryError):
            core.philox_uniforms(0, 2**62)
        with pytest.raises(MemoryError):
            core.philox_uniforms(0, 2**64 - 1)


class TestResultArrays:
    def test_ownership(self):
        a = core.philox_uniforms(1, 10)
        assert a.flags.writeable and a.flags.c_contiguous
        assert a.base is not None and not isinstance(a.base, np.ndarray)
        b = core.philox_uniforms(1, 10)
        a[:] = 5.0
        assert (b != 5.0).all()

    def test_buffer_lives_with_views(self):
        a = core.philox_uniforms(2, 1000)
        expected = a[500:].copy()
        view = a[500:]
        owner = weakref.ref(a)
        del a
        gc.collect()
        assert owner() is not None  # the view keeps the array and its buffer alive
        np.testing.assert_array_equal(view, expected)
        del view
        gc.collect()
        assert owner() is None


def _layouts_1d(x):
    """The same values in other memory layouts: reversed, strided, unaligned."""
    rev = x[::-1].copy()[::-1]
    strided = np.repeat(x, 3)[::3]
    packed = np.zeros(x.size, dtype=[("a", "u1"), ("b", "<f8")])
    packed["b"] = x
    ro = x.copy()
    ro.flags.writeable = False
    return {"reversed": rev, "strided": strided, "packed-field": packed["b"], "read-only": ro}


def _layouts_2d(x):
    packed = np.zeros(x.shape, dtype=[("a", "u1"), ("b", "<f8")])
    packed["b"] = x
    return {
        "fortran": np.asfortranarray(x),
        "transposed-view": x.T.copy().T,
        "reversed-rows": x[::-1].copy()[::-1],
        "strided": np.repeat(x, 2, axis=1)[:, ::2],
        "packed-field": packed["b"],
    }


def _same(a, b):
    if isinstance(a, dict):
        assert a.keys() == b.keys()
        for k in a:
            _same(a[k], b[k])
    else:
        np.testing.assert_array_equal(np.asarray(a, dtype=object), np.asarray(b, dtype=object))


ONE_D = [("acf", lambda y: ((y,), {"nlags": 5})), ("long_run_variance", lambda y: ((y,), {}))]
TWO_D = [("ols", lambda x: ((x[:, 0], x), {"se_type": "hc1"})), ("var_fit", lambda x: ((x,), {}))]


@pytest.mark.parametrize("name, call", ONE_D)
def test_array_layouts_1d(name, call):
    if not hasattr(core, name):
        pytest.skip(f"{name} not built")
    y = np.random.default_rng(0).standard_normal(60)
    args, kw = call(y)
    ref = getattr(core, name)(*args, **kw)
    for label, alt in _layouts_1d(y).items():
        args, kw = call(alt)
        _same(getattr(core, name)(*args, **kw), ref)


@pytest.mark.parametrize("name, call", TWO_D)
def test_array_layouts_2d(name, call):
    if not hasattr(core, name):
        pytest.skip(f"{name} not built")
    x = np.random.default_rng(1).standard_normal((80, 3))
    args, kw = call(np.ascontiguousarray(x))
    ref = getattr(core, name)(*args, **kw)
    for label, alt in _layouts_2d(x).items():
        args, kw = call(alt)
        _same(getattr(core, name)(*args, **kw), ref)


def test_array_refusals_name_ndarray():
    name = next((n for n, _ in ONE_D if hasattr(core, n)), None)
    if name is None:
        pytest.skip("no 1-D array function built")
    fn = getattr(core, name)
    param = list(inspect.signature(fn).parameters)[0]
    cases = [
        ([1.0, 2.0], "'list' object is not an instance of 'ndarray'"),
        (np.arange(5), "'ndarray' object is not an instance of 'ndarray'"),
        (np.ones((3, 2)), "'ndarray' object is not an instance of 'ndarray'"),
        (np.ones(4, dtype=np.float32), "'ndarray' object is not an instance of 'ndarray'"),
        (None, "'None' is not an instance of 'ndarray'"),
    ]
    for value, text in cases:
        with pytest.raises(TypeError) as e:
            fn(value)
        assert str(e.value) == text
        assert e.value.__notes__ == [f"while processing '{param}'"]


@pytest.mark.parametrize(
    "value, exc, text",
    [
        ("0", TypeError, "a str cannot be read as a sequence of values"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ([0, -1], OverflowError, None),
        ([0, "a"], TypeError, "'str' object cannot be interpreted as an integer"),
    ],
)
def test_sequence_conversion(value, exc, text):
    if not hasattr(core, "var_granger"):
        pytest.skip("var_granger not built")
    data = np.random.default_rng(0).standard_normal((60, 2))
    with pytest.raises(exc) as e:
        core.var_granger(data, value, [1])
    if text:
        assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'caused'"]


def test_sequence_accepts_tuples_ranges_and_arrays():
    if not hasattr(core, "var_granger"):
        pytest.skip("var_granger not built")
    data = np.random.default_rng(0).standard_normal((60, 3))
    ref = core.var_granger(data, [0], [1, 2])
    for causing in [(1, 2), range(1, 3), np.array([1, 2])]:
        assert core.var_granger(data, (0,), causing) == ref


# Non-printable characters in an option value are shown as \u{...}; Python's
# own notion of printable (not "Other" or "Separator") is the reference.
@pytest.mark.parametrize(
    "ch", ["\u00a0", "\u202e", "\u2066", "\u3000", "\u0605", "\ue000", "\U000e0041", "\x85",
           "\u00e9", "\u4e2d", "\u0301", "\U0001f600", "'"],
)
def test_option_value_escapes_non_printable(ch):
    shown = ch if ch.isprintable() else "\\u{%x}" % ord(ch)
    with pytest.raises(ValueError) as e:
        core.bootstrap_indices(3, "x" + ch)
    assert str(e.value) == f'unknown scheme "x{shown}"; expected iid/moving/circular/stationary'
