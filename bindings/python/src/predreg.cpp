// Python functions of velkor_predreg: predictive_regression and ivx_test.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_predreg/ivx.hpp"
#include "velkor_predreg/ols.hpp"
#include "velkor_predreg/stambaugh.hpp"

namespace velkor::py {
namespace {

// The value an omitted cz stands for.
constexpr double kDefaultCz = -1.0;

// The same r and x feed three fits in order: least squares, Stambaugh and IVX; cz and alpha reach
// only ivx, so any check on them in the library can run only after the two least-squares fits have
// succeeded.
PyObject* py_predictive_regression(Args& a) {
  const Vector r = a.vec1("r");
  const Vector x = a.vec1("x");
  // An omitted cz takes kDefaultCz and an omitted alpha 0.95; both are read as plain floats and
  // passed on without checks here.
  const double cz = a.f64("cz", kDefaultCz);
  const double alpha = a.f64("alpha", 0.95);
  const predreg::PredOlsFit ols = predreg::ols::ols_predictive(r, x);
  const predreg::StambaughFit st = predreg::stambaugh::stambaugh(r, x);
  // ivx gets the single predictor x; ivx_test uses the multi-predictor form ivx_multi with the
  // same defaults.
  const predreg::IvxFit iv = predreg::ivx::ivx(r, x, cz, alpha);
  Dict o;
  // Each method gets its own nested dict, so the same key, such as se, can appear in ols and
  // stambaugh without clashing.
  o.put("alpha", ols.alpha).put("beta", ols.beta).put("se", ols.se).put("tstat", ols.tstat);
  Dict s;
  // st.rho is stored under the key rho_ols.
  s.put("beta_ols", st.beta_ols)
      .put("beta_corrected", st.beta_corrected)
      .put("bias_term", st.bias_term)
      .put("rho_ols", st.rho)
      .put("se", st.se);
  Dict v;
  v.put("beta_ivx", iv.beta_ivx).put("wald", iv.wald).put("pvalue", iv.pvalue).put("rz", iv.rz);
  Dict d;
  // Each nested dict is released into a Ref, which set then stores in the outer dict; nobs comes
  // from the least-squares fit alone.
  d.set("ols", Ref(o.release()))
      .set("stambaugh", Ref(s.release()))
      .set("ivx", Ref(v.release()))
      .put("nobs", static_cast<std::uint64_t>(ols.nobs));
  return d.release();
}

// Unlike predictive_regression, only the IVX fit runs here; no least-squares or Stambaugh results
// are returned.
PyObject* py_ivx_test(Args& a) {
  const Vector r = a.vec1("r");
  // design_columns splits xs into one Vector per predictor column, the layout ivx_multi takes.
  const std::vector<Vector> xs = a.design_columns("xs");
  const double cz = a.f64("cz", kDefaultCz);
  const double alpha = a.f64("alpha", 0.95);
  // f is non-const so beta_ivx can be moved into the array rather than copied.
  predreg::IvxMultiFit f = predreg::ivx::ivx_multi(r, xs, cz, alpha);
  Dict d;
  d.set("beta_ivx", array(std::move(f.beta_ivx)))
      .put("wald", f.wald)
      .put("pvalue", f.pvalue)
      .put("rz", f.rz)
      .put("nregressors", static_cast<std::uint64_t>(f.nregressors))
      .put("nobs", static_cast<std::uint64_t>(f.nobs));
  return d.release();
}

}  // namespace

// The signature shows cz=... rather than a number; the trailing 2 matches r and x, the two
// parameters without defaults.
const Function predictive_regression{
    {"predictive_regression", {"r", "x", "cz", "alpha"}, 2},
    "predictive_regression(r, x, cz=..., alpha=0.95)\n--\n\n"
    "Predictive regression: least squares, Stambaugh correction and IVX.\n"
    "\n"
    "Tests whether x_t forecasts r_(t+1) in r_(t+1) = alpha + beta x_t + u_(t+1)\n"
    "on the N = n - 1 aligned pairs, three ways: classical least squares;\n"
    "Stambaugh's (1999) bias-corrected slope beta - (-(1 + 3 rho)/n)\n"
    "sigma_uv/sigma_vv, rho the least-squares AR(1) coefficient of x; and the\n"
    "IVX Wald test of Kostakis, Magdalinos and Stamatogiannis (2015) on the\n"
    "mildly integrated instrument z_t = Rz z_(t-1) + (x_t - x_(t-1)),\n"
    "Rz = 1 + cz/n^alpha, whose chi-square(1) limit holds whatever the\n"
    "persistence of x. This is the simple IVX form, without the long-run\n"
    "covariance or finite-sample correction terms: wald = a^2/(sum z^2 s2u)\n"
    "with a = sum z_t (r_(t+1) - rbar) and s2u = RSS/N.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "r : ndarray of float64, shape (n,)\n"
    "    Returns; r[t + 1] is predicted by x[t].\n"
    "x : ndarray of float64, shape (n,)\n"
    "    Predictor, n >= 4.\n"
    "cz : float, default -1.0\n"
    "    IVX constant, finite and < 0.\n"
    "alpha : float, default 0.95\n"
    "    IVX exponent, in (0, 1).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``ols``: dict of ``alpha``, ``beta``, ``se``, ``tstat`` (floats);\n"
    "    ``stambaugh``: dict of ``beta_ols``, ``beta_corrected``, ``bias_term``,\n"
    "    ``rho_ols``, ``se`` (the least-squares standard error);\n"
    "    ``ivx``: dict of ``beta_ivx``, ``wald``, ``pvalue``, ``rz``;\n"
    "    ``nobs`` (int, N = n - 1).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty, short or non-finite series, a length mismatch, a constant\n"
    "    predictor, or cz / alpha out of range (reported after the two\n"
    "    least-squares steps).\n"
    "\n"
    "References\n"
    "----------\n"
    "Stambaugh, R. F. (1999). Predictive regressions. Journal of Financial\n"
    "Economics 54(3), 375-421.\n"
    "Kostakis, A., Magdalinos, T. and Stamatogiannis, M. P. (2015). Robust\n"
    "econometric inference for stock return predictability. Review of\n"
    "Financial Studies 28(5), 1506-1553.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = predictive_regression(returns, dividend_yield)\n"
    ">>> res[\"ivx\"][\"pvalue\"]\n",
    &py_predictive_regression,
};

// Same argument layout as predictive_regression with xs in place of x; r and xs are required.
const Function ivx_test{
    {"ivx_test", {"r", "xs", "cz", "alpha"}, 2},
    "ivx_test(r, xs, cz=..., alpha=0.95)\n--\n\n"
    "Joint IVX test that k persistent predictors do not forecast returns.\n"
    "\n"
    "Each predictor gets its own mildly integrated instrument\n"
    "z_t = Rz z_(t-1) + (x_t - x_(t-1)), Rz = 1 + cz/n^alpha (Kostakis,\n"
    "Magdalinos and Stamatogiannis 2015). The slopes solve A beta = c with\n"
    "A = sum z_t (x_t - xbar)' and c = sum z_t (r_(t+1) - rbar); the Wald\n"
    "statistic c' M^-1 c, M = s2u sum z_t z_t', s2u the residual variance\n"
    "(divisor N) of the least squares of r_(t+1) on [1, x_t], is compared\n"
    "with chi-square(k). This is the simple IVX form, without the long-run\n"
    "covariance or finite-sample correction terms. With one column it equals\n"
    "the ``ivx`` entry of ``predictive_regression``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "r : ndarray of float64, shape (n,)\n"
    "    Returns; r[t + 1] is predicted by xs[t].\n"
    "xs : ndarray of float64, shape (n, k)\n"
    "    Predictors, one per column; n > k + 2.\n"
    "cz : float, default -1.0\n"
    "    IVX constant, finite and < 0.\n"
    "alpha : float, default 0.95\n"
    "    IVX exponent, in (0, 1).\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``beta_ivx`` (ndarray, shape (k,)), ``wald`` (float), ``pvalue``\n"
    "    (float, chi-square(k)), ``rz`` (float), ``nregressors`` (int, k),\n"
    "    ``nobs`` (int, N = n - 1).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    cz / alpha out of range, empty, short or non-finite input, a length\n"
    "    mismatch, or collinear predictors.\n"
    "\n"
    "References\n"
    "----------\n"
    "Kostakis, A., Magdalinos, T. and Stamatogiannis, M. P. (2015). Robust\n"
    "econometric inference for stock return predictability. Review of\n"
    "Financial Studies 28(5), 1506-1553.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = ivx_test(returns, np.column_stack([dy, tms, ep]))\n",
    &py_ivx_test,
};

}  // namespace velkor::py
