// Python function of velkor_regime: markov_switching_ar.
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_regime/model.hpp"

namespace velkor::py {
namespace {

// switching_ar is fixed to false and not exposed, so AR coefficients are always shared across
// regimes. The other defaults are 2 regimes, order 1, switching variances, 500 iterations and tol
// 1e-6.
PyObject* py_markov_switching_ar(Args& a) {
  const Vector y = a.vec1("y");
  regime::MsarSpec spec;
  spec.k = a.u64("k_regimes", 2);
  spec.order = a.u64("order", 1);
  spec.switching_ar = false;
  spec.switching_variance = a.boolean("switching_variance", true);
  const std::uint64_t max_iter = a.u64("max_iter", 500);
  const double tol = a.f64("tol", 1e-6);

  const regime::MarkovSwitchingAr model = regime::MarkovSwitchingAr::create(y, spec);
  // Start values are built from the same k, order and switching_variance as the model, so their
  // shapes agree with what model.fit expects.
  const regime::MsarParams start = regime::em_start_values(y, spec.k, spec.order, spec.switching_variance);
  regime::FitResult fit = model.fit(start, max_iter, tol);

  const std::size_t k = spec.k;
  // Keeps only column k-1 of each smoothed-probability row. With k = 2 this is column 1, the
  // second regime.
  std::vector<double> last(fit.smoothed_probs.size());
  for (std::size_t r = 0; r < last.size(); ++r) last[r] = fit.smoothed_probs[r][k - 1];
  Matrix p(k, k);
  for (std::size_t i = 0; i < k; ++i) {
    // The transition vector is flat row-major in k*k slots. With k = 2, slot 2 = 1*2+0 becomes
    // p(1, 0).
    for (std::size_t j = 0; j < k; ++j) p(i, j) = fit.params.transition[i * k + j];
  }
  Dict d;
  d.set("transition", mat_to_vec2(p))
      .set("means", list(fit.params.means))
      .set("variances", list(fit.params.variances))
      .put("loglik", fit.loglik)
      .put("iterations", fit.iterations)
      .put("converged", fit.converged)
      .set("expected_durations", list(fit.params.expected_durations()))
      .set("smoothed_prob_last_regime", array(std::move(last)))
      .set("regimes", array(indices_to_u64(fit.classified())));
  return d.release();
}

}  // namespace

const Function markov_switching_ar{
    {"markov_switching_ar", {"y", "k_regimes", "order", "switching_variance", "max_iter", "tol"}, 1},
    "markov_switching_ar(y, k_regimes=2, order=1, switching_variance=True, max_iter=500, tol=1e-6)\n--\n\n"
    "Hamilton (1989) Markov-switching autoregression fitted by EM.\n"
    "\n"
    "y_t - mu_{s_t} = sum_l phi_l (y_{t-l} - mu_{s_{t-l}}) + e_t, e_t ~ N(0, sigma^2_{s_t})\n"
    "(one shared variance if `switching_variance=False`), on the expanded\n"
    "state space of the last order+1 regimes (at most 4096 states). The AR\n"
    "coefficients are shared across regimes; they are estimated but not\n"
    "returned. The first `order` observations only serve as lags.\n"
    "\n"
    "Each EM iteration runs the Hamilton filter from the ergodic start and\n"
    "the Kim smoother, then updates P by Newton steps from the expected\n"
    "transition counts to the maximum of its part of the expected\n"
    "complete-data likelihood (ergodic start included), and the means, AR\n"
    "coefficients and variances by weighted least squares. The loop stops\n"
    "when the log-likelihood changes by at most `tol` from the previous\n"
    "filter run (a fall by more than `tol` also stops it, with converged\n"
    "False) or after `max_iter` updates; `iterations` counts filter runs at\n"
    "a stop on `tol`, else `max_iter`. `max_iter=0` evaluates the start.\n"
    "\n"
    "Start: regime j's mean is the (j + 0.5)/k sample quantile, so regimes\n"
    "are labelled in that order and not relabelled after the fit.\n"
    "\n"
    "Returns `transition` (k lists; column-stochastic, P[i][j] = Pr(regime i\n"
    "at t | regime j at t-1)), `means`, `variances`, `loglik`, `iterations`,\n"
    "`converged`, `expected_durations` 1/(1 - P[i][i]),\n"
    "`smoothed_prob_last_regime` (regime k-1, dates order ... n-1) and\n"
    "`regimes`, the most probable regime per date (lower index on ties).",
    py_markov_switching_ar};

}  // namespace velkor::py
