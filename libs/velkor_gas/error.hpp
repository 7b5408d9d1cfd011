// Error type of velkor_gas: the GAS(1,1) volatility filter, fit and forecast.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::gas {

class GasError : public velkor::Error {
 public:
  // One kind per factory, so callers can branch on kind() without parsing the message.
  enum class Kind { InvalidParameter, NonFinite, InsufficientData, ZeroHorizon, Optim };

  static GasError invalid_parameter(std::string_view name, double value, std::string_view requirement) {
    // For example, invalid_parameter("b", 1.0, "0 <= b < 1 (finite)") gives "invalid parameter b =
    // 1: requires 0 <= b < 1 (finite)".
    return GasError(Kind::InvalidParameter,
                    fmt::format("invalid parameter {} = {}: requires {}", name, value, requirement));
  }
  static GasError non_finite(std::string_view what) {
    return GasError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static GasError insufficient_data(std::uint64_t n, std::uint64_t required) {
    return GasError(Kind::InsufficientData,
                    fmt::format("insufficient data: {} observations, at least {} required", n, required));
  }
  static GasError zero_horizon() { return GasError(Kind::ZeroHorizon, "forecast horizon must be at least 1"); }
  // Wraps an OptimError of velkor_optim.
  static GasError optim(const velkor::Error& inner) {
    // Keeps only the inner error's message text, behind a prefix; the inner kind is not carried
    // over.
    return GasError(Kind::Optim, fmt::format("optimization failure: {}", inner.message()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every GasError comes from a static factory whose kind matches its message.
  GasError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::gas
