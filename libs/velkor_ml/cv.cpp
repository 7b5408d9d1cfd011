#include "velkor_ml/cv.hpp"

#include <algorithm>
#include <new>

#include "velkor_ml/error.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace velkor::ml::cv {
namespace {

// The most indices all splits together may hold: the physical memory in
// size_t units (2^40 where it cannot be read). A larger request fails at once
// with std::bad_alloc instead of growing until the system runs out of memory.
long double max_indices() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    return static_cast<long double>(pages) * static_cast<long double>(page) / sizeof(std::size_t);
#endif
  return 1099511627776.0L;
}

void reserve_or_fail(long double total) {
  if (total > max_indices()) throw std::bad_alloc();
}

std::vector<std::size_t> range(std::size_t begin, std::size_t end) {
  std::vector<std::size_t> v(end - begin);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = begin + i;
  return v;
}

// Shared checks of the origin schemes; returns the number of origins. Written
// so that no sum of counts can wrap.
std::size_t origin_count(std::size_t n, std::size_t train, std::size_t horizon, std::size_t step) {
  if (train == 0) throw MlError::invalid_argument("the initial training window must be non-empty");
  if (horizon == 0) throw MlError::invalid_argument("horizon must be at least 1");
  if (step == 0) throw MlError::invalid_argument("step must be at least 1");
  if (train > n || horizon > n - train)
    throw MlError::invalid_argument("initial training window plus horizon exceeds the sample size");
  // t = train + i step with t + horizon <= n.
  return (n - horizon - train) / step + 1;
}

template <class TrainStart>
std::vector<Split> origin_splits(std::size_t count, std::size_t train, std::size_t horizon, std::size_t step,
                                 TrainStart&& train_start) {
  std::vector<Split> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t t = train + i * step;  // <= n - horizon
    out.push_back(Split{range(train_start(t), t), range(t, t + horizon)});
  }
  return out;
}

}  // namespace

std::vector<Split> expanding_origin_splits(std::size_t n, std::size_t train, std::size_t horizon, std::size_t step) {
  const std::size_t count = origin_count(n, train, horizon, step);
  const long double c = count;
  reserve_or_fail(c * (static_cast<long double>(train) + horizon) + static_cast<long double>(step) * c * (c - 1) / 2);
  return origin_splits(count, train, horizon, step, [](std::size_t) { return std::size_t{0}; });
}

std::vector<Split> rolling_origin_splits(std::size_t n, std::size_t train, std::size_t horizon, std::size_t step) {
  const std::size_t count = origin_count(n, train, horizon, step);
  reserve_or_fail(static_cast<long double>(count) * (static_cast<long double>(train) + horizon));
  return origin_splits(count, train, horizon, step, [train](std::size_t t) { return t - train; });
}

std::vector<Split> purged_kfold_splits(std::size_t n, std::size_t k, std::size_t purge, std::size_t embargo) {
  if (k < 2) throw MlError::invalid_argument("k must be at least 2");
  if (n < k) throw MlError::invalid_argument("k must not exceed the sample size");
  const std::size_t base = n / k;
  const std::size_t extra = n % k;
  const std::size_t after = std::max(purge, embargo);
  // Fold i is [s, e); it trains on [0, before_end) and [after_begin, n).
  auto fold_end = [&](std::size_t i, std::size_t s) { return s + base + (i < extra ? 1 : 0); };
  auto before_end = [&](std::size_t s) { return purge > s ? 0 : s - purge; };
  auto after_begin = [&](std::size_t e) { return after > n - e ? n : e + after; };
  // The test folds alone hold n indices; k <= n, so the count below is cheap.
  reserve_or_fail(static_cast<long double>(n));
  long double total = n;
  for (std::size_t i = 0, s = 0; i < k; ++i) {
    const std::size_t e = fold_end(i, s);
    total += static_cast<long double>(before_end(s)) + static_cast<long double>(n - after_begin(e));
    s = e;
  }
  reserve_or_fail(total);
  std::vector<Split> out;
  out.reserve(k);
  std::size_t s = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t e = fold_end(i, s);
    Split split;
    const std::size_t before = before_end(s);
    const std::size_t after_start = after_begin(e);
    split.train.reserve(before + (n - after_start));
    for (std::size_t j = 0; j < before; ++j) split.train.push_back(j);
    for (std::size_t j = after_start; j < n; ++j) split.train.push_back(j);
    split.test = range(s, e);
    out.push_back(std::move(split));
    s = e;
  }
  return out;
}

}  // namespace velkor::ml::cv
