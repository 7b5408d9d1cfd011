// Python function of velkor_recession: recession_probit.
#include "frame.hpp"
#include "functions.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_recession/dynamic.hpp"
#include "velkor_recession/static_model.hpp"

namespace velkor::py {
namespace {

// Every argument is read before the branch, so y and x are converted and checked before a bad link
// or dynamic combination is rejected. x is taken as a list of design columns, one Vector per
// predictor.
PyObject* py_recession_probit(Args& a) {
  const Vector y = a.vec1("y");
  const std::vector<Vector> columns = a.design_columns("x");
  const std::string link = a.str("link", "probit");
  const bool dynamic = a.boolean("dynamic", false);

  if (dynamic) {
    // The dynamic model is a probit only; any other link is refused rather than ignored.
    if (link != "probit")
      throw ValueError(fmt::format("link {} is not supported with dynamic=True; the dynamic model is a probit "
                                   "(expected \"probit\")",
                                   quote_option(link)));
    // fit is non-const so that its vectors can be moved into arrays without a copy.
    recession::DynamicProbitFit fit = recession::fit_dynamic_probit(y, columns);
    Dict d;
    // The parameters the model calls omega go out under the key "w". The dynamic dict repeats w,
    // beta and rho separately besides the combined params vector.
    d.set("params", array(std::move(fit.params)))
        .set("bse", array(std::move(fit.bse)))
        .set("zstats", array(std::move(fit.zstats)))
        .put("w", fit.omega)
        .set("beta", array(std::move(fit.beta)))
        .put("rho", fit.rho)
        .set("probabilities", array(std::move(fit.probabilities)))
        .put("loglik", fit.loglik)
        .put("pseudo_r2", fit.pseudo_r2)
        .put("converged", fit.converged);
    return d.release();
  }
  // Probit is the default: "probit" leaves it as it is and only "logit" changes it. Any other
  // string goes to unknown_option.
  recession::Link l = recession::Link::Probit;
  if (link == "logit") {
    l = recession::Link::Logit;
  } else if (link != "probit") {
    unknown_option("link", link, "\"probit\" or \"logit\"");
  }
  // The static fit receives x unchanged, so any intercept has to be a column of ones in x.
  recession::RecessionFit fit = recession::fit_static(y, columns, l);
  Dict d;
  d.set("params", array(std::move(fit.params)))
      .set("bse", array(std::move(fit.bse)))
      .set("zstats", array(std::move(fit.zstats)))
      .set("probabilities", array(std::move(fit.probabilities)))
      .put("loglik", fit.loglik)
      .put("pseudo_r2", fit.pseudo_r2)
      .put("converged", fit.converged);
  return d.release();
}

}  // namespace

// The count 2 marks y and x as required, and link and dynamic take their defaults. The handler is
// passed by address here, while the other bindings pass the function name, which converts the same
// way.
const Function recession_probit{
    {"recession_probit", {"y", "x", "link", "dynamic"}, 2},
    "recession_probit(y, x, link=\"probit\", dynamic=False)\n--\n\n"
    "Recession probability models: static probit or logit, dynamic probit.\n"
    "\n"
    "Static model (``dynamic=False``): P(y_t = 1) = F(x_t' b) with F the normal\n"
    "cdf (\"probit\") or the logistic function (\"logit\"), fitted by maximum\n"
    "likelihood (BFGS from b = 0 with the analytic score); standard errors from\n"
    "the observed information; McFadden's pseudo R-squared (Estrella and\n"
    "Mishkin 1998). The model adds no intercept: include a column of ones in x.\n"
    "Agrees with statsmodels' ``Probit``/``Logit`` fits.\n"
    "\n"
    "Dynamic probit (``dynamic=True``, Kauppi and Saikkonen 2008):\n"
    "P(y_t = 1) = Phi(pi_t) with pi_t = rho pi_(t-1) + w + x_t' beta and\n"
    "pi_(-1) = w / (1 - rho). The constant w is supplied by the model, so x\n"
    "holds the predictors only. Fitted by Nelder-Mead (two restarts) in\n"
    "(w, beta, atanh rho) from a linear warm start; standard errors from a\n"
    "central-difference Hessian of the log-likelihood.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    Recession indicator coded exactly 0 or 1, with both values present.\n"
    "x : ndarray of float64, shape (n, k)\n"
    "    One column per predictor (static: including the constant).\n"
    "link : {\"probit\", \"logit\"}, default \"probit\"\n"
    "    Static model only; the dynamic model accepts \"probit\" alone.\n"
    "dynamic : bool, default False\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    Static: \"params\", \"bse\", \"zstats\" : ndarray (k,);\n"
    "    \"probabilities\" : ndarray (n,); \"loglik\", \"pseudo_r2\" : float;\n"
    "    \"converged\" : bool.\n"
    "    Dynamic: \"params\", \"bse\", \"zstats\" : ndarray (k + 2,), in the order\n"
    "    w, beta_1 .. beta_k, rho; \"w\" : float; \"beta\" : ndarray (k,);\n"
    "    \"rho\" : float; \"probabilities\" : ndarray (n,); \"loglik\",\n"
    "    \"pseudo_r2\" : float; \"converged\" : bool.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown link, a link other than \"probit\" with dynamic=True, an\n"
    "    empty y, no columns, mismatched lengths, NaN or infinite values, a\n"
    "    non-binary or all-equal y, too few observations, perfect separation\n"
    "    (static) or a singular information matrix.\n"
    "\n"
    "References\n"
    "----------\n"
    "Estrella, A. and Mishkin, F. S. (1998). Predicting U.S. recessions:\n"
    "financial variables as leading indicators. REStat 80(1), 45-61.\n"
    "Kauppi, H. and Saikkonen, P. (2008). Predicting U.S. recessions with\n"
    "dynamic binary response models. REStat 90(4), 777-791.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = recession_probit(recession, np.column_stack([np.ones(n), spread]))\n"
    ">>> d = recession_probit(recession, spread[:, None], dynamic=True)\n",
    &py_recession_probit,
};

}  // namespace velkor::py
