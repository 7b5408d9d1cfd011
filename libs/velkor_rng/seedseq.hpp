// NumPy's SeedSequence with a 4-word pool (O'Neill's seed_seq mixing, as
// published in numpy/random/bit_generator.pyx).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor::rng {

class SeedSequence {
 public:
  // Entropy words are the seed's 32-bit words, least significant first.
  static SeedSequence from_seed(std::uint64_t seed);
  static SeedSequence with_spawn_key(std::vector<std::uint32_t> entropy, std::vector<std::uint32_t> spawn_key);

  // n children with spawn keys spawn_key + [n_children_spawned + c]. Throws RngError
  // (SpawnLimit) when more than 2^32 - n_children_spawned are asked for.
  std::vector<SeedSequence> spawn(std::size_t n);
  // The 128-bit Philox key derived from the pool.
  std::array<std::uint64_t, 2> philox_key() const;

  const std::array<std::uint32_t, 4>& pool() const noexcept { return pool_; }
  const std::vector<std::uint32_t>& spawn_key() const noexcept { return spawn_key_; }
  std::uint64_t n_children_spawned() const noexcept { return n_children_spawned_; }

 private:
  std::vector<std::uint32_t> entropy_;
  std::vector<std::uint32_t> spawn_key_;
  std::array<std::uint32_t, 4> pool_{};
  std::uint64_t n_children_spawned_ = 0;
};

}  // namespace velkor::rng
