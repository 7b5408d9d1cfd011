// Error type of velkor_termstructure: the Nelson-Siegel and Svensson fits,
// the dynamic Nelson-Siegel model and the AFNS yield adjustment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_hac/error.hpp"

namespace velkor::termstructure {

// Carries a Kind and a message that states the broken rule and a remedy; with the constructor
// private, values come only from the factories below or from copies.
class TermStructureError : public velkor::Error {
 public:
  // Each factory sets one kind; from_ols produces only NonFinite or Collinear.
  enum class Kind {
    EmptyMaturities,
    InvalidMaturity,
    InvalidDecay,
    NonFinite,
    LengthMismatch,
    TooFewMaturities,
    TooFewDates,
    Collinear,
    LambdaSearchFailed,
    InvalidSigma,
  };

  // Takes no arguments, so its message is fixed.
  static TermStructureError empty_maturities() {
    return TermStructureError(Kind::EmptyMaturities,
                              "the maturity grid is empty; supply the maturities (in the same time units as lambda, "
                              "e.g. months for the Diebold-Li 0.0609) at which the yields are observed");
  }
  // Reports both the position and the offending value, so the caller can find the bad entry.
  static TermStructureError invalid_maturity(std::uint64_t index, double value) {
    return TermStructureError(
        Kind::InvalidMaturity,
        fmt::format("maturity[{}] = {} is invalid: Nelson-Siegel loadings require strictly positive, finite maturities",
                    index, value));
  }
  // name lets one factory serve any decay parameter; the message prints it with its value.
  static TermStructureError invalid_decay(std::string_view name, double value) {
    return TermStructureError(Kind::InvalidDecay,
                              fmt::format("{} = {} is invalid: the loadings (1 - e^-lt)/(lt) require a strictly "
                                          "positive, finite decay rate (Diebold-Li (2006) use lambda = 0.0609 for "
                                          "monthly maturities)",
                                          name, value));
  }
  // Argument order is what, value, index, which matches the order in the message.
  static TermStructureError non_finite(std::string_view what, double value, std::uint64_t index) {
    return TermStructureError(Kind::NonFinite,
                              fmt::format("{}: contains a non-finite value ({}) at index {}; clean or impute "
                                          "NaN/inf observations before fitting",
                                          what, value, index));
  }
  // expected is the grid length and got is the length actually supplied.
  static TermStructureError length_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return TermStructureError(Kind::LengthMismatch,
                              fmt::format("{}: expected length {} but got {}; the yields must be index-aligned with "
                                          "the maturity grid",
                                          what, expected, got));
  }
  // factors is the factor count; the message asks for strictly more maturities than that, so
  // callers pass 3 when n < 4.
  static TermStructureError too_few_maturities(std::string_view what, std::uint64_t n, std::uint64_t factors) {
    return TermStructureError(Kind::TooFewMaturities,
                              fmt::format("{}: {} maturities cannot identify {} factors; supply strictly more "
                                          "maturities than factors",
                                          what, n, factors));
  }
  // have and need are date counts, printed in that order.
  static TermStructureError too_few_dates(std::string_view what, std::uint64_t have, std::uint64_t need) {
    return TermStructureError(Kind::TooFewDates,
                              fmt::format("{}: the panel has {} dates but needs at least {}; supply a longer factor "
                                          "history",
                                          what, have, need));
  }
  static TermStructureError collinear(std::string_view what) {
    // Used for every engine failure other than non-finite input, with what naming the fit that
    // failed.
    return TermStructureError(Kind::Collinear,
                              fmt::format("{}: the loading columns are numerically collinear, so the cross-sectional "
                                          "least-squares problem has no stable solution; check the maturity grid and "
                                          "lambda",
                                          what));
  }
  // reason is inserted in parentheses, ahead of the suggestion to change the starting value.
  static TermStructureError lambda_search_failed(std::string_view reason) {
    return TermStructureError(Kind::LambdaSearchFailed,
                              fmt::format("lambda estimation failed ({}); try a different starting value (the "
                                          "Diebold-Li 0.0609 is a robust default for monthly data)",
                                          reason));
  }
  // index is the sigma position 0..2, checked in order, so only the first bad one is reported.
  static TermStructureError invalid_sigma(std::uint64_t index, double value) {
    return TermStructureError(Kind::InvalidSigma,
                              fmt::format("sigma_diag[{}] = {} is invalid: the AFNS yield-adjustment term "
                                          "(Christensen-Diebold-Rudebusch 2011) sums squared factor volatilities, so "
                                          "each must be finite and non-negative (use 0 to recover plain Nelson-Siegel)",
                                          index, value));
  }
  // A least-squares engine failure: its non-finite-input error keeps the
  // engine's label, value and index; every other failure is `what` collinear.
  static TermStructureError from_ols(const hac::HacError& e, std::string_view what) {
    // Non-finite input keeps the engine's own label, value and index, so the caller's what is not
    // used in this case.
    if (e.kind() == hac::HacError::Kind::NonFinite) return non_finite(e.label(), e.value(), e.index());
    // Every other engine kind becomes Collinear under the caller's label, and the engine's message
    // is dropped.
    return collinear(what);
  }

  // noexcept accessor for the kind fixed at construction.
  Kind kind() const noexcept { return kind_; }

 private:
  // The message goes to velkor::Error and the kind is stored beside it.
  TermStructureError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::termstructure
