// Error type of velkor_regime: Markov-switching autoregression parameters,
// filter, smoother and EM fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::regime {

// One exception type for the regime library; kind() tells the failures apart, and the message
// carries the detail.
class RegimeError : public velkor::Error {
 public:
  enum class Kind {
    InvalidSpec,
    InvalidParameter,
    ColumnSum,
    DimensionMismatch,
    NonFinite,
    InsufficientData,
    Singular,
  };

  // reason is appended to a fixed prefix.
  static RegimeError invalid_spec(std::string_view reason) {
    return RegimeError(Kind::InvalidSpec, fmt::format("invalid model specification: {}", reason));
  }
  // value is printed as given; check_shape in model.cpp passes NaN when no single number is at
  // fault.
  static RegimeError invalid_parameter(std::string_view name, double value, std::string_view requirement) {
    return RegimeError(Kind::InvalidParameter,
                       fmt::format("invalid parameter {} = {}: requires {}", name, value, requirement));
  }
  // column is the transition matrix column index and sum is its total.
  static RegimeError column_sum(std::uint64_t column, double sum) {
    return RegimeError(Kind::ColumnSum,
                       fmt::format("transition matrix column {} sums to {}, not 1 (columns must be probability "
                                   "distributions)",
                                   column, sum));
  }
  static RegimeError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return RegimeError(Kind::DimensionMismatch,
                       fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static RegimeError non_finite(std::string_view name) {
    return RegimeError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", name));
  }
  // required is the minimum count; create passes order + 1.
  static RegimeError insufficient_data(std::uint64_t n, std::uint64_t required) {
    return RegimeError(Kind::InsufficientData,
                       fmt::format("insufficient data: {} observations, at least {} required", n, required));
  }
  // name identifies the system, for example "stationary distribution" or "M-step means".
  static RegimeError singular(std::string_view name) {
    return RegimeError(Kind::Singular, fmt::format("singular linear system: {}", name));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every RegimeError carries the kind chosen by its factory.
  RegimeError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::regime
