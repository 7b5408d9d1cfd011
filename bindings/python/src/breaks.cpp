// Python functions of velkor_breaks: sup_f_test and bai_perron.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_breaks/bai.hpp"
#include "velkor_breaks/supf.hpp"

namespace velkor::py {
namespace {

// Copies an Eigen vector into a std::vector so list() can build a Python list. An empty vector
// gives an empty list.
std::vector<double> to_std(const Vector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

// Runs the single-break sup-F test and returns the statistic, its p-value, the chosen date and the
// full F path.
PyObject* py_sup_f_test(Args& a) {
  const Vector y = a.vec1("y");
  // x is read as design columns. Checks on its shape and on q are left to sup_f_test, per the
  // docstring's Raises list.
  const breaks::Columns x = a.design_columns("x");
  const double trim = a.f64("trim", 0.15);

  // Not const because dates and f_path are moved into numpy arrays below.
  breaks::SupFTest r = breaks::sup_f_test(y, x, trim);
  Dict d;
  // dates and f_path are parallel arrays: f_path[i] is the F statistic at dates[i].
  d.put("stat", r.stat)
      .put("p_value", r.p_value)
      .put("break_date", r.break_date)
      .set("dates", array(std::move(r.dates)))
      .set("f_path", array(std::move(r.f_path)))
      .put("h", r.h);
  return d.release();
}

// Runs Bai-Perron estimation, then flattens the per-regime and per-break result structs into
// parallel arrays so Python gets plain lists and numpy arrays.
PyObject* py_bai_perron(Args& a) {
  const Vector y = a.vec1("y");
  const breaks::Columns x = a.design_columns("x");
  const std::uint64_t max_breaks = a.u64("max_breaks", 5);
  const double trim = a.f64("trim", 0.15);

  breaks::BaiPerronFit r = breaks::bai_perron(y, x, max_breaks, trim);
  // One Python list of dates per candidate break count m, in the order of r.dates_by_m.
  std::vector<Ref> by_m;
  for (const auto& dates : r.dates_by_m) by_m.push_back(list(dates));
  // One entry per regime (n_breaks + 1 by the docstring), so index i in starts, ends, params, bse
  // and regime_ssr all refers to the same regime.
  std::vector<std::uint64_t> starts, ends;
  std::vector<Ref> params, bse;
  std::vector<double> regime_ssr;
  // params and bse become nested lists, one inner list of q values per regime.
  for (const breaks::RegimeFit& g : r.regimes) {
    starts.push_back(g.start);
    ends.push_back(g.end);
    params.push_back(list(to_std(g.params)));
    bse.push_back(list(to_std(g.bse)));
    regime_ssr.push_back(g.ssr);
  }
  // One entry per chosen break, so index i in all five arrays describes the same break date
  // interval.
  std::vector<std::uint64_t> lo90, hi90, lo95, hi95;
  std::vector<double> scale;
  for (const breaks::BreakCi& c : r.intervals) {
    lo90.push_back(c.lower_90);
    hi90.push_back(c.upper_90);
    lo95.push_back(c.lower_95);
    hi95.push_back(c.upper_95);
    scale.push_back(c.scale);
  }

  // Moving fields out of r here is harmless because the loops above have already read r.regimes,
  // r.intervals and r.dates_by_m.
  Dict d;
  d.put("n_breaks", r.n_breaks)
      .set("break_dates", array(std::move(r.break_dates)))
      .set("sup_f_seq", array(std::move(r.sup_f_seq)))
      .set("sup_f_crit", array(std::move(r.sup_f_crit)))
      .set("ssr_path", array(std::move(r.ssr_path)))
      .set("break_dates_by_m", list(std::move(by_m)))
      .set("regime_starts", array(std::move(starts)))
      .set("regime_ends", array(std::move(ends)))
      .set("params", list(std::move(params)))
      .set("bse", list(std::move(bse)))
      .set("regime_ssr", array(std::move(regime_ssr)))
      .set("ci_lower_90", array(std::move(lo90)))
      .set("ci_upper_90", array(std::move(hi90)))
      .set("ci_lower_95", array(std::move(lo95)))
      .set("ci_upper_95", array(std::move(hi95)))
      .set("ci_scale", array(std::move(scale)))
      .put("h", r.h);
  return d.release();
}

}  // namespace

// The trailing 2 equals the number of leading arguments without a default, y and x. trim is the
// only optional argument.
const Function sup_f_test{
    {"sup_f_test", {"y", "x", "trim"}, 2},
    "sup_f_test(y, x, trim=0.15)\n--\n\n"
    "Andrews' sup-F (Quandt) test for one structural break at an unknown date.\n"
    "\n"
    "Every coefficient of the regression of `y` on `x` may switch at the break.\n"
    "For each candidate date d the statistic is the Wald form of the Chow test,\n"
    "F_d = (SSR - SSR_1(d) - SSR_2(d)) (T - 2q) / (SSR_1(d) + SSR_2(d)), and the\n"
    "test reports its supremum over the dates with Hansen's (1997) approximate\n"
    "asymptotic p-value from his published response surfaces.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Response.\n"
    "x : ndarray of float64, shape (T, q)\n"
    "    Design, one row per observation, used as given: include your own\n"
    "    column of ones for an intercept. q <= 10.\n"
    "trim : float, default 0.15\n"
    "    Strictly between 0 and 0.5. Each regime keeps at least\n"
    "    h = ceil(trim * T) observations, so the candidate dates are\n"
    "    h - 1, ..., T - h - 1.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"stat\" (float): the largest F_d.\n"
    "    \"p_value\" (float): Hansen's p-value at the effective trimming h/T,\n"
    "    interpolated linearly between his tabulated trimmings.\n"
    "    \"break_date\" (int): the date of the largest F_d (the earliest on ties),\n"
    "    the 0-based index of the last observation before the break.\n"
    "    \"dates\" (uint64 array, T - 2h + 1): the candidate dates.\n"
    "    \"f_path\" (float64 array): F_d for each date.\n"
    "    \"h\" (int): the minimal regime length.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Empty or non-finite data, mismatched lengths, trim outside (0, 0.5),\n"
    "    h <= q, q > 10, T < 2h, a design that is singular on some stretch of\n"
    "    h observations, or a split that fits the data exactly.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The path is computed from running cross-products in two passes (order\n"
    "T q^3). It agrees with refitting both sub-samples at every date (as\n"
    "strucchange's Fstats does) to 1e-8, and the p-value with the transcribed\n"
    "surface to 1e-10.\n"
    "\n"
    "References\n"
    "----------\n"
    "Andrews (1993), Econometrica 61(4), 821-856.\n"
    "Hansen (1997), Journal of Business and Economic Statistics 15(1), 60-67.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> y = np.r_[np.zeros(50), np.ones(50)] + 0.3 * np.random.randn(100)\n"
    ">>> sup_f_test(y, np.ones((100, 1)))[\"break_date\"]\n"
    "49",
    &py_sup_f_test,
};

// y and x are required, as in sup_f_test. max_breaks and trim are optional and are checked inside
// bai_perron against the tabulated critical values.
const Function bai_perron{
    {"bai_perron", {"y", "x", "max_breaks", "trim"}, 2},
    "bai_perron(y, x, max_breaks=5, trim=0.15)\n--\n\n"
    "Bai-Perron estimation of multiple structural breaks.\n"
    "\n"
    "Every coefficient of the regression of `y` on `x` switches at each break.\n"
    "For m = 1 ... max_breaks the globally SSR-minimising partition is found by\n"
    "dynamic programming; the number of breaks is chosen by the sequential\n"
    "supF(l+1|l) tests at 5 % with the published Bai-Perron critical values;\n"
    "each regime of the chosen partition is fitted by OLS, and Bai's (1997)\n"
    "confidence intervals are given for the break dates.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Response.\n"
    "x : ndarray of float64, shape (T, q)\n"
    "    Design, one row per observation, used as given: include your own\n"
    "    column of ones for an intercept. q <= 10.\n"
    "max_breaks : int, default 5\n"
    "    Largest number of breaks considered, 1 ... 10, with\n"
    "    h * (max_breaks + 1) <= T.\n"
    "trim : {0.05, 0.10, 0.15, 0.20, 0.25}, default 0.15\n"
    "    Minimal regime length h = ceil(trim * T); only the tabulated values\n"
    "    have critical values.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"n_breaks\" (int): the chosen number of breaks.\n"
    "    \"break_dates\" (uint64 array, n_breaks): 0-based last observation of\n"
    "    each regime before a break.\n"
    "    \"sup_f_seq\", \"sup_f_crit\" (float64 arrays, max_breaks): supF(l+1|l)\n"
    "    and its 5 % critical value for l = 0 ... max_breaks - 1.\n"
    "    \"ssr_path\" (float64 array, max_breaks + 1): least SSR with m breaks.\n"
    "    \"break_dates_by_m\" (list of max_breaks lists of int): the best m dates.\n"
    "    \"regime_starts\", \"regime_ends\" (uint64 arrays, n_breaks + 1).\n"
    "    \"params\", \"bse\" (lists of n_breaks + 1 lists of q floats): OLS\n"
    "    coefficients and non-robust standard errors per regime.\n"
    "    \"regime_ssr\" (float64 array, n_breaks + 1).\n"
    "    \"ci_lower_90\", \"ci_upper_90\", \"ci_lower_95\", \"ci_upper_95\"\n"
    "    (uint64 arrays, n_breaks): break-date interval bounds.\n"
    "    \"ci_scale\" (float64 array, n_breaks): delta' Q delta / sigma^2.\n"
    "    \"h\" (int): the minimal regime length.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Bad data or trim as for sup_f_test, trim off the tabulated grid,\n"
    "    max_breaks outside 1 ... 10 or infeasible, a design singular on some\n"
    "    stretch of h observations, an exact fit, or identical coefficients\n"
    "    on both sides of a chosen break.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Results agree with exhaustive enumeration of the partitions with\n"
    "segment-wise least squares to 1e-8 (dates exactly). The intervals assume\n"
    "the same regressor moments Q = X'X/T and error variance\n"
    "sigma^2 = SSR / (T - (m + 1) q) in all regimes.\n"
    "\n"
    "Cost: the SSR of every segment of at least h observations is stored,\n"
    "about (T - h)^2 / 2 doubles (roughly 70 MB at T = 5000, trim 0.15), and\n"
    "built in order T^2 q^3 operations; the dynamic programme adds order\n"
    "max_breaks T^2. Memory and time grow with the square of T.\n"
    "\n"
    "References\n"
    "----------\n"
    "Bai and Perron (1998), Econometrica 66(1), 47-78.\n"
    "Bai and Perron (2003), Journal of Applied Econometrics 18(1), 1-22.\n"
    "Bai (1997), Review of Economics and Statistics 79(4), 551-563.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> y = np.r_[np.zeros(60), 2 * np.ones(60)] + 0.5 * np.random.randn(120)\n"
    ">>> bai_perron(y, np.ones((120, 1)))[\"break_dates\"]\n"
    "array([59], dtype=uint64)",
    &py_bai_perron,
};

}  // namespace velkor::py
