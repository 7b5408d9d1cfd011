// Python function of velkor_connect: connectedness.
#include "functions.hpp"
#include "results.hpp"
#include "var.hpp"
#include "velkor_connect/table.hpp"

namespace velkor::py {
namespace {

// Fits the VAR through var_results with lags (default 2) and trend (default "c"), then builds the
// spillover table at horizon (default 10). t is non-const so its three per-variable vectors can be
// moved into arrays; the scalar total goes in through put and the two matrices become nested
// lists.
PyObject* py_connectedness(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const std::string trend = a.str("trend", "c");
  const var::VarResults fit = var_results(data, lags, trend);
  connect::ConnectednessTable t = connect::ConnectednessTable::from_var(fit, horizon);
  Dict d;
  d.put("total", t.total)
      .set("to_others", array(std::move(t.to_others)))
      .set("from_others", array(std::move(t.from_others)))
      .set("net", array(std::move(t.net)))
      .set("gfevd", mat_to_vec2(t.gfevd))
      .set("pairwise_net", mat_to_vec2(t.pairwise_net));
  return d.release();
}

}  // namespace

// Four keywords with only data required; the others fall back to the defaults read in
// py_connectedness.
const Function connectedness{
    {"connectedness", {"data", "lags", "horizon", "trend"}, 1},
    "connectedness(data, lags=2, horizon=10, trend=\"c\")\n--\n\n"
    "Diebold-Yilmaz connectedness from a VAR's generalized FEVD.\n"
    "\n"
    "Fits a VAR(`lags`, trend) then builds the spillover table from the\n"
    "row-normalized Pesaran-Shin GFEVD at the given `horizon`: total\n"
    "(system-wide spillover index), directional `to_others`/`from_others`,\n"
    "`net`, and the antisymmetric `pairwise_net` matrix \u2014 all in percent.\n"
    "Matches the documented GFEVD golden to ~1e-13.",
    &py_connectedness,
};

}  // namespace velkor::py
