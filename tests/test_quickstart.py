"""The quickstart example: its computations, minus the long bootstrap and the
figure, and the numbers its labels name, checked against statsmodels."""
import importlib.util
import pathlib
import re

import numpy as np
import pytest

pd = pytest.importorskip("pandas")
sm_var = pytest.importorskip("statsmodels.tsa.api")

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "quickstart.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("quickstart", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def outcome(example):
    import contextlib
    import io

    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = example.run(n_boot=50, figure=None)
    return result, printed.getvalue()


@pytest.fixture(scope="module")
def reference(outcome):
    result, _ = outcome
    return sm_var.VAR(result["data"]).fit(result["lags"], trend="c")


def test_printed_shock_size_is_the_impact_on_the_tbill_rate(outcome, reference):
    result, text = outcome
    match = re.search(r"raises the T-bill rate by (-?\d+\.\d+) pp on impact", text)
    assert match, text
    shock = result["shock"]
    assert match.group(1) == f"{result['irf'][0][shock][shock]:.2f}"
    assert match.group(1) == f"{reference.orth_ma_rep(0)[0, shock, shock]:.2f}"
    # Not the residual standard deviation, which is larger for the last variable.
    assert float(match.group(1)) < np.sqrt(reference.sigma_u[shock, shock]) - 0.005


def test_lag_choice_is_the_smallest_hqic(outcome):
    result, text = outcome
    data, criteria = result["data"], result["criteria"]
    for p in criteria.index:
        ref = sm_var.VAR(data[6 - p :]).fit(p, trend="c")
        np.testing.assert_allclose(criteria.loc[p, ["aic", "bic", "hqic"]], [ref.aic, ref.bic, ref.hqic], rtol=1e-8)
    assert result["lags"] == criteria["hqic"].idxmin()
    assert f"HQIC picks lags = {result['lags']}." in text


def test_coefficient_rows_name_their_regressors(outcome, reference):
    result, _ = outcome
    names = result["names"]
    table = result["coefficients"]
    ref = np.asarray(reference.params)
    # statsmodels orders the regressors as const, L1.y1 ... L1.yk, L2.y1, ...
    expected = ["const"] + [f"{names[i]}(-{lag})" for lag in range(1, result["lags"] + 1) for i in range(len(names))]
    assert list(table.index) == expected
    np.testing.assert_allclose(table.to_numpy(), ref, rtol=1e-8, atol=1e-10)


def test_fit_statistics_and_stability_line(outcome, reference):
    result, text = outcome
    fit = result["fit"]
    np.testing.assert_allclose(np.array(fit["sigma_u"]), reference.sigma_u, rtol=1e-8)
    np.testing.assert_allclose([fit["llf"], fit["aic"], fit["bic"], fit["hqic"]],
                               [reference.llf, reference.aic, reference.bic, reference.hqic], rtol=1e-8)
    # The printed modulus is that of the characteristic roots, and stability means all exceed one.
    smallest = np.abs(reference.roots).min()
    assert f"smallest modulus of the characteristic roots {smallest:.3f}; stable means > 1" in text
    assert fit["is_stable"] == reference.is_stable() == (smallest > 1)


def test_response_table_is_the_tbill_shock_column(outcome, reference):
    result, _ = outcome
    horizon = len(result["responses"]) - 1
    expected = reference.orth_ma_rep(horizon)[:, :, result["shock"]]
    np.testing.assert_allclose(result["responses"].to_numpy(), expected, rtol=1e-8, atol=1e-10)
    assert list(result["responses"].columns) == result["names"]


def test_forecast_interval_is_95_percent(outcome, reference):
    result, _ = outcome
    data, fc = result["data"], result["forecast"]
    point, lower, upper = reference.forecast_interval(data[-result["lags"] :], steps=len(fc["point"]), alpha=0.05)
    for key, ref in (("point", point), ("lower", lower), ("upper", upper)):
        np.testing.assert_allclose(np.array(fc[key]), ref, rtol=1e-8, atol=1e-10)


def test_band_label_names_the_replicates(outcome):
    result, text = outcome
    assert result["bands"]["n_boot"] == 50
    assert "(50 replicates)" in text
    assert "saved to" not in text
