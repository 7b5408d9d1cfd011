/*
 * Applies d rounds of first differencing to a copy of y, each round first recording the last value
 * of the series it is about to difference. For example, y = [1, 4, 9] with d = 1 gives tails [9]
 * and w [3, 5], and d = 0 returns y unchanged with no tails.
 */
#include "velkor_arima/diff.hpp"

#include "velkor_arima/error.hpp"

namespace velkor::arima {

Differenced difference(const Eigen::Ref<const Vector>& y, std::uint64_t d) {
  if (!y.allFinite()) throw ArimaError::non_finite("y");
  const auto n = static_cast<std::uint64_t>(y.size());
  if (d >= n) throw ArimaError::insufficient_obs(d + 1, n);
  Differenced out{y, {}};
  out.tails.reserve(static_cast<std::size_t>(d));
  for (std::uint64_t j = 0; j < d; ++j) {
    const Index len = out.w.size();
    out.tails.push_back(out.w[len - 1]);
    for (Index i = 0; i + 1 < len; ++i) out.w[i] = out.w[i + 1] - out.w[i];
    out.w.conservativeResize(len - 1);
  }
  return out;
}

}  // namespace velkor::arima
