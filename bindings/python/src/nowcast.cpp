// Python functions of velkor_nowcast.
#include <cmath>
#include <optional>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_nowcast/news.hpp"
#include "velkor_nowcast/twostep.hpp"

namespace velkor::py {
namespace {

// Rows before the first row holding a NaN or an infinite cell.
Index leading_balanced_rows(const Matrix& data) {
  // Scans row by row, so a 10 x 3 panel whose first non-finite cell sits at row 7 gives 7 even if
  // rows 8 and 9 are finite again; a panel with no rows gives 0.
  for (Index t = 0; t < data.rows(); ++t)
    for (Index j = 0; j < data.cols(); ++j)
      if (!std::isfinite(data(t, j))) return t;
  return data.rows();
}

// Stacks each vector as one row of a v.size() x width matrix; width is passed in so an empty list
// still yields a 0 x width matrix, and every vector must hold exactly width entries for the row
// assignment.
Matrix rows_of(const std::vector<Vector>& v, Index width) {
  Matrix m(static_cast<Index>(v.size()), width);
  for (std::size_t t = 0; t < v.size(); ++t) m.row(static_cast<Index>(t)) = v[t].transpose();
  return m;
}

// Every argument is read before method is checked, so a malformed data argument is reported ahead
// of an unknown method; method="mle" with more than one factor is refused before any fitting.
PyObject* py_dfm_nowcast(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t n_factors = a.u64("n_factors", 1);
  const std::uint64_t factor_order = a.u64("factor_order", 2);
  const std::string method = a.str("method", "two_step");
  const bool mle = method == "mle";
  if (!mle && method != "two_step") unknown_option("method", method, "\"two_step\" or \"mle\"");
  if (mle && n_factors != 1) throw ValueError("method=\"mle\" supports a single factor only (n_factors=1)");

  // Training uses only the rows before the first non-finite cell, e.g. rows 0 to 6 when row 7
  // holds the first NaN, while nowcast_panel below receives the full panel including those ragged
  // rows.
  const Matrix train = data.topRows(leading_balanced_rows(data));
  const nowcast::Nowcaster nc = mle ? nowcast::Nowcaster::fit_mle(train, factor_order)
                                    : nowcast::Nowcaster::fit_two_step(train, n_factors, factor_order);
  nowcast::NowcastResult res = nc.nowcast_panel(data);
  // r comes from the fitted model, not from the n_factors argument, and fixes the column count of
  // smoothed_factors even when the smoothing holds no rows.
  const Index r = static_cast<Index>(nc.n_factors());
  Dict d;
  // res.nowcast and res.edge_factor are moved into the arrays, so res must not be read after this
  // chain.
  d.set("nowcast", array(std::move(res.nowcast)))
      .set("edge_factor", array(std::move(res.edge_factor)))
      .put("loglik", res.loglik)
      .put("fit_loglik", nc.fit_loglik())
      .set("smoothed_factors", mat_to_vec2(rows_of(nc.fit_smoothing().factors, r)))
      .put("n_factors", nc.n_factors())
      .put("factor_order", nc.factor_order());
  return d.release();
}

// Only the two-step estimator is used here, fitted on the leading balanced block of old_vintage
// alone; new_vintage enters only through the decomposition.
PyObject* py_dfm_news(Args& a) {
  const Matrix old_vintage = a.matrix("old_vintage");
  const Matrix new_vintage = a.matrix("new_vintage");
  const std::uint64_t target_series = a.u64("target_series", 0);
  // target_period has no default value, so None from Python selects the last-row default worked
  // out below.
  const std::optional<std::uint64_t> target_period = a.opt_u64("target_period");
  const std::uint64_t n_factors = a.u64("n_factors", 1);
  const std::uint64_t factor_order = a.u64("factor_order", 2);

  const Matrix train = old_vintage.topRows(leading_balanced_rows(old_vintage));
  const nowcast::Nowcaster nc = nowcast::Nowcaster::fit_two_step(train, n_factors, factor_order);
  // The default target period is the last row of old_vintage, e.g. 23 for 24 rows; the rows == 0
  // test keeps the unsigned rows - 1 from wrapping round when the panel is empty.
  const std::uint64_t rows = static_cast<std::uint64_t>(old_vintage.rows());
  const nowcast::NewsDecomposition nd =
      nowcast::news_decomposition_at(nc.params(), nc.center(), nc.scale(), old_vintage, new_vintage, target_series,
                                     target_period.value_or(rows == 0 ? 0 : rows - 1));
  // Each contribution becomes its own dict, kept in the order nd.contributions holds them; each
  // Ref owns the dict released from cd until list takes the whole vector.
  std::vector<Ref> items;
  items.reserve(nd.contributions.size());
  for (const nowcast::NewsContribution& c : nd.contributions) {
    Dict cd;
    cd.put("series", c.series)
        .put("period", c.period)
        .put("actual", c.actual)
        .put("forecast", c.forecast)
        .put("news", c.news)
        .put("weight", c.weight)
        .put("contribution", c.contribution);
    items.emplace_back(cd.release());
  }
  Dict d;
  d.put("target_series", nd.target_series)
      .put("target_period", nd.target_period)
      .put("old_nowcast", nd.old_nowcast)
      .put("new_nowcast", nd.new_nowcast)
      .put("total_revision", nd.total_revision)
      .set("contributions", list(std::move(items)));
  return d.release();
}

}  // namespace

// The trailing 1 equals the number of leading parameters without a default (data); the doc opens
// with the signature, "--" and a blank line, the form CPython turns into __text_signature__ for
// inspect.signature.
const Function dfm_nowcast{
    {"dfm_nowcast", {"data", "n_factors", "factor_order", "method"}, 1},
    "dfm_nowcast(data, n_factors=1, factor_order=2, method=\"two_step\")\n--\n\n"
    "Dynamic factor model nowcast of a panel with a ragged edge.\n"
    "\n"
    "The model is x_t = L f_t + e_t, e_t ~ N(0, diag(R)), with the r =\n"
    "`n_factors` factors following a VAR(p), p = `factor_order`, put in\n"
    "companion state-space form with a stationary initial state.\n"
    "\n"
    "`data` is a T x N panel (one period per row, oldest first) in which NaN\n"
    "marks a value not yet released. The model is estimated on the leading\n"
    "balanced block: the rows before the first row holding a NaN. Then the\n"
    "Kalman filter and smoother run over the full panel, using exactly the\n"
    "observations present at the edge, and the nowcast of every series is\n"
    "its common component at the last row (also where the last value is\n"
    "observed).\n"
    "\n"
    "method=\"two_step\" is the two-step estimator of Doz, Giannone and\n"
    "Reichlin (2011): principal components of the standardised block give\n"
    "the loadings and factors, R_i is the mean squared residual of the\n"
    "common component, and a VAR(p) without constant on the factors gives\n"
    "the factor dynamics (maximum-likelihood residual covariance).\n"
    "method=\"mle\" maximises the exact likelihood of a one-factor model on\n"
    "the centred (unscaled) block, with unit factor innovation variance and\n"
    "diagonal idiosyncratic variances, by Nelder-Mead then BFGS from the\n"
    "two-step estimate; it needs n_factors=1.\n"
    "\n"
    "Returns a dict:\n"
    "  nowcast           float64 array of N: nowcast of every series at the\n"
    "                    last row, data units\n"
    "  edge_factor       float64 array of r: smoothed factors at the last row\n"
    "  loglik            Gaussian log-likelihood of the whole panel (observed\n"
    "                    cells only) under the fitted model\n"
    "  fit_loglik        log-likelihood of the training block (standardised\n"
    "                    for two_step, centred for mle)\n"
    "  smoothed_factors  [t][k] smoothed factors of the training block\n"
    "  n_factors         r (1 for mle)\n"
    "  factor_order      p",
    &py_dfm_nowcast,
};

// Here the count is 2, for old_vintage and new_vintage; the parameter names listed are the same
// strings py_dfm_news reads from Args, so a rename has to change both.
const Function dfm_news{
    {"dfm_news", {"old_vintage", "new_vintage", "target_series", "target_period", "n_factors", "factor_order"}, 2},
    "dfm_news(old_vintage, new_vintage, target_series=0, target_period=None, n_factors=1, factor_order=2)\n--\n\n"
    "News decomposition of a nowcast revision (Banbura and Modugno 2014).\n"
    "\n"
    "`old_vintage` and `new_vintage` are two releases of the same T x N panel\n"
    "(same shape; one period per row; NaN = not yet released). The new one\n"
    "may only fill cells that are NaN in the old one. The two-step dynamic\n"
    "factor model of `dfm_nowcast` (r = `n_factors`, VAR order `factor_order`)\n"
    "is fitted on the balanced leading block of `old_vintage`, and both\n"
    "vintages are smoothed with those parameters. The fitted value of series\n"
    "`target_series` at row `target_period` (default: the last row) moves\n"
    "from the old to the new nowcast; the revision splits into one\n"
    "contribution per released cell, its news (actual value minus the old\n"
    "vintage's fitted value of the cell) times a weight from the Kalman\n"
    "smoother (the effect of one unit of news in that cell on the target).\n"
    "contribution = weight * news, and the contributions sum to the total\n"
    "revision up to rounding.\n"
    "\n"
    "Returns a dict:\n"
    "  target_series   the target series\n"
    "  target_period   the target row used\n"
    "  old_nowcast     fitted target value from the old vintage, data units\n"
    "  new_nowcast     fitted target value from the new vintage\n"
    "  total_revision  new_nowcast - old_nowcast\n"
    "  contributions   list of dicts, one per released cell in row-major order:\n"
    "                  series, period, actual, forecast, news, weight,\n"
    "                  contribution (weight and contribution in the target's\n"
    "                  units)",
    &py_dfm_news,
};

}  // namespace velkor::py
