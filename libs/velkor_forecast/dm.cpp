/*
 * Runs the Diebold-Mariano test with the Harvey-Leybourne-Newbold correction. Both entry points
 * validate the error pair and build the loss differentials d_t = L(e1_t) - L(e2_t). They then hand
 * these to from_differentials, which demeans them and gathers autocovariances of lags 0..h-1 with
 * uniform weights. The statistic and p-value follow from those autocovariances.
 */
#include "velkor_forecast/dm.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velkor_forecast/error.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_stats/student_t.hpp"

namespace velkor::forecast::dm {

namespace {

constexpr const char* kWhat = "Diebold-Mariano";

void validate(Series e1, Series e2, std::uint64_t h) {
  if (e1.size() != e2.size()) throw ForecastError::length_mismatch(kWhat, e1.size(), e2.size());
  const std::size_t n = e1.size();
  if (n < 2) throw ForecastError::insufficient_data(kWhat, n, 2);
  check_finite(kWhat, e1);
  check_finite(kWhat, e2);
  // h < n leaves every lag 0..h-1 at least one product.
  if (h == 0 || h >= n) throw ForecastError::invalid_dm_horizon(h, n);
}

// The test on validated loss differentials d (n >= 2, 1 <= h < n).
DmResult from_differentials(std::vector<double>& d, std::uint64_t h) {
  // A custom loss can turn finite errors into non-finite losses, so the differentials are checked
  // again.
  check_finite("Diebold-Mariano loss differential", d);
  const std::size_t n = d.size();
  double sum = 0.0;
  for (double v : d) sum += v;
  const double nd = static_cast<double>(n);
  const double mean = sum / nd;
  // Demeaned in place; the mean itself is kept in `mean` for the result.
  for (double& v : d) v -= mean;

  // gamma_k = sum_{t=k}^{n-1} d_t d_{t-k} / (n - k), each over its own n - k
  // products (not n). Four lags share a pass; each sum keeps index order.
  std::vector<double> gamma(h, 0.0);
  for (std::size_t k0 = 0; k0 < h; k0 += 4) {
    // Example: h = 6 gives a pass at k0 = 0 with 4 lanes and one at k0 = 4 with 2 lanes.
    const std::size_t lanes = std::min<std::size_t>(4, h - k0);
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    // Lags k0 + j start at t = k0 + j; the first few terms go lane by lane.
    for (std::size_t t = k0; t < std::min(n, k0 + lanes); ++t)
      for (std::size_t j = 0; k0 + j <= t; ++j) s[j] += d[t] * d[t - k0 - j];
    // From t = k0 + lanes on, every active lane has t - k0 - j >= 0, so this loop needs no bounds
    // test.
    for (std::size_t t = k0 + lanes; t < n; ++t) {
      const double dt = d[t];
      s[0] += dt * d[t - k0];
      if (lanes > 1) s[1] += dt * d[t - k0 - 1];
      if (lanes > 2) s[2] += dt * d[t - k0 - 2];
      if (lanes > 3) s[3] += dt * d[t - k0 - 3];
    }
    for (std::size_t j = 0; j < lanes; ++j) gamma[k0 + j] = s[j] / static_cast<double>(n - k0 - j);
  }
  // gamma[0] is the mean square of the demeaned differentials, so zero means they are constant.
  if (gamma[0] <= 0.0) throw ForecastError::zero_loss_variance();
  double acc = gamma[0];
  for (std::size_t k = 1; k < h; ++k) acc += 2.0 * gamma[k];
  // Variance of the mean. Rectangular weights can make it negative, for example gamma0 = 1 with
  // gamma1 = -0.6 gives acc = -0.2.
  const double v = acc / nd;
  if (v <= 0.0) throw ForecastError::non_positive_dm_variance(v);

  DmResult r;
  r.n = n;
  r.h = h;
  r.mean_loss_diff = mean;
  r.lrv = v;
  r.dm_stat = mean / std::sqrt(v);
  const double hd = static_cast<double>(h);
  // Example: n = 10, h = 1 gives sqrt((10 + 1 - 2 + 0) / 10) = sqrt(0.9), about 0.949 times
  // dm_stat.
  r.hln_stat = std::sqrt((nd + 1.0 - 2.0 * hd + hd * (hd - 1.0) / nd) / nd) * r.dm_stat;
  try {
    // n >= 2 keeps the degrees of freedom at 1 or more.
    r.p_value = 2.0 * stats::StudentT(nd - 1.0).sf(std::abs(r.hln_stat));
  } catch (const stats::StatsError& e) {
    throw ForecastError::distribution(e);
  }
  return r;
}

}  // namespace

DmResult dm_test_with_loss(Series e1, Series e2, std::uint64_t h, const std::function<double(double)>& loss) {
  validate(e1, e2, h);
  std::vector<double> d(e1.size());
  // The loss is applied to each error separately, and the two results are then subtracted.
  for (std::size_t t = 0; t < d.size(); ++t) d[t] = loss(e1[t]) - loss(e2[t]);
  return from_differentials(d, h);
}

DmResult dm_test(Series e1, Series e2, std::uint64_t h, Loss loss) {
  validate(e1, e2, h);
  std::vector<double> d(e1.size());
  if (loss == Loss::Squared) {
    for (std::size_t t = 0; t < d.size(); ++t) d[t] = e1[t] * e1[t] - e2[t] * e2[t];
  } else {
    for (std::size_t t = 0; t < d.size(); ++t) d[t] = std::abs(e1[t]) - std::abs(e2[t]);
  }
  return from_differentials(d, h);
}

}  // namespace velkor::forecast::dm
