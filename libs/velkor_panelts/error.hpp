// Error type of velkor_panelts: heterogeneous panels (mean group, CCE mean
// group, pooled mean group).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"

namespace velkor::panelts {

// Every failure of the library. A per-unit least-squares failure is wrapped
// with the unit's index.
class PanelTsError : public velkor::Error {
 public:
  // Names the check that failed, so callers can branch without parsing the message. TooFewUnits,
  // NoRegressors, SlopeDimension and ColumnLength come from check_units, TooShort,
  // NotPositiveDefinite and NotConverged from the pooled mean group, and UnitOls from any per-unit
  // regression.
  enum class Kind {
    TooFewUnits,
    NoRegressors,
    SlopeDimension,
    ColumnLength,
    Unbalanced,
    UnitOls,
    TooShort,
    NotPositiveDefinite,
    NotConverged,
  };

  // n is the unit count as given, so both 0 and 1 end up here; assemble_mean_group divides by N -
  // 1, which a single unit would make zero.
  static PanelTsError too_few_units(std::uint64_t n) {
    return PanelTsError(Kind::TooFewUnits,
                        fmt::format("the panel has N = {} unit(s); the mean-group estimator needs at least 2 units "
                                    "because its standard error is the cross-unit sample covariance of the "
                                    "per-unit slopes divided by N",
                                    n));
  }
  // unit is the zero-based position in the unit vector.
  static PanelTsError no_regressors(std::uint64_t unit) {
    return PanelTsError(Kind::NoRegressors,
                        fmt::format("unit {} has no regressors; supply at least one x column (the intercept is "
                                    "added internally and is never averaged)",
                                    unit));
  }
  // k is the offending unit's column count and first_k that of unit 0, which sets the reference
  // dimension.
  static PanelTsError slope_dimension(std::uint64_t unit, std::uint64_t k, std::uint64_t first_k) {
    return PanelTsError(Kind::SlopeDimension,
                        fmt::format("unit {} has {} regressor(s) but the first unit had {}; every unit must share "
                                    "the same slope dimension k for the mean-group average to be defined",
                                    unit, k, first_k));
  }
  // column is the zero-based regressor index within the unit and periods that unit's own y length;
  // units may still differ in length from one another.
  static PanelTsError column_length(std::uint64_t unit, std::uint64_t column, std::uint64_t len,
                                    std::uint64_t periods) {
    return PanelTsError(Kind::ColumnLength,
                        fmt::format("unit {}: regressor column {} has {} observations but the response has {}; "
                                    "each unit's columns must be index-aligned with its own y",
                                    unit, column, len, periods));
  }
  // Balance is measured against unit 0; for example, a first unit of 40 periods and a third of 38
  // reports unit 2, 38 and 40.
  static PanelTsError unbalanced(std::uint64_t unit, std::uint64_t periods, std::uint64_t first_periods) {
    return PanelTsError(Kind::Unbalanced,
                        fmt::format("unit {} spans {} periods but the first unit spanned {}; the CCE estimator "
                                    "needs a balanced panel so the per-period cross-section averages line up "
                                    "across units",
                                    unit, periods, first_periods));
  }
  // Only the inner error's text is kept; the HacError itself and its kind are not stored.
  static PanelTsError unit_ols(std::uint64_t unit, const hac::HacError& inner) {
    return PanelTsError(Kind::UnitOls, fmt::format("per-unit OLS failed for unit {}: {}", unit, inner.what()));
  }
  // needed is k + 4 from prepare_unit, so with k = 1 a unit needs at least 5 periods.
  static PanelTsError too_short(std::uint64_t unit, std::uint64_t periods, std::uint64_t needed) {
    return PanelTsError(Kind::TooShort,
                        fmt::format("unit {} spans {} period(s); the pooled-mean-group ARDL(1,1) error-correction "
                                    "form loses one period to the lag and one to the first difference and then "
                                    "regresses on the error-correction term plus [const, \u0394x], so it needs at "
                                    "least {} periods for this many long-run regressors",
                                    unit, periods, needed));
  }
  // One message covers a zero sigma_i^2, a non-finite A or b, and a refused Cholesky factor,
  // because pmg.cpp's factor raises all three through it.
  static PanelTsError not_positive_definite() {
    return PanelTsError(Kind::NotPositiveDefinite,
                        "the pooled long-run cross-product matrix A = sum_i (phi_i^2 / sigma_i^2) Xtilde_i' "
                        "Xtilde_i is not positive definite; the partialled long-run regressors are collinear "
                        "across the panel, so the pooled long-run coefficient theta is not identified");
  }
  // iterations is the cap that was reached, kMaxIterations in pmg.cpp.
  static PanelTsError not_converged(std::uint64_t iterations) {
    return PanelTsError(Kind::NotConverged,
                        fmt::format("the pooled-mean-group concentrated-likelihood iteration did not converge "
                                    "within {} iterations; the panel may be too short or too weakly cointegrated "
                                    "to pin the pooled long run",
                                    iterations));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every error is built by a named factory that pairs the kind with its message.
  PanelTsError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::panelts
