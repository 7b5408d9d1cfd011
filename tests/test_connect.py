"""connectedness against a NumPy Pesaran-Shin GFEVD and Diebold-Yilmaz table
built on statsmodels' VAR fit."""
import numpy as np
import pytest
from statsmodels.tsa.api import VAR


def spillover_table(data, lags, horizon, trend):
    """Pesaran and Shin (1998) GFEVD over Psi_0..Psi_H, rows normalised, and the
    Diebold and Yilmaz (2012) table in percent."""
    fit = VAR(data).fit(lags, trend=trend)
    psi = fit.ma_rep(horizon)
    sigma = np.asarray(fit.sigma_u)
    assert psi.shape[0] == horizon + 1
    num = sum((p @ sigma) ** 2 for p in psi) / np.diag(sigma)[None, :]
    den = sum(np.diag(p @ sigma @ p.T) for p in psi)
    theta = num / den[:, None]
    theta /= theta.sum(axis=1, keepdims=True)
    n = theta.shape[0]
    off = theta - np.diag(np.diag(theta))
    from_others = off.sum(axis=1) * 100 / n
    to_others = off.sum(axis=0) * 100 / n
    return {
        "total": from_others.sum(),
        "to_others": to_others,
        "from_others": from_others,
        "net": to_others - from_others,
        "gfevd": theta,
        "pairwise_net": (theta.T - theta) * 100 / n,
    }


@pytest.fixture(scope="module")
def spending_cpi_growth(macro):
    names = ("realgdp", "realcons", "realinv", "realgovt", "cpi")
    return np.column_stack([np.diff(np.log(macro[n])) * 100 for n in names])


CASES = [
    (slice(0, 4), 2, 10, "c"),
    (slice(0, 5), 4, 20, "c"),
    (slice(0, 3), 1, 0, "c"),
    (slice(1, 4), 0, 10, "c"),
    (slice(0, 4), 3, 8, "n"),
    (slice(1, 3), 0, 0, "c"),
]


@pytest.mark.parametrize("cols, lags, horizon, trend", CASES)
def test_connectedness_matches_numpy_gfevd(core, spending_cpi_growth, cols, lags, horizon, trend):
    x = np.ascontiguousarray(spending_cpi_growth[:, cols])
    got = core.connectedness(x, lags, horizon, trend)
    ref = spillover_table(x, lags, horizon, trend)
    assert list(got) == ["total", "to_others", "from_others", "net", "gfevd", "pairwise_net"]
    np.testing.assert_allclose(got["gfevd"], ref["gfevd"], rtol=0, atol=1e-12)
    for key in ("total", "to_others", "from_others", "net", "pairwise_net"):
        np.testing.assert_allclose(got[key], ref[key], rtol=0, atol=1e-10, err_msg=key)
    for key in ("to_others", "from_others", "net"):
        assert isinstance(got[key], np.ndarray) and got[key].dtype == np.float64
    pw = np.array(got["pairwise_net"])
    np.testing.assert_array_equal(pw, -pw.T)
    np.testing.assert_allclose(np.sum(got["gfevd"], axis=1), 1.0, rtol=0, atol=1e-14)
    assert got["total"] == pytest.approx(got["to_others"].sum(), abs=1e-10)


@pytest.mark.parametrize("lags, horizon, trend", [(2, 10, "c"), (0, 0, "c"), (1, 3, "n")])
def test_one_variable_has_no_spillover(core, spending_cpi_growth, lags, horizon, trend):
    # statsmodels' VAR refuses one variable; the table is known: theta = [[1]].
    got = core.connectedness(spending_cpi_growth[:, [2]], lags, horizon, trend)
    assert got["gfevd"] == [[1.0]] and got["pairwise_net"] == [[0.0]] and got["total"] == 0.0
    for key in ("to_others", "from_others", "net"):
        np.testing.assert_array_equal(got[key], [0.0])


def test_horizon_zero_is_the_covariance_shares(core, spending_cpi_growth):
    # Only Psi_0 = I enters: theta(i, j) proportional to sigma_ij^2 / sigma_jj.
    x = spending_cpi_growth[:, :3]
    sigma = np.asarray(VAR(x).fit(2).sigma_u)
    theta = sigma**2 / np.diag(sigma)[None, :]
    theta /= theta.sum(axis=1, keepdims=True)
    np.testing.assert_allclose(core.connectedness(x, 2, 0)["gfevd"], theta, rtol=0, atol=1e-13)


def test_defaults_and_layouts(core, spending_cpi_growth):
    x = spending_cpi_growth[:, :3]
    ref = core.connectedness(np.ascontiguousarray(x), 2, 10, "c")
    wide = np.zeros((x.shape[0], 7))
    wide[:, ::3] = x
    for layout in (np.asfortranarray(x), wide[:, ::3]):
        got = core.connectedness(layout)
        assert got["gfevd"] == ref["gfevd"] and got["total"] == ref["total"]


ERRORS = [
    (lambda x: (x, 2, 10, "x"), 'unknown trend "x"; expected "c" or "n"'),
    (lambda x: (np.full_like(x, np.nan), 2, 10, "ct"), 'unknown trend "ct"; expected "c" or "n"'),
    (lambda x: (np.where(np.arange(x.shape[0])[:, None] == 7, np.inf, x), 2, 10, "c"),
     "non-finite value (NaN or infinity) in endog"),
    (lambda x: (x[:, :0], 2, 10, "c"), "dimension mismatch: endog must have at least one column (expected 1, got 0)"),
    (lambda x: (x[:3], 2, 10, "c"), "insufficient observations: need at least 10 usable rows, got 3"),
]


@pytest.mark.parametrize("make, message", ERRORS)
def test_connectedness_errors(core, spending_cpi_growth, make, message):
    # The VAR's own messages pass through unprefixed.
    with pytest.raises(ValueError) as err:
        core.connectedness(*make(np.ascontiguousarray(spending_cpi_growth[:, :3])))
    assert str(err.value) == message


@pytest.mark.parametrize("kwargs, exc", [
    ({"lags": -1}, OverflowError),
    ({"horizon": 2**64}, OverflowError),
    ({"horizon": 2**64 - 1}, MemoryError),
    ({"trend": 1}, TypeError),
])
def test_connectedness_count_conversion(core, spending_cpi_growth, kwargs, exc):
    with pytest.raises(exc):
        core.connectedness(spending_cpi_growth[:, :2], **kwargs)


def test_signature_and_docstring(core):
    assert core.connectedness.__text_signature__ == '(data, lags=2, horizon=10, trend="c")'
    assert core.connectedness.__doc__ == (
        "Diebold-Yilmaz connectedness from a VAR's generalized FEVD.\n\nFits a VAR(`lags`, trend) then builds the "
        "spillover table from the\nrow-normalized Pesaran-Shin GFEVD at the given `horizon`: total\n(system-wide "
        "spillover index), directional `to_others`/`from_others`,\n`net`, and the antisymmetric `pairwise_net` "
        "matrix \u2014 all in percent.\nMatches the documented GFEVD golden to ~1e-13.")
