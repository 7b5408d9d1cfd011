// Philox4x64-10 (Salmon et al. 2011, Random123), buffered as NumPy's Philox
// bit generator: the first block uses counter 1, words 0..3 in order.
#pragma once

#include <array>
#include <cstdint>

namespace velkor::rng {

using Block = std::array<std::uint64_t, 4>;
using Key = std::array<std::uint64_t, 2>;

// Ten rounds of Philox4x64 on one counter block; the key schedule adds the
// Weyl constants before every round after the first.
inline Block philox4x64_10(Block c, Key k) noexcept {
  constexpr std::uint64_t kM0 = 0xD2E7470EE14C6C93ull, kM1 = 0xCA5A826395121157ull;
  constexpr std::uint64_t kW0 = 0x9E3779B97F4A7C15ull, kW1 = 0xBB67AE8584CAA73Bull;
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k[0] += kW0;
      k[1] += kW1;
    }
    const unsigned __int128 p = static_cast<unsigned __int128>(kM0) * c[0];
    const unsigned __int128 q = static_cast<unsigned __int128>(kM1) * c[2];
    c = {static_cast<std::uint64_t>(q >> 64) ^ c[1] ^ k[0], static_cast<std::uint64_t>(q),
         static_cast<std::uint64_t>(p >> 64) ^ c[3] ^ k[1], static_cast<std::uint64_t>(p)};
  }
  return c;
}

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
