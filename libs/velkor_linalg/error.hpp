// Error type of velkor_linalg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::linalg {

// Callers in other libraries wrap it with a prefix naming their layer, and may
// build their own values (e.g. eigen_failed("VAR roots")).
class LinalgError : public velkor::Error {
 public:
  // One kind per factory below, so callers can branch on kind() without parsing the message.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NotSquare,
    NonFinite,
    NotPositiveDefinite,
    Unstable,
    NoConvergence,
    CholeskyFailed,
    EigenFailed,
  };

  // Each factory fixes both the kind and the message text, so a given kind always comes with the
  // same message wording.
  static LinalgError empty_input(std::string_view what) {
    return LinalgError(Kind::EmptyInput, fmt::format("empty input: {}", what));
  }
  static LinalgError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return LinalgError(Kind::DimensionMismatch,
                       fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static LinalgError not_square(std::string_view what, std::uint64_t rows, std::uint64_t cols) {
    return LinalgError(Kind::NotSquare, fmt::format("matrix must be square: {} is {}x{}", what, rows, cols));
  }
  static LinalgError non_finite(std::string_view what) {
    return LinalgError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static LinalgError not_positive_definite(std::string_view what) {
    return LinalgError(Kind::NotPositiveDefinite, fmt::format("not positive definite: {}", what));
  }
  // The message reports the radius that failed the stability test, a value at or above 1.
  static LinalgError unstable(double radius) {
    return LinalgError(Kind::Unstable,
                       fmt::format("transition matrix is not stable: spectral radius {} >= 1; the discrete "
                                   "Lyapunov equation has no stationary solution",
                                   radius));
  }
  // The last relative update is passed through fmt::Exp and the iteration count is printed as
  // given.
  static LinalgError no_convergence(std::uint64_t iterations, double last_update) {
    return LinalgError(Kind::NoConvergence,
                       fmt::format("no convergence after {} iterations (last relative update {})", iterations,
                                   fmt::Exp{last_update}));
  }
  // The attempt count and the largest jitter tried go into the message, so a failure shows how far
  // the ladder went.
  static LinalgError cholesky_failed(std::uint64_t attempts, double max_jitter) {
    return LinalgError(Kind::CholeskyFailed,
                       fmt::format("Cholesky failed after {} attempts with jitter up to {}; matrix is too far "
                                   "from positive definite",
                                   attempts, fmt::Exp{max_jitter}));
  }
  static LinalgError eigen_failed(std::string_view what) {
    return LinalgError(Kind::EigenFailed, fmt::format("eigenvalue decomposition failed to converge in {}", what));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so values are made only through the factories and the kind always
  // matches its message.
  LinalgError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::linalg
