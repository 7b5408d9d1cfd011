// Error type of velkor_funcshock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_var/error.hpp"

namespace velkor::funcshock {

// Every failure of the functional-shock library. Errors of the least-squares
// and VAR layers are wrapped with a prefix naming that layer.
class FuncShockError : public velkor::Error {
 public:
  // Lets callers branch on the failure without parsing text; each of the twelve factories below
  // sets its own kind.
  enum class Kind {
    EmptyInput,
    Ragged,
    NonFinite,
    InvalidFactorCount,
    DimensionMismatch,
    ZeroVariance,
    TooFewObservations,
    SeriesTooShort,
    EigenNoConvergence,
    NegativeVariance,
    Hac,
    Var,
  };

  // what names the offending input, for example "y (outcome)" in flp.
  static FuncShockError empty_input(std::string_view what) {
    return FuncShockError(Kind::EmptyInput,
                          fmt::format("empty input: {}; supply at least one observation (curves are rows of a "
                                      "T x M panel on a shared grid)",
                                      what));
  }
  // Reports the offending row and its length against row 0, the reference length.
  static FuncShockError ragged(std::string_view what, std::uint64_t row, std::uint64_t length, std::uint64_t first) {
    return FuncShockError(Kind::Ragged,
                          fmt::format("ragged input in {}: row {} has length {} but row 0 has length {}; every "
                                      "observation must live on the same grid — interpolate the curves onto a "
                                      "common set of maturities first",
                                      what, row, length, first));
  }
  static FuncShockError non_finite(std::string_view what) {
    return FuncShockError(Kind::NonFinite,
                          fmt::format("non-finite value (NaN or infinity) in {}; the estimators do not skip missing "
                                      "values silently — clean or interpolate the data first",
                                      what));
  }
  // m is the upper bound, so a grid of M = 10 points accepts 1..10 factors.
  static FuncShockError invalid_factor_count(std::uint64_t n_factors, std::uint64_t m) {
    return FuncShockError(Kind::InvalidFactorCount,
                          fmt::format("invalid n_factors {}: the number of functional principal components must "
                                      "satisfy 1 <= n_factors <= {} (the number of grid points M); a curve observed "
                                      "on M points has at most M eigenfunctions",
                                      n_factors, m));
  }
  // Also used for a one-row panel, with expected 2 and got 1.
  static FuncShockError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return FuncShockError(Kind::DimensionMismatch,
                          fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got));
  }
  static FuncShockError zero_variance() {
    return FuncShockError(Kind::ZeroVariance,
                          "zero variance: every curve in the panel is identical, so the covariance has no principal "
                          "components and explained-variance shares are undefined; functional PCA needs curves "
                          "that move");
  }
  // parameters counts the constant, the K scores and the lag controls; flp raises this when nobs
  // <= parameters.
  static FuncShockError too_few_observations(std::uint64_t horizon, std::uint64_t nobs, std::uint64_t parameters) {
    return FuncShockError(Kind::TooFewObservations,
                          fmt::format("horizon {} leaves only {} usable observations for a regression with {} "
                                      "parameters (constant + K scores + lag controls); shorten the horizon, reduce "
                                      "n_lag_controls, or supply a longer sample",
                                      horizon, nobs, parameters));
  }
  // Raised when n_lag_controls >= t, since no row would be left after the lags.
  static FuncShockError series_too_short(std::uint64_t t, std::uint64_t n_lag_controls) {
    return FuncShockError(Kind::SeriesTooShort,
                          fmt::format("series too short: T = {} observations with n_lag_controls = {} leaves no "
                                      "usable sample; supply a longer series or fewer lag controls",
                                      t, n_lag_controls));
  }
  static FuncShockError eigen_no_convergence() {
    return FuncShockError(Kind::EigenNoConvergence,
                          "the symmetric eigendecomposition of the curve covariance did not converge; this indicates "
                          "pathological input — check the panel for extreme values");
  }
  // The variance is printed through fmt::Sci rather than as a plain number.
  static FuncShockError negative_variance(double value, std::uint64_t horizon) {
    return FuncShockError(Kind::NegativeVariance,
                          fmt::format("negative scenario variance {} at horizon {}: the supplied coefficient "
                                      "covariance is not positive semi-definite; use the covariance matrices exactly "
                                      "as returned by flp (Bartlett HAC is PSD by construction)",
                                      fmt::Sci{value, 3}, horizon));
  }
  // Only the inner message text is kept, prefixed with the layer's name; the inner exception
  // object is not stored.
  static FuncShockError hac(const ::velkor::hac::HacError& inner) {
    return FuncShockError(Kind::Hac, fmt::format("OLS/HAC-engine error: {}", inner.what()));
  }
  // Wraps a VAR-layer error the same way, keeping its message behind a prefix.
  static FuncShockError var(const ::velkor::var::VarError& inner) {
    return FuncShockError(Kind::Var, fmt::format("VAR-engine error: {}", inner.what()));
  }

  // The failure category chosen by the factory that built this error.
  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so errors are built only through the factories, each pairing a
  // kind with its message.
  FuncShockError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::funcshock
