// Error type of velkor_filters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::filters {

// Every failure of the business-cycle filters.
class FiltersError : public velkor::Error {
 public:
  // Kind lets a caller branch on the failure without parsing the message, and each of the four
  // factories below sets exactly one kind.
  enum class Kind { InvalidParameter, InsufficientObs, NonFinite, RankDeficient };

  // "invalid parameter `lambda` = -1: requires a finite value >= 0"
  static FiltersError invalid_parameter(std::string_view name, double value, std::string_view requirement) {
    // The value is shown with fmt's default double formatting, so integer parameters passed as 0.0
    // appear as 0 in the message.
    return FiltersError(Kind::InvalidParameter,
                        fmt::format("invalid parameter `{}` = {}: requires {}", name, value, requirement));
  }
  // "bk_filter requires at least 25 observations, got 20"; needed may exceed 2**64 - 1.
  static FiltersError insufficient_obs(std::string_view name, unsigned __int128 needed, std::uint64_t got) {
    return FiltersError(Kind::InsufficientObs,
                        fmt::format("{} requires at least {} observations, got {}", name, needed, got));
  }
  // index is the zero-based position of the first non-finite value that check_finite found.
  static FiltersError non_finite(std::uint64_t index) {
    return FiltersError(Kind::NonFinite, fmt::format("input series has a non-finite value at index {}", index));
  }
  // hamilton_filter raises this when a Householder column norm or a diagonal entry of R is at or
  // below its rank tolerance.
  static FiltersError rank_deficient(std::string_view name) {
    return FiltersError(Kind::RankDeficient, fmt::format("{}: regressor matrix is numerically rank deficient", name));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // The constructor is private, so every FiltersError comes from a factory and its kind always
  // matches the message it carries.
  FiltersError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  // Set once by the constructor and never changed afterwards; kind() only reads it.
  Kind kind_;
};

}  // namespace velkor::filters
