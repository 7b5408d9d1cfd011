// Python functions of velkor_ml: elastic_net, lasso, ridge, adaptive_lasso,
// lasso_path and cv_splits.
#include <limits>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/cv.hpp"
#include "velkor_ml/path.hpp"
#include "velkor_ml/ridge.hpp"

namespace velkor::py {
namespace {

// Shared by elastic_net, lasso and adaptive_lasso so that all three return the same keys; the fit
// is taken by rvalue so that coef can be moved into the ndarray.
PyObject* cd_fit_dict(ml::CdFit&& fit) {
  Dict d;
  d.set("coef", array(std::move(fit.coef))).put("n_iter", fit.n_iter).put("max_change", fit.max_change);
  return d.release();
}

// The defaults below match the docstring (l1_ratio 0.5, tol 1e-8, max_iter 100000); the binding
// passes every value on without checking its range.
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
  // The lasso is the same call as elastic_net with l1_ratio fixed at 1.0, so it takes no l1_ratio
  // argument.
  return cd_fit_dict(ml::coordinate_descent::elastic_net(x, y, alpha, 1.0, tol, max_iter));
}

PyObject* py_ridge(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  // Unlike the coordinate-descent fits, ridge returns the bare coefficient array rather than a
  // dict.
  return array(ml::ridge::ridge(x, y, alpha)).release();
}

PyObject* py_adaptive_lasso(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double alpha = a.f64("alpha");
  // adaptive_lasso defaults to a pure L1 penalty (l1_ratio 1.0) and to a looser tol of 1e-7 than
  // the 1e-8 of elastic_net and lasso.
  const double l1_ratio = a.f64("l1_ratio", 1.0);
  const double gamma = a.f64("gamma", 1.0);
  const double tol = a.f64("tol", 1e-7);
  const std::uint64_t max_iter = a.u64("max_iter", 100000);
  return cd_fit_dict(ml::coordinate_descent::adaptive_lasso(x, y, alpha, l1_ratio, gamma, tol, max_iter));
}

// First index of the smallest value (strictly smaller replaces; 0 when all are NaN).
std::uint64_t first_min(const std::vector<double>& v) {
  // Starting at +infinity, any finite or -infinity entry replaces it, while NaN never does because
  // every comparison with NaN is false. Example: {3, 1, 1, 2} gives 1, as the second 1 is not
  // strictly smaller; an empty vector, or one holding only NaN or +infinity, gives 0.
  double best = std::numeric_limits<double>::infinity();
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] < best) {
      best = v[i];
      at = i;
    }
  }
  return at;
}

// Fits the whole path, picks the AIC and BIC minima, and then converts every array of the result
// to Python.
PyObject* py_lasso_path(Args& a) {
  const Matrix x = a.matrix("x");
  const Vector y = a.vec1("y");
  const double l1_ratio = a.f64("l1_ratio", 1.0);
  // Only these four options are set from Python; any other PathOptions fields keep their defaults.
  ml::PathOptions o;
  o.n_lambdas = a.u64("n_lambdas", 100);
  o.eps = a.f64("eps", 1e-3);
  o.tol = a.f64("tol", 1e-7);
  o.max_iter = a.u64("max_iter", 100000);
  // l1_ratio goes to the path apart from the options.
  ml::path::RegPath r = ml::path::regularization_path(x, y, o, l1_ratio);
  // The minima are found before r.aic and r.bic are moved into the dict below; doing it after the
  // moves would hand first_min moved-from vectors.
  const std::uint64_t aic_best = first_min(r.aic);
  const std::uint64_t bic_best = first_min(r.bic);
  // Each coefficient Vector becomes its own Python list of floats, so coefs is a list of K lists
  // rather than a 2-D array.
  std::vector<Ref> coefs;
  coefs.reserve(r.coefs.size());
  // Each Vector is copied into a std::vector<double> because that is the type list takes here.
  for (const Vector& c : r.coefs) coefs.push_back(list(std::vector<double>(c.begin(), c.end())));
  Dict d;
  d.set("lambdas", array(std::move(r.lambdas)))
      .set("coefs", list(std::move(coefs)))
      .set("rss", array(std::move(r.rss)))
      .set("df", list(r.df))
      .set("aic", array(std::move(r.aic)))
      .set("bic", array(std::move(r.bic)))
      .put("aic_best", aic_best)
      .put("bic_best", bic_best);
  return d.release();
}

// Lists of Python ints; when the splits together hold at least n/2 indices,
// one int per index value is made and shared by every list.
class IndexLists {
 public:
  // total counts train and test indices over all splits. Example: n = 10 with splits of 4 + 2 and
  // 6 + 2 gives 14 >= 5, so a cache of 10 empty slots is made; with n = 1, n / 2 is 0 and the
  // cache is always made.
  IndexLists(std::size_t n, const std::vector<ml::cv::Split>& splits) {
    std::size_t total = 0;
    for (const auto& s : splits) total += s.train.size() + s.test.size();
    // Slots are indexed by index value, so every index in the splits must be below n; each slot
    // starts empty and is filled on first use.
    if (total >= n / 2) cache_.resize(n);
  }
  Ref make(const std::vector<std::size_t>& idx) {
    // The list is created at its final length, and the loop fills every slot before it is
    // returned.
    Ref l = checked(PyList_New(static_cast<Py_ssize_t>(idx.size())));
    for (std::size_t i = 0; i < idx.size(); ++i) {
      PyObject* v;
      if (cache_.empty()) {
        // Without a cache each index gets a new int, whose reference is released so that the list
        // can take it.
        v = checked(PyLong_FromSize_t(idx[i])).release();
      } else {
        // The first use of a value creates its int and keeps it in the cache; later uses of the
        // same value share that object.
        Ref& c = cache_[idx[i]];
        if (!c) c = checked(PyLong_FromSize_t(idx[i]));
        // Py_NewRef adds the reference the list takes over, while the cache keeps its own.
        v = Py_NewRef(c.get());
      }
      // PyList_SetItem takes ownership of v, which is why both branches above hand it a new
      // reference; i always lies within the list's length.
      PyList_SetItem(l.get(), static_cast<Py_ssize_t>(i), v);
    }
    return l;
  }

 private:
  // Empty when caching is off; otherwise one slot per index value 0 .. n - 1, each null until its
  // int is made.
  std::vector<Ref> cache_;
};

// Every argument is read whatever the scheme, so a value that cannot be read for an unused
// argument still raises.
PyObject* py_cv_splits(Args& a) {
  const std::uint64_t n = a.u64("n");
  const std::string scheme = a.str("scheme", "expanding");
  // train defaults to 0, below the docstring's minimum of 1 for the origin schemes, so "expanding"
  // and "rolling" need it passed.
  const std::uint64_t train = a.u64("train", 0);
  const std::uint64_t horizon = a.u64("horizon", 1);
  const std::uint64_t step = a.u64("step", 1);
  const std::uint64_t k = a.u64("k", 5);
  const std::uint64_t purge = a.u64("purge", 0);
  const std::uint64_t embargo = a.u64("embargo", 0);
  // purged_kfold uses only n, k, purge and embargo; the two origin schemes use only n, train,
  // horizon and step.
  std::vector<ml::cv::Split> splits;
  if (scheme == "expanding") {
    splits = ml::cv::expanding_origin_splits(n, train, horizon, step);
  } else if (scheme == "rolling") {
    splits = ml::cv::rolling_origin_splits(n, train, horizon, step);
  } else if (scheme == "purged_kfold") {
    splits = ml::cv::purged_kfold_splits(n, k, purge, embargo);
  } else {
    unknown_option("scheme", scheme, "\"expanding\", \"rolling\", or \"purged_kfold\"");
  }
  // One IndexLists serves every split, so with caching a single int object is shared by all train
  // and test lists that hold that index.
  IndexLists lists(n, splits);
  std::vector<Ref> items;
  items.reserve(splits.size());
  for (const auto& s : splits) {
    Dict d;
    // Train is built before test in each split; with caching, the order only decides which list
    // creates a shared int first.
    d.set("train", lists.make(s.train)).set("test", lists.make(s.test));
    // Ref takes over the reference that release gave up.
    items.push_back(Ref(d.release()));
  }
  // Splits keep the order the generator returned, which the docstring gives as chronological.
  return list(std::move(items)).release();
}

}  // namespace

// All three arguments are required; alpha has no default.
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

// x, y and alpha are required; l1_ratio, tol and max_iter take their defaults in py_elastic_net.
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

// Three required arguments and no l1_ratio, as py_lasso fixes it at 1.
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

// Three required arguments; l1_ratio, gamma, tol and max_iter take their defaults in
// py_adaptive_lasso.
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

namespace velkor::py {

// Only x and y are required; the other five take their defaults in py_lasso_path.
const Function lasso_path{
    {"lasso_path", {"x", "y", "l1_ratio", "n_lambdas", "eps", "tol", "max_iter"}, 2},
    "lasso_path(x, y, l1_ratio=1.0, n_lambdas=100, eps=1e-3, tol=1e-7, max_iter=100000)\n--\n\n"
    "Elastic-net regularisation path with AIC and BIC per penalty.\n"
    "\n"
    "Fits the elastic net of ``elastic_net`` (no intercept, no standardisation)\n"
    "along a log-spaced grid from lambda_max = max_j |x_j' y| / (l1_ratio * n),\n"
    "the smallest penalty that keeps every coefficient at 0, down to\n"
    "eps * lambda_max: lambda_k = exp(L + k/(K-1) * (E - L)) with\n"
    "L = ln(lambda_max), E = ln(eps * lambda_max), K = n_lambdas; K = 1 gives\n"
    "lambda_max itself. Each fit starts from the previous one. Agrees with\n"
    "scikit-learn ``enet_path(x, y, l1_ratio=l1_ratio, eps=eps,\n"
    "alphas=n_lambdas)``. Designs with n >= p are fitted on the Gram matrix\n"
    "x'x, formed once; the result differs only by rounding.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n, p)\n"
    "    Design; add a column of ones for a constant.\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Response.\n"
    "l1_ratio : float, default 1.0\n"
    "    Mixing parameter in (0, 1]; 1 is the lasso.\n"
    "n_lambdas : int, default 100\n"
    "    Number of penalties, >= 1.\n"
    "eps : float, default 1e-3\n"
    "    Ratio of the smallest to the largest penalty, in (0, 1].\n"
    "tol : float, default 1e-7\n"
    "    Tolerance of each fit (largest coefficient change of a full sweep).\n"
    "max_iter : int, default 100000\n"
    "    Sweep budget of each fit.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``lambdas`` (ndarray, shape (K,), largest first), ``coefs`` (list of K\n"
    "    lists of p floats), ``rss`` (ndarray, residual sum of squares), ``df``\n"
    "    (list of int, non-zero coefficients), ``aic`` and ``bic`` (ndarray,\n"
    "    n ln(rss/n) + 2 df and n ln(rss/n) + ln(n) df, rss floored at the\n"
    "    smallest normal double), ``aic_best`` and ``bic_best`` (int, first\n"
    "    index of the smallest value).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite input, a length mismatch, a parameter out of\n"
    "    range, an undefined grid (y orthogonal to every column with\n"
    "    n_lambdas > 1, or overflow), or a fit that does not converge.\n"
    "\n"
    "References\n"
    "----------\n"
    "Friedman, J., Hastie, T. and Tibshirani, R. (2010). Regularization paths\n"
    "for generalized linear models via coordinate descent. Journal of\n"
    "Statistical Software 33(1), 1-22.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> path = lasso_path(x, y, n_lambdas=50)\n"
    ">>> best = path[\"coefs\"][path[\"bic_best\"]]\n",
    &py_lasso_path,
};

// Only n is required; each scheme reads its own subset of the remaining seven arguments.
const Function cv_splits{
    {"cv_splits", {"n", "scheme", "train", "horizon", "step", "k", "purge", "embargo"}, 1},
    "cv_splits(n, scheme=\"expanding\", train=0, horizon=1, step=1, k=5, purge=0, embargo=0)\n--\n\n"
    "Train/test index sets for time-series cross-validation.\n"
    "\n"
    "No training set looks ahead of its test set in the origin schemes:\n"
    "\n"
    "- \"expanding\": origins t = train, train + step, ... while\n"
    "  t + horizon <= n; test [t, t + horizon), train [0, t).\n"
    "- \"rolling\": the same origins and tests, train [t - train, t).\n"
    "- \"purged_kfold\": k consecutive folds (the first n mod k one longer);\n"
    "  fold [s, e) trains on the indices j < s - purge and\n"
    "  j >= e + max(purge, embargo), so serially correlated neighbours of the\n"
    "  test fold do not leak into training. A training set may be empty.\n"
    "\n"
    "Arguments a scheme does not use are ignored.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "n : int\n"
    "    Sample size; indices run 0 .. n - 1.\n"
    "scheme : {\"expanding\", \"rolling\", \"purged_kfold\"}, default \"expanding\"\n"
    "train : int, default 0\n"
    "    Initial (expanding) or fixed (rolling) training size, >= 1 for the\n"
    "    origin schemes.\n"
    "horizon : int, default 1\n"
    "    Test observations per origin, >= 1.\n"
    "step : int, default 1\n"
    "    Distance between origins, >= 1.\n"
    "k : int, default 5\n"
    "    Folds of purged k-fold, 2 <= k <= n.\n"
    "purge : int, default 0\n"
    "    Observations dropped from training on both sides of the test fold.\n"
    "embargo : int, default 0\n"
    "    Observations dropped from training after the test fold.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "list of dict\n"
    "    One dict per split in chronological order, with ``train`` and ``test``\n"
    "    (lists of int, increasing).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown scheme or invalid sizes.\n"
    "MemoryError\n"
    "    When the index lists cannot fit in memory.\n"
    "\n"
    "References\n"
    "----------\n"
    "Lopez de Prado, M. (2018). Advances in Financial Machine Learning,\n"
    "ch. 7. Wiley.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> cv_splits(10, \"rolling\", train=4, horizon=2, step=2)[0]\n"
    "{'train': [0, 1, 2, 3], 'test': [4, 5]}\n",
    &py_cv_splits,
};

}  // namespace velkor::py
