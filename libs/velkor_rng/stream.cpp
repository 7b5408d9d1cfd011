/*
 * Streams take their Philox key from a seed sequence, and substreams key each stream with a child
 * of one root. fill_f64 yields what repeated next_f64 would, but computes whole blocks directly.
 */
#include "velkor_rng/stream.hpp"

#include "velkor_rng/seedseq.hpp"

namespace velkor::rng {

Stream Stream::from_seed(std::uint64_t seed) { return Stream(SeedSequence::from_seed(seed).philox_key()); }

std::vector<Stream> Stream::substreams(std::uint64_t seed, std::size_t n) {
  auto root = SeedSequence::from_seed(seed);
  auto children = root.spawn(n);
  std::vector<Stream> out;
  out.reserve(n);
  for (const auto& c : children) out.push_back(Stream(c.philox_key()));
  return out;
}

void Stream::fill_f64(double* out, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && state_.index < 4) out[i++] = to_unit(state_.next_u64());
  // Whole blocks straight from the block function, bypassing the buffer.
  while (n - i >= 4) {
    // This loop runs only once the buffer is drained (index 4), so the stale buffer is never read:
    // the next next_u64 advances the counter past these blocks first.
    auto& c = state_.counter;
    for (auto& w : c)
      if (++w != 0) break;
    const Block b = philox4x64_10(c, state_.key);
    for (int k = 0; k < 4; ++k) out[i + k] = to_unit(b[k]);
    i += 4;
  }
  while (i < n) out[i++] = to_unit(state_.next_u64());
}

}  // namespace velkor::rng
