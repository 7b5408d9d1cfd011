"""markov_switching_ar: the start values against statsmodels'
MarkovAutoregression (same transition convention, ergodic start and
conditioning on the first `order` observations); the EM iterations against a
NumPy replica of the Hamilton filter, Kim smoother and two-pass M-step; the
EM optimum against statsmodels' maximum likelihood."""
import math
import warnings

import numpy as np
import pytest
import statsmodels.api as sm

import velkor._core as core
from macro_data import gdp_growth


def nile():
    return sm.datasets.nile.load_pandas().data["volume"].to_numpy() / 100


SERIES = {"nile": nile, "gdp": gdp_growth}


# --- NumPy replica ------------------------------------------------------------------

def start_values(y, k, p, sv):
    n = len(y)
    s = np.sort(y)
    mu = np.array([s[int(math.floor(n * (j + 0.5) / k)) % n] for j in range(k)])
    P = np.full((k, k), 0.1 / (k - 1))
    np.fill_diagonal(P, 0.9)
    s2 = np.sum((y - y.mean()) ** 2) / n
    return P, mu, np.full(p, 0.1), np.full(k if sv else 1, s2)


def digits(k, p):
    S = k ** (p + 1)
    return np.array([[(j // k**l) % k for l in range(p + 1)] for j in range(S)])


def stationary(P):
    k = len(P)
    A = np.eye(k) - P
    A[-1] = 1.0
    b = np.zeros(k)
    b[-1] = 1.0
    return np.linalg.solve(A, b)


def hamilton(y, P, mu, phi, var, p):
    k = len(mu)
    q = digits(k, p)
    S = len(q)
    w = len(y) - p
    sw = len(var) > 1
    pred, filt = np.empty((w, S)), np.empty((w, S))
    pi = stationary(P)
    ll = 0.0
    for r in range(w):
        t = p + r
        for j in range(S):
            if r == 0:
                pred[r, j] = pi[q[j, p]] * np.prod([P[q[j, l], q[j, l + 1]] for l in range(p)])
            else:
                pred[r, j] = P[q[j, 0], q[j, 1]] * sum(filt[r - 1, j // k + x * k**p] for x in range(k))
        m = mu[q[:, 0]] + sum(phi[l - 1] * (y[t - l] - mu[q[:, l]]) for l in range(1, p + 1))
        v = var[q[:, 0]] if sw else np.full(S, var[0])
        f = np.exp(-0.5 * (y[t] - m) ** 2 / v) / np.sqrt(2 * np.pi * v)
        a = pred[r] * f
        ll += math.log(a.sum())
        filt[r] = a / a.sum()
    return pred, filt, ll


def kim(P, pred, filt, k, p):
    q = digits(k, p)
    w, S = filt.shape
    sm_ = np.empty_like(filt)
    sm_[-1] = filt[-1]
    for r in range(w - 1, 0, -1):
        for i in range(S):
            acc = 0.0
            for g in range(k):
                j = g + k * (i % k**p)
                if pred[r, j] > 0:
                    acc += sm_[r, j] * P[g, q[i, 0]] / pred[r, j]
            sm_[r - 1, i] = filt[r - 1, i] * acc
    return sm_


def m_step(y, P, mu, phi, var, xi, p):
    k = len(mu)
    q = digits(k, p)
    S = len(q)
    w = len(xi)
    N = np.zeros((k, k))
    D = np.zeros(k)
    for j in range(S):
        N[q[j, 0], q[j, 1]] += xi[:, j].sum()
        D[q[j, 1]] += xi[:, j].sum()
    P = np.where(D > 0, N / np.where(D > 0, D, 1), P)
    slot = q[:, 0] if len(var) > 1 else np.zeros(S, int)
    mu, phi, var = mu.copy(), phi.copy(), var.copy()
    lags = np.array([[y[p + r - l] for l in range(1, p + 1)] for r in range(w)])
    yt = y[p:]
    for _ in range(2):
        M, v = np.zeros((k, k)), np.zeros(k)
        for j in range(S):
            c = np.zeros(k)
            c[q[j, 0]] -= 1
            for l in range(1, p + 1):
                c[q[j, l]] += phi[l - 1]
            om = xi[:, j] / var[slot[j]]
            a = yt - lags @ phi
            M += om.sum() * np.outer(c, c)
            v -= (om * a).sum() * c
        mu = np.linalg.solve(M + 1e-10 * np.eye(k), v)
        G, h = np.zeros((p, p)), np.zeros(p)
        for j in range(S):
            om = xi[:, j] / var[slot[j]]
            X = lags - mu[q[j, 1:]]
            g = yt - mu[q[j, 0]]
            G += X.T @ (om[:, None] * X)
            h += X.T @ (om * g)
        phi = np.linalg.solve(G + 1e-10 * np.eye(p), h)
        num, den = np.zeros(len(var)), np.zeros(len(var))
        for j in range(S):
            e = yt - mu[q[j, 0]] - (lags - mu[q[j, 1:]]) @ phi
            num[slot[j]] += xi[:, j] @ e**2
            den[slot[j]] += xi[:, j].sum()
        var = np.where(den > 0, np.maximum(num / np.where(den > 0, den, 1), 1e-12), var)
    return P, mu, phi, var


def em(y, k, p, sv, max_iter, tol):
    P, mu, phi, var = start_values(y, k, p, sv)
    it, conv, prev = 0, False, -math.inf
    for n in range(1, max_iter + 1):
        pred, filt, ll = hamilton(y, P, mu, phi, var, p)
        if n >= 2 and ll - prev <= tol:
            it, conv = n, abs(ll - prev) <= tol
            break
        xi = kim(P, pred, filt, k, p)
        P, mu, phi, var = m_step(y, P, mu, phi, var, xi, p)
        it = n
        prev = ll
    pred, filt, ll = hamilton(y, P, mu, phi, var, p)
    xi = kim(P, pred, filt, k, p)
    probs = np.array([[xi[r, np.arange(k**(p + 1)) % k == i].sum() for i in range(k)] for r in range(len(xi))])
    return dict(transition=P, means=mu, variances=var, loglik=ll, iterations=it, converged=conv, probs=probs)


# --- statsmodels at the start values ---------------------------------------------

def statsmodels_model(y, k, p, sv):
    return sm.tsa.MarkovAutoregression(y, k_regimes=k, order=p, switching_ar=False, switching_variance=sv)


def statsmodels_params(mod, P, mu, phi, var):
    k = len(mu)
    vals = {f"p[{j}->{i}]": P[i, j] for i in range(k - 1) for j in range(k)}
    vals.update({f"const[{j}]": mu[j] for j in range(k)})
    vals.update({f"sigma2[{j}]": var[j] for j in range(len(var))} if len(var) > 1 else {"sigma2": var[0]})
    vals.update({f"ar.L{l + 1}": phi[l] for l in range(len(phi))})
    return np.array([vals[name] for name in mod.param_names])


@pytest.mark.parametrize("series", list(SERIES))
@pytest.mark.parametrize("k,p", [(2, 1), (2, 2), (3, 1), (3, 2)])
@pytest.mark.parametrize("sv", [True, False])
def test_start_values_match_statsmodels(series, k, p, sv):
    y = SERIES[series]()
    mod = statsmodels_model(y, k, p, sv)
    params = statsmodels_params(mod, *start_values(y, k, p, sv))
    out = core.markov_switching_ar(y, k_regimes=k, order=p, switching_variance=sv, max_iter=0)
    assert out["iterations"] == 0 and out["converged"] is False
    assert out["loglik"] == pytest.approx(mod.loglike(params), rel=1e-10)
    probs = np.asarray(mod.smooth(params).smoothed_marginal_probabilities)
    np.testing.assert_allclose(out["smoothed_prob_last_regime"], probs[:, k - 1], atol=1e-9)
    np.testing.assert_array_equal(out["regimes"], np.argmax(probs, axis=1))
    P, mu, _, var = start_values(y, k, p, sv)
    assert out["transition"] == P.tolist() and out["means"] == mu.tolist()
    np.testing.assert_allclose(out["variances"], var, rtol=1e-14)


# --- EM against the replica ------------------------------------------------------------

def check_against_replica(out, ref, k):
    np.testing.assert_allclose(out["transition"], ref["transition"], rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(out["means"], ref["means"], rtol=1e-8)
    np.testing.assert_allclose(out["variances"], ref["variances"], rtol=1e-8)
    assert out["loglik"] == pytest.approx(ref["loglik"], rel=1e-8)
    np.testing.assert_allclose(out["smoothed_prob_last_regime"], ref["probs"][:, k - 1], atol=1e-8)


@pytest.mark.parametrize("series,k,p,sv,steps", [
    ("nile", 2, 1, True, 1), ("nile", 2, 1, False, 6), ("gdp", 2, 2, True, 5), ("gdp", 3, 1, False, 4),
    ("nile", 3, 2, True, 3),
])
def test_fixed_number_of_em_steps(series, k, p, sv, steps):
    y = SERIES[series]()
    out = core.markov_switching_ar(y, k, p, sv, max_iter=steps, tol=-math.inf)
    ref = em(y, k, p, sv, steps, -math.inf)
    assert out["iterations"] == steps and out["converged"] is False
    check_against_replica(out, ref, k)


@pytest.mark.parametrize("series,k,p,sv", [("gdp", 2, 1, True), ("nile", 2, 2, True), ("gdp", 2, 1, False)])
def test_em_to_convergence(series, k, p, sv):
    y = SERIES[series]()
    out = core.markov_switching_ar(y, k, p, sv)
    ref = em(y, k, p, sv, 500, 1e-6)
    assert out["iterations"] == ref["iterations"] and out["converged"] == ref["converged"]
    check_against_replica(out, ref, k)
    P = np.array(out["transition"])
    np.testing.assert_allclose(P.sum(axis=0), 1.0, atol=1e-12)
    np.testing.assert_allclose(out["expected_durations"], 1 / (1 - np.diag(P)), rtol=1e-14)
    assert out["regimes"].dtype == np.uint64 and out["smoothed_prob_last_regime"].dtype == np.float64
    assert len(out["regimes"]) == len(y) - p


def test_a_fall_of_the_likelihood_is_not_convergence():
    # This EM ignores the dependence of the ergodic start on P and is not
    # monotone: on the Nile flows with one variance the log-likelihood falls
    # after the fourth M-step, which stops the loop without converging.
    y = nile()
    out = core.markov_switching_ar(y, switching_variance=False)
    ref = em(y, 2, 1, False, 500, 1e-6)
    assert out["iterations"] == ref["iterations"] == 5
    assert out["converged"] is False
    check_against_replica(out, ref, 2)
    # a negative tol stops only on a fall by more than |tol|, never as convergence
    neg = core.markov_switching_ar(y, switching_variance=False, tol=-0.1)
    assert neg["iterations"] == 5 and neg["converged"] is False
    # a NaN tol never stops early
    assert core.markov_switching_ar(y, switching_variance=False, max_iter=12, tol=math.nan)["iterations"] == 12
    # a huge max_iter returns normally once converged
    big = core.markov_switching_ar(gdp_growth(), max_iter=2**63)
    assert big["converged"] is True and big["iterations"] < 500


# --- EM against statsmodels' maximum likelihood ----------------------------------------

@pytest.mark.parametrize("series,k,p,sv", [
    ("nile", 2, 1, True), ("nile", 2, 1, False), ("gdp", 2, 1, True), ("gdp", 2, 2, False), ("gdp", 3, 1, False),
])
def test_em_never_exceeds_the_statsmodels_mle(series, k, p, sv):
    y = SERIES[series]()
    out = core.markov_switching_ar(y, k, p, sv)
    mod = statsmodels_model(y, k, p, sv)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        np.random.seed(0)
        searched = mod.fit(search_reps=20, disp=False)
        # the AR block is not returned; statsmodels refines it from 0.1
        start = statsmodels_params(mod, np.array(out["transition"]), out["means"], np.full(p, 0.1),
                                   np.array(out["variances"]))
        from_em = mod.fit(start_params=start, disp=False)
    mle = max(searched.llf, from_em.llf)
    assert out["loglik"] <= mle + 1e-6
    if out["converged"]:
        assert out["loglik"] >= mle - 0.1


# --- errors ---------------------------------------------------------------------------------

INVALID = "invalid model specification: "
TWO = INVALID + "a Markov-switching model needs at least two regimes"
CAP = INVALID + "expanded state space k^(order+1) exceeds the internal cap of 4096"
ERRORS = [
    (dict(y=np.array([math.nan]), k_regimes=1, order=2**64 - 1), TWO),
    (dict(y=np.zeros(0), k_regimes=0), TWO),
    (dict(y=np.zeros(0), k_regimes=2**33, order=0), CAP),
    (dict(y=np.zeros(0), order=2**64 - 1), CAP),
    (dict(y=np.zeros(0), k_regimes=2, order=12), CAP),
    (dict(y=np.zeros(0), k_regimes=4097, order=0), CAP),
    (dict(y=np.array([1.0, math.nan]), order=2), "insufficient data: 2 observations, at least 3 required"),
    (dict(y=np.zeros(0)), "insufficient data: 0 observations, at least 2 required"),
    (dict(y=np.array([1.0, 2.0, math.inf, 4.0])), "non-finite value (NaN or infinity) in data y"),
    (dict(y=np.full(20, 3.0)),
     "invalid parameter variances = 0: requires every innovation variance must be strictly positive"),
    (dict(y=np.arange(10.0), order=0, max_iter=0),
     INVALID + "fit requires order >= 1 (a Markov-switching autoregression)"),
    # the outlier sits about sqrt(n) = 63 start standard deviations out: every density underflows
    (dict(y=np.r_[np.random.default_rng(0).standard_normal(4000), 1e6]),
     "non-finite value (NaN or infinity) in filter mixture likelihood (regimes explain no observation)"),
]


@pytest.mark.parametrize("kwargs,text", ERRORS)
def test_errors(kwargs, text):
    with pytest.raises(ValueError) as e:
        core.markov_switching_ar(**kwargs)
    assert str(e.value) == text


def test_argument_kinds():
    with pytest.raises(MemoryError):  # three 4e6 x 4096 tables
        core.markov_switching_ar(np.random.default_rng(0).standard_normal(4_000_000), 4, 5, max_iter=0)
    with pytest.raises(OverflowError):
        core.markov_switching_ar(nile(), order=-1)
    with pytest.raises(TypeError):
        core.markov_switching_ar(nile(), switching_variance=1)
    with pytest.raises(TypeError):
        core.markov_switching_ar(list(nile()))
    out = core.markov_switching_ar(nile(), switching_variance=False, max_iter=1)
    assert len(out["variances"]) == 1 and out["iterations"] == 1
    assert list(out) == ["transition", "means", "variances", "loglik", "iterations", "converged",
                         "expected_durations", "smoothed_prob_last_regime", "regimes"]
    assert all(type(out[key]) is list for key in ["transition", "means", "variances", "expected_durations"])
