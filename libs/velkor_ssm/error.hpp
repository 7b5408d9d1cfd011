// Error type of velkor_ssm.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_linalg/error.hpp"

namespace velkor::ssm {

// Every failure of the state-space library. Errors of the linear-algebra layer
// are wrapped with a prefix naming that layer.
class SsmError : public velkor::Error {
 public:
  // One tag per factory below, so callers can branch on the failure without parsing the message
  // text.
  enum class Kind {
    Linalg,
    DimensionMismatch,
    InvalidArgument,
    NonFinite,
    NotPsd,
    MissingMatrix,
    NonDiagonalH,
  };

  // Only the inner error's message text is carried over; its own type and any detail beyond what()
  // are dropped.
  static SsmError linalg(const linalg::LinalgError& inner) {
    return SsmError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.what()));
  }
  // Both sizes are printed after the description, e.g. what = "y", expected 3, got 2 gives
  // "dimension mismatch: y (expected 3, got 2)".
  static SsmError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return SsmError(Kind::DimensionMismatch,
                    fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static SsmError invalid_argument(std::string_view message) {
    return SsmError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static SsmError non_finite(std::string_view what) {
    return SsmError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static SsmError not_psd(std::string_view name) {
    return SsmError(Kind::NotPsd,
                    fmt::format("{} must be symmetric positive semidefinite (within the jitter-ladder tolerance)", name));
  }
  // The letter is inserted as given, so the message names whichever matrix the caller passes.
  static SsmError missing_matrix(std::string_view letter) {
    return SsmError(Kind::MissingMatrix, fmt::format("system matrix {} was not supplied to the builder", letter));
  }
  static SsmError non_diagonal_h() {
    return SsmError(Kind::NonDiagonalH,
                    "the univariate filtering path requires a diagonal observation covariance H; pre-whiten the "
                    "observations or use the matrix filter");
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so an SsmError can only come from the factories, and each factory always pairs its
  // own Kind with its message format.
  SsmError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::ssm
