#include "velkor_bootstrap/replicate.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <optional>

namespace velkor::bootstrap {
namespace {

constexpr std::size_t kDefaultStack = 2 * 1024 * 1024;

// A decimal integer made of digits only; nullopt when unset, empty, not a
// number or too large.
std::optional<std::size_t> parse_decimal(const char* s) {
  if (s == nullptr || *s == '\0') return std::nullopt;
  std::size_t v = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return std::nullopt;
    const std::size_t d = static_cast<std::size_t>(*s - '0');
    if (v > (std::numeric_limits<std::size_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

thread_local bool t_in_worker = false;

// One parallel job: indices are handed out one at a time from `next`, so
// idle workers keep taking replicates until none are left.
struct Job {
  detail::IndexedBody body;
  std::size_t n;
  std::uint64_t id;
  std::atomic<std::size_t> next{0};
  std::size_t busy = 0;  // workers inside the job; guarded by the pool mutex
};

class WorkerPool {
 public:
  explicit WorkerPool(PoolSettings settings) : settings_(settings) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    std::size_t stack = settings.stack_size;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) stack = (stack + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                          static_cast<std::size_t>(page);
    if (pthread_attr_setstacksize(&attr, stack) != 0) pthread_attr_setstacksize(&attr, kDefaultStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Workers run until the process ends. If the system refuses a thread,
    // the pool makes do with those it has.
    for (std::size_t i = 0; i < settings.threads; ++i) {
      pthread_t tid;
      if (pthread_create(&tid, &attr, &WorkerPool::main, this) != 0) break;
      ++workers_;
    }
    pthread_attr_destroy(&attr);
  }

  PoolSettings settings() const noexcept { return settings_; }

  void run(std::size_t n, detail::IndexedBody body) {
    if (workers_ == 0) {
      for (std::size_t i = 0; i < n; ++i) body.call(body.object, i);
      return;
    }
    std::lock_guard<std::mutex> one_job(submit_);
    Job job{body, n, 0};
    std::unique_lock<std::mutex> lock(mutex_);
    job.id = ++last_id_;
    current_ = &job;
    work_.notify_all();
    done_.wait(lock, [&] { return job.busy == 0 && job.next.load(std::memory_order_acquire) >= n; });
    current_ = nullptr;
  }

 private:
  static void* main(void* self) {
    t_in_worker = true;
    static_cast<WorkerPool*>(self)->loop();
    return nullptr;
  }

  void loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return current_ != nullptr && current_->id != seen; });
      Job& job = *current_;
      seen = job.id;
      ++job.busy;
      lock.unlock();
      for (;;) {
        const std::size_t i = job.next.fetch_add(1, std::memory_order_acq_rel);
        if (i >= job.n) break;
        job.body.call(job.body.object, i);
      }
      lock.lock();
      if (--job.busy == 0) done_.notify_all();
    }
  }

  PoolSettings settings_;
  std::size_t workers_ = 0;
  std::mutex submit_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  Job* current_ = nullptr;
  std::uint64_t last_id_ = 0;
};

// The process-wide pool. A forked child has none of the parent's workers, so
// the fork handler drops the pool (leaving the parent's copy untouched in
// memory) and the child's first call makes a new one.
std::mutex g_pool_mutex;
WorkerPool* g_pool = nullptr;

void before_fork() { g_pool_mutex.lock(); }
void after_fork_parent() { g_pool_mutex.unlock(); }
void after_fork_child() {
  g_pool = nullptr;
  g_pool_mutex.unlock();
}

WorkerPool& global_pool() {
  static const bool registered = (pthread_atfork(&before_fork, &after_fork_parent, &after_fork_child), true);
  (void)registered;
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  if (g_pool == nullptr) {
    g_pool = new WorkerPool(pool_settings(std::getenv("VELKOR_NUM_THREADS"), std::getenv("VELKOR_THREADS"),
                                          std::getenv("VELKOR_STACK_SIZE"), sysconf(_SC_NPROCESSORS_ONLN)));
  }
  return *g_pool;
}

}  // namespace

PoolSettings pool_settings(const char* num_threads, const char* threads_alias, const char* stack_size,
                           long online_processors) noexcept {
  const std::size_t online = online_processors > 0 ? static_cast<std::size_t>(online_processors) : 1;
  PoolSettings s{online, kDefaultStack};
  if (auto v = parse_decimal(num_threads)) {
    s.threads = *v == 0 ? online : *v;
  } else if (auto a = parse_decimal(threads_alias); a && *a > 0) {
    s.threads = *a;
  }
  if (auto v = parse_decimal(stack_size)) s.stack_size = std::max<std::size_t>(*v, PTHREAD_STACK_MIN);
  return s;
}

PoolSettings global_pool_settings() { return global_pool().settings(); }

namespace detail {

void run_on_pool(std::size_t n, IndexedBody body) {
  if (n == 0) return;
  if (t_in_worker) {
    // A replicate that replicates would wait on its own pool.
    for (std::size_t i = 0; i < n; ++i) body.call(body.object, i);
    return;
  }
  global_pool().run(n, body);
}

}  // namespace detail
}  // namespace velkor::bootstrap
