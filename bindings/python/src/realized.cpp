// Python functions of velkor_realized: realized_measures, realized_quarticity,
// tripower_quarticity, bns_jump_test, realized_range and har_rv.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_realized/har.hpp"
#include "velkor_realized/jump.hpp"
#include "velkor_realized/measures.hpp"

namespace velkor::py {
namespace {

// Reads `returns`, then calls realized_and_bipower once so that rv and bipower come from the same
// pass. The keys are inserted in the order rv, bipower, jump, and the Python dict keeps that
// order.
PyObject* py_realized_measures(Args& a) {
  const Vector r = a.vec1("returns");
  const realized::measures::Variation v = realized::measures::realized_and_bipower(r);
  Dict d;
  // The jump part is clamped at zero. For example, rv = 0.0004 and bv = 0.0005 give jump 0 rather
  // than -0.0001, while rv = 0.0005 and bv = 0.0004 give 0.0001.
  d.put("rv", v.rv).put("bipower", v.bv).put("jump", std::fmax(v.rv - v.bv, 0.0));
  return d.release();
}

// Returns the bare float, with no dict around it. The binding does no length or finiteness check
// of its own and leaves those rules to realized_quarticity.
PyObject* py_realized_quarticity(Args& a) {
  const Vector r = a.vec1("returns");
  return to_python(realized::measures::realized_quarticity(r)).release();
}

// Same shape as py_realized_quarticity, but the scalar comes from tripower_quarticity. The
// three-return minimum stated in the docstring is not checked here.
PyObject* py_tripower_quarticity(Args& a) {
  const Vector r = a.vec1("returns");
  return to_python(realized::measures::tripower_quarticity(r)).release();
}

// Wraps the single statistic in a one-key dict {"ratio": z}. No p-value or critical value is added
// here, so callers compare z with normal quantiles themselves.
PyObject* py_bns_jump_test(Args& a) {
  const Vector r = a.vec1("returns");
  Dict d;
  d.put("ratio", realized::jump::bns_jump_ratio(r));
  return d.release();
}

// `high` and `low` are read before `method`, so a bad high or low array is reported before the
// method string is looked at.
PyObject* py_realized_range(Args& a) {
  const Vector high = a.vec1("high");
  const Vector low = a.vec1("low");
  const std::string method = a.str("method", "parkinson");
  if (method == "garman_klass") {
    // `open` and `close` are read only inside this branch, so with parkinson they are never
    // converted and any value passed for them is ignored.
    const std::optional<Vector> open = a.opt_vec1("open");
    const std::optional<Vector> close = a.opt_vec1("close");
    if (!open || !close) throw ValueError("garman_klass requires the open and close series");
    // The native argument order is open, high, low, close. This differs from the Python keyword
    // order high, low, method, open, close.
    return to_python(realized::measures::garman_klass(*open, high, low, *close)).release();
  }
  if (method == "parkinson") return to_python(realized::measures::parkinson(high, low)).release();
  // Any spelling other than the two accepted ones goes to unknown_option, with the accepted values
  // for its message.
  unknown_option("method", method, "\"parkinson\" or \"garman_klass\"");
}

// `variant` is parsed before `rv` is read, so an unknown variant is reported before the series is
// converted. The defaults are start 22, hac_maxlags 5 and use_correction false, matching the
// signature line of the docstring.
PyObject* py_har_rv(Args& a) {
  const std::string variant_name = a.str("variant", "level");
  realized::HarSpec spec;
  if (variant_name == "level") {
    spec.variant = realized::HarVariant::Level;
  } else if (variant_name == "log") {
    spec.variant = realized::HarVariant::Log;
  } else if (variant_name == "sqrt") {
    spec.variant = realized::HarVariant::Sqrt;
  } else {
    unknown_option("variant", variant_name, "\"level\", \"log\", or \"sqrt\"");
  }
  const Vector rv = a.vec1("rv");
  spec.start = a.u64("start", 22);
  spec.hac_maxlags = a.u64("hac_maxlags", 5);
  spec.use_correction = a.boolean("use_correction", false);
  // Every spec field must be filled before this call; spec.variant always has one of the three
  // values once the if-chain passes.
  const realized::HarFit fit = realized::har::har_rv(rv, spec);
  Dict d;
  // fit is const, so each Vector(...) makes a fresh copy that array() can take over as the NumPy
  // buffer.
  d.set("params", array(Vector(fit.params)))
      .set("bse", array(Vector(fit.bse)))
      .set("tvalues", array(Vector(fit.tvalues)))
      .put("rsquared", fit.rsquared)
      .put("nobs", fit.nobs);
  return d.release();
}

}  // namespace

// The docstring begins with "name(args)\n--\n\n", CPython's text-signature form, so inspect shows
// the signature. The trailing count equals the number of leading names that have no default in
// that signature.
const Function realized_measures{
    {"realized_measures", {"returns"}, 1},
    "realized_measures(returns)\n--\n\n"
    "Realized variance, bipower variation and the jump component of one\n"
    "period of high-frequency returns (oldest first).\n"
    "\n"
    "Returns `rv` = sum of r_i^2, `bipower` = (pi/2) * sum |r_{i-1} r_i|\n"
    "(Barndorff-Nielsen-Shephard 2004) and `jump` = max(rv - bipower, 0).\n"
    "Bipower variation carries no n/(n-1) small-sample factor. Needs at least\n"
    "two returns; NaN or infinite values are an error, not skipped.",
    py_realized_measures};

const Function realized_quarticity{
    {"realized_quarticity", {"returns"}, 1},
    "realized_quarticity(returns)\n--\n\n"
    "Realized quarticity (n/3) * sum r_i^4 of high-frequency returns, n the\n"
    "number of returns, as a float. Needs at least one return; NaN or infinite\n"
    "values are an error.",
    py_realized_quarticity};

const Function tripower_quarticity{
    {"tripower_quarticity", {"returns"}, 1},
    "tripower_quarticity(returns)\n--\n\n"
    "Tripower quarticity n * mu_{4/3}^-3 * sum |r_{i-2}|^{4/3} |r_{i-1}|^{4/3}\n"
    "|r_i|^{4/3} (Barndorff-Nielsen-Shephard 2004), a jump-robust estimate of\n"
    "integrated quarticity, as a float. No n/(n-2) small-sample factor is\n"
    "applied. Needs at least three returns; NaN or infinite values are an error.",
    py_tripower_quarticity};

const Function bns_jump_test{
    {"bns_jump_test", {"returns"}, 1},
    "bns_jump_test(returns)\n--\n\n"
    "Barndorff-Nielsen-Shephard (2006) ratio jump statistic.\n"
    "\n"
    "Returns {\"ratio\": z} with z = sqrt(n) * ((RV - BV)/RV) /\n"
    "sqrt(((pi/2)^2 + pi - 5) * max(TQ/BV^2, 1)), built from realized variance,\n"
    "bipower variation and tripower quarticity (no n/(n-1) or n/(n-2) factors).\n"
    "z is asymptotically standard normal without jumps; larger values are\n"
    "stronger evidence of a jump. No p-value is returned: compare z with\n"
    "standard-normal critical values. Needs at least three returns and\n"
    "non-zero variation.",
    py_bns_jump_test};

// The count 2 matches high and low, the two names without a default. method, open and close follow
// them as optional arguments.
const Function realized_range{
    {"realized_range", {"high", "low", "method", "open", "close"}, 2},
    "realized_range(high, low, method=\"parkinson\", open=None, close=None)\n--\n\n"
    "Range-based variance summed over price bars.\n"
    "\n"
    "`method=\"parkinson\"` (Parkinson 1980) sums (ln(high/low))^2 / (4 ln 2)\n"
    "and ignores `open`/`close`; `method=\"garman_klass\"` (Garman-Klass 1980)\n"
    "sums 0.5 (ln(high/low))^2 - (2 ln 2 - 1) (ln(close/open))^2 and needs\n"
    "`open` and `close`. Prices must be finite and strictly positive with\n"
    "high >= low; the Garman-Klass value is not clipped and can be negative.\n"
    "Returns a float.",
    py_realized_range};

const Function har_rv{
    {"har_rv", {"rv", "start", "variant", "hac_maxlags", "use_correction"}, 1},
    "har_rv(rv, start=22, variant=\"level\", hac_maxlags=5, use_correction=False)\n--\n\n"
    "Corsi (2009) HAR-RV regression with Newey-West standard errors.\n"
    "\n"
    "Regresses x_t on a constant, the daily x_{t-1}, the weekly mean of\n"
    "x_{t-6} ... x_{t-2} and the monthly mean of x_{t-23} ... x_{t-2}, for\n"
    "t = start+1 ... n-1; both averages end at x_{t-2}, the value before the\n"
    "daily regressor. `variant`: \"level\", \"log\" or \"sqrt\" transform of `rv`;\n"
    "`start` >= 22. Standard errors use the Bartlett kernel with `hac_maxlags`\n"
    "lags and, if `use_correction`, the n/(n-k) factor. Returns `params`,\n"
    "`bse`, `tvalues` (constant, daily, weekly, monthly), `rsquared` and `nobs`.",
    py_har_rv};

}  // namespace velkor::py
