// Philox4x64-10 (Salmon et al. 2011, Random123), buffered as NumPy's Philox
// bit generator: the first block uses counter 1, words 0..3 in order.
#pragma once

#include <array>
#include <cstdint>

namespace velkor::rng {

using Block = std::array<std::uint64_t, 4>;
using Key = std::array<std::uint64_t, 2>;

Block philox4x64_10(Block counter, Key key) noexcept;

struct Philox {
  Block counter{};
  Block buffer{};
  Key key{};
  unsigned index = 4;  // next unused word of buffer; 4 = used up

  std::uint64_t next_u64() noexcept {
    if (index < 4) return buffer[index++];
    for (auto& w : counter)
      if (++w != 0) break;
    buffer = philox4x64_10(counter, key);
    index = 1;
    return buffer[0];
  }
};

}  // namespace velkor::rng
