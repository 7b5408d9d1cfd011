// Error type of velkor_rng.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::rng {

// Failure raised by SeedSequence::spawn; the private constructor means each instance comes from
// the spawn_limit factory, which sets the kind and the message together.
class RngError : public velkor::Error {
 public:
  enum class Kind { SpawnLimit };

  // remaining is 2^32 minus the children already spawned, so it equals 2^32 on a fresh sequence.
  static RngError spawn_limit(std::size_t requested, std::uint64_t remaining) {
    return RngError(Kind::SpawnLimit,
                    fmt::format("cannot spawn {} children: only {} spawn-key indices remain (u32 limit)",
                                requested, remaining));
  }
  Kind kind() const noexcept { return kind_; }

 private:
  RngError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::rng
