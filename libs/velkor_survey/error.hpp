// Error type of velkor_survey: survey-forecast regressions and disagreement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::survey {

// Every failure of the library. Errors of the least-squares/HAC and the
// special-function layers are wrapped with a prefix naming that layer.
class SurveyError : public velkor::Error {
 public:
  // Each factory below sets exactly one kind, so callers can branch on kind() without parsing the
  // message; Hac and Stats mark wrapped errors from other layers.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NonFinite,
    InvalidArgument,
    ConstantResponse,
    Singular,
    Hac,
    Stats,
  };

  // With the constructor private, SurveyError values are built only through these static factories
  // or copied.
  static SurveyError empty_input(std::string_view what) {
    return SurveyError(Kind::EmptyInput,
                       fmt::format("empty input: {}; supply a non-empty series (and, for a disagreement panel, at "
                                   "least one forecaster per period)",
                                   what));
  }
  // expected and got are lengths, printed in that order after the label.
  static SurveyError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return SurveyError(Kind::DimensionMismatch,
                       fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got));
  }
  static SurveyError non_finite(std::string_view what) {
    // The message states that missing values are not skipped, so any NaN or infinity ends the
    // computation.
    return SurveyError(Kind::NonFinite,
                       fmt::format("non-finite value (NaN or infinity) in {}; the survey estimators do not skip "
                                   "missing values silently \u2014 clean the data first",
                                   what));
  }
  static SurveyError invalid_argument(std::string_view message) {
    return SurveyError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  static SurveyError constant_response(std::string_view what) {
    // Raised when the centred sum of squares of the response is not positive, which leaves
    // R-squared undefined.
    return SurveyError(Kind::ConstantResponse,
                       fmt::format("constant response: {} has zero centered sum of squares, so the regression's "
                                   "R-squared is undefined; the response carries no variation to explain",
                                   what));
  }
  static SurveyError singular(std::string_view what) {
    // what leads the message, naming the matrix or quadratic form that failed.
    return SurveyError(Kind::Singular,
                       fmt::format("{}: matrix is numerically singular; the HAC parameter covariance is not positive "
                                   "definite (collinear regressors or a degenerate design)",
                                   what));
  }
  // Wraps a HacError of velkor_hac.
  static SurveyError hac(const velkor::Error& inner) {
    // Only the inner message is kept, behind a prefix; the inner error's own kind is not carried
    // over.
    return SurveyError(Kind::Hac, fmt::format("OLS/HAC layer error: {}", inner.message()));
  }
  // Wraps a StatsError of velkor_stats.
  static SurveyError stats(const velkor::Error& inner) {
    // As with hac, only the inner message survives, behind its own prefix.
    return SurveyError(Kind::Stats, fmt::format("chi-squared p-value error: {}", inner.message()));
  }

  // noexcept accessor for the kind fixed at construction.
  Kind kind() const noexcept { return kind_; }

 private:
  // The message goes to velkor::Error and the kind is stored beside it.
  SurveyError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::survey
