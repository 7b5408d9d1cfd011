// Error type of velkor_spectral.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::spectral {

// Every failure of the spectral estimates.
class SpectralError : public velkor::Error {
 public:
  // There is one Kind per factory below, so a caller can branch on kind() instead of parsing the
  // message.
  enum class Kind { NonFinite, InvalidParameter, SegmentTooLong, LengthMismatch };

  // index is the position of the first offending value in the series.
  static SpectralError non_finite(std::uint64_t index) {
    return SpectralError(Kind::NonFinite, fmt::format("input series has a non-finite value at index {}", index));
  }
  // "invalid parameter `fs` = 0: requires a positive sampling frequency"
  static SpectralError invalid_parameter(std::string_view name, double value, std::string_view requirement) {
    return SpectralError(Kind::InvalidParameter,
                         fmt::format("invalid parameter `{}` = {}: requires {}", name, value, requirement));
  }
  // For example, nperseg = 300 with n = 256 reads "segment length nperseg = 300 exceeds the sample
  // size 256".
  static SpectralError segment_too_long(std::uint64_t nperseg, std::uint64_t n) {
    return SpectralError(Kind::SegmentTooLong,
                         fmt::format("segment length nperseg = {} exceeds the sample size {}", nperseg, n));
  }
  // nx and ny are the lengths of x and y, in that order.
  static SpectralError length_mismatch(std::uint64_t nx, std::uint64_t ny) {
    return SpectralError(Kind::LengthMismatch,
                         fmt::format("cross-spectral inputs differ in length: x has {}, y has {}", nx, ny));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so each error comes from a factory that pairs its Kind with the matching message.
  SpectralError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::spectral
