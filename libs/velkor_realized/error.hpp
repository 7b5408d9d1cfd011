// Error type of velkor_realized: realized measures, the BNS jump ratio, the
// range estimators and the HAR-RV regression.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::realized {

// Every failure of the library; each names the measure or input it concerns.
// The HAR transform errors reuse the bad-bar text. A HacError of the
// regression layer is wrapped with the "HAR OLS/HAC solve failed" prefix.
class RealizedError : public velkor::Error {
 public:
  enum class Kind { InsufficientObs, NonFinite, BadBar, HarBurnIn, ZeroVariation, Hac };

  static RealizedError insufficient_obs(std::string_view measure, std::uint64_t n, std::uint64_t required) {
    return RealizedError(Kind::InsufficientObs,
                         fmt::format("{}: series has {} intraday observations but needs at least {}; supply a "
                                     "finer grid or a longer sample",
                                     measure, n, required));
  }
  static RealizedError non_finite(std::string_view measure, double value, std::uint64_t index) {
    return RealizedError(Kind::NonFinite,
                         fmt::format("{}: contains a non-finite value ({}) at index {}; realized measures do not "
                                     "skip missing values silently \u2014 drop or impute NaN/inf observations first",
                                     measure, value, index));
  }
  static RealizedError bad_bar(std::string_view measure, std::uint64_t bar, std::string_view reason) {
    return RealizedError(Kind::BadBar,
                         fmt::format("{}: OHLC bar {} is inconsistent ({}); check the bar ordering (open, high, "
                                     "low, close) and that prices are strictly positive",
                                     measure, bar, reason));
  }
  static RealizedError har_burn_in(std::uint64_t start, std::uint64_t n) {
    return RealizedError(Kind::HarBurnIn,
                         fmt::format("HAR design: burn-in start = {} with an RV series of length {} leaves no "
                                     "estimation sample; the Corsi (2009) monthly regressor needs start >= 22 and "
                                     "at least one target row t in start+1 ..= n-1 (so n >= start + 2)",
                                     start, n));
  }
  static RealizedError zero_variation(std::string_view measure) {
    return RealizedError(Kind::ZeroVariation,
                         fmt::format("{}: realized variance or bipower variation is (numerically) zero, so the "
                                     "studentized jump ratio is undefined; the series carries no variation",
                                     measure));
  }
  // Wraps a HacError of velkor_hac.
  static RealizedError hac(const velkor::Error& inner) {
    return RealizedError(Kind::Hac, fmt::format("HAR OLS/HAC solve failed: {}", inner.message()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  RealizedError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::realized
