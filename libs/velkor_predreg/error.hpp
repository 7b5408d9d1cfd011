// Error type of velkor_predreg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::predreg {

// Every failure of the predictive-regression library. Errors of the
// least-squares engine and of the chi-square distribution are wrapped with a
// prefix naming that layer.
class PredRegError : public velkor::Error {
 public:
  // One kind per factory below; Hac and Stats mark errors passed up from the least-squares and
  // chi-square layers.
  enum class Kind {
    EmptyInput,
    DimensionMismatch,
    NoDof,
    NonFinite,
    InvalidArgument,
    Singular,
    Hac,
    Stats,
  };

  // what names the missing input, for example "response r"; the message sets three as the floor
  // because the lead costs one observation.
  static PredRegError empty_input(std::string_view what) {
    return PredRegError(Kind::EmptyInput,
                        fmt::format("empty input: {}; supply a predictor and response of length at least three (one "
                                    "observation is lost to the predictive lead)",
                                    what));
  }
  // expected is the reference length (the response's, in ivx_multi) and got is the offending one.
  static PredRegError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return PredRegError(Kind::DimensionMismatch,
                        fmt::format("dimension mismatch: {} (expected length {}, got {})", what, expected, got));
  }
  // k counts parameters including the intercept: ivx_multi passes k + 1, so with two predictors N
  // must be at least 4.
  static PredRegError no_dof(std::uint64_t nobs, std::uint64_t k) {
    return PredRegError(Kind::NoDof,
                        fmt::format("N = {} aligned observations with k = {} parameters leaves no residual degrees of "
                                    "freedom (requires N > k); the predictive regression's variances are undefined "
                                    "\u2014 supply a longer series",
                                    nobs, k));
  }
  // what names the series holding the bad value; every value is checked and none is skipped.
  static PredRegError non_finite(std::string_view what) {
    return PredRegError(Kind::NonFinite,
                        fmt::format("non-finite value (NaN or infinity) in {}; the predictive estimators do not skip "
                                    "missing values silently \u2014 clean the data first",
                                    what));
  }
  // Takes a whole sentence; ivx.cpp uses it for out-of-range cz and alpha.
  static PredRegError invalid_argument(std::string_view message) {
    return PredRegError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  // what names the failing quantity, so this one kind covers a zero cross moment, a non-finite
  // slope, a refused inverse and a bad Wald form.
  static PredRegError singular(std::string_view what) {
    return PredRegError(Kind::Singular,
                        fmt::format("{}: matrix is numerically singular; common causes are collinear predictors or a "
                                    "near-constant (degenerate) predictor path whose IVX instrument carries no "
                                    "variation",
                                    what));
  }
  // Keeps only the inner message, prefixed with the layer's name; the inner error object is not
  // stored.
  static PredRegError hac(const hac::HacError& inner) {
    return PredRegError(Kind::Hac, fmt::format("OLS/HAC layer error: {}", inner.what()));
  }
  // Wraps errors from the chi-square survival function in the same way.
  static PredRegError stats(const stats::StatsError& inner) {
    return PredRegError(Kind::Stats, fmt::format("chi-squared p-value error: {}", inner.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so construction goes through the factories, which keep the kind and message
  // consistent.
  PredRegError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::predreg
