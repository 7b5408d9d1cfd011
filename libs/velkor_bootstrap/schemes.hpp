// Bootstrap resampling schemes: the observation indices of one resample.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "velkor_rng/stream.hpp"

namespace velkor::bootstrap {

struct BootstrapScheme {
  enum class Kind { Iid, Moving, Circular, Stationary };

  Kind kind = Kind::Iid;
  std::size_t block_length = 0;  // Moving, Circular: 1 ..= n
  double p = 0.0;                // Stationary: restart probability in (0, 1]

  static BootstrapScheme iid() { return {Kind::Iid, 0, 0.0}; }
  static BootstrapScheme moving(std::size_t b) { return {Kind::Moving, b, 0.0}; }
  static BootstrapScheme circular(std::size_t b) { return {Kind::Circular, b, 0.0}; }
  static BootstrapScheme stationary(double p) { return {Kind::Stationary, 0, p}; }
};

// Option string of a scheme ("iid", "moving", "circular", "stationary") and
// back; the comparison is exact and case-sensitive.
const char* to_string(BootstrapScheme::Kind kind) noexcept;
std::optional<BootstrapScheme::Kind> scheme_from_string(std::string_view s) noexcept;

// n indices in 0 .. n-1, in draw order, for one resample under `scheme`:
// iid draws, moving blocks (Kuensch 1989), circular blocks (Politis and Romano
// 1992) or the stationary bootstrap (Politis and Romano 1994). Advances
// `stream` by exactly the words drawn. Throws BootstrapError (EmptySample,
// InvalidBlockLength, InvalidRestartProbability).
std::vector<std::size_t> indices(const BootstrapScheme& scheme, std::size_t n, rng::Stream& stream);

}  // namespace velkor::bootstrap
