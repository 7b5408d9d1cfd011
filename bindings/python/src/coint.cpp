// Python functions of velkor_coint: johansen and vecm.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_coint/johansen.hpp"
#include "velkor_coint/vecm.hpp"

namespace velkor::py {
namespace {

// Reads a T x k matrix and the lag count (default 1) and runs the test once. res stays non-const
// so that its three statistic vectors can be moved into arrays rather than copied.
PyObject* py_johansen(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t k_ar_diff = a.u64("k_ar_diff", 1);
  coint::JohansenResult res = coint::johansen(data, k_ar_diff);
  const auto rank_trace = res.rank_trace();  // before the statistics are handed over
  const auto rank_max_eig = res.rank_max_eig();
  Dict d;
  // After these moves, res.eigenvalues, trace_stat and max_eig_stat must not be read again. The
  // two critical-value tables are converted from res without being moved, and the 5% ranks come
  // from the locals computed above.
  d.set("eig", array(std::move(res.eigenvalues)))
      .set("trace_stat", array(std::move(res.trace_stat)))
      .set("max_eig_stat", array(std::move(res.max_eig_stat)))
      .set("trace_crit_90_95_99", rows3_to_vec2(res.trace_crit))
      .set("max_eig_crit_90_95_99", rows3_to_vec2(res.max_eig_crit))
      .put("rank_trace_5pct", rank_trace)
      .put("rank_max_eig_5pct", rank_max_eig);
  return d.release();
}

// Unlike py_johansen, res is const, so each matrix is converted into nested lists rather than
// moved. Both sizes default to 1.
PyObject* py_vecm(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t k_ar_diff = a.u64("k_ar_diff", 1);
  const std::uint64_t coint_rank = a.u64("coint_rank", 1);
  const coint::VecmResult res = coint::fit_vecm(data, k_ar_diff, coint_rank);
  Dict d;
  d.set("alpha", mat_to_vec2_bayes(res.alpha))
      .set("beta", mat_to_vec2_bayes(res.beta))
      .set("gamma", mat_to_vec2_bayes(res.gamma))
      .set("sigma_u", mat_to_vec2_bayes(res.sigma_u))
      .put("llf", res.llf);
  return d.release();
}

}  // namespace

// The trailing 1 matches the single argument read without a default. The docstring opens with the
// call form, a "--" line and a blank line, which is the layout Python reads as the function's text
// signature.
const Function johansen{
    {"johansen", {"data", "k_ar_diff"}, 1},
    "johansen(data, k_ar_diff=1)\n--\n\n"
    "Johansen cointegration test (Johansen 1991). `data` is T x k (rows are\n"
    "observations, oldest first). Returns eigenvalues, trace and\n"
    "max-eigenvalue statistics with their 90/95/99% critical values, and the\n"
    "selected rank at 5%. Matches statsmodels' `coint_johansen` with `det_order=0`.",
    &py_johansen,
};

const Function vecm{
    {"vecm", {"data", "k_ar_diff", "coint_rank"}, 1},
    "vecm(data, k_ar_diff=1, coint_rank=1)\n--\n\n"
    "VECM maximum-likelihood estimation at a given cointegrating rank\n"
    "(Johansen). Returns the loadings alpha, cointegrating vectors beta\n"
    "(normalized beta[:r,:r] = I), short-run Gamma, and the log-likelihood.\n"
    "Matches statsmodels' `VECM` with `deterministic=\"n\"`.",
    &py_vecm,
};

}  // namespace velkor::py
