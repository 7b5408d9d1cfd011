// Configuration shared by every local projection: standard-error mode,
// horizons, lag controls and cumulation.
#pragma once

#include <cstdint>
#include <optional>

namespace velkor::lp {

// Which sides of the projection are summed from t to t + h.
enum class Cumulation : std::uint8_t {
  None,     // level response
  Outcome,  // cumulated outcome on the contemporaneous impulse
  Both,     // cumulated outcome on the cumulated impulse
};

// Standard-error mode. Hac: Bartlett kernel-HAC (Newey-West) with bandwidth
// maxlags, or h + p at horizon h when absent. LagAugmented: h lags of the
// impulse enter the design at horizon h and HC1 is used (Montiel Olea and
// Plagborg-Moller 2021).
struct LpSe {
  enum class Kind : std::uint8_t { Hac, LagAugmented };
  Kind kind = Kind::LagAugmented;
  std::optional<std::uint64_t> maxlags;  // read only for Kind::Hac

  static LpSe hac(std::optional<std::uint64_t> maxlags = std::nullopt) { return {Kind::Hac, maxlags}; }
  static LpSe lag_augmented() { return {Kind::LagAugmented, std::nullopt}; }
  bool is_hac() const noexcept { return kind == Kind::Hac; }
};

struct LpConfig {
  LpSe se;                               // standard-error mode
  std::uint64_t horizons = 12;           // H: one result for each h = 0..H
  std::uint64_t n_lag_controls = 4;      // p: lags of each lagged control
  Cumulation cumulation = Cumulation::None;
};

// The outcome side is cumulated unless the cumulation is None.
inline bool cumulates_outcome(Cumulation c) noexcept { return c != Cumulation::None; }
// The impulse side only for Both.
inline bool cumulates_impulse(Cumulation c) noexcept { return c == Cumulation::Both; }

}  // namespace velkor::lp
