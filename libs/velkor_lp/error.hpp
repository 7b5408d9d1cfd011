// Error type of velkor_lp: every failure of the local projections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"

namespace velkor::lp {

// A failure of the least-squares engine (or of the instrumented and
// penalised systems, reported with the engine's texts) is carried as Hac and
// shown without a prefix.
class LpError : public velkor::Error {
 public:
  // There is one value per factory below, and only Hac also sets hac_kind.
  enum class Kind {
    NonFinite,
    LengthMismatch,
    TooFewObservations,
    SeriesTooShort,
    StateNotBinary,
    RegimeTooSmall,
    InfeasibleSpline,
    InvalidLambda,
    EmptyLambdaGrid,
    InfeasibleCrossValidation,
    Hac,
  };

  // The index is the position of the first bad value, as found by design::check_finite scanning
  // from 0, and the message tells the caller to drop or impute rather than expect skipping.
  static LpError non_finite(std::string_view name, double value, std::uint64_t index) {
    return LpError(Kind::NonFinite,
                   fmt::format("{}: contains a non-finite value ({}) at index {}; local projections do not skip "
                               "missing values silently \u2014 drop or impute NaN/inf observations before estimating",
                               name, value, index));
  }
  // Raised by design::check_length when two series that must be index-aligned differ in length;
  // expected and got appear in that order.
  static LpError length_mismatch(std::string_view name, std::uint64_t expected, std::uint64_t got) {
    return LpError(Kind::LengthMismatch,
                   fmt::format("{}: expected {} observations but got {}; the outcome, impulse, instrument, and state "
                               "inputs must be index-aligned and equal length",
                               name, expected, got));
  }
  // nobs is the horizon's row count and k the regressor count; the projections raise this when
  // nobs <= k, e.g. at h = 3 with 5 rows and 6 regressors.
  static LpError too_few_observations(std::uint64_t h, std::uint64_t nobs, std::uint64_t k) {
    return LpError(Kind::TooFewObservations,
                   fmt::format("horizon h = {}: only {} usable observations remain after building lag controls and "
                               "shifting the outcome forward, but the design has {} regressors; shorten the maximum "
                               "horizon, reduce n_lag_controls, or supply a longer series",
                               h, nobs, k));
  }
  // Raised by design::check_lags when p >= T, checked once before any horizon is fitted.
  static LpError series_too_short(std::uint64_t len, std::uint64_t p) {
    return LpError(Kind::SeriesTooShort,
                   fmt::format("a series of length {} with {} lagged-y controls leaves no usable local-projection "
                               "sample; supply more data or reduce n_lag_controls",
                               len, p));
  }
  // value and index name the offending entry of the regime indicator.
  static LpError state_not_binary(double value, std::uint64_t index) {
    return LpError(Kind::StateNotBinary,
                   fmt::format("state indicator: value {} at index {} is not 0 or 1; lp_state expects a binary regime "
                               "indicator (interactions are formed with the lagged indicator and its complement)",
                               value, index));
  }
  // n is the row count of the regime found too small at horizon h.
  static LpError regime_too_small(std::uint64_t h, std::uint64_t n) {
    return LpError(Kind::RegimeTooSmall,
                   fmt::format("horizon h = {}: one regime contains only {} observations, so its interacted block is "
                               "(near-)collinear and the per-state response is unidentified; use a more balanced "
                               "state indicator or a shorter horizon",
                               h, n));
  }
  // constraint is inserted verbatim after "the constraint is", so callers pass it as a clause
  // describing the failed condition.
  static LpError infeasible_spline(std::uint64_t horizons, std::uint64_t degree, std::uint64_t n_basis,
                                   std::uint64_t penalty_order, std::string_view constraint) {
    return LpError(Kind::InfeasibleSpline,
                   fmt::format("smooth-LP spline configuration (horizons = {}, degree = {}, n_basis = {}, "
                               "penalty_order = {}) is infeasible: the constraint is {}",
                               horizons, degree, n_basis, penalty_order, constraint));
  }
  // This covers a negative, NaN or infinite lambda; the message states that lambda = 0 is
  // accepted.
  static LpError invalid_lambda(double lambda) {
    return LpError(Kind::InvalidLambda,
                   fmt::format("smoothing parameter lambda = {} is not a finite non-negative number; use lambda = 0 "
                               "for the unpenalized stacked estimator, a positive value for smoothing, or "
                               "cross-validation to pick one from a grid",
                               lambda));
  }
  // This is the only factory with a fixed text and no arguments.
  static LpError empty_lambda_grid() {
    return LpError(Kind::EmptyLambdaGrid,
                   "the cross-validation lambda grid is empty; supply at least one candidate value, or pass None to "
                   "use the default log-spaced grid");
  }
  // n_base is the count of usable base periods that the folds are cut from.
  static LpError infeasible_cross_validation(std::uint64_t n_folds, std::uint64_t n_base) {
    return LpError(Kind::InfeasibleCrossValidation,
                   fmt::format("cross-validation with {} folds over {} usable base periods is infeasible: each fold "
                               "holds out a contiguous block plus a buffer of horizons + n_lag_controls periods on "
                               "each side, and what remains must still support the stacked fit; use 2 <= n_folds << "
                               "n_base, reduce horizons, or supply a longer series",
                               n_folds, n_base));
  }
  // The engine's text is kept unchanged, so Hac errors carry no LpError prefix, and the engine's
  // kind is recorded for hac_kind().
  static LpError hac(const hac::HacError& inner) { return LpError(Kind::Hac, inner.what(), inner.kind()); }

  // This lets callers branch on the failure without parsing the message.
  Kind kind() const noexcept { return kind_; }
  // The wrapped engine error's kind, for Kind::Hac.
  std::optional<hac::HacError::Kind> hac_kind() const noexcept { return hac_kind_; }

 private:
  // The constructor is private, so every LpError comes from a factory; hac_kind stays empty for
  // every kind except Hac.
  LpError(Kind kind, std::string message, std::optional<hac::HacError::Kind> hac_kind = std::nullopt)
      : velkor::Error(std::move(message)), kind_(kind), hac_kind_(hac_kind) {}
  Kind kind_;
  // This is empty unless kind_ is Hac.
  std::optional<hac::HacError::Kind> hac_kind_;
};

}  // namespace velkor::lp
