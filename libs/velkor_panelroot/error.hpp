// Error type of velkor_panelroot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_diag/error.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::panelroot {

// Every failure of the panel unit-root tests. Errors of the unit ADF, of the
// LLC regressions and of the distribution functions are wrapped with a prefix
// naming the unit or the layer.
class PanelRootError : public velkor::Error {
 public:
  // Each factory below pairs one of these kinds with its message, so callers can branch on kind()
  // instead of parsing text.
  enum class Kind {
    TooFewUnits,
    Unbalanced,
    TooShortUnit,
    IpsNoDeterministics,
    NonFinite,
    UnitAdf,
    LlcUnit,
    DegenerateLlc,
    Distribution,
  };

  // Thrown by panel_unit_root when it gets fewer than two units.
  static PanelRootError too_few_units(std::uint64_t n) {
    return PanelRootError(
        Kind::TooFewUnits,
        fmt::format("panel unit-root tests need at least 2 cross-section units, got {}; the combined statistic is an "
                    "average/sum over units (supply the panel as an N x T array of rows, or a list of per-unit series)",
                    n));
  }
  // Printed as: unit, this unit's length, the first unit's length.
  static PanelRootError unbalanced(std::uint64_t unit, std::uint64_t first_len, std::uint64_t this_len) {
    return PanelRootError(
        Kind::Unbalanced,
        fmt::format("test = \"llc\" requires a balanced panel: unit {} has length {} but the earlier units have "
                    "length {}; the Levin-Lin-Chu bias adjustment is tabulated by a common T. Use test = \"ips\" or "
                    "\"fisher\", which accept unbalanced panels, or trim every unit to a common length",
                    unit, this_len, first_len));
  }
  // Thrown by llc when a unit is too short for its lag order plus its deterministic terms.
  static PanelRootError too_short_unit(std::uint64_t unit, std::uint64_t length) {
    return PanelRootError(Kind::TooShortUnit,
                          fmt::format("unit {} has only {} observations \u2014 too few to difference, lag, and fit "
                                      "the test regression; drop the unit or supply a longer series",
                                      unit, length));
  }
  // Carries no values, because the reason does not depend on the data.
  static PanelRootError ips_no_deterministics() {
    return PanelRootError(
        Kind::IpsNoDeterministics,
        "regression = \"n\" (no deterministics) is not valid for the Im-Pesaran-Shin test: its t-bar "
        "standardization moments are tabulated only for the intercept (\"c\") and intercept+trend (\"ct\") cases "
        "(Im-Pesaran-Shin 2003, Table 3). Use \"c\" or \"ct\", or switch to \"llc\"/\"fisher\" for the mean-zero "
        "case");
  }
  // Only the index of the first non-finite unit is reported.
  static PanelRootError non_finite(std::uint64_t unit) {
    return PanelRootError(Kind::NonFinite,
                          fmt::format("unit {} contains a non-finite value (NaN or infinity); panel unit-root tests "
                                      "do not skip missing values silently \u2014 clean or impute the series first",
                                      unit));
  }
  // Keeps the inner ADF message after the unit prefix, so the original cause is still readable.
  static PanelRootError unit_adf(std::uint64_t unit, const diag::DiagError& inner) {
    return PanelRootError(Kind::UnitAdf, fmt::format("per-unit ADF failed for unit {}: {}", unit, inner.what()));
  }
  // Used for failures of the per-unit OLS or long-run variance inside llc.
  static PanelRootError llc_unit(std::uint64_t unit, const hac::HacError& inner) {
    return PanelRootError(
        Kind::LlcUnit,
        fmt::format("the Levin-Lin-Chu auxiliary regression / long-run variance failed for unit {}: {}", unit,
                    inner.what()));
  }
  // Thrown when the pooled lagged levels have a zero sum of squares, which would make the pooled
  // coefficient a division by zero.
  static PanelRootError degenerate_llc() {
    return PanelRootError(Kind::DegenerateLlc,
                          "the pooled Levin-Lin-Chu regression is degenerate: the projected lagged levels have zero "
                          "variation across the panel, so the common-root t-ratio is undefined; this needs genuinely "
                          "stochastic, non-collinear series");
  }
  // Wraps failures of the statistical distribution functions, such as those called by the Fisher
  // combination.
  static PanelRootError distribution(const stats::StatsError& inner) {
    return PanelRootError(Kind::Distribution, fmt::format("distribution-layer error: {}", inner.what()));
  }

  // The kind stays fixed from construction and can be read without throwing.
  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so an error can only come from the named factories, and each kind keeps its own
  // message template.
  PanelRootError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::panelroot
