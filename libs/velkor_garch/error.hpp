// Error type of velkor_garch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_optim/error.hpp"

namespace velkor::garch {

// Every failure of the GARCH library. An optimiser error is wrapped with a
// prefix naming that layer.
class GarchError : public velkor::Error {
 public:
  // The category of the failure, so callers can branch on it without parsing the message.
  enum class Kind {
    InvalidSpec,
    InvalidParameter,
    DimensionMismatch,
    NonFinite,
    InsufficientData,
    SingularHessian,
    UnsupportedForecast,
    Optim,
  };

  // Each factory fixes one Kind and builds the text shown by what().
  static GarchError invalid_spec(std::string_view text) {
    return {Kind::InvalidSpec, fmt::format("invalid model specification: {}", text)};
  }
  static GarchError invalid_parameter(std::string_view name, double value, std::string_view requirement) {
    return {Kind::InvalidParameter, fmt::format("invalid parameter {} = {}: requires {}", name, value, requirement)};
  }
  static GarchError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return {Kind::DimensionMismatch, fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got)};
  }
  static GarchError non_finite(std::string_view what) {
    return {Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what)};
  }
  static GarchError insufficient_data(std::uint64_t n, std::uint64_t required) {
    return {Kind::InsufficientData,
            fmt::format("insufficient data: {} observations, at least {} required", n, required)};
  }
  // A fixed message with no details to format.
  static GarchError singular_hessian() {
    return {Kind::SingularHessian,
            "numerical Hessian is singular (flat or boundary optimum); standard errors unavailable"};
  }
  static GarchError unsupported_forecast(std::string_view text) {
    return {Kind::UnsupportedForecast, fmt::format("unsupported forecast: {}", text)};
  }
  // Only the inner error's what() text is kept, behind the "optimization failure:" prefix; the
  // OptimError object itself is not stored.
  static GarchError optim(const optim::OptimError& inner) {
    return {Kind::Optim, fmt::format("optimization failure: {}", inner.what())};
  }

  // Set once in construction and never changed.
  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every GarchError comes from a factory and its Kind always matches the message
  // wording.
  GarchError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::garch
