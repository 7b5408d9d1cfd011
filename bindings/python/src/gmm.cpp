// Python functions of velkor_gmm: iv_gmm and gmm_nonlinear.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_gmm/linear.hpp"
#include "velkor_gmm/nonlinear.hpp"

namespace velkor::py {
namespace {

// All arguments are read first, and weight is then checked before method. A call with both options
// wrong therefore reports the weight.
PyObject* py_iv_gmm(Args& a) {
  const std::vector<Vector> x = a.design_columns("x");
  const std::vector<Vector> z = a.design_columns("z");
  const Vector y = a.vec1("y");
  const std::string method = a.str("method", "2step");
  const std::string weight = a.str("weight", "robust");
  // bandwidth matters only when weight is "hac"; with "robust" it is read but not used.
  const double bandwidth = a.f64("bandwidth", 0.0);
  const double tol = a.f64("tol", 1e-8);
  const std::uint64_t max_iter = a.u64("max_iter", 100);

  // For "robust" the weighting stays default-constructed. Only "hac" replaces it, with a
  // Bartlett-kernel weighting at the given bandwidth.
  gmm::GmmWeighting weighting;
  if (weight == "hac") {
    weighting = gmm::GmmWeighting::hac(hac::HacKernel::Bartlett, bandwidth);
  } else if (weight != "robust") {
    unknown_option("weight", weight, "\"robust\" or \"hac\"");
  }
  gmm::GmmFit fit;
  // "2sls" takes no weighting, so weight and bandwidth have no effect on it. max_iter and tol
  // reach only "iterated".
  if (method == "2sls") {
    fit = gmm::two_stage_least_squares(x, z, y);
  } else if (method == "2step") {
    fit = gmm::two_step_gmm(x, z, y, weighting);
  } else if (method == "iterated") {
    fit = gmm::iterated_gmm(x, z, y, weighting, max_iter, tol);
  } else {
    unknown_option("method", method, "\"2sls\", \"2step\", or \"iterated\"");
  }
  Dict d;
  // The result vectors are moved out of fit into arrays. Only scalar members and fit.j are read
  // after this.
  d.set("params", array(std::move(fit.params)))
      .set("bse", array(std::move(fit.bse)))
      .set("residuals", array(std::move(fit.residuals)))
      .put("nobs", fit.nobs)
      .put("nmoments", fit.nmoments)
      .put("nparams", fit.nparams)
      .put("steps", fit.steps);
  // fit.j holds a value only when one is computed, so the three J keys are either all present or
  // all absent.
  if (fit.j) d.put("j_stat", fit.j->stat).put("j_dof", fit.j->dof).put("j_pval", fit.j->pval);
  return d.release();
}

// The moment function seen from the driver: one Python call per evaluation
// on a fresh copy of theta. Any failure is kept in the slot (the newest one
// replaces the older) and the evaluation returns no rows.
class PythonMoments {
 public:
  // The functor keeps a reference to slot, so the PyException passed in must outlive every copy
  // handed to the driver. py_gmm_nonlinear keeps it as a local for the whole fit.
  PythonMoments(PyObject* fn, PyException& slot) : fn_(fn), slot_(slot) {}

  // Each call wraps a copy of theta in a new array, calls the Python function and converts its
  // return value. The converted rows, including the ragged flag, are copied into rows only when
  // both steps succeed.
  gmm::MomentRows operator()(const Vector& theta) const {
    gmm::MomentRows rows;
    // error is local to this evaluation and is copied into slot_ only when it is set. A later
    // successful evaluation therefore never clears a failure already stored.
    PyException error;
    try {
      Ref arg = array(Vector(theta));
      Ref result = call_python(fn_, arg.get(), error);
      PyRows converted;
      if (result && rows_from_python(result.get(), converted, error)) {
        rows.values = std::move(converted.values);
        rows.n = converted.n;
        rows.m = converted.m;
        rows.ragged = converted.ragged;
      }
    } catch (const PyErrSet&) {
      error = PyException::fetch();
    } catch (const std::bad_alloc&) {
      // An allocation failure is turned into a Python MemoryError and fetched the same way, so it
      // is stored in the slot like any exception from the moment function.
      PyErr_NoMemory();
      error = PyException::fetch();
    }
    if (error) {
      // Clearing rows also drops anything filled in before the failure, so a failed point always
      // reaches the driver as an empty result.
      slot_ = std::move(error);
      rows = gmm::MomentRows{};
    }
    return rows;
  }

 private:
  // No reference is taken, so the functor is usable only while py_gmm_nonlinear's arguments are
  // alive.
  PyObject* fn_;  // borrowed from the call's arguments
  PyException& slot_;
};

PyObject* py_gmm_nonlinear(Args& a) {
  // The moment function is taken as a raw object and is only invoked later, through call_python,
  // during the fit.
  PyObject* fn = a.raw("moments_fn");
  const std::vector<double> initial = a.f64_seq("initial");
  std::optional<std::vector<double>> weight;
  // Without a weight argument the optional stays empty and the driver receives nullopt.
  if (a.present("weight")) weight = a.f64_seq("weight");

  // One slot is shared by reference with every copy of PythonMoments, so it holds the newest
  // failure from any evaluation of the whole search.
  PyException slot;
  std::optional<gmm::NonlinearGmmFit> fit;
  std::optional<gmm::GmmError> failure;
  try {
    fit = gmm::gmm_nonlinear(PythonMoments(fn, slot),
                             Eigen::Map<const Vector>(initial.data(), static_cast<Index>(initial.size())), weight);
  } catch (const gmm::GmmError& e) {
    failure = e;
  }
  // The moment function's own exception wins over whatever the driver made
  // of the empty evaluations.
  if (slot) {
    // restore makes the stored exception the current Python error again. PyErrSet then tells the
    // caller an error is already set, so Python sees the exception moments_fn raised.
    slot.restore();
    throw PyErrSet{};
  }
  // The driver's own error is thrown, as a copy, only when no moment-function failure was stored.
  if (failure) throw *failure;
  Dict d;
  // fit is engaged here: reaching this line means gmm_nonlinear returned without a GmmError and no
  // moment-function failure was stored.
  d.set("params", array(std::move(fit->params)))
      .put("objective", fit->objective)
      .set("gbar", array(std::move(fit->gbar)))
      .put("converged", fit->converged)
      .put("iterations", fit->iterations)
      .put("fevals", fit->fevals)
      .put("nmoments", fit->nmoments)
      .put("nparams", fit->nparams);
  return d.release();
}

}  // namespace

const Function iv_gmm{
    {"iv_gmm", {"x", "z", "y", "method", "weight", "bandwidth", "tol", "max_iter"}, 3},
    "iv_gmm(x, z, y, method=\"2step\", weight=\"robust\", bandwidth=0.0, tol=1e-8, max_iter=100)\n--\n\n"
    "Linear IV-GMM (Hansen 1982) with a robust or HAC weighting matrix.\n"
    "\n"
    "Estimates y = X beta + u, where some regressors may be endogenous, from the\n"
    "moment conditions E[z_t u_t] = 0, one per instrument. Standard errors come\n"
    "from the GMM sandwich (G'WG)^-1 G'W S W G (G'WG)^-1 / n with G = Z'X/n and\n"
    "S the moment covariance at the final residuals. With more instruments than\n"
    "regressors Hansen's J test of the over-identifying restrictions is added.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (T, k)\n"
    "    Regressors, exogenous and endogenous, one column each; include a column\n"
    "    of ones for an intercept.\n"
    "z : ndarray of float64, shape (T, m), m >= k\n"
    "    Instruments. They must include the exogenous regressor columns (the\n"
    "    constant too), which instrument themselves.\n"
    "y : ndarray of float64, shape (T,)\n"
    "method : {\"2step\", \"2sls\", \"iterated\"}, default \"2step\"\n"
    "    \"2sls\": one step with the weight (Z'Z/n)^-1 (two-stage least squares)\n"
    "    and robust standard errors; its J entries are Sargan's statistic\n"
    "    n u'P_Z u / u'u, which does not change with the units of y.\n"
    "    \"2step\": efficient two-step GMM, W = S(u1)^-1 at the one-step\n"
    "    residuals. \"iterated\": re-weights until the largest coefficient change\n"
    "    is below `tol`, at most `max_iter` times after the first step.\n"
    "weight : {\"robust\", \"hac\"}, default \"robust\"\n"
    "    Moment covariance S: heteroskedasticity-robust, or Newey-West (Bartlett\n"
    "    kernel) at lag truncation `bandwidth`; \"2sls\" always uses \"robust\".\n"
    "bandwidth : float, default 0.0\n"
    "    Newey-West bandwidth B >= 0 (weights 1 - l/(B + 1)); 0 equals \"robust\".\n"
    "tol : float, default 1e-8\n"
    "max_iter : int, default 100\n"
    "    Stopping rules of \"iterated\" (tol > 0, max_iter >= 1).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``params``, ``bse`` (float64 arrays, k), ``residuals`` (float64 array,\n"
    "    T), ``nobs``, ``nmoments``, ``nparams``, ``steps`` (weight matrices used:\n"
    "    1 for \"2sls\", 2 for \"2step\", 2 ... max_iter + 1 for \"iterated\"); when\n"
    "    m > k also ``j_stat``, ``j_dof`` (m - k) and ``j_pval``.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown options (weight checked before method), empty, misaligned or\n"
    "    non-finite data, under-identification, n <= k, singular or collinear\n"
    "    instruments, or an invalid bandwidth (when a HAC S is computed).\n"
    "\n"
    "References\n"
    "----------\n"
    "Hansen, L. P. (1982). Large sample properties of generalized method of\n"
    "moments estimators. Econometrica 50(4), 1029-1054.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = iv_gmm(np.column_stack([ones, educ]), np.column_stack([ones, fatheduc, motheduc]), lwage)\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The estimates, standard errors and J statistics match the reference IV-GMM\n"
    "estimator to machine precision (\"iterated\" at convergence, since the\n"
    "stopping rules differ).\n",
    &py_iv_gmm,
};

const Function gmm_nonlinear{
    {"gmm_nonlinear", {"moments_fn", "initial", "weight"}, 2},
    "gmm_nonlinear(moments_fn, initial, weight=None)\n--\n\n"
    "Nonlinear GMM (Hansen 1982) over a Python moment function.\n"
    "\n"
    "Minimises Q(theta) = gbar(theta)' W gbar(theta), gbar the column means of\n"
    "the moment contributions, by the derivative-free Nelder-Mead simplex\n"
    "(adaptive coefficients, tolerances 1e-8, at most 200 k iterations and\n"
    "evaluations).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "moments_fn : callable\n"
    "    Called as moments_fn(theta) with a new 1-D float64 array (a copy that\n"
    "    it may keep or modify); returns the n x m moment contributions g_t(theta)\n"
    "    as a 2-D array or a list of lists, with the same shape at every theta.\n"
    "    It is called at `initial`, at every point of the search and once at the\n"
    "    best point. An exception raised inside it (KeyboardInterrupt included)\n"
    "    does not stop the search: the point is worth +inf, and the last such\n"
    "    exception is re-raised unchanged when the search has ended.\n"
    "initial : sequence of float, length k\n"
    "    Starting parameter vector.\n"
    "weight : sequence of float, length m*m, optional\n"
    "    The weight matrix flattened row by row, used as given; None for the\n"
    "    identity, the natural choice when exactly identified (m = k).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``params`` (float64 array, k), ``objective`` (Q at params), ``gbar``\n"
    "    (float64 array, m, at params), ``converged`` (False when an iteration\n"
    "    or evaluation limit ended the search), ``iterations``, ``fevals``,\n"
    "    ``nmoments``, ``nparams``.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty input, ragged or shape-changing moments, m < k, a bad weight, or\n"
    "    an optimiser failure (a non-finite start or Q non-finite everywhere).\n"
    "\n"
    "References\n"
    "----------\n"
    "Hansen, L. P. (1982). Large sample properties of generalized method of\n"
    "moments estimators. Econometrica 50(4), 1029-1054.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = gmm_nonlinear(lambda b: z * (y - np.exp(x @ b))[:, None], [0.0, 0.0])\n",
    &py_gmm_nonlinear,
};

}  // namespace velkor::py
