// Error type of velkor_nowcast: the dynamic factor model, its smoothing, the
// two-step and maximum-likelihood fits and the news decomposition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_favar/error.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_ssm/error.hpp"
#include "velkor_var/error.hpp"

namespace velkor::nowcast {

// Every failure of the nowcasting library. Errors of the layers below keep
// their text behind a prefix naming the layer.
class NowcastError : public velkor::Error {
 public:
  // Separates the library's own argument failures from errors passed up by the factor-model, VAR,
  // state-space and optimiser layers, each of which gets its own kind.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NonFinite,
    InvalidArgument,
    SeriesIndex,
    Favar,
    Var,
    Ssm,
    Optim,
  };

  static NowcastError empty_input(std::string_view what) {
    return NowcastError(Kind::EmptyInput, fmt::format("empty input: {}", what));
  }
  static NowcastError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return NowcastError(Kind::DimensionMismatch,
                        fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static NowcastError non_finite(std::string_view what) {
    return NowcastError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static NowcastError invalid_argument(std::string_view message) {
    return NowcastError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  // Both numbers are printed as given; for example, index 5 in a 5-series panel reads "series
  // index 5 out of range (panel has 5 series)".
  static NowcastError series_index(std::uint64_t index, std::uint64_t n) {
    return NowcastError(Kind::SeriesIndex,
                        fmt::format("series index {} out of range (panel has {} series)", index, n));
  }
  // Only the inner error's what() text is kept behind the prefix; callers can tell which layer
  // failed from kind(), but not that layer's own failure kind.
  static NowcastError favar(const favar::FavarError& inner) {
    return NowcastError(Kind::Favar, fmt::format("factor-model error: {}", inner.what()));
  }
  static NowcastError var(const var::VarError& inner) {
    return NowcastError(Kind::Var, fmt::format("factor VAR error: {}", inner.what()));
  }
  static NowcastError ssm(const ssm::SsmError& inner) {
    return NowcastError(Kind::Ssm, fmt::format("state-space error: {}", inner.what()));
  }
  // Wraps optimiser failures, such as those thrown by the Nelder-Mead and BFGS stages of the
  // maximum-likelihood fit, which catches them and rethrows through this factory.
  static NowcastError optim(const optim::OptimError& inner) {
    return NowcastError(Kind::Optim, fmt::format("optimizer error: {}", inner.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so each NowcastError comes from a factory that pairs the kind with its message
  // prefix; kind() then lets callers branch without reading the text.
  NowcastError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::nowcast
