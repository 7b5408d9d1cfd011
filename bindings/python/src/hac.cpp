// Python functions of velkor_hac: ols and long_run_variance.
#include <cmath>

#include "functions.hpp"
#include "options.hpp"
#include "results.hpp"
#include "velkor_hac/lrv.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::py {
namespace {

// Newey and West (1994) rule of thumb for the Bartlett lag truncation.
double rule_of_thumb_bandwidth(Index n) {
  // The Newey-West bandwidth comes back as an integer and is widened to double for the kernel. The
  // sample size is cast from Index to an unsigned count.
  return static_cast<double>(hac::newey_west_bandwidth(static_cast<std::uint64_t>(n)));
}

PyObject* py_ols(Args& a) {
  const Vector y = a.vec1("y");
  Matrix x = a.matrix("x");
  const std::string se_type = a.str("se_type", "hac");
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  const bool use_correction = a.boolean("use_correction", true);

  // The regression runs before se_type is checked, so errors from the fit itself are reported
  // ahead of an unknown se_type.
  hac::OlsFit fit = hac::ols(y, std::move(x));
  hac::SeType se;
  if (se_type == "nonrobust") {
    se = hac::SeType::nonrobust();
  } else if (se_type == "hc0") {
    se = hac::SeType::hc0();
  } else if (se_type == "hc1") {
    se = hac::SeType::hc1();
  } else if (se_type == "hac") {
    // An explicit maxlags always wins, even 0, which gives bandwidth 0.0 rather than the rule of
    // thumb. Only None falls back to the rule for the length of y.
    const double bandwidth =
        maxlags ? static_cast<double>(*maxlags) : rule_of_thumb_bandwidth(y.size());
    se = hac::SeType::hac(hac::HacKernel::Bartlett, use_correction, bandwidth);
  } else {
    unknown_option("se_type", se_type, "nonrobust/hc0/hc1/hac");
  }
  hac::OlsInference inf = fit.inference(se);

  Dict d;
  d.set("params", array(std::move(fit.params)))
      .set("bse", array(std::move(inf.bse)))
      .set("tvalues", array(std::move(inf.tvalues)))
      .put("se_type", se_type);
  return d.release();
}

PyObject* py_long_run_variance(Args& a) {
  Vector x = a.vec1("x");
  const std::string kernel_name = a.str("kernel", "bartlett");
  const std::optional<double> bandwidth = a.opt_f64("bandwidth");

  // The series is demeaned in place before the kernel sum; for example [1, 2, 3] has mean 2 and
  // becomes [-1, 0, 1]. An empty series skips this step, which avoids a division by zero.
  const Index n = x.size();
  if (n > 0) {
    double sum = 0.0;
    for (Index i = 0; i < n; ++i) sum += x[i];
    x.array() -= sum / static_cast<double>(n);
  }
  const hac::HacKernel kernel = hac_kernel(kernel_name);
  // As with maxlags, any given bandwidth, 0 included, is used as is. None takes the rule-of-thumb
  // value from n, whatever kernel was named.
  const double b = bandwidth ? *bandwidth : rule_of_thumb_bandwidth(n);
  return to_python(hac::lrv(x, kernel, b)).release();
}

}  // namespace

const Function ols{
    {"ols", {"y", "x", "se_type", "maxlags", "use_correction"}, 2},
    "ols(y, x, se_type=\"hac\", maxlags=None, use_correction=True)\n--\n\n"
    "OLS with robust standard-error options.\n"
    "\n"
    "`x` is a 2-D design matrix used as-is (add your own constant column).\n"
    "`se_type`: \"nonrobust\", \"hc0\", \"hc1\", or \"hac\" (Bartlett kernel;\n"
    "`maxlags=None` uses the Newey-West rule of thumb). HAC results match\n"
    "statsmodels `cov_type=\"HAC\"` at 1e-10.",
    &py_ols,
};

const Function long_run_variance{
    {"long_run_variance", {"x", "kernel", "bandwidth"}, 1},
    "long_run_variance(x, kernel=\"bartlett\", bandwidth=None)\n--\n\n"
    "Kernel long-run variance of a series (demeaned internally).\n"
    "\n"
    "`bandwidth=None` uses the Newey-West rule-of-thumb maxlags\n"
    "floor(4*(n/100)^(2/9)) for Bartlett/Parzen, matching common practice.",
    &py_long_run_variance,
};

}  // namespace velkor::py
