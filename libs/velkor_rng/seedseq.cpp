/*
 * Hashes entropy words, plus any spawn key, into a four-word pool through a stateful hash and
 * pairwise mixing, then derives a 128-bit Philox key from it. spawn makes children that share the
 * parent's entropy and extend its spawn key with a running index, so a child depends only on
 * entropy and key path.
 */
#include "velkor_rng/seedseq.hpp"

#include "velkor_rng/error.hpp"

namespace velkor::rng {
namespace {

constexpr std::uint32_t kInitA = 0x43B0D7E5u;
constexpr std::uint32_t kMultA = 0x931E8875u;
constexpr std::uint32_t kInitB = 0x8B51F9DDu;
constexpr std::uint32_t kMultB = 0x58F38DEDu;
constexpr std::uint32_t kMixMultL = 0xCA01F9DDu;
constexpr std::uint32_t kMixMultR = 0x4973F715u;
constexpr std::uint64_t kSpawnLimit = std::uint64_t{1} << 32;

// h advances on every call, so a value's hash depends on how many calls came before it, and the
// pool depends on call order.
struct Hasher {
  std::uint32_t h = kInitA;
  std::uint32_t operator()(std::uint32_t v) {
    v ^= h;
    h *= kMultA;
    v *= h;
    return v ^ (v >> 16);
  }
};

std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
  std::uint32_t r = kMixMultL * x - kMixMultR * y;
  return r ^ (r >> 16);
}

}  // namespace

SeedSequence SeedSequence::from_seed(std::uint64_t seed) {
  std::vector<std::uint32_t> words;
  // The do-while keeps at least one word: seed 0 gives [0], and seed 2^32 gives [0, 1].
  do {
    words.push_back(static_cast<std::uint32_t>(seed));
    seed >>= 32;
  } while (seed != 0);
  return with_spawn_key(std::move(words), {});
}

SeedSequence SeedSequence::with_spawn_key(std::vector<std::uint32_t> entropy,
                                          std::vector<std::uint32_t> spawn_key) {
  SeedSequence s;
  s.entropy_ = std::move(entropy);
  s.spawn_key_ = std::move(spawn_key);
  std::vector<std::uint32_t> assembled = s.entropy_;
  if (!s.spawn_key_.empty()) {
    // Padding puts the spawn-key words from index 4 on, whatever the entropy length: seed 7 with
    // key [1] assembles [7, 0, 0, 0, 1].
    if (assembled.size() < 4) assembled.resize(4, 0u);
    assembled.insert(assembled.end(), s.spawn_key_.begin(), s.spawn_key_.end());
  }
  Hasher hash;
  auto& pool = s.pool_;
  for (std::size_t i = 0; i < 4; ++i) pool[i] = hash(i < assembled.size() ? assembled[i] : 0u);
  // Every pool word is mixed with the hash of every other word, twelve mixes in source-major
  // order.
  for (std::size_t src = 0; src < 4; ++src)
    for (std::size_t dst = 0; dst < 4; ++dst)
      if (src != dst) pool[dst] = mix(pool[dst], hash(pool[src]));
  for (std::size_t i = 4; i < assembled.size(); ++i)
    for (std::size_t dst = 0; dst < 4; ++dst) pool[dst] = mix(pool[dst], hash(assembled[i]));
  return s;
}

std::vector<SeedSequence> SeedSequence::spawn(std::size_t n) {
  const std::uint64_t remaining = n_children_spawned_ >= kSpawnLimit ? 0 : kSpawnLimit - n_children_spawned_;
  if (static_cast<std::uint64_t>(n) > remaining) throw RngError::spawn_limit(n, remaining);
  std::vector<SeedSequence> children;
  children.reserve(n);
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<std::uint32_t> key = spawn_key_;
    // Indices continue from earlier spawns, and the limit check keeps n_children_spawned_ + c
    // below 2^32, so the cast loses nothing.
    key.push_back(static_cast<std::uint32_t>(n_children_spawned_ + c));
    children.push_back(with_spawn_key(entropy_, std::move(key)));
  }
  n_children_spawned_ += n;
  return children;
}

// Hashes each pool word like Hasher but with its own constants, then packs words 0,1 and 2,3
// low-first into the two halves.
std::array<std::uint64_t, 2> SeedSequence::philox_key() const {
  std::uint32_t g = kInitB;
  std::uint32_t w[4];
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t v = pool_[i] ^ g;
    g *= kMultB;
    v *= g;
    w[i] = v ^ (v >> 16);
  }
  return {std::uint64_t{w[0]} | (std::uint64_t{w[1]} << 32), std::uint64_t{w[2]} | (std::uint64_t{w[3]} << 32)};
}

}  // namespace velkor::rng
