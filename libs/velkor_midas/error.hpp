// Error type of velkor_midas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_optim/error.hpp"

namespace velkor::midas {

// Every failure of the weight functions, U-MIDAS and weighted MIDAS. Errors of
// the least-squares engine and of the minimiser are wrapped with a prefix.
class MidasError : public velkor::Error {
 public:
  // One kind for each factory below, so callers can branch on kind() without matching the message
  // text.
  enum class Kind {
    TooFewLags,
    InvalidHyperparameter,
    NonFinite,
    WeightsNotNormalizable,
    LengthMismatch,
    Ols,
    Nls,
  };

  // U-MIDAS with no lag columns reports "K = 0 ... needs at least 1". The message also states that
  // lags run from 1 to K.
  static MidasError too_few_lags(std::string_view what, std::uint64_t k, std::uint64_t need) {
    return {Kind::TooFewLags,
            fmt::format("{}: K = {} high-frequency lags is too few; needs at least {} (the weight functions are "
                        "defined over lags k = 1..=K)",
                        what, k, need)};
  }
  // The trailing underscore avoids `requires`, which is a keyword in C++20.
  static MidasError invalid_hyperparameter(std::string_view what, std::string_view name, double value,
                                           std::string_view requires_) {
    return {Kind::InvalidHyperparameter,
            fmt::format("{}: weight hyperparameter `{}` = {} is invalid; requires {}", what, name, value, requires_)};
  }
  // Both the offending value and its index are printed, so a NaN and an infinity can be told
  // apart.
  static MidasError non_finite(std::string_view what, double value, std::uint64_t index) {
    return {Kind::NonFinite,
            fmt::format("{}: contains a non-finite value ({}) at index {}; MIDAS estimators do not skip missing "
                        "values silently \u2014 align the calendar and drop or impute NaN/inf observations first",
                        what, value, index)};
  }
  // The message reports only the context string. normalize_log_weights raises it on empty input,
  // on any NaN, and on +inf log-weights.
  static MidasError weights_not_normalizable(std::string_view what) {
    return {Kind::WeightsNotNormalizable,
            fmt::format("{}: the unnormalized weights underflowed to zero or overflowed to non-finite mass, so "
                        "they cannot be normalized to sum one; the hyperparameters are numerically extreme",
                        what)};
  }
  // For example, a 5-row lag column against a 6-row target reads "expected length 6 but got 5".
  static MidasError length_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return {Kind::LengthMismatch,
            fmt::format("{}: expected length {} but got {}; the high-frequency block must span a whole number of "
                        "low-frequency periods aligned with the target",
                        what, expected, got)};
  }
  // Any error from the least-squares engine, including non-finite coefficients or standard errors,
  // surfaces under this kind with its inner text.
  static MidasError ols(const hac::HacError& inner) {
    return {Kind::Ols, fmt::format("U-MIDAS OLS fit failed: {}", inner.what())};
  }
  // Failures of the minimiser behind weighted MIDAS are wrapped here, with the optimiser's own
  // text kept.
  static MidasError nls(const optim::OptimError& inner) {
    return {Kind::Nls, fmt::format("weighted MIDAS NLS failed: {}", inner.what())};
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so each kind is reachable only through its factory.
  MidasError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::midas
