"""Blanchard-Kahn solution of linear rational-expectations models."""
import numpy as np
import pytest
import scipy.linalg

import velkor._core as core


def growth_model():
    """Stochastic growth in saddle-path form: y = [a, k, c], technology a and capital k predetermined."""
    rho, beta, cy, eta, alpha = 0.95, 0.99, 0.25, 0.5, 0.36
    a = np.array([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, eta * (1 - alpha) * 0.1, 1.0]])
    b = np.array([[rho, 0.0, 0.0], [0.3, 1 / beta, -cy], [eta * alpha * rho * 0.1, 0.0, 1.0]])
    c = np.array([[1.0], [0.0], [0.0]])
    return a, b, c, 2


def new_keynesian():
    """Three-equation NK model, AR(1) cost-push and demand shocks as predetermined states: y = [u, v, pi, x]."""
    beta, sigma, kappa, phi_pi, phi_x, rho_u, rho_v = 0.99, 1.0, 0.1, 1.5, 0.125, 0.8, 0.7
    a = np.array([[1.0, 0, 0, 0], [0, 1.0, 0, 0], [0, 0, beta, 0], [0, 0, sigma, 1.0]])
    b = np.array([[rho_u, 0, 0, 0], [0, rho_v, 0, 0], [-1.0, 0, 1.0, -kappa],
                  [0, -1.0, sigma * phi_pi, 1 + sigma * phi_x]])
    c = np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0], [0.0, 0.0]])
    return a, b, c, 2


def rotation(r, angle):
    return r * np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])


def complex_pairs(dense_a, seed=4):
    """M = V D V^-1 with a stable complex pair, a stable real root and an unstable complex pair; n_p = 3."""
    rng = np.random.default_rng(seed)
    d = scipy.linalg.block_diag(rotation(0.8, 0.5), [[0.3]], rotation(1.5, 1.1))
    v = np.eye(5) + 0.3 * rng.standard_normal((5, 5))
    m = v @ d @ np.linalg.inv(v)
    a = np.eye(5) + 0.2 * rng.standard_normal((5, 5)) if dense_a else np.diag(rng.uniform(0.5, 2.0, 5))
    n0 = np.zeros((5, 2))
    n0[:3] = rng.standard_normal((3, 2))
    return a, a @ m, a @ n0, 3


MODELS = {
    "growth": growth_model(),
    "new_keynesian": new_keynesian(),
    "complex_diagonal_a": complex_pairs(False),
    "complex_dense_a": complex_pairs(True),
}


def qz_solution(a, b, c, n_p):
    aa, bb, alpha, beta, q, z = scipy.linalg.ordqz(b, a, sort="iuc", output="complex")
    z11, z21 = z[:n_p, :n_p], z[n_p:, :n_p]
    z11_inv = np.linalg.inv(z11)
    g = np.real(z21 @ z11_inv)
    p = np.real(z11 @ np.linalg.solve(bb[:n_p, :n_p], aa[:n_p, :n_p]) @ z11_inv)
    return g, p, np.linalg.solve(a, c)[:n_p]


@pytest.mark.parametrize("name", MODELS)
def test_solution_matches_scipy_qz(name):
    a, b, c, n_p = MODELS[name]
    got = core.dsge_solve(a, b, c, n_p)
    assert list(got) == ["g", "p", "q", "eigenvalue_moduli", "verdict"]
    n_j = a.shape[0] - n_p
    assert got["verdict"] == f"unique stable solution ({n_j} unstable eigenvalue(s) = {n_j} jump variable(s))"
    g_ref, p_ref, q_ref = qz_solution(a, b, c, n_p)
    g, p, q = (np.array(got[key]) for key in ("g", "p", "q"))
    np.testing.assert_allclose(g, g_ref, atol=1e-9)
    np.testing.assert_allclose(p, p_ref, atol=1e-9)
    np.testing.assert_allclose(q, q_ref, atol=1e-9)
    moduli = np.abs(scipy.linalg.eigvals(b, a))
    stable, unstable = np.sort(moduli[moduli < 1]), np.sort(moduli[moduli > 1])
    got_m = got["eigenvalue_moduli"]
    np.testing.assert_allclose(np.sort(got_m[:n_p]), stable, rtol=1e-10)
    np.testing.assert_allclose(np.sort(got_m[n_p:]), unstable, rtol=1e-10)
    # The rule solves the model: B [I; G] = A [I; G] P, and the state dynamics are stable.
    ig = np.vstack([np.eye(n_p), g])
    np.testing.assert_allclose(b @ ig, a @ ig @ p, atol=1e-9)
    assert np.max(np.abs(np.linalg.eigvals(p))) < 1


ONE = np.array([[1.0]])


def test_one_variable_model():
    got = core.dsge_solve(ONE, 0.5 * ONE, ONE, 1)
    assert got["g"] == [] and got["p"] == [[0.5]] and got["q"] == [[1.0]]
    np.testing.assert_array_equal(got["eigenvalue_moduli"], [0.5])
    assert got["verdict"] == "unique stable solution (0 unstable eigenvalue(s) = 0 jump variable(s))"


def test_forward_looking_model_has_the_zero_solution():
    # Two jump variables, both roots unstable, no shock on a jump equation: y_t = 0 is the unique stable path.
    a = np.eye(3)
    b = np.array([[0.9, 0.0, 0.0], [0.2, 1.5, 0.3], [0.0, -0.4, 2.0]])
    c = np.array([[1.0], [0.0], [0.0]])
    got = core.dsge_solve(a, b, c, 1)
    assert len(got["g"]) == 2
    got0 = core.dsge_solve(np.eye(2), b[1:, 1:], np.zeros((2, 1)), 0)
    assert got0["g"] == [[], []] and got0["p"] == [] and got0["q"] == []
    assert got0["verdict"] == "unique stable solution (2 unstable eigenvalue(s) = 2 jump variable(s))"
    np.testing.assert_allclose(np.sort(got0["eigenvalue_moduli"]), np.sort(np.abs(np.linalg.eigvals(b[1:, 1:]))))


EMPTY_TAIL = "; supply the model matrices A, B, C with at least one endogenous variable"
SQUARE = "matrix {} must be square (got {} x {}); A and B are n x n and describe the n endogenous equations"
NON_FINITE = "non-finite value (NaN or infinity) in {}; clean the model matrices before solving"
SINGULAR_LEAD = ("the lead matrix A is singular, so M = A^{-1} B does not exist; this solver handles only an "
                 "invertible A \u2014 substitute out static equations, or use a QZ-based solver for a singular pencil")
UNIT_ROOT = ("an eigenvalue lies on the unit circle (|lambda| = {}); the Blanchard-Kahn stable/unstable split is "
             "undefined at the boundary \u2014 re-specify the model away from the unit root")
SHOCK = ("a shock loads directly on a jump equation (max |N_jump| = {}); the solver takes E_t[z_{{t+1}}] = 0, so an "
         "innovation can enter only the law of motion of the predetermined variables and never a jump equation "
         "\u2014 route the shock through an exogenous AR state instead")
INDETERMINATE = ("Blanchard-Kahn: indeterminate: {} unstable eigenvalue(s) < {} jump variable(s), so a continuum of "
                 "stable solutions exists \u2014 add a jump variable or a forward-looking equation")
EXPLOSIVE = ("Blanchard-Kahn: no stable solution: {} unstable eigenvalue(s) > {} jump variable(s), so every path "
             "explodes \u2014 remove a jump variable or add a predetermined state")


def _error_cases():
    a, b, c, _ = new_keynesian()
    i3, c3 = np.eye(3), np.ones((3, 1))
    nan_a, nan_b, nan_c = a.copy(), b.copy(), c.copy()
    nan_a[2, 1] = np.nan
    nan_b[3, 3] = np.inf
    nan_c[1, 0] = np.nan
    jump_shock = c.copy()
    jump_shock[3, 1] = 1.23456e-5
    return [
        ((np.empty((0, 0)), np.empty((0, 0)), np.empty((0, 1)), 0), "empty input: A" + EMPTY_TAIL),
        ((i3, np.eye(2), c3, 1), "dimension mismatch: B must have the same number of rows as A (expected 3, got 2)"),
        ((np.ones((3, 2)), i3, c3, 1), SQUARE.format("A", 3, 2)),
        ((i3, np.ones((3, 4)), c3, 1), SQUARE.format("B", 3, 4)),
        ((nan_a, nan_b, nan_c, 2), NON_FINITE.format("A")),
        ((a, nan_b, nan_c, 2), NON_FINITE.format("B")),
        ((a, b, np.ones((3, 1)), 2),
         "dimension mismatch: C must have one row per endogenous variable (rows of A) (expected 4, got 3)"),
        ((a, b, np.empty((4, 0)), 2), "empty input: C (needs >= 1 shock column)" + EMPTY_TAIL),
        ((a, b, nan_c, 2), NON_FINITE.format("C")),
        ((a, b, c, 5), "invalid predetermined/jump split: n_predetermined = 5 but there are only n = 4 endogenous "
                       "variables (need 0 <= n_predetermined <= n)"),
        ((np.diag([1.0, 1.0, 0.0]), i3, c3, 1), SINGULAR_LEAD),
        ((np.diag([1.0, 1e-13]), np.eye(2), np.ones((2, 1)), 1), SINGULAR_LEAD),
        ((a, a, c, 2), UNIT_ROOT.format("1.000000")),
        ((np.eye(2), np.diag([0.5, 1 - 5e-10]), np.ones((2, 1)), 1), UNIT_ROOT.format("1.000000")),
        ((a, b, jump_shock, 2), SHOCK.format("1.235e-5")),
        ((np.eye(2), np.diag([0.5, 2.0]), np.array([[1.0], [2.0]]), 1), SHOCK.format("2.000e0")),
        ((a, b, c, 3), EXPLOSIVE.format(2, 1)),
        ((a, b, c, 1), INDETERMINATE.format(2, 3)),
        ((ONE, 0.5 * ONE, ONE, 0), INDETERMINATE.format(0, 1)),
    ]


@pytest.mark.parametrize("args, message", _error_cases())
def test_errors(args, message):
    with pytest.raises(ValueError) as info:
        core.dsge_solve(*args)
    assert str(info.value) == message


def test_argument_conversion():
    with pytest.raises(OverflowError):
        core.dsge_solve(ONE, ONE, ONE, -1)
    with pytest.raises(TypeError):
        core.dsge_solve([[1.0]], ONE, ONE, 1)
