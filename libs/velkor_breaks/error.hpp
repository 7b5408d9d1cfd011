// Error type of velkor_breaks: every failure of the sup-F test and of the
// Bai-Perron estimator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::breaks {

// Every failure of this library is a BreaksError. The private constructor means each one comes
// from a static factory, and each factory fixes one Kind and its message text.
class BreaksError : public velkor::Error {
 public:
  // There is one value per factory below, so a caller can branch on kind() instead of parsing the
  // message.
  enum class Kind {
    EmptyInput,
    NoRegressors,
    DimensionMismatch,
    NonFinite,
    InvalidArgument,
    TrimTooSmall,
    MaxBreaksInfeasible,
    TooManyRegressors,
    TrimNotTabulated,
    SampleTooShort,
    SingularSegment,
    ExactFit,
    Ols,
    ChiSquare,
  };

  // validate raises this with "y" when the response has no observations.
  static BreaksError empty_input(std::string_view what) {
    return BreaksError(Kind::EmptyInput,
                       fmt::format("empty input: {}; supply a response and T x q regressor columns of equal "
                                   "positive length",
                                   what));
  }
  static BreaksError no_regressors() {
    return BreaksError(Kind::NoRegressors,
                       "no regressor columns: the pure-structural-change model needs at least one column whose "
                       "coefficient can break (include the constant explicitly, e.g. a column of ones)");
  }
  // validate passes T as expected and the offending column's length as got.
  static BreaksError dimension_mismatch(std::uint64_t expected, std::uint64_t got, std::string_view what) {
    return BreaksError(Kind::DimensionMismatch,
                       fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got));
  }
  // what names the input, "y" or "x". validate checks all of y before any column.
  static BreaksError non_finite(std::string_view what) {
    return BreaksError(Kind::NonFinite,
                       fmt::format("non-finite value (NaN or infinity) in {}; the break estimators do not skip "
                                   "missing values silently \u2014 clean the data first",
                                   what));
  }
  // The explanation is appended after a fixed prefix, and the tests compare the full resulting
  // text.
  static BreaksError invalid_argument(std::string_view explanation) {
    return BreaksError(Kind::InvalidArgument, fmt::format("invalid argument: {}", explanation));
  }
  // Suggests trim = (q + 1) / T, the smallest value that leaves h > q.
  static BreaksError trim_too_small(std::uint64_t h, std::uint64_t q, std::uint64_t t) {
    // Example: q = 4 and T = 20 suggest 0.25, and ceil(0.25 x 20) = 5, which exceeds 4.
    const double suggestion = static_cast<double>(q + 1) / static_cast<double>(t);
    return BreaksError(Kind::TrimTooSmall,
                       fmt::format("trimming too small: the minimal segment length h = {} must exceed the q = {} "
                                   "regressors so every regime's OLS is identified with a residual; raise trim "
                                   "to at least {} (= (q + 1) / T with T = {})",
                                   h, q, suggestion, t));
  }
  // Suggests (T div h) - 1 breaks, the most that fit (0 when T div h is 0).
  static BreaksError max_breaks_infeasible(std::uint64_t max_breaks, std::uint64_t h, std::uint64_t t) {
    // Example: T = 100, h = 15 and max_breaks = 7 need 120 observations. T div h = 6, so it
    // suggests 5. The h == 0 test avoids a division by zero.
    const std::uint64_t fit = h == 0 ? 0 : t / h;
    return BreaksError(Kind::MaxBreaksInfeasible,
                       fmt::format("max_breaks = {} is infeasible: {} regimes of at least h = {} observations need "
                                   "{} > T = {}; lower max_breaks to at most {} or reduce trim",
                                   max_breaks, max_breaks + 1, h, h * (max_breaks + 1), t, fit == 0 ? 0 : fit - 1));
  }
  // sup_f_test raises this for q > 10, and hansen_supf_pvalue raises it for q outside 1..10, so q
  // = 0 also lands here.
  static BreaksError too_many_regressors(std::uint64_t q) {
    return BreaksError(Kind::TooManyRegressors,
                       fmt::format("q = {} switching regressors exceeds the published tables (Bai-Perron critical "
                                   "values and Hansen p-value surfaces are tabulated for q = 1..10); reduce the "
                                   "design to at most 10 columns",
                                   q));
  }
  // hundredths: trim x 100, printed zero-padded to two digits (7 -> "0.07").
  static BreaksError trim_not_tabulated(std::uint64_t hundredths) {
    // Example: 15 stays "15", which gives "trim = 0.15".
    std::string digits = fmt::format("{}", hundredths);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return BreaksError(Kind::TrimNotTabulated,
                       fmt::format("trim = 0.{} has no published Bai-Perron sequential critical values; use one of "
                                   "0.05, 0.10, 0.15, 0.20, 0.25 (0.15 is the standard choice)",
                                   digits));
  }
  // sup_f_test passes needed = 2h, the two minimal regimes of a single break.
  static BreaksError sample_too_short(std::uint64_t t, std::uint64_t needed, std::string_view what) {
    return BreaksError(Kind::SampleTooShort,
                       fmt::format("sample too short for {}: T = {} but at least {} observations are required at "
                                   "this trimming; supply a longer series or reduce trim",
                                   what, t, needed));
  }
  // start and end are 0-based, inclusive observation indices of the stretch whose X'X failed.
  static BreaksError singular_segment(std::uint64_t start, std::uint64_t end) {
    return BreaksError(Kind::SingularSegment,
                       fmt::format("segment X'X over observations {}..={} is numerically singular: the regressor "
                                   "columns are collinear on that stretch (a dummy that is constant within "
                                   "candidate regimes is the usual cause); drop or merge the offending columns",
                                   start, end));
  }
  // what names the quantity that came out zero, such as the sup-F denominator.
  static BreaksError exact_fit(std::string_view what) {
    return BreaksError(Kind::ExactFit,
                       fmt::format("{}: a candidate segmentation fits the data exactly (zero residual sum of "
                                   "squares), so the F statistic is undefined; the response is deterministic given "
                                   "x on some admissible segment \u2014 this estimator needs noisy data",
                                   what));
  }
  // ols and chi_square wrap a lower layer's message under their own prefix. chi_square is raised
  // when the chi-square tail throws inside the Hansen p-value.
  static BreaksError ols(std::string_view inner) {
    return BreaksError(Kind::Ols, fmt::format("OLS layer error: {}", inner));
  }
  static BreaksError chi_square(std::string_view inner) {
    return BreaksError(Kind::ChiSquare, fmt::format("chi-square tail error: {}", inner));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so the Kind and the message always come from a matching factory.
  BreaksError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::breaks
