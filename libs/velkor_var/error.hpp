// Error type of velkor_var.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::var {

// Every failure of the VAR library. Errors of the linear-algebra and
// special-function layers are wrapped with a prefix naming that layer.
class VarError : public velkor::Error {
 public:
  // Lets callers branch on the kind of failure without parsing the message.
  enum class Kind {
    Linalg,
    Stats,
    DimensionMismatch,
    InvalidArgument,
    NonFinite,
    NotPositiveDefinite,
    InsufficientObservations,
  };

  // Only the inner error's text is kept, behind the prefix; its own kind is not carried over.
  static VarError linalg(const linalg::LinalgError& inner) {
    return VarError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.what()));
  }
  static VarError stats(const stats::StatsError& inner) {
    return VarError(Kind::Stats, fmt::format("special-function failure: {}", inner.what()));
  }
  // For example ("variable index out of range", 3, 5) gives "dimension mismatch: variable index
  // out of range (expected 3, got 5)".
  static VarError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return VarError(Kind::DimensionMismatch,
                    fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static VarError invalid_argument(std::string_view message) {
    return VarError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static VarError non_finite(std::string_view what) {
    return VarError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static VarError not_positive_definite(std::string_view what) {
    return VarError(Kind::NotPositiveDefinite, fmt::format("matrix is not positive definite: {}", what));
  }
  // The estimator passes skip + rows_needed as needed and the total row count as got.
  static VarError insufficient_observations(std::uint64_t needed, std::uint64_t got) {
    return VarError(Kind::InsufficientObservations,
                    fmt::format("insufficient observations: need at least {} usable rows, got {}", needed, got));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every VarError comes from a factory and carries that factory's prefix.
  VarError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::var
