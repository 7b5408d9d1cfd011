// Error type of velkor_panel: balanced panels, the within estimator and
// panel local projections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_var/error.hpp"

namespace velkor::panel {

// Every failure of the panel library. A failed per-entity VAR is wrapped with
// the entity's index.
class PanelError : public velkor::Error {
 public:
  // One tag per factory below, so callers can branch on kind() instead of parsing the message
  // text.
  enum class Kind {
    DimensionMismatch,
    InvalidArgument,
    NonFinite,
    InvalidBandwidth,
    NoDof,
    InsufficientObs,
    SingularWithin,
    EntityVar,
  };

  // Both counts are taken as uint64 so that Index and size_t values from callers print without
  // sign or width surprises.
  static PanelError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return PanelError(Kind::DimensionMismatch,
                      fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got));
  }
  static PanelError invalid_argument(std::string_view message) {
    return PanelError(Kind::InvalidArgument, fmt::format("invalid argument: {}", message));
  }
  // Only the label changes between callers; the advice about dropping or imputing values is the
  // same text for every source.
  static PanelError non_finite(std::string_view what) {
    return PanelError(Kind::NonFinite,
                      fmt::format("{}: contains a non-finite value (NaN or infinity); panel estimators do not skip "
                                  "missing values silently \u2014 drop or impute them first (unbalanced panels are "
                                  "TODO(phase0))",
                                  what));
  }
  // Takes the rejected value itself, so a NaN, an infinity or a negative bandwidth appears in the
  // message exactly as it was supplied.
  static PanelError invalid_bandwidth(double bandwidth) {
    return PanelError(Kind::InvalidBandwidth,
                      fmt::format("Driscoll-Kraay bandwidth = {} is invalid: requires a finite value >= 0 (the "
                                  "Bartlett lag-truncation parameter, called `bandwidth` or `lag` by the usual panel "
                                  "packages)",
                                  bandwidth));
  }
  // Raised when n <= k + N. For example, n = 10 stacked rows with k = 2 and N = 8 gives 10 <= 10,
  // which leaves zero residual degrees of freedom.
  static PanelError no_dof(std::uint64_t n, std::uint64_t k, std::uint64_t entities) {
    return PanelError(Kind::NoDof,
                      fmt::format("n = {} stacked observations with k = {} regressors and N = {} absorbed entity "
                                  "means leaves no residual degrees of freedom (requires n > k + N); supply more "
                                  "periods or drop regressors",
                                  n, k, entities));
  }
  static PanelError insufficient_obs(std::string_view what, std::uint64_t needed, std::uint64_t got) {
    return PanelError(Kind::InsufficientObs,
                      fmt::format("{}: needs at least {} usable observations, got {}; reduce the horizon/lag order "
                                  "or supply more periods",
                                  what, needed, got));
  }
  static PanelError singular_within(std::string_view what) {
    return PanelError(Kind::SingularWithin,
                      fmt::format("{}: the within-transformed cross-product X'X is numerically singular (collinear "
                                  "design); a regressor that is constant within every entity is zeroed exactly by "
                                  "the within transformation \u2014 drop it or use a random-effects / between "
                                  "estimator instead",
                                  what));
  }
  // Only the inner error's what() text is kept in the message; the VarError object and its own
  // kind are not stored.
  static PanelError entity_var(std::uint64_t entity, const var::VarError& inner) {
    return PanelError(Kind::EntityVar,
                      fmt::format("per-entity VAR fit failed for entity {}: {}", entity, inner.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so every PanelError comes from a factory that pairs its Kind with the matching
  // message prefix.
  PanelError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::panel
