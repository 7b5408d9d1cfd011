// Python functions of velkor_bayes: bvar_fit, bvar_irf_draws,
// bvar_hierarchical, bvar_ssvs and mcmc_diagnostics.
#include <limits>
#include <new>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_bayes/convergence.hpp"
#include "velkor_bayes/hierarchical.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_bayes/ssvs.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::py {
namespace {

// Reads the prior hyperparameters and computes the closed-form posterior with fit_minnesota. It
// returns the coefficient mean, the posterior mean of Sigma and the log marginal likelihood; no
// sampling is involved.
PyObject* py_bvar_fit(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const double lambda0 = a.f64("lambda0", 100.0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const double lambda3 = a.f64("lambda3", 1.0);
  const double delta = a.f64("delta", 0.0);
  // Arguments are passed in the order lambda0, lambda1, lambda3, delta, which differs from the
  // keyword order of the Python signature.
  const bayes::NiwPosterior post = bayes::fit_minnesota(data, lags, lambda0, lambda1, lambda3, delta);
  Dict d;
  d.set("posterior_mean_coefs", mat_to_vec2_bayes(post.b_bar))
      .set("sigma_posterior_mean", mat_to_vec2_bayes(post.sigma_posterior_mean()))
      .put("log_marginal_likelihood", post.log_ml);
  return d.release();
}

// Fits the same Minnesota posterior as bvar_fit, then streams n_draws impulse-response draws into
// a preallocated Python list, one item per draw.
PyObject* py_bvar_irf_draws(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 16);
  const std::uint64_t n_draws = a.u64("n_draws", 500);
  const std::uint64_t seed = a.u64("seed", 0);
  const double lambda0 = a.f64("lambda0", 100.0);
  const double lambda1 = a.f64("lambda1", 0.2);
  const double lambda3 = a.f64("lambda3", 1.0);
  const double delta = a.f64("delta", 0.0);
  const bool cumulative = a.boolean("cumulative", false);
  const bayes::NiwPosterior post = bayes::fit_minnesota(data, lags, lambda0, lambda1, lambda3, delta);

  // PyList_New takes a Py_ssize_t, and a larger n_draws would turn negative in the cast. Such a
  // request is therefore reported as an allocation failure before any list is created.
  if (n_draws > static_cast<std::uint64_t>(std::numeric_limits<Py_ssize_t>::max())) throw std::bad_alloc();
  // The list starts with n_draws empty slots, which are filled by index as draws arrive.
  Ref out = checked(PyList_New(static_cast<Py_ssize_t>(n_draws)));
  // Seeded afresh on each call, so the same seed and inputs reproduce the same draws.
  rng::Stream stream = rng::Stream::from_seed(seed);
  // Index of the next slot to fill. Slots stay in range only if the callback runs at most n_draws
  // times.
  Py_ssize_t d = 0;
  // The callback receives one draw as a mutable vector indexed by horizon, which lets the
  // cumulative option rewrite it in place.
  post.irf_draws_each(n_draws, horizon, stream, [&](std::vector<Matrix>& responses) {
    // Running sum over horizons: afterwards responses[h] holds the sum of the original responses 0
    // to h. Example: 1, 0.5, 0.25 becomes 1, 1.5, 1.75.
    if (cumulative)
      for (std::size_t h = 1; h < responses.size(); ++h) responses[h] += responses[h - 1];
    // PyList_SetItem steals the reference, so release() hands ownership of the converted draw to
    // the list.
    PyList_SetItem(out.get(), d++, mats_to_vec3_bayes(responses).release());
  });
  return out.release();
}

// Collects the hierarchical options, maps the two string choices to boolean flags, runs the
// marginal-likelihood optimisation and returns the chosen lambdas with the refitted posterior.
PyObject* py_bvar_hierarchical(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  // Starts default-constructed; every field the binding exposes is overwritten below.
  bayes::HierarchicalOptions o;
  o.delta = a.f64("delta", 0.0);
  o.lambda0 = a.f64("lambda0", 100.0);
  o.lambda3 = a.f64("lambda3", 1.0);
  o.lambda1_init = a.f64("lambda1_init", 0.2);
  o.lambda1_lo = a.f64("lambda1_lo", 1e-4);
  o.lambda1_hi = a.f64("lambda1_hi", 10.0);
  const std::string optimize = a.str("optimize", "lambda1");
  const std::string hyperprior = a.str("hyperprior", "none");
  o.n_grid = a.u64("n_grid", 25);
  o.max_iter = a.u64("max_iter", 200);
  o.tol = a.f64("tol", 1e-8);
  // Only the two exact spellings are accepted. Any other string raises ValueError before any work
  // on the data.
  if (optimize == "lambda1") {
    o.optimize_lambda3 = false;
  } else if (optimize == "lambda1+lambda3") {
    o.optimize_lambda3 = true;
  } else {
    throw ValueError("optimize must be 'lambda1' or 'lambda1+lambda3', got '" + optimize + "'");
  }
  // "none" and "glp" map to o.glp. Any other value raises ValueError, and the message echoes the
  // bad value.
  if (hyperprior == "none") {
    o.glp = false;
  } else if (hyperprior == "glp") {
    o.glp = true;
  } else {
    throw ValueError("hyperprior must be 'none' or 'glp', got '" + hyperprior + "'");
  }
  const bayes::HierarchicalResult r = bayes::bvar_hierarchical(data, lags, o);
  Dict d;
  // grid_lambda1 and grid_log_ml are parallel lists from the pre-scan, and lambda1_fixed_log_ml is
  // the reference value at a fixed lambda1.
  d.put("lambda1_opt", r.lambda1_opt)
      .put("lambda3_opt", r.lambda3_opt)
      .put("log_marginal_likelihood", r.log_ml)
      .put("log_posterior", r.log_posterior)
      .set("posterior_mean_coefs", mat_to_vec2_bayes(r.posterior.b_bar))
      .set("sigma_posterior_mean", mat_to_vec2_bayes(r.posterior.sigma_posterior_mean()))
      .set("grid_lambda1", list(r.grid_lambda1))
      .set("grid_log_ml", list(r.grid_log_ml))
      .put("lambda1_fixed_log_ml", r.lambda1_fixed_log_ml)
      .put("converged", r.converged)
      .put("n_evals", r.n_evals);
  return d.release();
}

// Fills an SsvsConfig from the keywords, runs the Gibbs sampler and returns the posterior
// summaries, the kept impulse-response draws and a nested diagnostics dict.
PyObject* py_bvar_ssvs(Args& a) {
  const Matrix data = a.matrix("data");
  bayes::SsvsConfig c;
  c.lags = a.u64("lags", 2);
  c.n_draws = a.u64("n_draws", 10000);
  c.burn = a.u64("burn", 2000);
  // The seed is not part of the config; it goes to bvar_ssvs as a separate argument.
  const std::uint64_t seed = a.u64("seed", 0);
  c.c0 = a.f64("c0", 0.1);
  c.c1 = a.f64("c1", 10.0);
  c.prior_inclusion = a.f64("prior_inclusion", 0.5);
  c.ssvs_cov = a.boolean("ssvs_cov", false);
  c.kappa0 = a.f64("kappa0", 0.1);
  c.kappa1 = a.f64("kappa1", 10.0);
  c.prior_inclusion_cov = a.f64("prior_inclusion_cov", 0.5);
  c.gamma_a = a.f64("gamma_a", 0.01);
  c.gamma_b = a.f64("gamma_b", 0.01);
  c.horizon = a.u64("horizon", 16);
  c.thin = a.u64("thin", 1);
  c.n_chains = a.u64("n_chains", 1);
  const bayes::SsvsResult r = bayes::bvar_ssvs(data, c, seed);
  // The list is sized from the draws actually returned, so its length matches the result rather
  // than the requested n_draws.
  Ref draws = checked(PyList_New(static_cast<Py_ssize_t>(r.irf_draws.size())));
  for (std::size_t i = 0; i < r.irf_draws.size(); ++i)
    PyList_SetItem(draws.get(), static_cast<Py_ssize_t>(i), mats_to_vec3_bayes(r.irf_draws[i]).release());
  Dict d;
  d.set("inclusion_prob", mat_to_vec2_bayes(r.inclusion_prob))
      .set("coef_mean", mat_to_vec2_bayes(r.coef_mean))
      .set("sigma_mean", mat_to_vec2_bayes(r.sigma_mean))
      .set("irf_draws", std::move(draws));
  // Set only when the result holds covariance inclusion probabilities, so the key is absent
  // otherwise.
  if (r.inclusion_prob_cov) d.set("inclusion_prob_cov", mat_to_vec2_bayes(*r.inclusion_prob_cov));
  // Nested dict; burn and thin echo the configuration, while the other entries come from the
  // sampler result.
  Dict diag;
  diag.put("n_draws_kept", r.n_irf_draws)
      .put("burn", c.burn)
      .put("thin", c.thin)
      .put("mean_model_size", r.mean_model_size)
      .put("log_marginal_likelihood_median", r.log_lik_median);
  // Each of rhat and ess_bulk is written only when the result holds a value, so callers must check
  // for the key.
  if (r.rhat) diag.put("rhat", *r.rhat);
  if (r.ess_bulk) diag.put("ess_bulk", *r.ess_bulk);
  // The released dict is wrapped in a Ref, so the outer dict takes it as a child object.
  d.set("diagnostics", Ref(diag.release()));
  return d.release();
}

// Computes convergence diagnostics for a chains matrix. The tail quantiles are fixed here, so
// Python callers cannot change them.
PyObject* py_mcmc_diagnostics(Args& a) {
  const Matrix chains = a.matrix("chains");
  // Vehtari et al. (2021) define the tail ESS at the 5 % and 95 % quantiles.
  const bayes::McmcDiagnostics r = bayes::mcmc_diagnostics(chains, 0.05, 0.95);
  Dict d;
  // All three diagnostics are always returned as plain floats.
  d.put("rhat", r.rhat).put("ess_bulk", r.ess_bulk).put("ess_tail", r.ess_tail);
  return d.release();
}

}  // namespace

const Function bvar_fit{
    {"bvar_fit", {"data", "lags", "lambda0", "lambda1", "lambda3", "delta"}, 1},
    "bvar_fit(data, lags=2, lambda0=100.0, lambda1=0.2, lambda3=1.0, delta=0.0)\n--\n\n"
    "Fit a Bayesian VAR with the Minnesota / Normal-inverse-Wishart\n"
    "conjugate prior (closed-form posterior \u2014 no MCMC needed).\n"
    "\n"
    "`delta` is the own-first-lag prior mean (0 for growth rates, 1 for\n"
    "levels/random-walk shrinkage). Returns the posterior coefficient\n"
    "mean, posterior mean of Sigma, and the log marginal likelihood (the\n"
    "evidence \u2014 compare across lambda settings to tune tightness).",
    &py_bvar_fit,
};

// The draws come back as nested lists indexed [draw][horizon][variable][shock]. With
// cumulative=True, each horizon holds the sum up to that horizon.
const Function bvar_irf_draws{
    {"bvar_irf_draws",
     {"data", "lags", "horizon", "n_draws", "seed", "lambda0", "lambda1", "lambda3", "delta", "cumulative"},
     1},
    "bvar_irf_draws(data, lags=2, horizon=16, n_draws=500, seed=0, lambda0=100.0, lambda1=0.2, lambda3=1.0, "
    "delta=0.0, cumulative=False)\n--\n\n"
    "Posterior draws of Cholesky-orthogonalized impulse responses from the\n"
    "Minnesota-NIW BVAR: returns a list [draw][horizon][variable][shock].\n"
    "\n"
    "Raw draws are returned exactly so credible-band coverage is\n"
    "configurable by construction: form pointwise bands with numpy\n"
    "quantiles across the draw axis, choosing the quantile pair to match\n"
    "the stated coverage \u2014 e.g. a 90% band is\n"
    "`np.quantile(draws, [0.05, 0.95], axis=0)`, a 68% band\n"
    "`np.quantile(draws, [0.16, 0.84], axis=0)`.",
    &py_bvar_irf_draws,
};

// Has 13 keywords, of which only data is required. optimize and hyperprior accept only the strings
// checked in py_bvar_hierarchical.
const Function bvar_hierarchical{
    {"bvar_hierarchical",
     {"data", "lags", "delta", "lambda0", "lambda3", "lambda1_init", "lambda1_lo", "lambda1_hi", "optimize",
      "hyperprior", "n_grid", "max_iter", "tol"},
     1},
    "bvar_hierarchical(data, lags=2, delta=0.0, lambda0=100.0, lambda3=1.0, lambda1_init=0.2, lambda1_lo=1e-4, "
    "lambda1_hi=10.0, optimize=\"lambda1\", hyperprior=\"none\", n_grid=25, max_iter=200, tol=1e-8)\n--\n\n"
    "Hierarchical (empirical-Bayes / ML-II) Minnesota-BVAR: select the prior\n"
    "tightness lambda1 by maximizing the closed-form marginal likelihood\n"
    "(Giannone-Lenza-Primiceri 2015), then refit the conjugate posterior at\n"
    "the optimum \u2014 a drop-in richer `bvar_fit` that tunes its own shrinkage.\n"
    "\n"
    "`optimize` is \"lambda1\" (default) or \"lambda1+lambda3\"; `hyperprior` is\n"
    "\"none\" (pure ML-II) or \"glp\" (GLP Gamma, mode 0.2, sd 0.4 \u2014 MAP-II).\n"
    "Returns the selected lambdas, the log marginal likelihood and log\n"
    "posterior, the posterior coefficient/Sigma means, the pre-scan ML\n"
    "profile, and the fixed-lambda reference the optimum dominates.",
    &py_bvar_hierarchical,
};

// Only data is required. rhat and ess_bulk may be missing from the diagnostics dict, as
// py_bvar_ssvs shows.
const Function bvar_ssvs{
    {"bvar_ssvs",
     {"data", "lags", "n_draws", "burn", "seed", "c0", "c1", "prior_inclusion", "ssvs_cov", "kappa0", "kappa1",
      "prior_inclusion_cov", "gamma_a", "gamma_b", "horizon", "thin", "n_chains"},
     1},
    "bvar_ssvs(data, lags=2, n_draws=10000, burn=2000, seed=0, c0=0.1, c1=10.0, prior_inclusion=0.5, "
    "ssvs_cov=False, kappa0=0.1, kappa1=10.0, prior_inclusion_cov=0.5, gamma_a=0.01, gamma_b=0.01, horizon=16, "
    "thin=1, n_chains=1)\n--\n\n"
    "SSVS-BVAR (George, Sun & Ni 2008): spike-and-slab stochastic-search\n"
    "variable selection on the VAR coefficients (and, optionally, the\n"
    "off-diagonal error precision), estimated by a 4-block Gibbs sampler with\n"
    "semi-automatic prior scales from the OLS standard errors.\n"
    "\n"
    "Returns posterior inclusion probabilities (`inclusion_prob`, k x n, the\n"
    "intercept row pinned to 1), the coefficient/covariance posterior means\n"
    "(`coef_mean` k x n same layout as `bvar_fit[\"posterior_mean_coefs\"]`,\n"
    "`sigma_mean` n x n), Cholesky-orthogonalized `irf_draws`\n"
    "[draw][h][variable][shock] for credible bands, the off-diagonal precision\n"
    "inclusion probabilities `inclusion_prob_cov` (only when `ssvs_cov`), and a\n"
    "`diagnostics` dict.",
    &py_bvar_ssvs,
};

// Takes only chains. The 0.05 and 0.95 tail quantiles are fixed inside py_mcmc_diagnostics.
const Function mcmc_diagnostics{
    {"mcmc_diagnostics", {"chains"}, 1},
    "mcmc_diagnostics(chains)\n--\n\n"
    "MCMC convergence diagnostics (Vehtari et al. 2021, reference-exact):\n"
    "rank-normalized split R-hat and bulk/tail effective sample sizes.\n"
    "`chains` is (n_chains, n_draws).",
    &py_mcmc_diagnostics,
};

}  // namespace velkor::py
