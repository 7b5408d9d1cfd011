// Speed-up of par_replicate over a plain loop on the calling thread, for
// independent replicates of a fixed CPU-bound task. Run by
// benchmarks/bench_bootstrap.py; prints one line of key=value pairs.
//
//   velkor_bootstrap_pool_speedup [replicates=1000] [task_ms=1]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velkor_bootstrap/replicate.hpp"

using namespace velkor;
using Clock = std::chrono::steady_clock;

namespace {

double task(rng::Stream& s, long iterations) {
  double acc = 0.0;
  for (long k = 0; k < iterations; ++k) acc += std::sqrt(s.next_f64() + static_cast<double>(k));
  return acc;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const double task_ms = argc > 2 ? std::atof(argv[2]) : 1.0;

  // Iterations that take task_ms on one thread.
  long iterations = 1000;
  for (;;) {
    auto s = rng::Stream::from_seed(1);
    const auto t0 = Clock::now();
    volatile double sink = task(s, iterations);
    (void)sink;
    const double ms = seconds_since(t0) * 1e3;
    if (ms > 20.0) {
      iterations = static_cast<long>(static_cast<double>(iterations) * task_ms / ms);
      break;
    }
    iterations *= 2;
  }

  auto streams = rng::Stream::substreams(7, n);
  std::vector<double> serial(n);
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < n; ++i) serial[i] = task(streams[i], iterations);
  const double serial_s = seconds_since(t0);

  bootstrap::par_replicate(7, 1, [&](std::size_t, rng::Stream& s) { return task(s, 1); });  // start the pool
  t0 = Clock::now();
  auto results = bootstrap::par_replicate(7, n, [&](std::size_t, rng::Stream& s) { return task(s, iterations); });
  const double parallel_s = seconds_since(t0);

  bool agree = results.size() == n;
  for (std::size_t i = 0; agree && i < n; ++i) agree = results[i].value() == serial[i];
  std::printf("threads=%zu replicates=%zu task_ms=%.3f serial_s=%.4f parallel_s=%.4f speedup=%.3f agree=%d\n",
              bootstrap::global_pool_settings().threads, n, serial_s / static_cast<double>(n) * 1e3, serial_s,
              parallel_s, serial_s / parallel_s, agree ? 1 : 0);
  return agree ? 0 : 1;
}
