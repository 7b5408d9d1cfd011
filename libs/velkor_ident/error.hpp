// Error type of velkor_ident.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_bayes/error.hpp"
#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::ident {

// Every failure of the identification library. Errors of the linear-algebra,
// special-function, random-stream and Bayesian layers are wrapped with a
// prefix naming that layer.
class IdentError : public velkor::Error {
 public:
  // The first four kinds wrap a failure raised in another layer, whose message is copied after a
  // prefix naming that layer; the rest come from this library's own checks. Callers should branch
  // on kind() rather than parse the text.
  enum class Kind {
    Linalg,
    Stats,
    Rng,
    Bayes,
    DimensionMismatch,
    InvalidArgument,
    OutOfRange,
    NonFinite,
    NoConvergence,
  };

  static IdentError linalg(const linalg::LinalgError& inner) {
    return IdentError(Kind::Linalg, fmt::format("linear algebra failure: {}", inner.what()));
  }
  static IdentError stats(const stats::StatsError& inner) {
    return IdentError(Kind::Stats, fmt::format("special-function failure: {}", inner.what()));
  }
  static IdentError rng(const rng::RngError& inner) {
    return IdentError(Kind::Rng, fmt::format("random-stream failure: {}", inner.what()));
  }
  static IdentError bayes(const bayes::BayesError& inner) {
    return IdentError(Kind::Bayes, fmt::format("Bayesian foundations failure: {}", inner.what()));
  }
  // Produces e.g. "dimension mismatch: sigma1 (expected 3, got 2)"; callers widen signed sizes to
  // uint64 before passing them.
  static IdentError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return IdentError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static IdentError invalid_argument(std::string_view message) {
    return IdentError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  // Valid indices run from 0 to bound - 1, so index 5 with bound 5 is rejected as "horizon index 5
  // is not below the bound 5".
  static IdentError out_of_range(std::string_view what, std::uint64_t index, std::uint64_t bound) {
    return IdentError(Kind::OutOfRange, fmt::format("restriction out of range: {} index {} is not below the bound {}",
                                                    what, index, bound));
  }
  static IdentError non_finite(std::string_view what) {
    return IdentError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what));
  }
  static IdentError no_convergence(std::string_view what) {
    return IdentError(Kind::NoConvergence, fmt::format("{} failed to converge", what));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so an IdentError can only come from the factories above; each message therefore
  // carries the prefix that matches its kind, and the kind is stored beside the text held by
  // velkor::Error.
  IdentError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::ident
