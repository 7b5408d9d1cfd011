/*
 * Tests of par_replicate and pool_settings: each replicate gets its own substream in index order,
 * failures stay in their own result slots, an internal error reaches the caller only after every
 * replicate ran, an over-large count fails before any runs, nested calls complete, and results
 * match across thread counts and in a forked child. draw_words makes replicates do uneven work,
 * serialise turns results into text for comparison, and in_child runs code under a chosen
 * environment in a child process and collects its output through a pipe. The last test checks the
 * rule that turns environment strings and the processor count into pool settings.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "velkor_bootstrap/error.hpp"
#include "velkor_bootstrap/replicate.hpp"
#include "velkor_rng/stream.hpp"

using namespace velkor;
using namespace velkor::bootstrap;

namespace {

using Words = std::array<std::uint64_t, 3>;

// A replicate whose value is its index and first words, with work that varies
// by index so that replicates finish out of order.
Words draw_words(std::size_t i, rng::Stream& s) {
  std::uint64_t acc = 0;
  // Burns 2000 * (i % 7) words before the returned ones, e.g. 6000 for i = 3, so replicates take
  // different times and finish out of order.
  for (std::size_t k = 0; k < 2000 * (i % 7); ++k) acc ^= s.next_u64();
  // acc & 0 is always 0, so the third value is just the word drawn after the second, whatever the
  // loop drew.
  return {i, s.next_u64(), s.next_u64() ^ (acc & 0)};
}

// Calls value() on each result, so this is only meant for runs where every replicate succeeded.
std::string serialise(const std::vector<ReplicateResult<Words>>& rs) {
  std::string out;
  for (const auto& r : rs)
    for (auto w : r.value()) out += std::to_string(w) + " ";
  return out;
}

// Runs fn in a forked child with the given environment and returns what it
// printed; a child that hangs is killed after 10 s and fails the test.
std::string in_child(const std::vector<std::pair<const char*, const char*>>& env,
                     const std::function<std::string()>& fn) {
  // The pipe carries the child's printed text back to the parent.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends a hung child after 10 s; it then did not exit normally, so the status check
    // below fails.
    alarm(10);
    close(fds[0]);
    // A null value removes the variable, so the child does not inherit the parent's setting.
    for (auto [k, v] : env) v ? setenv(k, v, 1) : unsetenv(k);
    const std::string text = fn();
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t w = write(fds[1], text.data() + off, text.size() - off);
      // A failed write exits with status 2, which the parent reports as a failure.
      if (w <= 0) _exit(2);
      off += static_cast<std::size_t>(w);
    }
    // _exit skips exit handlers and test-framework teardown inherited from the parent.
    _exit(0);
  }
  // The parent closes its write end so that read returns 0 once the child has exited.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(r));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Both a signal death and a nonzero exit code fail here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return text;
}

}  // namespace

TEST(ParReplicate, ZeroReplicatesCallNothing) {
  std::atomic<int> calls{0};
  auto rs = par_replicate(1, 0, [&](std::size_t, rng::Stream&) { return ++calls; });
  EXPECT_TRUE(rs.empty());
  EXPECT_EQ(calls.load(), 0);
}

TEST(ParReplicate, ReplicateIGetsSubstreamIInOrder) {
  const std::size_t n = 40;
  auto rs = par_replicate(2024, n, draw_words);
  ASSERT_EQ(rs.size(), n);
  // Substream i does not depend on how many were spawned.
  auto ref = rng::Stream::substreams(2024, 3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(rs[i].ok());
    // Replays the words draw_words burned so the next two match its returned words.
    for (std::size_t k = 0; k < 2000 * (i % 7); ++k) ref[i].next_u64();
    EXPECT_EQ(rs[i].value()[0], i);
    EXPECT_EQ(rs[i].value()[1], ref[i].next_u64()) << i;
    EXPECT_EQ(rs[i].value()[2], ref[i].next_u64()) << i;
  }
}

TEST(ParReplicate, FailuresStayInTheirSlotsAndAllReplicatesRun) {
  std::atomic<int> calls{0};
  auto rs = par_replicate(5, 12, [&](std::size_t i, rng::Stream&) -> double {
    ++calls;
    if (i == 3 || i == 7) throw BootstrapError::invalid_block_length(i, 2);
    return static_cast<double>(i);
  });
  // All 12 ran even though two threw.
  EXPECT_EQ(calls.load(), 12);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (i == 3 || i == 7) {
      ASSERT_FALSE(rs[i].ok());
      try {
        rs[i].rethrow();
      } catch (const BootstrapError& e) {
        EXPECT_EQ(std::string(e.what()), "block length " + std::to_string(i) + " is outside the valid range 1..=2");
      }
    } else {
      EXPECT_EQ(rs[i].value(), static_cast<double>(i));
    }
  }
  EXPECT_THROW(rs[3].value(), BootstrapError);
  try {
    // The first failure in index order is rethrown, so the message names 3, not 7.
    values_or_first_error(std::move(rs));
    FAIL();
  } catch (const BootstrapError& e) {
    EXPECT_STREQ(e.what(), "block length 3 is outside the valid range 1..=2");
  }
}

TEST(ParReplicate, InternalErrorIsRaisedOnTheCallerAfterAllRan) {
  std::atomic<int> calls{0};
  auto run = [&] {
    par_replicate(5, 50, [&](std::size_t i, rng::Stream&) {
      ++calls;
      if (i == 41) throw InternalError("broken at 41");
      if (i == 9) throw InternalError("broken at 9");
      return 0;
    });
  };
  try {
    run();
    FAIL();
  } catch (const InternalError& e) {
    // Of two internal errors, the one from the lower index (9) is raised, not the one from 41, and
    // only after all 50 calls.
    EXPECT_STREQ(e.what(), "broken at 9");
  }
  EXPECT_EQ(calls.load(), 50);
}

TEST(ParReplicate, TooManyReplicatesFailBeforeAnyRuns) {
  std::atomic<int> calls{0};
  try {
    // 4294967297 is one more than the 2^32 spawn-key indices left, so spawning fails before any
    // replicate runs.
    par_replicate(0, std::size_t{4294967297ull}, [&](std::size_t, rng::Stream&) { return ++calls; });
    FAIL();
  } catch (const BootstrapError& e) {
    EXPECT_EQ(e.kind(), BootstrapError::Kind::Rng);
    EXPECT_STREQ(e.what(),
                 "rng error: cannot spawn 4294967297 children: only 4294967296 spawn-key indices remain (u32 limit)");
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST(ParReplicate, NestedCallRunsOnTheWorker) {
  auto rs = par_replicate(3, 8, [](std::size_t, rng::Stream& s) {
    // Each outer replicate starts an inner run of 4 from its own worker; every outer result must
    // be 4.
    auto inner = par_replicate(s.next_u64(), 4, [](std::size_t j, rng::Stream&) { return j; });
    return values_or_first_error(std::move(inner)).size();
  });
  for (auto& r : rs) EXPECT_EQ(r.value(), 4u);
}

// The pool made before fork() has no workers in the child: the child must
// build its own (reading the settings again) instead of waiting forever.
TEST(ParReplicate, SameResultsForAnyThreadCountAndAfterFork) {
  const std::string here = serialise(par_replicate(77, 300, draw_words));
  const auto run = [] {
    return std::to_string(global_pool_settings().threads) + ":" + serialise(par_replicate(77, 300, draw_words));
  };
  const auto same = [&](const std::string& got, const std::string& threads) {
    EXPECT_TRUE(got == threads + ":" + here) << "child with " << threads << " threads printed " << got.substr(0, 60);
  };
  // The prefix shows the child read the thread count anew: 1 directly, 3 through the alias once
  // the primary variable is removed, and 16 with a stack size set.
  same(in_child({{"VELKOR_NUM_THREADS", "1"}}, run), "1");
  same(in_child({{"VELKOR_NUM_THREADS", nullptr}, {"VELKOR_THREADS", "3"}}, run), "3");
  same(in_child({{"VELKOR_NUM_THREADS", "16"}, {"VELKOR_STACK_SIZE", "65536"}}, run), "16");
  // The parent's pool still works.
  EXPECT_TRUE(serialise(par_replicate(77, 300, draw_words)) == here);
}

TEST(PoolSettings, EnvironmentRule) {
  struct Case {
    const char *num, *alias, *stack;
    long online;
    std::size_t threads, stack_size;
  };
  const std::size_t mib2 = 2097152;
  // From these cases: a positive number in the first variable wins; 0, or a value too large to
  // parse, means the online processor count; any other unparsable, empty or negative value defers
  // to the alias, which counts only when positive; an unknown processor count (-1) gives 1 thread;
  // a stack size that does not parse leaves the 2 MiB default.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 8, 8, mib2},
      {"3", "5", nullptr, 8, 3, mib2},
      {"0", "5", nullptr, 8, 8, mib2},         // 0 = online processors, alias not consulted
      {"four", "5", nullptr, 8, 5, mib2},      // not a number: the alias
      {"", "5", nullptr, 8, 5, mib2},
      {"-2", "5", nullptr, 8, 5, mib2},
      {nullptr, "0", nullptr, 8, 8, mib2},     // alias must be positive
      {nullptr, "2x", nullptr, 8, 8, mib2},
      {"99999999999999999999999", nullptr, nullptr, 4, 4, mib2},
      {nullptr, nullptr, nullptr, -1, 1, mib2},  // processors unknown
      {"2", nullptr, "8388608", 8, 2, 8388608},
      {"2", nullptr, "lots", 8, 2, mib2},
  };
  for (const auto& c : cases) {
    const auto s = pool_settings(c.num, c.alias, c.stack, c.online);
    EXPECT_EQ(s.threads, c.threads) << (c.num ? c.num : "unset") << " / " << (c.alias ? c.alias : "unset");
    EXPECT_EQ(s.stack_size, c.stack_size) << (c.stack ? c.stack : "unset");
  }
}
