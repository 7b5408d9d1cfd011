// Quantile local projections (Jordà 2005 projections fitted at quantiles, as
// in Linnemann and Winkler 2016), each fit by fit_one.
#include "velkor_quantile/lp.hpp"

#include <cmath>
#include <cstddef>

#include "velkor_quantile/qreg.hpp"

namespace velkor::quantile {

QuantileLpResult quantile_lp(const Vector& y, const Vector& shock, const std::vector<double>& taus,
                             std::uint64_t horizons, std::uint64_t n_lag_controls) {
  if (taus.empty()) throw QuantileError::no_taus();
  for (double tau : taus) {
    if (!(tau > 0.0 && tau < 1.0)) throw QuantileError::invalid_tau(tau);
  }
  const auto t_len = static_cast<std::uint64_t>(y.size());
  if (t_len == 0) throw QuantileError::empty_input("y");
  if (static_cast<std::uint64_t>(shock.size()) != t_len)
    throw QuantileError::dimension_mismatch("shock vs y", t_len, static_cast<std::uint64_t>(shock.size()));
  for (Index i = 0; i < y.size(); ++i) {
    if (!std::isfinite(y[i])) throw QuantileError::non_finite("y", static_cast<std::uint64_t>(i));
  }
  for (Index i = 0; i < shock.size(); ++i) {
    if (!std::isfinite(shock[i])) throw QuantileError::non_finite("shock", static_cast<std::uint64_t>(i));
  }

  const std::uint64_t p = n_lag_controls;
  // k = 2p + 2 in 128 bits: a huge lag count must not wrap.
  const unsigned __int128 k = static_cast<unsigned __int128>(p) * 2 + 2;
  QuantileLpResult out;
  out.taus = taus;
  out.irf.resize(taus.size());
  out.se.resize(taus.size());
  // The loop ends at the first horizon that leaves nobs <= k, which comes by
  // h = T at the latest, so a huge H costs nothing.
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t nobs = (p < t_len && h < t_len - p) ? t_len - p - h : 0;
    if (static_cast<unsigned __int128>(nobs) <= k) throw QuantileError::horizon_too_long(h, t_len, nobs, k);
    const auto rows = static_cast<Index>(nobs);
    const auto lags = static_cast<Index>(p);
    Vector yy(rows);
    Matrix x(rows, 2 * lags + 2);
    for (Index r = 0; r < rows; ++r) {
      const Index t = lags + r;
      yy[r] = y[t + static_cast<Index>(h)];
      x(r, 0) = shock[t];
      x(r, 1) = 1.0;
      for (Index l = 1; l <= lags; ++l) {
        x(r, 1 + l) = y[t - l];
        x(r, 1 + lags + l) = shock[t - l];
      }
    }
    for (std::size_t j = 0; j < taus.size(); ++j) {
      const QuantileFit fit = fit_one(yy, x, taus[j]);
      out.irf[j].push_back(fit.params[0]);
      out.se[j].push_back(fit.bse[0]);
    }
    out.horizons.push_back(h);
    if (h == horizons) break;
  }
  return out;
}

}  // namespace velkor::quantile
