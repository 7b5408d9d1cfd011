// Independent replicates on the process-wide worker pool, one random
// substream per replicate, results in replicate order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "velkor_bootstrap/error.hpp"
#include "velkor_common/error.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::bootstrap {

// The outcome of one replicate: its value, or the velkor::Error it threw.
template <class R>
class ReplicateResult {
 public:
  bool ok() const noexcept { return value_.has_value(); }
  // The value; rethrows the replicate's error when it failed.
  R& value() & { return checked(), *value_; }
  const R& value() const& { return checked(), *value_; }
  R&& value() && { return checked(), std::move(*value_); }
  std::exception_ptr error() const noexcept { return error_; }
  // Rethrows the replicate's error; InternalError when there is none.
  [[noreturn]] void rethrow() const {
    if (error_) std::rethrow_exception(error_);
    throw InternalError("rethrow of a replicate that succeeded");
  }

  void set_value(R&& v) { value_.emplace(std::move(v)); }
  void set_error(std::exception_ptr e) noexcept { error_ = std::move(e); }

 private:
  void checked() const {
    if (!value_) rethrow();
  }
  std::optional<R> value_;
  std::exception_ptr error_;
};

// Pool settings, read once when the pool is created.
struct PoolSettings {
  std::size_t threads;     // worker threads, >= 1
  std::size_t stack_size;  // bytes per worker stack
};

// The rule for the settings from the environment values (null when unset):
// threads from VELKOR_NUM_THREADS when it is a decimal integer (0 = online
// processors), else from VELKOR_THREADS when it is a positive decimal integer,
// else the online processors (1 when unknown, online_processors <= 0); stack
// size from VELKOR_STACK_SIZE in bytes, else 2 MiB.
PoolSettings pool_settings(const char* num_threads, const char* threads_alias, const char* stack_size,
                           long online_processors) noexcept;

// Settings of the process-wide pool; creates the pool on first use.
PoolSettings global_pool_settings();

namespace detail {

// A non-owning reference to a callable body(i) that never throws.
struct IndexedBody {
  void* object;
  void (*call)(void* object, std::size_t i) noexcept;
};

// Calls body(i) once for each i in 0 .. n-1 on the process-wide pool (created
// on first use, recreated in a forked child) and returns once all calls have
// finished. Called from a pool worker, it runs the calls on that worker.
void run_on_pool(std::size_t n, IndexedBody body);

// The failure to raise again on the calling thread: that of the lowest index.
class Panic {
 public:
  void record(std::size_t i, std::exception_ptr e) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_ || i < index_) {
      index_ = i;
      error_ = std::move(e);
    }
  }
  void rethrow_if_any() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::size_t index_ = 0;
  std::exception_ptr error_;
};

}  // namespace detail

template <class F>
using ReplicateValue = std::decay_t<std::invoke_result_t<F&, std::size_t, rng::Stream&>>;

// Runs replicate(i, stream_i) for i = 0 .. n-1 on the worker pool, stream_i
// being substream i of `seed` (rng::Stream::substreams), and returns the n
// outcomes in replicate order. A velkor::Error thrown by a replicate becomes
// that replicate's outcome; all replicates always run. Any other exception
// (InternalError, std::bad_alloc) is raised again here once all have finished,
// that of the lowest index first. `replicate` is called from several threads
// at once: it may only read shared data and must not touch Python objects.
// Throws BootstrapError (Rng) for n > 2^32, before any replicate runs.
template <class F>
std::vector<ReplicateResult<ReplicateValue<F>>> par_replicate(std::uint64_t seed, std::size_t n, F&& replicate) {
  using R = ReplicateValue<F>;
  std::vector<rng::Stream> streams;
  try {
    streams = rng::Stream::substreams(seed, n);
  } catch (const rng::RngError& e) {
    throw BootstrapError::rng(e);
  }
  std::vector<ReplicateResult<R>> results(n);
  if (n == 0) return results;
  detail::Panic panic;
  auto body = [&](std::size_t i) noexcept {
    // The replicate draws from a copy on its worker's stack: neighbouring
    // streams share cache lines, and writing them from several threads
    // would make the lines bounce between cores.
    rng::Stream stream = streams[i];
    try {
      results[i].set_value(replicate(i, stream));
    } catch (const velkor::Error&) {
      results[i].set_error(std::current_exception());
    } catch (...) {
      panic.record(i, std::current_exception());
    }
  };
  using Body = decltype(body);
  detail::run_on_pool(n, {&body, [](void* b, std::size_t i) noexcept { (*static_cast<Body*>(b))(i); }});
  panic.rethrow_if_any();
  return results;
}

// The values of all replicates in order, or the error of the first failing
// replicate, rethrown.
template <class R>
std::vector<R> values_or_first_error(std::vector<ReplicateResult<R>>&& results) {
  for (const auto& r : results)
    if (!r.ok()) r.rethrow();
  std::vector<R> out;
  out.reserve(results.size());
  for (auto& r : results) out.push_back(std::move(r).value());
  return out;
}

}  // namespace velkor::bootstrap
