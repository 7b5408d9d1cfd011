// Error type of velkor_ml.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::ml {

// Every failure of the penalised-regression library.
class MlError : public velkor::Error {
 public:
  // Lets callers branch on the failure without parsing the message; each factory below sets
  // exactly one kind, together with the text prefix that goes with it.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NonFinite,
    InvalidArgument,
    DecompositionFailed,
    NotConverged,
  };

  static MlError empty_input(std::string_view what) {
    return MlError(Kind::EmptyInput, fmt::format("empty input: {}", what));
  }
  // Both counts are printed as given, so the caller decides which value is the expected one and
  // which is the one received.
  static MlError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return MlError(Kind::DimensionMismatch,
                   fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static MlError non_finite(std::string_view what) {
    return MlError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static MlError invalid_argument(std::string_view message) {
    return MlError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static MlError decomposition_failed(std::string_view what) {
    return MlError(Kind::DecompositionFailed, fmt::format("dense decomposition failed to converge in {}", what));
  }
  // The change prints in exponent form (2.5e-7, 1e0, NaN).
  static MlError not_converged(std::uint64_t sweeps, double change) {
    return MlError(Kind::NotConverged,
                   fmt::format("coordinate descent did not converge after {} sweeps (last max coefficient change {})",
                               sweeps, fmt::Exp{change}));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every MlError comes from one of the factories above and its kind always agrees
  // with its message prefix.
  MlError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  // Set once in the constructor; kind() only reads it.
  Kind kind_;
};

}  // namespace velkor::ml
