// Python functions of velkor_forecast: accuracy, theta_forecast, backtest,
// dm_test, gw_test and cw_test.
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_forecast/accuracy.hpp"
#include "velkor_forecast/backtest.hpp"
#include "velkor_forecast/benchmarks.hpp"
#include "velkor_forecast/cw.hpp"
#include "velkor_forecast/dm.hpp"
#include "velkor_forecast/error.hpp"
#include "velkor_forecast/gw.hpp"
#include "velkor_forecast/theta.hpp"

namespace velkor::py {
namespace {

using forecast::Series;

// Wraps the vector's data pointer and length as a Series for the forecast library calls below.
Series series(const Vector& v) { return Series(v.data(), static_cast<std::size_t>(v.size())); }

// Only actual and forecast are required. The in-sample series is converted only when it is given
// and not None, and an empty optional is passed on otherwise.
PyObject* py_accuracy(Args& a) {
  const Vector actual = a.vec1("actual");
  const Vector fc = a.vec1("forecast");
  const std::optional<Vector> insample = a.opt_vec1("insample");
  const std::uint64_t period = a.u64("period", 1);
  std::optional<Series> x;
  if (insample) x = series(*insample);
  // period is passed on even when insample is absent; its default of 1 applies only when the
  // caller omits it.
  const forecast::AccuracySummary r = forecast::accuracy_summary(series(actual), series(fc), x, period);
  Dict d;
  // The first three measures are always present. The others are optional in the summary and get
  // keys only when set, so the returned dict can lack 'mape', 'smape', 'mase' or 'rmsse' rather
  // than holding None.
  d.put("me", r.me).put("rmse", r.rmse).put("mae", r.mae);
  if (r.mape) d.put("mape", *r.mape);
  if (r.smape) d.put("smape", *r.smape);
  if (r.mase) d.put("mase", *r.mase);
  if (r.rmsse) d.put("rmsse", *r.rmsse);
  return d.release();
}

// steps has no default, but Args has already rejected a call missing it, because it is among the
// first two parameters.
PyObject* py_theta_forecast(Args& a) {
  const Vector y = a.vec1("y");
  const std::uint64_t steps = a.u64("steps");
  const std::uint64_t period = a.u64("period", 1);
  // The fourth argument, 2.0, is the theta coefficient; it is fixed here and not exposed to
  // Python.
  forecast::ThetaForecast r = forecast::theta_forecast_with(series(y), period, steps, 2.0);
  return array(std::move(r.forecast)).release();
}

// The built-in forecasters of backtest, by name; nullopt for an unknown one.
std::optional<forecast::Forecaster> builtin_forecaster(const std::string& name, std::uint64_t period) {
  // Each forecaster is called with a training window and a step count and returns only the point
  // forecasts; period is captured only by the two seasonal ones.
  constexpr double kLevel = 0.95;  // the intervals are computed and dropped
  if (name == "naive") return [](Series w, std::uint64_t s) { return forecast::naive(w, s, kLevel).point; };
  if (name == "drift") return [](Series w, std::uint64_t s) { return forecast::drift(w, s, kLevel).point; };
  if (name == "mean")
    return [](Series w, std::uint64_t s) { return forecast::historical_mean(w, s, kLevel).point; };
  if (name == "seasonal_naive")
    return [period](Series w, std::uint64_t s) { return forecast::seasonal_naive(w, period, s, kLevel).point; };
  if (name == "theta")
    return [period](Series w, std::uint64_t s) { return forecast::theta_forecast_with(w, period, s, 2.0).forecast; };
  return std::nullopt;
}

// Turns each inner vector into a Python list and collects them into a list of lists, in row order.
Ref lists(const std::vector<std::vector<double>>& rows) {
  std::vector<Ref> items;
  items.reserve(rows.size());
  for (const auto& row : rows) items.push_back(list(row));
  return list(std::move(items));
}

// y is the only required parameter, so Args has already refused a call without it; the remaining
// options take the defaults shown here.
PyObject* py_backtest(Args& a) {
  const std::string window = a.str("window", "expanding");
  const std::uint64_t train = a.u64("train", 20);
  const std::uint64_t horizon = a.u64("horizon", 1);
  const std::uint64_t refit_every = a.u64("refit_every", 1);
  const std::string name = a.str("forecaster", "naive");
  const std::uint64_t period = a.u64("period", 1);
  const std::uint64_t insample_period = a.u64("insample_period", 1);

  // Every option is checked before the series is copied.
  forecast::Backtest bt;
  if (window == "expanding") {
    bt.window = forecast::Window::expanding(train);
  } else if (window == "rolling") {
    bt.window = forecast::Window::rolling(train);
  } else {
    // unknown_option throws, so an unrecognised window never reaches the settings below.
    unknown_option("window", window, "\"expanding\" or \"rolling\"");
  }
  bt.horizon = horizon;
  bt.refit_every = refit_every;
  // validate runs on the finished settings, so horizon and refit_every are checked together with
  // the window before the forecaster name is looked up.
  bt.validate();
  const std::optional<forecast::Forecaster> forecaster = builtin_forecaster(name, period);
  // Unknown names are reported with the list of accepted ones, e.g. unknown forecaster "arima";
  // expected one of naive, drift, mean, seasonal_naive, theta.
  if (!forecaster) unknown_option("forecaster", name, "one of naive, drift, mean, seasonal_naive, theta");

  const Vector y = a.vec1("y");
  const forecast::BacktestResult r = bt.run(series(y), *forecaster);
  // insample_period sets the seasonal step of the scaling used by the scaled measures.
  const std::vector<forecast::AccuracyRow> table = r.accuracy_table(insample_period);

  std::vector<Ref> rows;
  rows.reserve(table.size());
  // Each accuracy row becomes one dict. Unlike accuracy(), every measure key is always written
  // here.
  for (const forecast::AccuracyRow& row : table) {
    Dict d;
    d.put("name", row.name)
        .put("me", row.me)
        .put("mse", row.mse)
        .put("rmse", row.rmse)
        .put("mae", row.mae)
        .put("mdae", row.mdae)
        .put("mape", row.mape)
        .put("smape", row.smape)
        .put("mase", row.mase)
        .put("rmsse", row.rmsse);
    rows.emplace_back(d.release());
  }
  Dict d;
  // n_origins repeats the length of origins; forecasts and targets are lists of lists, one inner
  // list per entry of r.forecasts and r.targets.
  d.set("origins", list(r.origins))
      .put("n_origins", static_cast<std::uint64_t>(r.origins.size()))
      .put("horizon", r.horizon)
      .set("forecasts", lists(r.forecasts))
      .set("targets", lists(r.targets))
      .set("accuracy", list(std::move(rows)));
  return d.release();
}

// h defaults to 1 and is passed to dm_test together with the chosen loss.
PyObject* py_dm_test(Args& a) {
  // The loss is refused before the arrays are copied.
  const std::string loss_name = a.str("loss", "squared");
  // Any value other than "squared" or "absolute" is rejected; the default is squared loss.
  forecast::dm::Loss loss = forecast::dm::Loss::Squared;
  if (loss_name == "absolute") {
    loss = forecast::dm::Loss::Absolute;
  } else if (loss_name != "squared") {
    unknown_option("loss", loss_name, "\"squared\" or \"absolute\"");
  }
  const Vector e1 = a.vec1("e1");
  const Vector e2 = a.vec1("e2");
  const std::uint64_t h = a.u64("h", 1);
  const forecast::dm::DmResult r = forecast::dm::dm_test(series(e1), series(e2), h, loss);
  Dict d;
  d.put("dm_stat", r.dm_stat).put("hln_stat", r.hln_stat).put("p_value", r.p_value).put("mean_loss_diff",
                                                                                        r.mean_loss_diff);
  return d.release();
}

// lrv_lags defaults to 0; the two loss series are required.
PyObject* py_gw_test(Args& a) {
  const Vector loss1 = a.vec1("loss1");
  const Vector loss2 = a.vec1("loss2");
  const std::uint64_t lrv_lags = a.u64("lrv_lags", 0);
  const forecast::gw::GwResult r = forecast::gw::gw_test(series(loss1), series(loss2), lrv_lags);
  Dict d;
  d.put("gw_stat", r.gw_stat).put("p_value", r.p_value).put("df", r.df);
  return d.release();
}

// All four series are required; lrv_lags defaults to 0.
PyObject* py_cw_test(Args& a) {
  const Vector e_small = a.vec1("e_small");
  const Vector e_large = a.vec1("e_large");
  const Vector yhat_small = a.vec1("yhat_small");
  const Vector yhat_large = a.vec1("yhat_large");
  const std::uint64_t lrv_lags = a.u64("lrv_lags", 0);
  const forecast::cw::CwResult r =
      forecast::cw::cw_test(series(e_small), series(e_large), series(yhat_small), series(yhat_large), lrv_lags);
  Dict d;
  d.put("cw_stat", r.cw_stat).put("p_value", r.p_value).put("mean_adj_diff", r.mean_adj_diff);
  return d.release();
}

}  // namespace

// Each Function pairs the name, the parameter names in positional order and the count of leading
// required parameters with a docstring and a body. The docstring begins with a signature line
// followed by "--" and a blank line, the form Python reads as the text signature. Here only e1 and
// e2 are required.
const Function dm_test{
    {"dm_test", {"e1", "e2", "h", "loss"}, 2},
    "dm_test(e1, e2, h=1, loss=\"squared\")\n--\n\n"
    "Diebold-Mariano test of equal predictive accuracy with the\n"
    "Harvey-Leybourne-Newbold small-sample correction.",
    &py_dm_test,
};

// loss1 and loss2 are required; lrv_lags is optional.
const Function gw_test{
    {"gw_test", {"loss1", "loss2", "lrv_lags"}, 2},
    "gw_test(loss1, loss2, lrv_lags=0)\n--\n\n"
    "Giacomini-White unconditional test of equal predictive ability\n"
    "(Giacomini-White 2006), chi-squared(1) on a loss differential.",
    &py_gw_test,
};

// The first four parameters are required.
const Function cw_test{
    {"cw_test", {"e_small", "e_large", "yhat_small", "yhat_large", "lrv_lags"}, 4},
    "cw_test(e_small, e_large, yhat_small, yhat_large, lrv_lags=0)\n--\n\n"
    "Clark-West test for nested-model equal predictive accuracy (Clark-West\n"
    "2007). One-sided; the null is that the small (nested) model is as good.",
    &py_cw_test,
};

// actual and forecast are required; insample and period are optional.
const Function accuracy{
    {"accuracy", {"actual", "forecast", "insample", "period"}, 2},
    "accuracy(actual, forecast, insample=None, period=1)\n--\n\n"
    "Forecast accuracy measures in one call.",
    &py_accuracy,
};

// y and steps are required; period is optional.
const Function theta_forecast{
    {"theta_forecast", {"y", "steps", "period"}, 2},
    "theta_forecast(y, steps, period=1)\n--\n\n"
    "Theta-method forecasts (Assimakopoulos-Nikolopoulos 2000), a stubbornly hard benchmark to beat: simple\n"
    "exponential smoothing plus half the least-squares trend, on a classically deseasonalised series when\n"
    "`period` > 1. Matches the Theta model of the usual reference implementations (theta = 2, automatic\n"
    "multiplicative or additive seasonal adjustment).",
    &py_theta_forecast,
};

// A required count of 1 makes y the only mandatory argument; every other option can be given by
// position or keyword.
const Function backtest{
    {"backtest", {"y", "window", "train", "horizon", "refit_every", "forecaster", "period", "insample_period"}, 1},
    "backtest(y, window=\"expanding\", train=20, horizon=1, refit_every=1, forecaster=\"naive\", period=1, "
    "insample_period=1)\n--\n\n"
    "Pseudo-out-of-sample backtest over a rolling or expanding window.\n"
    "\n"
    "Re-estimates `forecaster` along the series and evaluates horizons\n"
    "`1..=horizon` at every origin. `window` is `\"expanding\"` (training set\n"
    "grows from `train` observations) or `\"rolling\"` (fixed width `train`).\n"
    "`refit_every` sets the refit cadence. Built-in forecasters: `\"naive\"`,\n"
    "`\"drift\"`, `\"mean\"`, `\"seasonal_naive\"`, `\"theta\"` (`period` is used by\n"
    "the seasonal ones). Returns the origin indices, per-horizon `forecasts`\n"
    "and `targets`, and an `accuracy` table (ME/MSE/RMSE/MAE/MdAE, plus\n"
    "MAPE/sMAPE/MASE/RMSSE where defined) whose scaled measures use the\n"
    "first training window at `insample_period` \u2014 never the test sample.",
    &py_backtest,
};

}  // namespace velkor::py
