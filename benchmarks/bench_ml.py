"""lasso, elastic_net, ridge, adaptive_lasso and lasso_path against scikit-learn on
the same data; cv_splits against a Python list comprehension.

Run: python benchmarks/bench_ml.py (with velkor importable); OPENBLAS_NUM_THREADS=1
VELKOR_NUM_THREADS=1 compares single-threaded runs. Targets: lasso and
elastic_net at n = 10^4, p = 200 no slower than scikit-learn (ratio <= 1);
lasso and ridge at n = 200, p = 10 at least 20x faster; ridge at n = 10^4,
p = 200 within 2x; adaptive_lasso at n = 10^4, p = 200 within 1.5x of the
lstsq + ElasticNet recipe; lasso_path at n = 10^5, p = 500 within 2x and at
n = 200, p = 20 at least 10x faster; purged k-fold cv_splits at n = 10^5,
k = 10 at least 5x faster than the comprehension.
"""
import platform
import warnings

import numpy as np
import sklearn
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import ElasticNet, Lasso, Ridge, lasso_path

import velkor._core as core
from timing import best

warnings.simplefilter("ignore", ConvergenceWarning)


def data(n, p, nonzero, seed=0):
    """Correlated regressors (AR(1) across columns, 0.5) and a sparse truth."""
    rng = np.random.default_rng(seed)
    e = rng.standard_normal((n, p))
    x = np.empty((n, p))
    x[:, 0] = e[:, 0]
    for j in range(1, p):
        x[:, j] = 0.5 * x[:, j - 1] + np.sqrt(0.75) * e[:, j]
    beta = np.zeros(p)
    beta[rng.choice(p, nonzero, replace=False)] = rng.uniform(0.5, 2.0, nonzero) * rng.choice([-1, 1], nonzero)
    return np.asfortranarray(x), x @ beta + rng.standard_normal(n)


def lambda_max(x, y, l1_ratio):
    return np.max(np.abs(x.T @ y)) / (len(y) * l1_ratio)


def adaptive_recipe(x, y, alpha):
    b = np.linalg.lstsq(x, y, rcond=None)[0]
    cut = np.max(np.abs(b)) * max(x.shape) * np.finfo(float).eps
    s = np.where(np.abs(b) > cut, np.abs(b), 0.0)
    return Lasso(alpha=alpha, fit_intercept=False, tol=1e-8).fit(x * s, y).coef_ * s


def purged_kfold_py(n, k, purge, embargo):
    bounds = [0]
    for i in range(k):
        bounds.append(bounds[-1] + n // k + (1 if i < n % k else 0))
    out = []
    for s, e in zip(bounds, bounds[1:]):
        gap = e + max(purge, embargo)
        out.append({"train": [j for j in range(n) if j < s - purge or j >= gap], "test": list(range(s, e))})
    return out


def path_case(label, n, p, nonzero, number, repeat):
    x, y = data(n, p, nonzero, seed=2)
    ours_fn = lambda: core.lasso_path(x, y, n_lambdas=100, eps=1e-3)
    peer_fn = lambda: lasso_path(x, y, eps=1e-3, alphas=100)
    # scikit-learn's default duality-gap tol (1e-4) is loose: agreement is checked on a tight run.
    ours, tight = ours_fn(), lasso_path(x, y, eps=1e-3, alphas=100, tol=1e-10, max_iter=10**6)
    np.testing.assert_allclose(ours["lambdas"], tight[0], rtol=1e-13)
    scale = np.max(np.abs(tight[1]))
    assert np.max(np.abs(np.array(ours["coefs"]) - tight[1].T)) < 1e-5 * scale
    report(label, best(ours_fn, number, repeat), best(peer_fn, number, repeat), "sklearn lasso_path")


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, "
          f"ratio {ours/peer:.3f} (speed-up {peer/ours:.1f}x)")


def main():
    print(f"machine: {platform.machine()} {platform.processor()} python {platform.python_version()} "
          f"numpy {np.__version__} scikit-learn {sklearn.__version__}")

    x, y = data(10_000, 200, 20)
    alpha = 0.05 * lambda_max(x, y, 1.0)
    ours_fn = lambda: core.lasso(x, y, alpha)
    peer_fn = lambda: Lasso(alpha=alpha, fit_intercept=False, tol=1e-8).fit(x, y)
    np.testing.assert_allclose(ours_fn()["coef"], peer_fn().coef_, rtol=0, atol=1e-6)
    report("lasso(n=10000, p=200)", best(ours_fn, 3, 5), best(peer_fn, 3, 5), "Lasso")

    alpha = 0.05 * lambda_max(x, y, 0.5)
    ours_fn = lambda: core.elastic_net(x, y, alpha, l1_ratio=0.5)
    peer_fn = lambda: ElasticNet(alpha=alpha, l1_ratio=0.5, fit_intercept=False, tol=1e-8).fit(x, y)
    np.testing.assert_allclose(ours_fn()["coef"], peer_fn().coef_, rtol=0, atol=1e-6)
    report("elastic_net(n=10000, p=200, l1_ratio=0.5)", best(ours_fn, 3, 5), best(peer_fn, 3, 5), "ElasticNet")

    ours_fn = lambda: core.ridge(x, y, 10.0)
    peer_fn = lambda: Ridge(alpha=10.0, fit_intercept=False, solver="svd").fit(x, y)
    np.testing.assert_allclose(ours_fn(), peer_fn().coef_, rtol=1e-10)
    report("ridge(n=10000, p=200)", best(ours_fn, 3, 5), best(peer_fn, 3, 5), "Ridge(solver='svd')")

    alpha = 0.05 * lambda_max(x, y, 1.0)
    ours_fn = lambda: core.adaptive_lasso(x, y, alpha, tol=1e-8)
    peer_fn = lambda: adaptive_recipe(x, y, alpha)
    np.testing.assert_allclose(ours_fn()["coef"], peer_fn(), rtol=0, atol=1e-6)
    report("adaptive_lasso(n=10000, p=200)", best(ours_fn, 3, 5), best(peer_fn, 3, 5), "lstsq + Lasso")

    x, y = data(200, 10, 4, seed=1)
    alpha = 0.05 * lambda_max(x, y, 1.0)
    ours_fn = lambda: core.lasso(x, y, alpha)
    peer_fn = lambda: Lasso(alpha=alpha, fit_intercept=False, tol=1e-8).fit(x, y)
    np.testing.assert_allclose(ours_fn()["coef"], peer_fn().coef_, rtol=0, atol=1e-6)
    report("lasso(n=200, p=10)", best(ours_fn, 2000), best(peer_fn, 200), "Lasso")

    ours_fn = lambda: core.ridge(x, y, 1.0)
    peer_fn = lambda: Ridge(alpha=1.0, fit_intercept=False, solver="svd").fit(x, y)
    np.testing.assert_allclose(ours_fn(), peer_fn().coef_, rtol=1e-12)
    report("ridge(n=200, p=10)", best(ours_fn, 2000), best(peer_fn, 200), "Ridge(solver='svd')")

    path_case("lasso_path(n=200, p=20, 100 penalties)", 200, 20, 5, 50, 5)
    path_case("lasso_path(n=100000, p=500, 100 penalties)", 100_000, 500, 30, 1, 3)

    ours_fn = lambda: core.cv_splits(100_000, "purged_kfold", k=10, purge=5, embargo=10)
    peer_fn = lambda: purged_kfold_py(100_000, 10, 5, 10)
    assert ours_fn() == peer_fn()
    report("cv_splits(n=100000, purged_kfold, k=10)", best(ours_fn, 5, 5), best(peer_fn, 2, 5),
           "list comprehension")


if __name__ == "__main__":
    main()
