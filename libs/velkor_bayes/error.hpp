// Error type of velkor_bayes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::bayes {

// Every failure of the Bayesian VAR library. Errors of the linear-algebra,
// special-function and random-stream layers are wrapped with a prefix naming
// that layer.
class BayesError : public velkor::Error {
 public:
  // kind() reports which factory built the error. The first three kinds wrap failures of other
  // layers; the others arise in this library.
  enum class Kind {
    Linalg,
    Stats,
    Rng,
    DimensionMismatch,
    InvalidArgument,
    NonFinite,
    InsufficientObservations,
    NoConvergence,
  };

  // Only the inner error's what() text is kept, after the prefix; its type and kind are not
  // retained.
  static BayesError linalg(const linalg::LinalgError& inner) {
    return BayesError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.what()));
  }
  static BayesError stats(const stats::StatsError& inner) {
    return BayesError(Kind::Stats, fmt::format("special-function failure: {}", inner.what()));
  }
  static BayesError rng(const rng::RngError& inner) {
    return BayesError(Kind::Rng, fmt::format("random-stream failure: {}", inner.what()));
  }
  // expected and got are printed as unsigned 64-bit counts, so signed sizes have to be cast first.
  static BayesError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return BayesError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static BayesError invalid_argument(std::string_view message) {
    return BayesError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static BayesError non_finite(std::string_view what) {
    return BayesError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static BayesError insufficient_observations(std::uint64_t needed, std::uint64_t got) {
    return BayesError(Kind::InsufficientObservations,
                      fmt::format("insufficient observations: need at least {} usable rows, got {}", needed, got));
  }
  // The message reads "<what> failed to converge", so what names the operation, as in
  // "hierarchical lambda1 optimization".
  static BayesError no_convergence(std::string_view what) {
    return BayesError(Kind::NoConvergence, fmt::format("{} failed to converge", what));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so each error comes from a named factory that sets the kind and
  // the message prefix together.
  BayesError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::bayes
