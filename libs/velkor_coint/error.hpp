// Error type of velkor_coint: the Johansen test and the VECM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::coint {

// Row counts are 128-bit so that a count computed from a lag order near
// 2**64 - 1 is reported exactly.
using Count = unsigned __int128;

// Each factory pairs one Kind with its message. The constructor is private, so no error exists
// without a Kind.
class CointError : public velkor::Error {
 public:
  // usable_rows raises DimensionMismatch, InvalidRank, NonFinite and InsufficientObservations.
  enum class Kind {
    Linalg,
    DimensionMismatch,
    NonFinite,
    NotPositiveDefinite,
    Singular,
    InvalidRank,
    InsufficientObservations,
  };

  // Wraps a linear-algebra error (LinalgError) at the library boundary.
  static CointError linalg(const velkor::Error& inner) {
    // Keeps only the inner message text under a fixed prefix. The inner error's type is not
    // carried over.
    return CointError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.message()));
  }
  static CointError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return CointError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static CointError non_finite(std::string_view what) {
    return CointError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static CointError not_positive_definite(std::string_view matrix) {
    return CointError(Kind::NotPositiveDefinite, fmt::format("matrix is not positive definite: {}", matrix));
  }
  static CointError singular(std::string_view matrix) {
    return CointError(Kind::Singular, fmt::format("matrix is numerically singular: {}", matrix));
  }
  // Example: rank 4 with k = 3 reports "0 <= rank <= 3".
  static CointError invalid_rank(std::uint64_t rank, std::uint64_t k) {
    return CointError(Kind::InvalidRank,
                      fmt::format("invalid cointegration rank {}: must satisfy 0 <= rank <= {} (rank 0 is a VAR in "
                                  "differences, rank {} a stationary level VAR)",
                                  rank, k, k));
  }
  // Takes 128-bit counts, so a needed count such as k (p + 1) + 1, built from a huge lag order,
  // prints without wrapping.
  static CointError insufficient_observations(Count needed, Count got) {
    return CointError(Kind::InsufficientObservations,
                      fmt::format("insufficient observations: need at least {} usable rows, got {}", needed, got));
  }

  // Lets callers branch on the failure without parsing the message text.
  Kind kind() const noexcept { return kind_; }

 private:
  CointError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::coint
