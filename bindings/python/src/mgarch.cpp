// Python functions of velkor_mgarch: ccc_garch and dcc_garch.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_mgarch/ccc.hpp"
#include "velkor_mgarch/dcc.hpp"

namespace velkor::py {
namespace {

// Step one of both models: a zero-mean GARCH(1, 1) with normal
// quasi-likelihood for every column.
garch::GarchSpec first_stage() {
  // Both ccc_garch and dcc_garch build their models from this one spec, so their step-one
  // univariate fits agree column by column, and a change here alters both functions at once.
  return garch::GarchSpec{garch::VolProcess::garch(1, 1), false, false};
}

PyObject* py_ccc_garch(Args& a) {
  // The (T, k) returns array is read as one Vector per column, the per-series form both fit
  // routines take; the docstrings report fewer than two columns as a ValueError.
  const std::vector<Vector> series = a.returns_to_series("returns");
  // Only the correlation matrix and the log-likelihood of the fit reach Python; any other fields
  // of CccFit are dropped here.
  const mgarch::CccFit r = mgarch::CccGarch{first_stage()}.fit(series);
  Dict d;
  // mat_to_vec2_bayes turns the k by k matrix into the list of k row lists that the docstring
  // promises for correlation.
  d.set("correlation", mat_to_vec2_bayes(r.correlation)).put("loglik", r.loglik);
  // release hands the dict's reference to the caller, so the Dict no longer owns it once this
  // returns.
  return d.release();
}

PyObject* py_dcc_garch(Args& a) {
  const std::vector<Vector> series = a.returns_to_series("returns");
  const mgarch::DccFit r = mgarch::DccGarch{first_stage()}.fit(series);
  Dict d;
  // converged describes only the winning Nelder-Mead start, as the docstring states, not every
  // start that was tried.
  d.put("a", r.a)
      .put("b", r.b)
      .set("qbar", mat_to_vec2_bayes(r.qbar))
      .put("loglik", r.loglik)
      .put("converged", r.converged);
  // back() on an empty vector is undefined, so the last correlation is read only when one exists;
  // with none, the correlation_last key is left out of the dict rather than set to None, and
  // callers must test for it.
  if (!r.correlations.empty()) d.set("correlation_last", mat_to_vec2_bayes(r.correlations.back()));
  return d.release();
}

}  // namespace

// The count after the argument names is the number of required arguments, here only returns; the
// docstring opens with the name(signature), a -- line and a blank line, the form CPython reads as
// a text signature.
const Function ccc_garch{
    {"ccc_garch", {"returns"}, 1},
    "ccc_garch(returns)\n--\n\n"
    "Constant conditional correlation GARCH (Bollerslev 1990), in two steps.\n"
    "\n"
    "Step one fits a zero-mean GARCH(1,1) with normal quasi-likelihood to each\n"
    "column (as `garch_fit(col)` does) and standardizes it. Step two takes the\n"
    "correlation of the standardized residuals z_t: R = corr(S) with the\n"
    "uncentred moment matrix S = (1/T) sum z_t z_t'.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "returns : ndarray of float64, shape (T, k)\n"
    "    One observation per row, one series per column, k >= 2.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``correlation`` (list of k row lists, R) and ``loglik`` (float, the full\n"
    "    Gaussian log-likelihood of H_t = D_t R D_t, D_t the univariate\n"
    "    conditional volatilities).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Fewer than two columns; a column the univariate fit rejects (reported\n"
    "    with its 0-based index); a correlation matrix that cannot be factored.\n",
    &py_ccc_garch,
};

// Same layout as ccc_garch, with returns as the single required argument.
const Function dcc_garch{
    {"dcc_garch", {"returns"}, 1},
    "dcc_garch(returns)\n--\n\n"
    "Dynamic conditional correlation GARCH (Engle 2002), in two steps.\n"
    "\n"
    "Step one fits a zero-mean GARCH(1,1) with normal quasi-likelihood to each\n"
    "column and standardizes it. Step two models the standardized residuals\n"
    "z_t with correlation targeting: Q_0 = Qbar,\n"
    "Q_{t+1} = (1 - a - b) Qbar + a z_t z_t' + b Q_t and R_t = corr(Q_t), where\n"
    "Qbar = (1/T) sum z_t z_t' is the unscaled moment matrix (not rescaled to a\n"
    "unit diagonal). (a, b) maximise the full Gaussian log-likelihood over\n"
    "a, b >= 0, a + b <= 0.999999, by Nelder-Mead from three starts.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "returns : ndarray of float64, shape (T, k)\n"
    "    One observation per row, one series per column, k >= 2.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``a``, ``b`` (float), ``qbar`` (list of k row lists), ``loglik``\n"
    "    (float), ``converged`` (bool, of the winning Nelder-Mead run) and\n"
    "    ``correlation_last`` (list of k row lists): R_{T-1}, the correlation\n"
    "    used for the last date, built from Q_{T-1}; it is not a one-step-ahead\n"
    "    forecast.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Fewer than two columns; a column the univariate fit rejects (reported\n"
    "    with its 0-based index); a correlation matrix that cannot be factored;\n"
    "    no start with a finite objective.\n",
    &py_dcc_garch,
};

}  // namespace velkor::py
