/*
 * Rebuilds the fitted ARMA state-space model from the stored parameters and runs the univariate
 * Kalman filter over the differenced series, both to forecast and to standardise one-step errors.
 * forecast then extends the last filtered ARMA state with d level states, seeded from tails, so
 * that repeated prediction integrates the differenced forecasts back into units of y. conf_int
 * turns the resulting means and standard errors into symmetric normal intervals. model, forecast
 * and residuals each rebuild the model and rerun the filter from params and differenced; nothing
 * is cached between calls.
 */
#include "velkor_arima/results.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "velkor_arima/error.hpp"
#include "velkor_arima/ssm.hpp"
#include "velkor_ssm/dense.hpp"
#include "velkor_ssm/error.hpp"
#include "velkor_ssm/filter.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::arima {

namespace {

// Views w as an n x 1 matrix over its own storage for the filter, and rethrows any state-space
// failure as ArimaError::state_space.
ssm::FilterOutput run_filter(const ssm::LinearGaussianSSM& model, const Vector& w) {
  const Eigen::Map<const Matrix> y(w.data(), w.size(), 1);
  try {
    return ssm::filter_univariate(model, y);
  } catch (const ssm::SsmError& e) {
    throw ArimaError::state_space(e);
  }
}

}  // namespace

ssm::LinearGaussianSSM ArimaResults::model() const {
  const ArimaParams prm = spec.unpack(params);
  return arma_ssm(prm.ar, prm.ma, prm.sigma2, prm.constant);
}

ArimaForecast ArimaResults::forecast(std::uint64_t h) const {
  if (h == 0) throw ArimaError::invalid_argument("forecast requires steps >= 1");
  ArimaForecast out;
  // Rejects a horizon the vectors cannot hold before reserve is attempted.
  if (h > out.mean.max_size()) throw std::bad_alloc();
  out.mean.reserve(static_cast<std::size_t>(h));
  out.se.reserve(static_cast<std::size_t>(h));

  const ssm::LinearGaussianSSM mod = model();
  const ssm::FilterOutput fo = run_filter(mod, differenced);
  // Forecasts start from the filtered state after the final observation, so the filter must have
  // produced at least one state.
  const std::size_t last = fo.filtered_states.size() - 1;
  const Index m = static_cast<Index>(mod.m());
  const auto d = static_cast<Index>(spec.d);
  const Index dim = m + d;
  // mu and sigma2 are read back from the arma_ssm layout, where c = (mu, 0, ...) and Q = sigma2.
  const double mu = mod.c()[0];
  const double sigma2 = mod.Q()(0, 0);

  // Augmented system: the ARMA state, then the levels l_0 (d^{d-1} y) .. l_{d-1} (y).
  Matrix t = Matrix::Zero(dim, dim);
  // Each level row copies the transition row that produces w_{t+1}, then adds levels 0..i, so for
  // d = 2: l0' = l0 + w', l1' = l1 + l0 + w'.
  t.topLeftCorner(m, m) = mod.T();
  for (Index i = 0; i < d; ++i) {
    t.block(m + i, 0, 1, m) = mod.T().row(0);
    for (Index j = 0; j <= i; ++j) t(m + i, m + j) = 1.0;
  }
  Vector r = Vector::Zero(dim);
  // The levels receive the same shock as w_{t+1}, whose loading in R is 1, hence the ones.
  r.head(m) = mod.R().col(0);
  r.tail(d).setOnes();
  Vector c = Vector::Zero(dim);
  // The intercept enters w_{t+1} and therefore every level built from it.
  c[0] = mu;
  c.tail(d).setConstant(mu);
  const Matrix rr = ssm::outer_scaled(sigma2, r, r);

  Vector s = Vector::Zero(dim);
  s.head(m) = fo.filtered_states[last];
  // tails runs from y up to d^{d-1} y while level j holds d^{d-1-j} y, hence the reversed index;
  // with y = {1, 4, 9, 16} and d = 2, tails is {16, 7}, giving l0 = 7 and l1 = 16.
  for (Index j = 0; j < d; ++j) s[m + j] = tails[static_cast<std::size_t>(d - 1 - j)];
  // The levels are known exactly, so only the ARMA block carries filtering uncertainty.
  Matrix p = Matrix::Zero(dim, dim);
  p.topLeftCorner(m, m) = fo.filtered_pstar[last];
  // With d = 0 the first ARMA state is w itself, which equals y; otherwise the last level is y.
  const Index reported = d == 0 ? 0 : dim - 1;

  Vector s_next(dim);
  Matrix tmp(dim, dim);
  for (std::uint64_t step = 0; step < h; ++step) {
    // One prediction step per horizon: s becomes c + t s.
    ssm::mat_vec_into(t, s, s_next);
    for (Index i = 0; i < dim; ++i) s[i] = c[i] + s_next[i];
    // p becomes t p t' plus the innovation term, then is symmetrised so rounding cannot make it
    // drift from symmetry over long horizons.
    ssm::sandwich_into(t, p, tmp, p);
    p += rr;
    ssm::symmetrize_in_place(p);
    out.mean.push_back(s[reported]);
    const double v = p(reported, reported);
    // A variance driven to zero or slightly below by rounding reports a standard error of 0
    // instead of NaN.
    out.se.push_back(v > 0.0 ? std::sqrt(v) : 0.0);
  }
  return out;
}

// Observation Z = e_1 and H = 0, so the prediction of w_t is the first predicted state and F_t is
// the (0, 0) entry of its predicted covariance.
std::vector<double> ArimaResults::residuals() const {
  const ssm::LinearGaussianSSM mod = model();
  const ssm::FilterOutput fo = run_filter(mod, differenced);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(differenced.size()));
  for (Index t = 0; t < differenced.size(); ++t) {
    const auto tt = static_cast<std::size_t>(t);
    const double v = differenced[t] - fo.predicted_states[tt](0, 0);
    const double f = fo.predicted_pstar[tt](0, 0);
    // A non-positive or non-finite F_t would make the division meaningless, so it throws instead.
    if (!(std::isfinite(f) && f > 0.0)) throw ArimaError::non_finite("one-step prediction variance F_t");
    out.push_back(v / std::sqrt(f));
  }
  return out;
}

std::vector<std::pair<double, double>> ArimaForecast::conf_int(double alpha) const {
  if (!(alpha > 0.0 && alpha < 1.0)) throw ArimaError::invalid_argument("conf_int requires 0 < alpha < 1");
  double z = 0.0;
  try {
    // For alpha = 0.05 this is the 0.975 normal quantile, about 1.96.
    z = stats::inv_norm_cdf(1.0 - alpha / 2.0);
  } catch (const stats::StatsError& e) {
    throw ArimaError::distribution(e);
  }
  // Mismatched mean and se lengths yield intervals only for the shorter of the two.
  const std::size_t count = std::min(mean.size(), se.size());
  std::vector<std::pair<double, double>> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(mean[i] - z * se[i], mean[i] + z * se[i]);
  return out;
}

}  // namespace velkor::arima
