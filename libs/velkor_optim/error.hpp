// Error type of velkor_optim.
#pragma once

#include <cstdint>
#include <string>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::optim {

// Invalid options and inputs of the minimisers, the line search and the
// transforms. Callers wrap it with a prefix of their own.
class OptimError : public velkor::Error {
 public:
  // Kind lets callers tell failures apart without parsing the message, and each factory below sets
  // exactly one Kind.
  enum class Kind { InvalidOption, Empty, DimensionMismatch, NonFinite, OutOfDomain, NonStationaryAr };

  // The value is printed as a double, so integer options are passed converted, for example 0.0 for
  // a zero max_evals.
  static OptimError invalid_option(const char* name, double value, const char* requirement) {
    return {Kind::InvalidOption, fmt::format("invalid option `{}` = {}: requires {}", name, value, requirement)};
  }
  static OptimError empty(const char* name) {
    return {Kind::Empty, fmt::format("input `{}` must not be empty", name)};
  }
  static OptimError dimension_mismatch(const char* name, std::uint64_t expected, std::uint64_t got) {
    return {Kind::DimensionMismatch,
            fmt::format("dimension mismatch in `{}`: expected {}, got {}", name, expected, got)};
  }
  static OptimError non_finite(const char* name) {
    return {Kind::NonFinite, fmt::format("input `{}` contains NaN or infinity", name)};
  }
  static OptimError out_of_domain(const char* name, double value, const char* requirement) {
    return {Kind::OutOfDomain,
            fmt::format("argument `{}` = {} outside domain: requires {}", name, value, requirement)};
  }
  // The message states the rule as a modulus below 1 at the given lag.
  static OptimError non_stationary_ar(std::uint64_t lag, double value) {
    return {Kind::NonStationaryAr,
            fmt::format("AR coefficients are not stationary: partial autocorrelation at lag {} is {} "
                        "(modulus must be < 1)",
                        lag, value)};
  }

  // This is the only way to read the category once the error is caught as velkor::Error.
  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so an OptimError can only be made through the factories, which
  // pair each Kind with its message format.
  OptimError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::optim
