// Error type of velkor_quantile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::quantile {

// Every failure of the quantile library. Errors of the least-squares and
// special-function layers are wrapped with a prefix naming that layer.
class QuantileError : public velkor::Error {
 public:
  // There is one tag per factory below, so callers can branch on kind() instead of parsing the
  // message text.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NonFinite,
    NoTaus,
    InvalidTau,
    TausNotIncreasing,
    TooFewObservations,
    HorizonTooLong,
    ZeroHorizon,
    Bandwidth,
    Hac,
    Stats,
    Singular,
  };

  // what names the offending input, for example "y" or "design columns".
  static QuantileError empty_input(std::string_view what) {
    return QuantileError(Kind::EmptyInput,
                         fmt::format("empty input: {}; supply at least one observation per series and at least "
                                     "one design column",
                                     what));
  }
  // The expected length comes first and the length actually found second. growth_at_risk passes
  // len(y), then the condition series' length.
  static QuantileError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return QuantileError(Kind::DimensionMismatch,
                         fmt::format("dimension mismatch: {} (expected length {}, got {}); every design column and "
                                     "condition series must align with the outcome observation for observation",
                                     what, expected, got));
  }
  // index is the zero-based position of the first non-finite value found in that series.
  static QuantileError non_finite(std::string_view what, std::uint64_t index) {
    return QuantileError(Kind::NonFinite,
                         fmt::format("non-finite value (NaN or infinity) in {} at index {}; the quantile estimators "
                                     "do not skip missing values silently — clean or drop the affected "
                                     "observations first",
                                     what, index));
  }
  static QuantileError no_taus() {
    return QuantileError(Kind::NoTaus,
                         "no quantile levels supplied; pass at least one tau in the open interval (0, 1), e.g. "
                         "[0.05, 0.5, 0.95]");
  }
  // Callers use the test !(tau > 0 && tau < 1), which also routes a NaN tau here, so the message
  // can print nan.
  static QuantileError invalid_tau(double tau) {
    return QuantileError(Kind::InvalidTau,
                         fmt::format("invalid quantile level tau = {}; every tau must lie strictly inside (0, 1) — "
                                     "the 0th and 100th percentiles are the sample extremes, not regression "
                                     "quantiles",
                                     tau));
  }
  // taus[i] <= taus[i - 1], i >= 1.
  static QuantileError taus_not_increasing(std::uint64_t i) {
    // Callers pass the index of the later level of the failing pair. For taus [0.1, 0.5, 0.5], i =
    // 2 and the text reads taus[2] <= taus[1]. i must be at least 1 or i - 1 wraps.
    return QuantileError(Kind::TausNotIncreasing,
                         fmt::format("quantile levels must be strictly increasing for growth-at-risk, but "
                                     "taus[{}] <= taus[{}]; sort the taus (and drop duplicates) so the rearranged "
                                     "quantile curve and the current risk read are well defined",
                                     i, i - 1));
  }
  // quantile_regression passes n and the number of design columns, and throws when n <= k.
  static QuantileError too_few_observations(std::uint64_t n, std::uint64_t k) {
    return QuantileError(Kind::TooFewObservations,
                         fmt::format("n = {} observations with k = {} parameters leaves no room to fit the quantile "
                                     "regression (requires n > k); supply a longer series or drop regressors",
                                     n, k));
  }
  // k may exceed 2**64 - 1 when it is computed from a huge lag count.
  static QuantileError horizon_too_long(std::uint64_t horizon, std::uint64_t length, std::uint64_t nobs,
                                        unsigned __int128 k) {
    // The argument order (horizon, length, nobs, k) differs from the order in the text (horizon,
    // nobs, length, k). The format string maps each one to its place. k is passed as a 128-bit
    // value so that 2p + 2 in quantile_lp cannot wrap.
    return QuantileError(Kind::HorizonTooLong,
                         fmt::format("horizon {} leaves nobs = {} usable observations from a series of length {}, "
                                     "but the design carries k = {} parameters (requires nobs > k); lower the "
                                     "maximum horizon, reduce the lag controls, or supply a longer series",
                                     horizon, nobs, length, k));
  }
  // This is the first check in growth_at_risk, so it wins over every other input error.
  static QuantileError zero_horizon() {
    return QuantileError(Kind::ZeroHorizon,
                         "growth-at-risk requires horizon >= 1: at horizon = 0 the 'h-ahead outcome' is the "
                         "regressand itself and the risk read is not a forecast; pass the number of periods ahead "
                         "you want the conditional quantiles for");
  }
  // reason is one of the three fixed texts in qreg.cpp. It names which of the offset, scale or
  // density tests failed.
  static QuantileError bandwidth(double tau, std::uint64_t n, std::string_view reason) {
    return QuantileError(Kind::Bandwidth,
                         fmt::format("cannot form the Powell-sandwich bandwidth at tau = {} with n = {}: {}; use a "
                                     "less extreme tau, a longer sample, or check that the outcome is not "
                                     "(near-)constant",
                                     tau, n, reason));
  }
  // Only the inner message text is kept. The inner error's kind is not carried over, so callers
  // see Kind::Hac.
  static QuantileError hac(const ::velkor::hac::HacError& inner) {
    return QuantileError(Kind::Hac, fmt::format("weighted least-squares step error: {}", inner.what()));
  }
  // Raised through ppf in qreg.cpp when the normal quantile function throws.
  static QuantileError stats(const ::velkor::stats::StatsError& inner) {
    return QuantileError(Kind::Stats, fmt::format("normal quantile evaluation error: {}", inner.what()));
  }
  // label names the matrix that failed: the design cross-moment or the sandwich diagonal.
  static QuantileError singular(std::string_view label) {
    return QuantileError(Kind::Singular,
                         fmt::format("{}: matrix is numerically singular; common causes are collinear design "
                                     "columns or a duplicated condition series",
                                     label));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so instances come only from the factories, and each kind always
  // carries its matching message.
  QuantileError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::quantile
