// Error type of velkor_hac: every failure of the least-squares engine and of
// the kernel long-run variance.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::hac {

// Holds a Kind plus a formatted message for velkor::Error; the constructor is private, so errors
// come only from the static factories.
class HacError : public velkor::Error {
 public:
  // Lets callers branch on the failure without parsing the message.
  enum class Kind {
    InsufficientData,
    NonFinite,
    InvalidBandwidth,
    EmptyDesign,
    LengthMismatch,
    NoResidualDof,
    Singular,
    NumericalBreakdown,
  };

  // For example, lrv on one value gives "long-run variance: series has 1 observations but needs at
  // least 2; ...".
  static HacError insufficient_data(std::string_view what, std::size_t n, std::size_t min) {
    return HacError(Kind::InsufficientData,
                    fmt::format("{}: series has {} observations but needs at least {}; supply more data or reduce "
                                "the requested lag order/bandwidth",
                                what, n, min));
  }
  // The only factory that fills label_, value_ and index_; the value is formatted as given (nan,
  // inf).
  static HacError non_finite(std::string_view what, std::size_t index, double value) {
    HacError e(Kind::NonFinite,
               fmt::format("{}: contains a non-finite value ({}) at index {}; HAC estimators do not skip "
                           "missing values silently \u2014 drop or impute NaN/inf observations before estimating",
                           what, value, index));
    e.label_ = what;
    e.value_ = value;
    e.index_ = index;
    return e;
  }
  // Validates nothing itself; checked_bandwidth() throws it for a non-finite or negative value.
  static HacError invalid_bandwidth(double bandwidth) {
    return HacError(Kind::InvalidBandwidth,
                    fmt::format("bandwidth = {} is invalid: requires a finite value >= 0 (for Bartlett/Parzen/"
                                "truncated this is the lag-truncation parameter, statsmodels' `maxlags`; for "
                                "quadratic spectral it is Andrews' real-valued S_T)",
                                bandwidth));
  }
  static HacError empty_design() {
    return HacError(Kind::EmptyDesign,
                    "the design matrix has no columns; pass at least one regressor (include the constant column "
                    "explicitly, statsmodels-style)");
  }
  // column is the index of the offending column; ols() on a whole matrix reports column 0.
  static HacError length_mismatch(std::string_view what, std::size_t column, std::size_t column_len,
                                  std::size_t response_len) {
    return HacError(Kind::LengthMismatch,
                    fmt::format("{}: column {} has {} observations but the response has {}; every design column "
                                "must be index-aligned with y",
                                what, column, column_len, response_len));
  }
  // Raised when n <= k, for example n = 3 with k = 3.
  static HacError no_residual_dof(std::size_t n, std::size_t k) {
    return HacError(Kind::NoResidualDof,
                    fmt::format("n = {} observations with k = {} regressors leaves no residual degrees of freedom "
                                "(requires n > k); standard errors and the n/(n-k) small-sample correction are "
                                "undefined",
                                n, k));
  }
  // what names the step that found X'X singular.
  static HacError singular(std::string_view what) {
    return HacError(Kind::Singular,
                    fmt::format("{}: the regressor cross-product matrix X'X is numerically singular (collinear "
                                "columns); drop redundant regressors \u2014 a common cause is passing the constant "
                                "column twice",
                                what));
  }
  // Thrown, for example, by OlsFit::inference when a covariance diagonal is negative.
  static HacError numerical_breakdown(std::string_view what) {
    return HacError(Kind::NumericalBreakdown,
                    fmt::format("{}: numerical breakdown \u2014 an invariant that holds in exact arithmetic failed; "
                                "for HAC covariance this usually means a non-positive-semi-definite kernel "
                                "(truncated) or a (near-)degenerate series",
                                what));
  }

  Kind kind() const noexcept { return kind_; }
  // The input label, offending value and its index of a Kind::NonFinite
  // error (empty, 0, 0 for every other kind), for callers that re-word it.
  const std::string& label() const noexcept { return label_; }
  double value() const noexcept { return value_; }
  std::size_t index() const noexcept { return index_; }

 private:
  // The message is moved into the base; the NonFinite fields keep their defaults.
  HacError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
  std::string label_;
  double value_ = 0.0;
  std::size_t index_ = 0;
};

}  // namespace velkor::hac
