// Error type of velkor_gmm, shared by the linear and the nonlinear estimators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::gmm {

// Every error carries a Kind for callers that branch on the failure, plus a formatted message
// stored in velkor::Error; the constructor is private, so the static factories below are the only
// way to build one.
class GmmError : public velkor::Error {
 public:
  // One value per factory, in the same order; ChiSquare and Optim mark failures that came from the
  // stats and optim libraries rather than from GMM input.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    UnderIdentified,
    NoDof,
    NonFinite,
    Singular,
    InvalidBandwidth,
    InvalidArgument,
    InconsistentMoments,
    ChiSquare,
    Optim,
  };

  static GmmError empty_input(std::string_view what) {
    return GmmError(Kind::EmptyInput,
                    fmt::format("empty input: {}; supply at least one observation and one column", what));
  }
  // The message prints the expected count before the received one, for example "(expected 100, got
  // 99)" for a column one row short.
  static GmmError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return GmmError(Kind::DimensionMismatch,
                    fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  // The message names m moment conditions against k parameters; it is raised both by the linear
  // Design checks and by the nonlinear estimator.
  static GmmError under_identified(std::uint64_t m, std::uint64_t k) {
    return GmmError(Kind::UnderIdentified,
                    fmt::format("under-identified GMM: {} moment conditions (instruments) for {} parameters; GMM "
                                "requires at least as many moments as parameters (moments >= params) \u2014 add "
                                "instruments or drop regressors",
                                m, k));
  }
  // Raised when n <= k, for example n = 3 observations with k = 3 regressors, because the sandwich
  // and J need residual degrees of freedom.
  static GmmError no_dof(std::uint64_t n, std::uint64_t k) {
    return GmmError(Kind::NoDof, fmt::format("n = {} observations with k = {} parameters leaves no residual degrees "
                                             "of freedom (requires n > k); standard errors are undefined",
                                             n, k));
  }
  static GmmError non_finite(std::string_view what) {
    return GmmError(Kind::NonFinite, fmt::format("non-finite value (NaN or infinity) in {}; GMM estimators do not "
                                                 "skip missing values silently \u2014 clean the data first",
                                                 what));
  }
  static GmmError singular(std::string_view what) {
    return GmmError(Kind::Singular,
                    fmt::format("{}: matrix is numerically singular or not positive definite; common causes are "
                                "collinear instruments, weak instruments (a rank-deficient projected design), or a "
                                "degenerate moment covariance",
                                what));
  }
  // The bandwidth is printed as received, so a NaN or infinite value shows up in the message.
  static GmmError invalid_bandwidth(double bandwidth) {
    return GmmError(Kind::InvalidBandwidth,
                    fmt::format("bandwidth = {} is invalid: requires a finite value >= 0 (the lag-truncation "
                                "parameter for the HAC weighting kernel)",
                                bandwidth));
  }
  static GmmError invalid_argument(std::string_view text) {
    return GmmError(Kind::InvalidArgument, fmt::format("invalid argument: {}", text));
  }
  static GmmError inconsistent_moments(std::string_view text) {
    return GmmError(Kind::InconsistentMoments,
                    fmt::format("inconsistent moment function output: {}; the moment function must return an (n_obs "
                                "x n_moments) matrix with the same shape at every parameter value",
                                text));
  }
  // Only the text of the inner StatsError is kept, prefixed; the inner exception object itself is
  // not retained.
  static GmmError chi_square(const stats::StatsError& inner) {
    return GmmError(Kind::ChiSquare, fmt::format("chi-squared p-value error: {}", inner.what()));
  }
  // As for chi_square, the optimiser's message is embedded in the text and the inner OptimError is
  // not retained.
  static GmmError optim(const optim::OptimError& inner) {
    return GmmError(Kind::Optim, fmt::format("optimizer error: {}", inner.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The message is moved into the base class, which owns it from then on.
  GmmError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::gmm
