/*
 * Fits the heterogeneous autoregression. transform checks every realized-variance value and puts
 * it on the chosen scale. har_rv builds the target and the daily, weekly and monthly regressors
 * from the transformed series. It then hands them to the shared least-squares engine for
 * coefficients and Bartlett HAC errors. R-squared is computed here from the engine's residuals, on
 * the transformed scale.
 */
#include "velkor_realized/har.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "velkor_hac/ols.hpp"

namespace velkor::realized::har {
namespace {

// With start = 22 the first target is t = 23, whose monthly window begins at x[0].
constexpr std::uint64_t kMinStart = 22;  // the monthly window reaches back 23 values

Vector transform(const Eigen::Ref<const Vector>& rv, HarVariant variant) {
  const Index n = rv.size();
  Vector x(n);
  for (Index i = 0; i < n; ++i) {
    const double v = rv[i];
    const auto ui = static_cast<std::uint64_t>(i);
    // The finiteness check runs before the sign checks, so a -inf in log-HAR raises non_finite
    // rather than bad_bar.
    if (!std::isfinite(v)) throw RealizedError::non_finite("HAR realized-variance series", v, ui);
    switch (variant) {
      case HarVariant::Level:
        x[i] = v;
        break;
      case HarVariant::Log:
        if (v <= 0.0) {
          throw RealizedError::bad_bar("log-HAR", ui, "realized variance must be strictly positive to take a log");
        }
        x[i] = std::log(v);
        break;
      case HarVariant::Sqrt:
        if (v < 0.0) {
          throw RealizedError::bad_bar("sqrt-HAR", ui,
                                       "realized variance must be non-negative to take a square root");
        }
        x[i] = std::sqrt(v);
        break;
    }
  }
  return x;
}

}  // namespace

HarFit har_rv(const Eigen::Ref<const Vector>& rv, const HarSpec& spec) {
  const auto n = static_cast<std::uint64_t>(rv.size());
  // n - 2 is formed only for n >= 2, so neither n nor start wraps.
  if (spec.start < kMinStart || n < 2 || spec.start > n - 2) throw RealizedError::har_burn_in(spec.start, n);
  const Vector x = transform(rv, spec.variant);

  // Example: n = 100 and start = 22 give first = 23 and m = 77 rows. Row 0 uses x[22] as target,
  // weekly x[17..21] and monthly x[0..21].
  const auto first = static_cast<Index>(spec.start + 1);
  const Index m = static_cast<Index>(n) - first;
  Vector y(m);
  // The column order fixes the order of params, bse and tvalues: constant, daily, weekly, monthly.
  std::vector<Vector> cols(4, Vector(m));
  for (Index r = 0; r < m; ++r) {
    const Index t = first + r;
    y[r] = x[t];
    cols[0][r] = 1.0;
    cols[1][r] = x[t - 1];
    double w = x[t - 6];
    for (Index j = t - 5; j <= t - 2; ++j) w += x[j];
    cols[2][r] = w / 5.0;
    double mo = x[t - 23];
    for (Index j = t - 22; j <= t - 2; ++j) mo += x[j];
    cols[3][r] = mo / 22.0;
  }

  HarFit out;
  try {
    const hac::OlsFit fit = hac::ols(y, cols);
    const hac::OlsInference inf = fit.inference(
        hac::SeType::hac(hac::HacKernel::Bartlett, spec.use_correction, static_cast<double>(spec.hac_maxlags)));
    out.params = fit.params;
    out.bse = inf.bse;
    out.tvalues = inf.tvalues;
    double mean = -0.0;
    for (Index r = 0; r < m; ++r) mean += y[r];
    mean /= static_cast<double>(m);
    double ssr = -0.0;
    double sst = -0.0;
    for (Index r = 0; r < m; ++r) {
      ssr += fit.resid[r] * fit.resid[r];
      const double d = y[r] - mean;
      sst += d * d;
    }
    // The mean is taken over the fitted rows only, not over the burn-in values.
    out.rsquared = 1.0 - ssr / sst;
  } catch (const hac::HacError& e) {
    throw RealizedError::hac(e);
  }
  out.nobs = static_cast<std::uint64_t>(m);
  return out;
}

}  // namespace velkor::realized::har
