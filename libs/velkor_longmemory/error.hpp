// Error type of velkor_longmemory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_spectral/error.hpp"

namespace velkor::longmemory {

// Every failure of fractional differencing and the memory estimators. Errors
// of the periodogram, least-squares and minimiser layers are wrapped with a
// prefix naming the layer.
class LongMemoryError : public velkor::Error {
 public:
  // Lets callers branch on the failure category without parsing the message. The last three kinds
  // wrap errors raised by lower layers.
  enum class Kind {
    EmptyInput,
    NonFinite,
    InvalidArgument,
    InvalidBandwidth,
    NonPositiveOrdinate,
    NotInterior,
    Periodogram,
    Ols,
    Optim,
  };

  // The constructor is private, so these factories are the only way to build the error. Each one
  // pairs a Kind with its formatted message.
  static LongMemoryError empty_input(std::string_view name) {
    return {Kind::EmptyInput, fmt::format("empty input: {}; supply at least one observation", name)};
  }
  static LongMemoryError non_finite(std::string_view name) {
    return {Kind::NonFinite,
            fmt::format("non-finite value (NaN or infinity) in {}; the long-memory estimators do not skip missing "
                        "values silently \u2014 clean the data first",
                        name)};
  }
  static LongMemoryError invalid_argument(std::string_view text) {
    return {Kind::InvalidArgument, fmt::format("invalid argument: {}", text)};
  }
  // Only reports the bounds; the caller does the check. For example, gph with n = 100 passes lower
  // = 3 and upper = 49, so m = 2 or m = 50 ends up here.
  static LongMemoryError invalid_bandwidth(std::uint64_t m, std::uint64_t n, std::uint64_t lower, std::uint64_t upper) {
    return {Kind::InvalidBandwidth,
            fmt::format("invalid bandwidth m = {} for a series of length n = {}: the number of low Fourier "
                        "frequencies must satisfy {} <= m <= {} (= (n-1)/2) so the log-periodogram regression is "
                        "identified and every ordinate is a strictly interior frequency below Nyquist",
                        m, n, lower, upper)};
  }
  // j is the 1-based Fourier index, as passed by low_frequency_periodogram.
  static LongMemoryError non_positive_ordinate(std::uint64_t j) {
    return {Kind::NonPositiveOrdinate,
            fmt::format("periodogram ordinate at Fourier frequency j = {} is non-positive; its logarithm is "
                        "undefined \u2014 the series is degenerate at that frequency, supply a longer or less "
                        "degenerate series",
                        j)};
  }
  // The reason text is inserted in parentheses inside the fixed message.
  static LongMemoryError not_interior(std::string_view reason) {
    return {Kind::NotInterior,
            fmt::format("local-Whittle minimization did not reach a trustworthy interior optimum ({}); the memory "
                        "estimate cannot be reported",
                        reason)};
  }
  // Only the inner message from what() is kept, behind a prefix naming the layer. The inner
  // error's own kind is not preserved.
  static LongMemoryError periodogram(const spectral::SpectralError& inner) {
    return {Kind::Periodogram, fmt::format("periodogram layer error: {}", inner.what())};
  }
  static LongMemoryError ols(const hac::HacError& inner) {
    return {Kind::Ols, fmt::format("OLS layer error: {}", inner.what())};
  }
  static LongMemoryError optim(const optim::OptimError& inner) {
    return {Kind::Optim, fmt::format("optimization layer error: {}", inner.what())};
  }

  // The category chosen by the factory that built this error.
  Kind kind() const noexcept { return kind_; }

 private:
  // The message is moved into velkor::Error, which holds it for what().
  LongMemoryError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::longmemory
