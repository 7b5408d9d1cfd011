/*
 * Fits one least-squares regression per horizon h from 0 to H: y at t + p + h on a constant, the
 * scores at t + p and p lags of y. Each fit keeps the score coefficients, their K x K Bartlett HAC
 * covariance block and their standard errors, one entry per horizon in every output vector. All
 * inputs are validated once before the loop. The loop ends after horizon H, or earlier by throwing
 * when a horizon leaves too few rows.
 */
#include "velkor_funcshock/flp.hpp"

#include <cmath>
#include <limits>

#include "velkor_hac/ols.hpp"

namespace velkor::funcshock {

FlpFit flp(const Vector& y, const Eigen::Ref<const Matrix>& scores, std::uint64_t horizons,
           std::uint64_t n_lag_controls, std::optional<std::uint64_t> hac_maxlags) {
  const auto t_len = static_cast<std::uint64_t>(y.size());
  if (t_len == 0) throw FuncShockError::empty_input("y (outcome)");
  if (scores.rows() == 0) throw FuncShockError::empty_input("scores (T x K)");
  if (static_cast<std::uint64_t>(scores.rows()) != t_len)
    throw FuncShockError::dimension_mismatch("scores rows vs y: one score vector per outcome observation", t_len,
                                             static_cast<std::uint64_t>(scores.rows()));
  if (scores.cols() == 0) throw FuncShockError::empty_input("scores (each row must contain at least one score)");
  for (Index t = 0; t < scores.rows(); ++t) {
    if (!scores.row(t).allFinite()) throw FuncShockError::non_finite("scores");
  }
  if (!y.allFinite()) throw FuncShockError::non_finite("y (outcome)");
  const std::uint64_t p = n_lag_controls;
  if (p >= t_len) throw FuncShockError::series_too_short(t_len, p);

  const Index kf = scores.cols();
  const auto lags = static_cast<Index>(p);
  // k counts the constant, the K scores and the p lags; for example K = 3 and p = 2 give 6.
  const std::uint64_t k = static_cast<std::uint64_t>(kf) + p + 1;
  FlpFit out;
  out.n_factors = static_cast<std::uint64_t>(kf);
  hac::WorkScope keep;  // the engine's large work storage serves every horizon
  // The loop ends by h = T - p at the latest, so a huge H costs nothing.
  for (std::uint64_t h = 0;; ++h) {
    // The comparison guards the unsigned subtraction against wrapping; for example T = 100, p = 2
    // and h = 5 give 93 rows.
    const std::uint64_t nobs = h < t_len - p ? t_len - p - h : 0;
    if (nobs <= k) throw FuncShockError::too_few_observations(h, nobs, k);
    const auto rows = static_cast<Index>(nobs);
    // Row i pairs the outcome y[p + h + i] with score row p + i and, for lag l, with y[p - l + i].
    Vector yy = y.segment(lags + static_cast<Index>(h), rows);
    Matrix x(rows, static_cast<Index>(k));
    x.col(0).setOnes();
    x.middleCols(1, kf) = scores.middleRows(lags, rows);
    for (Index l = 1; l <= lags; ++l) x.col(kf + l) = y.segment(lags - l, rows);
    // Without an explicit bandwidth the default widens with the horizon; for example h = 5 and p =
    // 2 give 7.
    const double bandwidth = static_cast<double>(hac_maxlags ? *hac_maxlags : h + p);
    Matrix cov;
    Vector beta;
    try {
      const hac::OlsFit fit = hac::ols(yy, std::move(x));
      // Block (1, 1, K, K) drops the constant's row and column and leaves the lag controls out.
      cov = fit.inference(hac::SeType::hac(hac::HacKernel::Bartlett, true, bandwidth)).cov.block(1, 1, kf, kf);
      beta = fit.params.segment(1, kf);
    } catch (const hac::HacError& e) {
      throw FuncShockError::hac(e);
    }
    Vector se(kf);
    for (Index j = 0; j < kf; ++j) {
      const double v = cov(j, j);
      // A NaN variance is no covariance at all: report NaN, not a zero error.
      se[j] = std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(std::max(v, 0.0));
    }
    out.horizons.push_back(h);
    out.betas.push_back(std::move(beta));
    out.covs.push_back(std::move(cov));
    out.se.push_back(std::move(se));
    out.nobs.push_back(nobs);
    // The break comes after horizon H is stored, so H + 1 fits are returned.
    if (h == horizons) break;
  }
  return out;
}

}  // namespace velkor::funcshock
