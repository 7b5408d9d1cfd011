// Error type of velkor_arima.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_ssm/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::arima {

// Every failure of the ARIMA library. Errors of the state-space, optimisation,
// linear-algebra and distribution layers are wrapped with a prefix naming the layer.
class ArimaError : public velkor::Error {
 public:
  // One kind per factory below, so callers can branch on kind() instead of parsing the message.
  enum class Kind {
    StateSpace,
    Optim,
    Linalg,
    Distribution,
    InvalidArgument,
    DimensionMismatch,
    NonFinite,
    InsufficientObs,
    Estimation,
  };

  // The wrapping factories keep the inner error's what() text after a prefix naming the failing
  // layer.
  static ArimaError state_space(const ssm::SsmError& inner) {
    return ArimaError(Kind::StateSpace, fmt::format("state-space failure: {}", inner.what()));
  }
  static ArimaError optim(const optim::OptimError& inner) {
    return ArimaError(Kind::Optim, fmt::format("optimization failure: {}", inner.what()));
  }
  static ArimaError linalg(const linalg::LinalgError& inner) {
    return ArimaError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.what()));
  }
  static ArimaError distribution(const stats::StatsError& inner) {
    return ArimaError(Kind::Distribution, fmt::format("distribution failure: {}", inner.what()));
  }
  static ArimaError invalid_argument(std::string_view message) {
    return ArimaError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  // For example, ("x", 3, 2) gives "dimension mismatch: x (expected 3, got 2)".
  static ArimaError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return ArimaError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static ArimaError non_finite(std::string_view what) {
    return ArimaError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  // For example, (3, 2) gives "insufficient observations: need at least 3 usable observations, got
  // 2".
  static ArimaError insufficient_obs(std::uint64_t need, std::uint64_t got) {
    return ArimaError(Kind::InsufficientObs,
                      fmt::format("insufficient observations: need at least {} usable observations, got {}", need,
                                  got));
  }
  static ArimaError estimation(std::string_view message) {
    return ArimaError(Kind::Estimation, fmt::format("estimation failed: {}", message));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so every ArimaError comes from a factory and its kind always
  // matches its message prefix.
  ArimaError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::arima
