"""markov_switching_ar: the start values against statsmodels'
MarkovAutoregression (same transition convention, ergodic start and
conditioning on the first `order` observations); the EM iterations against a
NumPy replica of the Hamilton filter, Kim smoother and M-step (P maximising
its part of the expected complete-data likelihood, ergodic start included;
two passes of weighted least squares for the rest); the EM optimum against
statsmodels' maximum likelihood and against Hamilton's (1989) GNP model as
published."""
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


def with_free(P, theta):
    """P with its entries above the last row set to theta (column after
    column); the last row closes every column to 1."""
    k = len(P)
    P = P.copy()
    P[:-1] = theta.reshape(k, k - 1).T
    P[-1] = 1 - P[:-1].sum(axis=0)
    return P


def transition_part(N, c, P):
    """sum N ln P + sum c ln pi(P); -inf outside the open simplex."""
    pi = stationary(P)
    if np.any(P <= 0) or np.any(pi[c > 0] <= 0):
        return -math.inf
    return np.sum(N * np.log(P)) + np.sum(c[c > 0] * np.log(pi[c > 0]))


def transition_gradient(N, c, P):
    """Derivative in the free entries: a move of P[a][b] against P[k-1][b]
    moves pi by Z (e_a - e_(k-1)) pi_b, Z = (I - P + pi 1')^-1."""
    k = len(P)
    pi = stationary(P)
    u = np.linalg.inv(np.eye(k) - P + np.outer(pi, np.ones(k))).T @ (c / pi)
    g = N[:-1] / P[:-1] - N[-1] / P[-1] + np.outer(u[:-1] - u[-1], pi)
    return g.T.ravel()


def transition_update(N, c, P_prev):
    """N / D (column j kept where D[j] <= 0), then Newton to the maximum of
    the transition part when every count is positive; the Hessian here is a
    central difference of the analytic gradient."""
    D = N.sum(axis=0)
    P = np.where(D > 0, N / np.where(D > 0, D, 1), P_prev)
    k = len(P)
    if np.any(N <= 0) or not np.any(c > 0):
        return P
    theta = P[:-1].T.ravel()
    f = transition_part(N, c, P)
    for _ in range(50):
        g = transition_gradient(N, c, with_free(P, theta))
        h = 1e-6
        H = np.array([(transition_gradient(N, c, with_free(P, theta + h * e))
                       - transition_gradient(N, c, with_free(P, theta - h * e))) / (2 * h)
                      for e in np.eye(len(theta))])
        step = -np.linalg.solve((H + H.T) / 2, g)
        t = 1.0
        # a rise below the rounding of f: the quadratic model holds, no search
        if not 0 <= g @ step <= 1e-10 * (1 + abs(f)):
            while t > 1e-3 and not transition_part(N, c, with_free(P, theta + t * step)) > f:
                t /= 2
            if t <= 1e-3:
                break
        theta = theta + t * step
        f = transition_part(N, c, with_free(P, theta))
        if np.max(np.abs(t * step)) < 1e-13:
            break
    return with_free(P, theta)


def m_step(y, P, mu, phi, var, xi, p):
    k = len(mu)
    q = digits(k, p)
    S = len(q)
    w = len(xi)
    # expected transitions: one pair per row, plus the pairs between the lags
    # of the first row's state; c = that row's mass on its oldest regime
    N = np.zeros((k, k))
    c = np.zeros(k)
    for j in range(S):
        N[q[j, 0], q[j, 1]] += xi[:, j].sum()
        for l in range(1, p):
            N[q[j, l], q[j, l + 1]] += xi[0, j]
        c[q[j, p]] += xi[0, j]
    P = transition_update(N, c, P)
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


def test_the_likelihood_rises_and_a_stop_without_convergence_is_reported():
    # On the Nile flows with one variance an EM that leaves out the start
    # term falls after its fourth M-step; here every M-step raises it.
    y = nile()
    lls = [core.markov_switching_ar(y, switching_variance=False, max_iter=m, tol=-math.inf)["loglik"]
           for m in range(12)]
    assert np.all(np.diff(lls) >= -1e-9 * abs(lls[-1]))
    out = core.markov_switching_ar(y, switching_variance=False)
    ref = em(y, 2, 1, False, 500, 1e-6)
    assert out["iterations"] == ref["iterations"] and out["converged"] is ref["converged"] is True
    check_against_replica(out, ref, 2)
    # a negative tol stops only on a fall by more than |tol|: none comes, so
    # the fit runs to max_iter and does not report convergence
    neg = core.markov_switching_ar(y, switching_variance=False, max_iter=40, tol=-0.1)
    assert neg["iterations"] == 40 and neg["converged"] is False
    # max_iter reached before tol is met
    short = core.markov_switching_ar(y, switching_variance=False, max_iter=3)
    assert short["iterations"] == 3 and short["converged"] is False
    # a NaN tol never stops early
    assert core.markov_switching_ar(y, switching_variance=False, max_iter=12, tol=math.nan)["iterations"] == 12
    # a huge max_iter returns normally once converged
    big = core.markov_switching_ar(gdp_growth(), max_iter=2**63)
    assert big["converged"] is True and big["iterations"] < 500


# --- Hamilton's (1989) GNP model ------------------------------------------------------

# Quarterly growth of US real GNP, 1951Q2-1984Q4, the series of Hamilton (1989),
# as statsmodels ships it with its Markov-switching tests (`rgnp` in
# statsmodels/tsa/regime_switching/tests/test_markov_autoregression.py).
RGNP = np.array([
    2.59316421, 2.20217133, 0.45827562, 0.9687438, -0.24130757, 0.89647478,
    2.05393219, 1.73353648, 0.93871289, -0.46477833, -0.80983406, -1.39763689,
    -0.39886093, 1.1918416, 1.45620048, 2.11808228, 1.08957863, 1.32390273,
    0.87296367, -0.19773273, 0.45420215, 0.07221876, 1.1030364, 0.82097489,
    -0.05795795, 0.58447772, -1.56192672, -2.05041027, 0.53637183, 2.33676839,
    2.34014559, 1.2339263, 1.8869648, -0.45920792, 0.84940469, 1.70139849,
    -0.28756312, 0.09594627, -0.86080289, 1.03447127, 1.23685944, 1.42004502,
    2.22410631, 1.30210173, 1.03517699, 0.9253425, -0.16559951, 1.3444382,
    1.37500131, 1.73222184, 0.71605635, 2.21032143, 0.85333031, 1.00238776,
    0.42725441, 2.14368343, 1.43789184, 1.57959926, 2.27469826, 1.95962656,
    0.25992399, 1.01946914, 0.49016398, 0.5636338, 0.5959546, 1.43082857,
    0.56230122, 1.15388393, 1.68722844, 0.77438205, -0.09647045, 1.39600146,
    0.13646798, 0.55223715, -0.39944872, -0.61671102, -0.08722561, 1.2101835,
    -0.90729755, 2.64916158, -0.0080694, 0.51111895, -0.00401437, 2.16821432,
    1.92586732, 1.03504717, 1.85897219, 2.32004929, 0.25570789, -0.09855274,
    0.89073682, -0.55896485, 0.28350255, -1.31155407, -0.88278776, -1.97454941,
    1.01275265, 1.68264723, 1.38271284, 1.86073637, 0.4447377, 0.41449001,
    0.99202275, 1.36283576, 1.59970522, 1.98845816, -0.25684232, 0.87786949,
    3.1095655, 0.85324478, 1.23337317, 0.00314302, -0.09433369, 0.89883322,
    -0.19036628, 0.99772376, -2.39120054, 0.06649673, 1.26136017, 1.91637838,
    -0.3348029, 0.44207108, -1.40664911, -1.52129889, 0.29919869, -0.80197448,
    0.15204792, 0.98585027, 2.13034606, 1.34397924, 1.61550522, 2.70930099,
    1.24461412, 0.50835466, 0.14802167,
])

# Published maximum-likelihood estimates (EViews; two regimes, switching mean,
# common AR(4) and variance), quoted in the same statsmodels test.
HAMILTON = dict(loglik=-181.26339, p00=0.754673, p01=0.095915, means=[-0.358811, 1.163516],
                variance=math.exp(-0.262658) ** 2)


def test_hamilton_gnp_reaches_the_published_maximum():
    out = core.markov_switching_ar(RGNP, k_regimes=2, order=4, switching_variance=False, max_iter=2000, tol=1e-10)
    assert out["converged"] is True
    assert out["loglik"] == pytest.approx(HAMILTON["loglik"], abs=1e-4)
    P = out["transition"]
    assert P[0][0] == pytest.approx(HAMILTON["p00"], abs=1e-3)
    assert P[0][1] == pytest.approx(HAMILTON["p01"], abs=1e-3)
    np.testing.assert_allclose(out["means"], HAMILTON["means"], atol=1e-3)
    assert out["variances"][0] == pytest.approx(HAMILTON["variance"], abs=1e-3)

    # live: statsmodels' maximum likelihood on the same model
    mod = sm.tsa.MarkovAutoregression(RGNP, k_regimes=2, order=4, switching_ar=False)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = mod.fit(disp=False)
    assert res.llf == pytest.approx(HAMILTON["loglik"], abs=1e-4)  # the same optimum
    est = dict(zip(mod.param_names, res.params))
    assert out["loglik"] == pytest.approx(res.llf, abs=1e-4)
    np.testing.assert_allclose([P[0][0], P[0][1], *out["means"], out["variances"][0]],
                               [est["p[0->0]"], est["p[1->0]"], est["const[0]"], est["const[1]"], est["sigma2"]],
                               atol=1e-3)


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
        # a local maximum: statsmodels started there finds nothing higher
        # nearby (its random search may find another mode, on the Nile
        # flows one where a regime's variance collapses)
        assert out["loglik"] >= from_em.llf - 1e-4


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
