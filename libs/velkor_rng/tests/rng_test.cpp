/*
 * Checks streams word for word against reference rows, along with spawn-key bookkeeping, the
 * spawn-limit message and the counter carry in Philox buffering.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "velkor_rng/error.hpp"
#include "velkor_rng/seedseq.hpp"
#include "velkor_rng/stream.hpp"

using namespace velkor::rng;

TEST(Philox, MatchesNumpyWords) {
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_rng/tests/philox_words.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    unsigned long long seed;
    long long n, i;
    ss >> seed >> n >> i;
    // A negative n selects the plain seeded stream; otherwise the row names child i of n
    // substreams.
    Stream s = n < 0 ? Stream::from_seed(seed) : Stream::substreams(seed, static_cast<std::size_t>(n))[i];
    for (int k = 0; k < 6; ++k) {
      unsigned long long w;
      ss >> w;
      EXPECT_EQ(s.next_u64(), w) << line << " word " << k;
    }
    ++rows;
  }
  // Counting rows catches a data file that is truncated or whose lines are all skipped.
  EXPECT_EQ(rows, 30);
}

TEST(SeedSequence, EntropyWordsAndSpawnKeys) {
  auto root = SeedSequence::from_seed(7);
  auto a = root.spawn(2);
  auto b = root.spawn(1);
  EXPECT_EQ(a[1].spawn_key(), std::vector<std::uint32_t>{1});
  // The second spawn continues the index sequence, so its only child gets key [2].
  EXPECT_EQ(b[0].spawn_key(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(root.n_children_spawned(), 3u);
  EXPECT_TRUE(root.spawn(0).empty());
}

TEST(SeedSequence, SpawnLimit) {
  try {
    // 2^32 + 1 children is one more than a fresh root allows.
    Stream::substreams(0, std::size_t{4294967297ull});
    FAIL();
  } catch (const RngError& e) {
    EXPECT_STREQ(e.what(), "cannot spawn 4294967297 children: only 4294967296 spawn-key indices remain (u32 limit)");
  }
}

TEST(Philox, CounterCarry) {
  Philox p;
  // All ones in word 0 makes the increment wrap it to zero and carry into word 1.
  p.counter = {~0ull, 0, 0, 0};
  p.next_u64();
  EXPECT_EQ(p.counter[0], 0u);
  EXPECT_EQ(p.counter[1], 1u);
  Block direct = philox4x64_10({0, 1, 0, 0}, p.key);
  EXPECT_EQ(p.buffer, direct);
}
