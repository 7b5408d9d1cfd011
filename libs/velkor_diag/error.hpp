// Error type of velkor_diag, shared by every diagnostic and unit-root test.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_common/types.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::diag {

// `name` arguments are the operation or step being reported ("acf", "adf",
// "Durbin-Levinson recursion (pacf_yw)"); the text starts with it.
class DiagError : public velkor::Error {
 public:
  // Each kind matches exactly one factory below, so callers can branch without parsing the
  // message.
  enum class Kind {
    InsufficientData,
    InvalidNlags,
    NonFinite,
    ConstantSeries,
    SingularLags,
    NumericalBreakdown,
    InvalidAlpha,
    Special,
  };

  // n and need are printed as given; arch_lm saturates need before calling so a huge nlags cannot
  // wrap the requirement.
  static DiagError insufficient_data(std::uint64_t n, std::uint64_t need, std::string_view name) {
    return DiagError(Kind::InsufficientData,
                     fmt::format("{}: series has {} observations but needs at least {}; supply more data or "
                                 "reduce the requested lag order",
                                 name, n, need));
  }
  // requirement is free text naming the broken rule, such as "nlags >= 1", and is printed after
  // "requires".
  static DiagError invalid_nlags(std::uint64_t nlags, std::uint64_t n, std::string_view name,
                                 std::string_view requirement) {
    return DiagError(Kind::InvalidNlags, fmt::format("{}: nlags = {} is invalid for a series of length {}: requires {}",
                                                     name, nlags, n, requirement));
  }
  // Unlike the other factories this message carries no operation name, only the offending value
  // and its zero-based index.
  static DiagError non_finite(std::uint64_t index, double value) {
    return DiagError(Kind::NonFinite,
                     fmt::format("input contains a non-finite value ({}) at index {}; diagnostics do not skip "
                                 "missing values silently \u2014 drop or impute NaN/inf observations before testing",
                                 value, index));
  }
  // Raised when the variance estimate is not positive, as jarque_bera does for m2 <= 0.
  static DiagError constant_series(std::string_view name) {
    return DiagError(Kind::ConstantSeries,
                     fmt::format("{}: the series is constant (zero sample variance), so correlation-based "
                                 "diagnostics are undefined; check that the right column was passed and that "
                                 "differencing did not remove all variation",
                                 name));
  }
  // name is the caller's operation, such as "arch_lm" or "pacf_ols", passed down to the regression
  // helper.
  static DiagError singular_lags(std::string_view name) {
    return DiagError(Kind::SingularLags,
                     fmt::format("{}: the lag regressor matrix is numerically singular (collinear lags); this "
                                 "usually means the series is (near-)deterministic or far too short for the "
                                 "requested lag order",
                                 name));
  }
  // Reported when a quantity that cannot go non-positive in exact arithmetic does so, as the
  // prediction-error variance in the Durbin-Levinson loop.
  static DiagError numerical_breakdown(std::string_view name) {
    return DiagError(Kind::NumericalBreakdown,
                     fmt::format("{}: numerical breakdown \u2014 an invariant that holds in exact arithmetic "
                                 "failed; this indicates a (near-)degenerate series",
                                 name));
  }
  static DiagError invalid_alpha(double alpha) {
    return DiagError(Kind::InvalidAlpha,
                     fmt::format("significance level alpha = {} is invalid: requires 0 < alpha < 1 (conventional "
                                 "choices are 0.01, 0.05, 0.10)",
                                 alpha));
  }
  // Wraps a failure of the special functions (chi-square tail, incomplete gamma).
  static DiagError special(const stats::StatsError& source) {
    // Only the StatsError message text is carried into the new error; the original exception
    // object is not kept.
    return DiagError(Kind::Special, fmt::format("special-function error: {}", source.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every DiagError comes from a factory and carries the kind matching its message.
  DiagError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// The opening scan of every public test: throws DiagError::non_finite for the
// first NaN or infinity in index order.
inline void require_finite(const Eigen::Ref<const Vector>& x) {
  // Scans in index order and stops at the first bad entry; an empty vector passes and leaves
  // length checks to the caller.
  for (Index i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i])) throw DiagError::non_finite(static_cast<std::uint64_t>(i), x[i]);
  }
}

// Runs a special-function evaluation (a p-value), rethrowing a StatsError as
// DiagError::special: with_special([&] { return stats::chi2_sf(q, df); }).
template <class F>
double with_special(F&& eval) {
  // Only StatsError is translated; any other exception thrown by eval propagates unchanged.
  try {
    return eval();
  } catch (const stats::StatsError& e) {
    throw DiagError::special(e);
  }
}

}  // namespace velkor::diag
