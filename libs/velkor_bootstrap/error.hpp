// Error type of velkor_bootstrap.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_rng/error.hpp"

namespace velkor::bootstrap {

// Carries a Kind alongside the message, so callers can branch on the category instead of parsing
// text.
class BootstrapError : public velkor::Error {
 public:
  enum class Kind { EmptySample, InvalidBlockLength, InvalidRestartProbability, TooShort, Degenerate, NonFinite, Rng };

  static BootstrapError empty_sample() {
    return BootstrapError(Kind::EmptySample, "cannot resample an empty sample (n = 0)");
  }
  // The message states the valid range as 1..=n, with n the sample size passed in.
  static BootstrapError invalid_block_length(std::size_t block_length, std::size_t n) {
    return BootstrapError(Kind::InvalidBlockLength,
                          fmt::format("block length {} is outside the valid range 1..={}", block_length, n));
  }
  static BootstrapError invalid_restart_probability(double p) {
    return BootstrapError(Kind::InvalidRestartProbability,
                          fmt::format("stationary-bootstrap restart probability {} is outside (0, 1]", p));
  }
  // required is the minimum sample size the caller computed, reported as given.
  static BootstrapError too_short(std::size_t n, std::size_t required) {
    return BootstrapError(Kind::TooShort,
                          fmt::format("sample of size {} is too short for Politis-White block-length selection "
                                      "(requires at least {} observations)",
                                      n, required));
  }
  static BootstrapError degenerate() {
    return BootstrapError(Kind::Degenerate,
                          "series is degenerate (zero variance or zero long-run variance); optimal block length "
                          "is undefined");
  }
  static BootstrapError non_finite() { return BootstrapError(Kind::NonFinite, "series contains NaN or infinite values"); }
  // Wraps an RngError by copying its message under an "rng error:" prefix.
  static BootstrapError rng(const rng::RngError& e) {
    return BootstrapError(Kind::Rng, fmt::format("rng error: {}", e.what()));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so every BootstrapError comes from one of the named factories
  // above, each pairing its Kind with its message.
  BootstrapError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::bootstrap
