// Error type of velkor_mgarch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_garch/error.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_optim/error.hpp"

namespace velkor::mgarch {

// Every failure of the multivariate GARCH library. Errors of the univariate
// fits, the factorisations and the optimiser are wrapped with a prefix
// naming that layer.
class MgarchError : public velkor::Error {
 public:
  // There is one kind per factory below, so callers can branch on kind() instead of parsing the
  // message.
  enum class Kind { TooFewSeries, RaggedInput, NonFinite, UnivariateFailure, Linalg, Optim };

  static MgarchError too_few_series(std::uint64_t k) {
    // For example, a single series gives "a multivariate model needs at least 2 series, got 1".
    return {Kind::TooFewSeries, fmt::format("a multivariate model needs at least 2 series, got {}", k)};
  }
  static MgarchError ragged_input(std::uint64_t series, std::uint64_t length, std::uint64_t expected) {
    return {Kind::RaggedInput,
            fmt::format("ragged input: series {} has length {}, expected {}", series, length, expected)};
  }
  static MgarchError non_finite(std::string_view what) {
    return {Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}", what)};
  }
  // The series index is the loop position that UnivariateStage::fit passes, counted from zero.
  static MgarchError univariate_failure(std::uint64_t series, const garch::GarchError& inner) {
    return {Kind::UnivariateFailure, fmt::format("univariate GARCH failure on series {}: {}", series, inner.what())};
  }
  // The inner error's text is kept after the prefix, so the original cause still shows in what().
  static MgarchError linalg(const linalg::LinalgError& inner) {
    return {Kind::Linalg, fmt::format("linear-algebra failure: {}", inner.what())};
  }
  static MgarchError optim(const optim::OptimError& inner) {
    return {Kind::Optim, fmt::format("optimization failure: {}", inner.what())};
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so errors are built only through the factories, each of which
  // fixes its own kind.
  MgarchError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::mgarch
