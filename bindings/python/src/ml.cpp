// Python functions of velkor_ml: elastic_net, lasso, ridge and adaptive_lasso.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/ridge.hpp"

namespace velkor::py {
namespace {

PyObject* cd_fit_dict(ml::CdFit&& fit) {
  Dict d;
  d.set("coef", array(std::move(fit.coef))).put("n_iter", fit.n_iter).put("max_change", fit.max_change);
  return d.release();
}

PyObject* py_elastic_net(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  const double l1_ratio = a.f64("l1_ratio", 0.5);
  const double tol = a.f64("tol", 1e-8);
  const std::uint64_t max_iter = a.u64("max_iter", 100000);
  return cd_fit_dict(ml::coordinate_descent::elastic_net(x, y, alpha, l1_ratio, tol, max_iter));
}

PyObject* py_lasso(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  const double tol = a.f64("tol", 1e-8);
  const std::uint64_t max_iter = a.u64("max_iter", 100000);
  return cd_fit_dict(ml::coordinate_descent::elastic_net(x, y, alpha, 1.0, tol, max_iter));
}

PyObject* py_ridge(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  return array(ml::ridge::ridge(x, y, alpha)).release();
}

PyObject* py_adaptive_lasso(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  const double l1_ratio = a.f64("l1_ratio", 1.0);
  const double gamma = a.f64("gamma", 1.0);
  const double tol = a.f64("tol", 1e-7);
  const std::uint64_t max_iter = a.u64("max_iter", 100000);
  return cd_fit_dict(ml::coordinate_descent::adaptive_lasso(x, y, alpha, l1_ratio, gamma, tol, max_iter));
}

}  // namespace

const Function ridge{
    {"ridge", {"x", "y", "alpha"}, 3},
    "ridge(x, y, alpha)\n--\n\n"
    "Ridge regression through a thin SVD of the design.\n"
    "\n"
    "Minimises ||y - x b||^2 + alpha ||b||^2 (no 1/n factor), so\n"
    "b = V diag(s / (s^2 + alpha)) U' y for x = U diag(s) V'. There is no\n"
    "intercept and no standardisation: the columns are used exactly as given.\n"
    "Agrees with scikit-learn ``Ridge(alpha, fit_intercept=False,\n"
    "solver=\"svd\")``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n, p)\n"
    "    Design; add a column of ones for a constant.\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "alpha : float\n"
    "    Penalty, finite and >= 0. With alpha = 0 the fit is least squares;\n"
    "    a singular value of exactly zero then gives NaN coefficients.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "ndarray of float64, shape (p,)\n"
    "    The coefficients.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, a length mismatch, a negative alpha, or\n"
    "    an SVD that does not converge.\n"
    "\n"
    "References\n"
    "----------\n"
    "Hoerl, A. E. and Kennard, R. W. (1970). Ridge regression: biased\n"
    "estimation for nonorthogonal problems. Technometrics 12(1), 55-67.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> b = ridge(x, y, alpha=10.0)\n",
    &py_ridge,
};

const Function elastic_net{
    {"elastic_net", {"x", "y", "alpha", "l1_ratio", "tol", "max_iter"}, 3},
    "elastic_net(x, y, alpha, l1_ratio=0.5, tol=1e-8, max_iter=100000)\n--\n\n"
    "Elastic net by cyclic coordinate descent with active-set passes.\n"
    "\n"
    "Minimises (1/(2n)) ||y - x b||^2 + alpha * l1_ratio * ||b||_1\n"
    "+ (alpha/2) * (1 - l1_ratio) * ||b||^2, the objective of scikit-learn's\n"
    "``ElasticNet``, starting from b = 0. There is no intercept and no\n"
    "standardisation: the columns are used exactly as given.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n, p)\n"
    "    Design; add a column of ones for a constant.\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "alpha : float\n"
    "    Overall penalty, finite and >= 0 (0 gives least squares).\n"
    "l1_ratio : float, default 0.5\n"
    "    Mixing parameter in [0, 1]: 1 is the lasso, 0 the ridge penalty.\n"
    "tol : float, default 1e-8\n"
    "    The fit stops after a full sweep whose largest absolute coefficient\n"
    "    change is below tol (finite, > 0).\n"
    "max_iter : int, default 100000\n"
    "    Sweep budget, >= 1 (full and active-set sweeps alike).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``coef`` (ndarray, shape (p,)), ``n_iter`` (int, sweeps performed),\n"
    "    ``max_change`` (float, largest change of the final full sweep).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, a length mismatch, a parameter out of\n"
    "    range, or no convergence within max_iter sweeps.\n"
    "\n"
    "References\n"
    "----------\n"
    "Friedman, J., Hastie, T. and Tibshirani, R. (2010). Regularization paths\n"
    "for generalized linear models via coordinate descent. Journal of\n"
    "Statistical Software 33(1), 1-22.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> fit = elastic_net(x, y, alpha=0.1, l1_ratio=0.5)\n",
    &py_elastic_net,
};

const Function lasso{
    {"lasso", {"x", "y", "alpha", "tol", "max_iter"}, 3},
    "lasso(x, y, alpha, tol=1e-8, max_iter=100000)\n--\n\n"
    "Lasso by cyclic coordinate descent with active-set passes.\n"
    "\n"
    "Minimises (1/(2n)) ||y - x b||^2 + alpha * ||b||_1, the objective of\n"
    "scikit-learn's ``Lasso``; the same fit as ``elastic_net`` with\n"
    "l1_ratio = 1. There is no intercept and no standardisation: the\n"
    "columns are used exactly as given.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n, p)\n"
    "    Design; add a column of ones for a constant.\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "alpha : float\n"
    "    Penalty, finite and >= 0. Above max|x_j' y| / n every coefficient\n"
    "    is 0.\n"
    "tol : float, default 1e-8\n"
    "    The fit stops after a full sweep whose largest absolute coefficient\n"
    "    change is below tol (finite, > 0).\n"
    "max_iter : int, default 100000\n"
    "    Sweep budget, >= 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``coef`` (ndarray, shape (p,)), ``n_iter`` (int, sweeps performed),\n"
    "    ``max_change`` (float, largest change of the final full sweep).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, a length mismatch, a parameter out of\n"
    "    range, or no convergence within max_iter sweeps.\n"
    "\n"
    "References\n"
    "----------\n"
    "Tibshirani, R. (1996). Regression shrinkage and selection via the lasso.\n"
    "Journal of the Royal Statistical Society B 58(1), 267-288.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> fit = lasso(x, y, alpha=0.05)\n",
    &py_lasso,
};

const Function adaptive_lasso{
    {"adaptive_lasso", {"x", "y", "alpha", "l1_ratio", "gamma", "tol", "max_iter"}, 3},
    "adaptive_lasso(x, y, alpha, l1_ratio=1.0, gamma=1.0, tol=1e-7, max_iter=100000)\n--\n\n"
    "Adaptive lasso (elastic net) with least-squares weights.\n"
    "\n"
    "Minimises (1/(2n)) ||y - x b||^2 + alpha * l1_ratio * sum_j w_j |b_j|\n"
    "+ (alpha/2) * (1 - l1_ratio) * sum_j w_j^2 b_j^2 with w_j = 1/|b_ols,j|^gamma,\n"
    "b_ols the minimum-norm least-squares fit, by the elastic net on the\n"
    "columns scaled by |b_ols,j|^gamma. A least-squares coefficient at or\n"
    "below max|b_ols| * max(n, p) * 2^-52 gives exactly 0. There is no\n"
    "intercept and no standardisation: the columns are used exactly as given.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n, p)\n"
    "    Design; add a column of ones for a constant.\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "alpha : float\n"
    "    Overall penalty, finite and >= 0.\n"
    "l1_ratio : float, default 1.0\n"
    "    Mixing parameter in [0, 1].\n"
    "gamma : float, default 1.0\n"
    "    Power of the weights, finite and > 0.\n"
    "tol : float, default 1e-7\n"
    "    Stop after a full sweep whose largest change (of the scaled\n"
    "    coefficients) is below tol (finite, > 0).\n"
    "max_iter : int, default 100000\n"
    "    Sweep budget, >= 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``coef`` (ndarray, shape (p,), on the original columns), ``n_iter``\n"
    "    (int, sweeps performed), ``max_change`` (float, largest change of\n"
    "    the final full sweep, on the scaled columns).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, a length mismatch, a parameter out of\n"
    "    range, a failed SVD, or no convergence within max_iter sweeps.\n"
    "\n"
    "References\n"
    "----------\n"
    "Zou, H. (2006). The adaptive lasso and its oracle properties. Journal of\n"
    "the American Statistical Association 101(476), 1418-1429.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> fit = adaptive_lasso(x, y, alpha=0.05, gamma=1.0)\n",
    &py_adaptive_lasso,
};

}  // namespace velkor::py
