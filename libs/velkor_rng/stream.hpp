// Seeded Philox streams and their independent substreams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_rng/philox.hpp"

namespace velkor::rng {

class Stream {
 public:
  // The stream of NumPy's Philox(seed).
  static Stream from_seed(std::uint64_t seed);
  // Substream i = NumPy's Philox(SeedSequence(seed).spawn(n)[i]); depends on
  // seed and i only. Throws RngError (SpawnLimit) for n > 2^32.
  static std::vector<Stream> substreams(std::uint64_t seed, std::size_t n);

  std::uint64_t next_u64() noexcept { return state_.next_u64(); }
  // Uniform in [0, 1): top 53 bits of one word times 2^-53.
  double next_f64() noexcept { return to_unit(next_u64()); }
  // The next n uniforms into out, as n calls of next_f64 would give them.
  void fill_f64(double* out, std::size_t n) noexcept;

  static double to_unit(std::uint64_t w) noexcept { return static_cast<double>(w >> 11) * 0x1.0p-53; }

 private:
  explicit Stream(Key key) { state_.key = key; }
  Philox state_;
};

}  // namespace velkor::rng
