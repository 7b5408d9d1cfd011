// Error type of velkor_favar: the principal-component factor model, the
// factor-count criteria and the factor-augmented VAR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_var/error.hpp"

namespace velkor::favar {

// Every failure of the factor library. Errors of the VAR layer are wrapped
// with the prefix "factor VAR error: ".
class FavarError : public velkor::Error {
 public:
  // One tag per failure family, so callers can branch on kind() instead of parsing the message.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NonFinite,
    ZeroVariance,
    // Used by the criteria and the factor model when a requested count lies outside its allowed
    // range.
    InvalidFactorCount,
    InvalidArgument,
    SvdFailed,
    Var,
  };

  // Each factory builds the full message text. The tests compare these strings exactly, so
  // changing a format breaks them.
  static FavarError empty_input(std::string_view what) {
    return FavarError(Kind::EmptyInput, fmt::format("empty input: {}", what));
  }
  static FavarError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return FavarError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static FavarError non_finite(std::string_view what) {
    return FavarError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static FavarError zero_variance(std::uint64_t column) {
    return FavarError(Kind::ZeroVariance,
                      fmt::format("panel column {} has zero variance and cannot be standardized", column));
  }
  static FavarError invalid_factor_count(std::string_view what, std::uint64_t requested, std::uint64_t max) {
    return FavarError(Kind::InvalidFactorCount,
                      fmt::format("invalid factor count: {} (requested {}, max {})", what, requested, max));
  }
  static FavarError invalid_argument(std::string_view message) {
    return FavarError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static FavarError svd_failed() {
    return FavarError(Kind::SvdFailed, "singular value decomposition failed to converge");
  }
  // Keeps only the inner message text under the prefix; the VAR error's own kind is not preserved,
  // and every such failure becomes Kind::Var.
  static FavarError var(const var::VarError& inner) {
    return FavarError(Kind::Var, fmt::format("factor VAR error: {}", inner.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so errors are built only through the static factories, which pair each kind with its
  // message format.
  FavarError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::favar
