// Error type of velkor_stats.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::stats {

class StatsError : public velkor::Error {
 public:
  enum class Kind { InvalidParameter, OutOfDomain, NoConvergence };

  // A bad parameter of a distribution, e.g. ("df", -1, "0 < df < inf").
  static StatsError invalid_parameter(const char* name, double value, const char* requirement) {
    return StatsError(Kind::InvalidParameter,
                      fmt::format("invalid parameter `{}` = {}: requires {}", name, value, requirement));
  }
  // A function argument outside the function's domain.
  static StatsError out_of_domain(const char* name, double value, const char* requirement) {
    return StatsError(Kind::OutOfDomain,
                      fmt::format("argument `{}` = {} outside domain: requires {}", name, value, requirement));
  }
  // An iterative evaluation that reached its iteration cap.
  static StatsError no_convergence(const char* what, std::uint32_t iterations) {
    return StatsError(Kind::NoConvergence,
                      fmt::format("{} failed to converge within {} iterations", what, iterations));
  }

  Kind kind() const noexcept { return kind_; }

 private:
  StatsError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::stats
