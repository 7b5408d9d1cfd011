// Error type of velkor_connect: the generalized FEVD and the spillover table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_var/error.hpp"

namespace velkor::connect {

// Every failure of the generalized FEVD and the spillover table is reported as this type. The
// tests compare the factory message text verbatim, so changing a format string changes their
// expected strings.
class ConnectError : public velkor::Error {
 public:
  // Kind lets callers branch on the failure without parsing what(). Var marks errors raised in the
  // VAR layer and rewrapped by var().
  enum class Kind { Var, DimensionMismatch, InvalidArgument, NonFinite, NotPositive };

  // Wraps a VAR-layer error at the library boundary.
  static ConnectError var(const var::VarError& inner) {
    return ConnectError(Kind::Var, fmt::format("VAR layer failure: {}", inner.what()));
  }
  // expected and got are printed as unsigned 64-bit counts, so callers cast Index values before
  // passing them.
  static ConnectError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return ConnectError(Kind::DimensionMismatch,
                        fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static ConnectError invalid_argument(std::string_view message) {
    return ConnectError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static ConnectError non_finite(std::string_view what) {
    return ConnectError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static ConnectError not_positive(std::string_view quantity) {
    return ConnectError(Kind::NotPositive, fmt::format("quantity is not positive: {}", quantity));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so instances come only from the factories, which keep kind and message paired.
  ConnectError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::connect
