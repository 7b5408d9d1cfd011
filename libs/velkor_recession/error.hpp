// Error type of velkor_recession.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_optim/error.hpp"

namespace velkor::recession {

// Every failure of the static and dynamic recession models. The minimiser's
// error is wrapped with a prefix.
class RecessionError : public velkor::Error {
 public:
  // Lets callers branch on the failure without parsing the message; each factory below sets
  // exactly one kind.
  enum class Kind {
    EmptyInput,
    NoRegressors,
    DimensionMismatch,
    NonBinary,
    NonFinite,
    DegenerateResponse,
    NoDof,
    Separation,
    SingularInformation,
    Optim,
  };

  // what names the empty input and is spliced into the message.
  static RecessionError empty_input(std::string_view what) {
    return {Kind::EmptyInput,
            fmt::format("empty input: {}; supply a binary response and at least one predictor column (typically a "
                        "constant plus the term spread)",
                        what)};
  }
  static RecessionError no_regressors() {
    return {Kind::NoRegressors,
            "no regressors: the design has zero columns; include at least a constant column (a column of ones) so "
            "the model has an intercept"};
  }
  // what names the input, expected is the required length and got the length found; ("x column 1",
  // 40, 39) gives "dimension mismatch: x column 1 (expected length 40, got 39)".
  static RecessionError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return {Kind::DimensionMismatch,
            fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got)};
  }
  // index and value locate the offending entry, and the value is printed as given rather than
  // rounded.
  static RecessionError non_binary(std::uint64_t index, double value) {
    return {Kind::NonBinary,
            fmt::format("non-binary response: y[{}] = {} is neither 0 nor 1; a recession indicator must be coded in "
                        "{0, 1} \u2014 the estimator neither thresholds nor rounds the values, so recode them first",
                        index, value)};
  }
  // what names the input holding the NaN or infinity, for example "x".
  static RecessionError non_finite(std::string_view what) {
    return {Kind::NonFinite,
            fmt::format("non-finite value (NaN or infinity) in {}; the estimators do not skip missing values "
                        "silently \u2014 clean the data first",
                        what)};
  }
  // Reports how many observations equal 1 out of n, so the caller can see which outcome is
  // missing.
  static RecessionError degenerate_response(std::uint64_t ones, std::uint64_t n) {
    return {Kind::DegenerateResponse,
            fmt::format("degenerate response: {} of {} observations are 1 (all-zero or all-one y); the "
                        "intercept-only likelihood is maximized at +/- infinity, so no finite MLE exists \u2014 you "
                        "need both recession and non-recession observations",
                        ones, n)};
  }
  // Both counts are printed exactly as the caller passes them.
  static RecessionError no_dof(std::uint64_t n, std::uint64_t k) {
    return {Kind::NoDof,
            fmt::format("n = {} observations with k = {} parameters leaves no residual degrees of freedom (requires "
                        "n > k); the coefficient covariance is undefined \u2014 supply a longer series or fewer "
                        "predictors",
                        n, k)};
  }
  // Takes no arguments: the message is fixed text, as for singular_information below.
  static RecessionError separation() {
    return {Kind::Separation,
            "(quasi-)complete separation: a linear combination of the predictors perfectly predicts the recession "
            "indicator, so the maximum-likelihood coefficients diverge and no finite MLE exists; drop the "
            "separating predictor, add observations, or use a penalized estimator"};
  }
  static RecessionError singular_information() {
    return {Kind::SingularInformation,
            "singular information matrix: the negative Hessian could not be inverted, so standard errors are "
            "undefined; the usual cause is collinear predictors or near-separation"};
  }
  // Keeps only the inner error's message, prefixed; the kind becomes Optim and the inner error's
  // own type is not carried along.
  static RecessionError optim(const optim::OptimError& inner) {
    return {Kind::Optim, fmt::format("optimizer error: {}", inner.what())};
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every RecessionError comes from a factory and has a kind that matches its message;
  // the factories' brace returns may use it because they are members.
  RecessionError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::recession
