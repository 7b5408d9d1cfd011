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

}  // namespace velkor::rng
