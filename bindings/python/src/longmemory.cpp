// Python functions of velkor_longmemory: frac_diff, frac_integrate and
// long_memory_d.
#include <cmath>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_longmemory/fracdiff.hpp"
#include "velkor_longmemory/gph.hpp"
#include "velkor_longmemory/whittle.hpp"

namespace velkor::py {
namespace {

// Passes x and d straight to frac_diff and returns the result as an array. This wrapper makes no
// checks of its own on x or d.
PyObject* py_frac_diff(Args& a) {
  const Vector x = a.vec1("x");
  const double d = a.f64("d");
  return array(longmemory::frac_diff(x, d)).release();
}

// Fractional integration is the same filter with the sign of d flipped. d = 0.3 runs frac_diff
// with -0.3, and d = 1 gives the running sum.
PyObject* py_frac_integrate(Args& a) {
  const Vector x = a.vec1("x");
  const double d = a.f64("d");
  return array(longmemory::frac_diff(x, -d)).release();
}

// floor(sqrt(n)), exact for every n.
std::uint64_t isqrt(std::uint64_t n) {
  // Once n exceeds the 53-bit mantissa of a double, the converted root can be off by one, so the
  // two loops correct it. Both compare against n / r rather than r * r, so no product can
  // overflow.
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r > 0 && (r > n / r)) --r;
  while ((r + 1) <= n / (r + 1)) ++r;
  return r;
}

PyObject* py_long_memory_d(Args& a) {
  const Vector x = a.vec1("x");
  const std::optional<std::uint64_t> m_arg = a.opt_u64("m");
  const std::string method = a.str("method", "gph");
  // Without m the bandwidth is floor(sqrt(n)), so a 500-point series gives m = 22. An explicit m
  // is passed through as given.
  const std::uint64_t m = m_arg ? *m_arg : isqrt(static_cast<std::uint64_t>(x.size()));
  Dict d;
  // Both branches fill the same three keys, so the caller reads d, se and m the same way for
  // either method. The m reported is the one the estimator returns.
  if (method == "gph") {
    const longmemory::GphEstimate e = longmemory::gph(x, m);
    d.put("d", e.d).put("se", e.se).put("m", e.m);
  } else if (method == "local_whittle") {
    const longmemory::LocalWhittleEstimate e = longmemory::local_whittle(x, m);
    d.put("d", e.d).put("se", e.se).put("m", e.m);
  } else {
    // Any other method string goes to unknown_option, and neither estimator runs.
    unknown_option("method", method, "\"gph\" or \"local_whittle\"");
  }
  return d.release();
}

}  // namespace

// The count 2 matches x and d, the two arguments without defaults.
const Function frac_diff{
    {"frac_diff", {"x", "d"}, 2},
    "frac_diff(x, d)\n--\n\n"
    "Fractional difference (1 - L)^d x by the binomial expansion.\n"
    "\n"
    "y_t = sum_{k=0..t} w_k x_{t-k} with w_0 = 1, w_k = w_{k-1} (k - 1 - d) / k:\n"
    "the full expansion applied from t = 0, as if the series were zero before\n"
    "it (nothing truncated). d = 1 is the ordinary first difference (with y_0 =\n"
    "x_0), d = 0 returns x, and 0 < d < 0.5 is a stationary long-memory filter.\n"
    "Every output uses all earlier observations: O(n^2) time (n^2 / 2\n"
    "multiply-adds, about 0.07 s at n = 30 000), O(n) memory.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= 1.\n"
    "d : float\n"
    "    Memory parameter, finite.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "ndarray of float64, shape (n,)\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An empty series, a NaN or infinite value, a non-finite d.\n"
    "\n"
    "References\n"
    "----------\n"
    "Hosking, J. R. M. (1981). Fractional differencing. Biometrika 68(1), 165-176.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> y = frac_diff(np.log(prices), 0.4)\n",
    &py_frac_diff,
};

// Same argument list as frac_diff; both x and d are required.
const Function frac_integrate{
    {"frac_integrate", {"x", "d"}, 2},
    "frac_integrate(x, d)\n--\n\n"
    "Fractional integration (1 - L)^{-d} x, the inverse of ``frac_diff``.\n"
    "\n"
    "The binomial expansion of (1 - L)^{-d} from t = 0 (``frac_diff`` with -d),\n"
    "so ``frac_integrate(frac_diff(x, d), d)`` returns x up to rounding; d = 1\n"
    "is the cumulative sum. O(n^2) time, O(n) memory.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= 1.\n"
    "d : float\n"
    "    Memory parameter, finite.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "ndarray of float64, shape (n,)\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An empty series, a NaN or infinite value, a non-finite d.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> x = frac_integrate(np.random.default_rng(0).standard_normal(500), 0.3)\n",
    &py_frac_integrate,
};

// Only x lacks a default, hence the count 1; m and method are optional.
const Function long_memory_d{
    {"long_memory_d", {"x", "m", "method"}, 1},
    "long_memory_d(x, m=None, method=\"gph\")\n--\n\n"
    "Estimate the memory parameter d of a fractionally integrated series.\n"
    "\n"
    "Both methods use the periodogram (boxcar, no detrending) at the m lowest\n"
    "Fourier frequencies lambda_j = 2 pi j / n:\n"
    "\n"
    "- \"gph\": the Geweke-Porter-Hudak (1983) log-periodogram regression of\n"
    "  ln I_j on a constant and -2 ln(2 sin(lambda_j / 2)); d is the slope.\n"
    "- \"local_whittle\": Robinson's (1995) local Whittle estimator, minimising\n"
    "  R(d) = ln mean(lambda_j^{2d} I_j) - 2d mean(ln lambda_j) by Nelder-Mead\n"
    "  from 0; only an interior minimum -0.5 < d < 1 is reported.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "x : ndarray of float64, shape (n,)\n"
    "    The series.\n"
    "m : int or None, default None\n"
    "    Number of low Fourier frequencies (bandwidth); None uses the standard\n"
    "    n^0.5 rule, floor(sqrt(n)). Requires 3 <= m <= (n-1)/2 for \"gph\",\n"
    "    2 <= m <= (n-1)/2 for \"local_whittle\".\n"
    "method : {\"gph\", \"local_whittle\"}, default \"gph\"\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``d`` (float, the estimate), ``se`` (float, its asymptotic standard\n"
    "    error: pi / sqrt(24 m) for \"gph\", 1 / (2 sqrt(m)) for\n"
    "    \"local_whittle\"), ``m`` (int, the bandwidth used).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown method, an empty series, an invalid bandwidth, a NaN or\n"
    "    infinite value, a zero periodogram ordinate (an all-zero series), a\n"
    "    local Whittle minimum that is not interior.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Only exact zero ordinates are refused. A constant non-zero series has\n"
    "ordinates at rounding level, and the estimate it yields is meaningless.\n"
    "\n"
    "References\n"
    "----------\n"
    "Geweke, J. and Porter-Hudak, S. (1983). The estimation and application of\n"
    "long memory time series models. Journal of Time Series Analysis 4(4), 221-238.\n"
    "Robinson, P. M. (1995). Gaussian semiparametric estimation of long range\n"
    "dependence. Annals of Statistics 23(5), 1630-1661.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = long_memory_d(np.log(realized_variance), method=\"local_whittle\")\n",
    &py_long_memory_d,
};

}  // namespace velkor::py
