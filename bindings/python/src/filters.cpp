// Python functions of velkor_filters: hp_filter, bk_filter, cf_filter and
// hamilton_filter.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_filters/bandpass.hpp"
#include "velkor_filters/hamilton.hpp"
#include "velkor_filters/hp.hpp"

namespace velkor::py {
namespace {

// Shared by all four filters so each returns the same keys. first_index becomes a size_t for
// decomposition_dict, and the new dict's reference passes to the caller.
PyObject* to_dict(const filters::Decomposition& d) {
  return decomposition_dict(d.trend, d.cycle, static_cast<std::size_t>(d.first_index)).release();
}

// lamb defaults to 1600 and one_sided to false. Both branches return a Decomposition, so one
// conversion serves either.
PyObject* py_hp_filter(Args& a) {
  const Vector y = a.vec1("y");
  const double lamb = a.f64("lamb", 1600.0);
  const bool one_sided = a.boolean("one_sided", false);
  return to_dict(one_sided ? filters::hp_filter_one_sided(y, lamb) : filters::hp_filter(y, lamb));
}

// The library takes k before the band, while the Python keywords run y, low, high, k. Arguments
// are read by name, so only this call depends on the order.
PyObject* py_bk_filter(Args& a) {
  const Vector y = a.vec1("y");
  const double low = a.f64("low", 6.0);
  const double high = a.f64("high", 32.0);
  const std::uint64_t k = a.u64("k", 12);
  return to_dict(filters::bk_filter(y, k, low, high));
}

// drift comes before the band in the library call, the reverse of the keyword order. drift
// defaults to true and the band to periods 6 through 32.
PyObject* py_cf_filter(Args& a) {
  const Vector y = a.vec1("y");
  const double low = a.f64("low", 6.0);
  const double high = a.f64("high", 32.0);
  const bool drift = a.boolean("drift", true);
  return to_dict(filters::cf_filter(y, drift, low, high));
}

// h and p default to 8 and 4. The result is converted as for the other filters, then beta, the
// intercept followed by the p lag coefficients, is added under its own key. With n = 100 the
// defaults start the output at index 11 and leave 100 - 8 - 4 + 1 = 89 values.
PyObject* py_hamilton_filter(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t h = a.u64("h", 8);
  const std::uint64_t p = a.u64("p", 4);
  filters::HamiltonResult r = filters::hamilton_filter(y, h, p);
  // Ref takes ownership of the new dict, so the dict is released if the insertion below throws.
  Ref d(to_dict(r.decomposition));
  // The insertion does not take over the array's reference: the temporary Ref drops its own after
  // the call, leaving the dict as the only owner. On failure a Python error is already set, so
  // PyErrSet is thrown and the translator keeps that error.
  if (PyDict_SetItemString(d.get(), "beta", array(std::move(r.beta)).get()) < 0) throw PyErrSet{};
  return d.release();
}

}  // namespace

const Function hp_filter{
    {"hp_filter", {"y", "lamb", "one_sided"}, 1},
    "hp_filter(y, lamb=1600.0, one_sided=False)\n--\n\n"
    "Hodrick-Prescott filter: split a series into a smooth trend and a cycle.\n"
    "\n"
    "The trend tau minimises sum (y_t - tau_t)^2 + lamb * sum (second\n"
    "difference of tau)^2, i.e. solves (I + lamb K'K) tau = y with K the\n"
    "second-difference matrix. The pentadiagonal system is solved by a banded\n"
    "LDL' factorisation in O(n) time and memory. Agrees with statsmodels\n"
    "``hpfilter(y, lamb)`` to 1e-8.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= 1.\n"
    "lamb : float, default 1600.0\n"
    "    Smoothing parameter, finite and >= 0 (1600 for quarterly data,\n"
    "    14400 or 129600 for monthly, 6.25 or 100 for annual). 0 returns y.\n"
    "one_sided : bool, default False\n"
    "    The real-time (one-sided) filter: the trend at t is the last value of\n"
    "    the two-sided trend of y_0 .. y_t, so it uses no future data. It\n"
    "    solves n systems of sizes 1 .. n: O(n^2) time, O(n) memory.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``trend`` (ndarray, shape (n,)), ``cycle`` (ndarray, shape (n,),\n"
    "    y - trend), ``first_index`` (int, always 0).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    lamb negative, NaN or infinite; an empty series; a NaN or infinite\n"
    "    value; lamb so large that the system is no longer numerically\n"
    "    positive definite.\n"
    "\n"
    "References\n"
    "----------\n"
    "Hodrick, R. J. and Prescott, E. C. (1997). Postwar U.S. business cycles:\n"
    "an empirical investigation. Journal of Money, Credit and Banking 29(1), 1-16.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = hp_filter(np.log(gdp), lamb=1600.0)\n"
    ">>> gap = res[\"cycle\"]\n",
    &py_hp_filter,
};

// Worked case: with n = 100 and the default k = 12, the cycle has 100 - 24 = 76 values, the first
// at input index 12. At least 25 observations are needed.
const Function bk_filter{
    {"bk_filter", {"y", "low", "high", "k"}, 1},
    "bk_filter(y, low=6.0, high=32.0, k=12)\n--\n\n"
    "Baxter-King band-pass filter: the cycle with periods between low and high.\n"
    "\n"
    "A symmetric moving average of the 2k + 1 ideal band-pass weights,\n"
    "shifted to sum to zero (so constants and linear trends are removed).\n"
    "k observations are lost at each end: the cycle has n - 2k values, and\n"
    "``first_index`` (= k) gives the input index of its first value. Agrees\n"
    "with statsmodels ``bkfilter(y, low, high, k)``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= 2k + 1.\n"
    "low : float, default 6.0\n"
    "    Shortest period kept, in observations; finite and >= 2.\n"
    "high : float, default 32.0\n"
    "    Longest period kept, in observations; finite and > low.\n"
    "k : int, default 12\n"
    "    Truncation lag (lead/lag length of the filter); >= 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``cycle`` (ndarray, shape (n - 2k,)), ``first_index`` (int, k).\n"
    "    There is no ``trend`` key.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An invalid band or k = 0, fewer than 2k + 1 observations, a NaN or\n"
    "    infinite value.\n"
    "\n"
    "References\n"
    "----------\n"
    "Baxter, M. and King, R. G. (1999). Measuring business cycles: approximate\n"
    "band-pass filters for economic time series. Review of Economics and\n"
    "Statistics 81(4), 575-593.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = bk_filter(np.log(gdp), low=6, high=32, k=12)\n"
    ">>> dates_of_cycle = dates[res[\"first_index\"]:][:len(res[\"cycle\"])]\n",
    &py_bk_filter,
};

// Worked drift: for n = 10 with y[0] = 1 and y[-1] = 10, s = 9 / 9 = 1. The line t is removed
// before filtering, so trend plus cycle equals y - t.
const Function cf_filter{
    {"cf_filter", {"y", "low", "high", "drift"}, 1},
    "cf_filter(y, low=6.0, high=32.0, drift=True)\n--\n\n"
    "Christiano-Fitzgerald band-pass filter: the asymmetric full-sample filter.\n"
    "\n"
    "Optimal under a random-walk assumption, it keeps every observation: each\n"
    "cycle value uses the whole sample, with the end observations absorbing\n"
    "the truncated tails of the ideal filter. O(n^2) time. Agrees with\n"
    "statsmodels ``cffilter(y, low, high, drift)``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= 3.\n"
    "low : float, default 6.0\n"
    "    Shortest period kept, in observations; finite and >= 2.\n"
    "high : float, default 32.0\n"
    "    Longest period kept, in observations; finite and > low.\n"
    "drift : bool, default True\n"
    "    Remove the drift line s*t, s = (y[-1] - y[0]) / (n - 1), before\n"
    "    filtering. The line belongs to neither component: with drift the\n"
    "    trend plus the cycle equals y minus the drift line; without, y.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``trend`` (ndarray, shape (n,)), ``cycle`` (ndarray, shape (n,)),\n"
    "    ``first_index`` (int, 0).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An invalid band, fewer than 3 observations, a NaN or infinite value.\n"
    "\n"
    "References\n"
    "----------\n"
    "Christiano, L. J. and Fitzgerald, T. J. (2003). The band pass filter.\n"
    "International Economic Review 44(2), 435-465.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = cf_filter(np.log(gdp), low=6, high=32, drift=True)\n",
    &py_cf_filter,
};

// Worked case: the defaults h = 8 and p = 4 need n >= 16. At n = 16 the output has 16 - 8 - 4 + 1
// = 5 values, as many as the regression's 5 coefficients.
const Function hamilton_filter{
    {"hamilton_filter", {"y", "h", "p"}, 1},
    "hamilton_filter(y, h=8, p=4)\n--\n\n"
    "Hamilton's regression filter, the modern alternative to the HP filter.\n"
    "\n"
    "Regresses y_{t+h} by least squares on a constant and y_t, y_{t-1}, ...,\n"
    "y_{t-p+1} (a Householder QR with a rank test). The fitted value is the\n"
    "trend and the residual the cycle; both start at index h + p - 1.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (n,)\n"
    "    The series, oldest first; n >= h + 2p.\n"
    "h : int, default 8\n"
    "    Horizon, >= 1 (8 for quarterly data: two years).\n"
    "p : int, default 4\n"
    "    Number of lags, >= 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``trend`` and ``cycle`` (ndarray, shape (n - h - p + 1,)),\n"
    "    ``first_index`` (int, h + p - 1), ``beta`` (ndarray, shape (p + 1,):\n"
    "    the intercept, then the coefficients of y_t, ..., y_{t-p+1}).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    h = 0 or p = 0, fewer than h + 2p observations, a NaN or infinite\n"
    "    value, a numerically rank-deficient regression (a constant series).\n"
    "\n"
    "References\n"
    "----------\n"
    "Hamilton, J. D. (2018). Why you should never use the Hodrick-Prescott\n"
    "filter. Review of Economics and Statistics 100(5), 831-843.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = hamilton_filter(100 * np.log(gdp), h=8, p=4)\n",
    &py_hamilton_filter,
};

}  // namespace velkor::py
