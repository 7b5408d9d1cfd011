// Error type of velkor_spectest: every failure of the Chow, RESET, CUSUM,
// White and Breusch-Pagan tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::spectest {

// The single error type of the specification tests. The private constructor means each instance
// comes from one of the factories below, which pair a Kind with a message built from the caller's
// context string.
class SpecTestError : public velkor::Error {
 public:
  // kind() lets callers tell failures apart without parsing the message, as fit_ols does with
  // HacError kinds.
  enum class Kind {
    EmptyInput,
    NoRegressors,
    DimensionMismatch,
    NonFinite,
    InsufficientDof,
    NeedsConstant,
    DegenerateResponse,
    InvalidChowSplit,
    InvalidMaxPower,
    SingularDesign,
    Ols,
    Stats,
    ExactFit,
  };

  // check_inputs passes "y" when the response has no observations.
  static SpecTestError empty_input(std::string_view what) {
    return SpecTestError(Kind::EmptyInput,
                         fmt::format("empty input: {}; supply a response and at least one design column", what));
  }
  static SpecTestError no_regressors() {
    return SpecTestError(Kind::NoRegressors,
                         "no regressors: the design has zero columns; include at least a constant column (a column "
                         "of ones) so the model has an intercept");
  }
  // expected is the length of y and got is the length of the offending column, named "design
  // column j" for j < 4.
  static SpecTestError dimension_mismatch(std::uint64_t expected, std::uint64_t got, std::string_view what) {
    return SpecTestError(Kind::DimensionMismatch,
                         fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got));
  }
  // what names the input: "y", "a design column" for any column, or "F statistic" when f_sf
  // receives NaN.
  static SpecTestError non_finite(std::string_view what) {
    return SpecTestError(Kind::NonFinite,
                         fmt::format("non-finite value (NaN or infinity) in {}; the tests do not skip missing values "
                                     "silently \u2014 clean the data first",
                                     what));
  }
  // Raised with n and k for the original regression, with n and m for an auxiliary one, and by the
  // CUSUM test.
  static SpecTestError insufficient_dof(std::uint64_t n, std::uint64_t k, std::string_view what) {
    return SpecTestError(Kind::InsufficientDof,
                         fmt::format("insufficient degrees of freedom for the {}: n = {} observations with k = {} "
                                     "regressors requires n > k; supply a longer series or a smaller design",
                                     what, n, k));
  }
  // squared_residuals raises this when has_constant_column finds no column constant within its
  // tolerance.
  static SpecTestError needs_constant(std::string_view what) {
    return SpecTestError(Kind::NeedsConstant,
                         fmt::format("the {} needs an explicit constant (intercept) column in the design so its "
                                     "auxiliary regression forms a centered R^2; add a column of ones (the "
                                     "statsmodels exog convention: no constant is added)",
                                     what));
  }
  // aux_regression raises this when the squared residuals have a total sum of squares that is not
  // strictly positive, NaN included.
  static SpecTestError degenerate_response(std::string_view what) {
    return SpecTestError(Kind::DegenerateResponse,
                         fmt::format("degenerate response in the {}: the regressand has zero total sum of squares "
                                     "(all values identical), so the centered R^2 and the LM statistic are undefined",
                                     what));
  }
  // chow_test raises this when split <= k, split >= n or n - split <= k.
  static SpecTestError invalid_chow_split(std::uint64_t split, std::uint64_t n, std::uint64_t k) {
    return SpecTestError(Kind::InvalidChowSplit,
                         fmt::format("invalid Chow split {} for n = {}, k = {}: a known split needs k < split < n - k "
                                     "so both sub-samples are estimable and n - 2k denominator degrees of freedom "
                                     "remain",
                                     split, n, k));
  }
  // The message states the accepted range, max_power >= 2.
  static SpecTestError invalid_max_power(std::uint64_t max_power) {
    return SpecTestError(Kind::InvalidMaxPower,
                         fmt::format("invalid RESET max_power {}: RESET adds fitted-value powers yhat^2 .. "
                                     "yhat^max_power, so it requires max_power >= 2",
                                     max_power));
  }
  // what is "OLS normal equations" for an engine singularity, or "recursive-residual window" when
  // the CUSUM window has no Cholesky inverse.
  static SpecTestError singular_design(std::string_view what) {
    return SpecTestError(Kind::SingularDesign,
                         fmt::format("singular design in the {}: the columns are collinear (rank deficient), so the "
                                     "normal equations have no unique solution \u2014 drop a redundant regressor",
                                     what));
  }
  // Wraps any engine failure other than singularity, keeping its text after a fixed prefix.
  static SpecTestError ols(const hac::HacError& e) {
    return SpecTestError(Kind::Ols, fmt::format("OLS-engine error: {}", e.what()));
  }
  // Wraps failures of the chi-square and F tail functions, raised from het_statistics and f_sf.
  static SpecTestError stats(const stats::StatsError& e) {
    return SpecTestError(Kind::Stats, fmt::format("statistics-layer error: {}", e.what()));
  }
  // A zero full-sample SSR leaves the standardised CUSUM path undefined.
  static SpecTestError exact_fit(std::string_view what) {
    // cusum_test passes its regression name; a NaN or infinite sigma also lands here, since the
    // check is !(sigma > 0 && finite).
    return SpecTestError(Kind::ExactFit,
                         fmt::format("exact fit in the {}: the full-sample residual sum of squares is zero, so "
                                     "sigma = 0 and the standardised CUSUM path is undefined; the test needs a "
                                     "regression with residual variation",
                                     what));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  SpecTestError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::spectest
