/*
 * Computes rank-normalised split R-hat and bulk and tail effective sample sizes for MCMC draws
 * given as chains x draws. validate transposes the input so each column of a ChainSet is one
 * chain. split_chains then halves every chain, and normal_scores replaces values by normal
 * quantiles of their average ranks. rhat_base and ess_core work on these sets; the folded R-hat
 * reuses the same sort via distances from the median. Tail ESS runs ess_core on 0/1 indicators of
 * falling at or below two quantiles. mcmc_diagnostics computes all three from a single sort of the
 * split values.
 */
#include "velkor_bayes/convergence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "velkor_bayes/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::bayes {
namespace convergence {
namespace {

using Order = std::vector<std::pair<double, Index>>;

// (value, position) pairs in ascending order of value. Equal values (-0.0
// and 0.0 included) share one average rank and quantiles do not see the
// sign of a zero, so the order within ties is free.
Order sorted_order(const double* v, Index s) {
  Order order(static_cast<std::size_t>(s));
  for (Index i = 0; i < s; ++i) order[static_cast<std::size_t>(i)] = {v[i], i};
  // Only values are compared, so positions within a tie come out in arbitrary order.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return order;
}

// Normal scores of the average ranks, from the values in ascending order.
ChainSet normal_scores(Index rows, Index cols, const Order& order) {
  const auto s = static_cast<Index>(order.size());
  ChainSet out(rows, cols);
  double* o = out.data();
  const double denom = static_cast<double>(s) + 0.25;
  Index e = 0;
  while (e < s) {
    Index j = e + 1;
    while (j < s && order[static_cast<std::size_t>(j)].first == order[static_cast<std::size_t>(e)].first) ++j;
    // Sorted positions e..j-1 hold 1-based ranks e+1..j, whose average is (e + 1 + j) / 2; a tie
    // at sorted positions 1 and 2 of {1, 2, 2, 5} gets rank 2.5.
    const double rank = static_cast<double>(e + 1 + j) / 2.0;
    double z;
    try {
      // Ranks map to (r - 3/8) / (S + 1/4), which stays strictly inside (0, 1) so the quantile is
      // finite.
      z = stats::inv_norm_cdf((rank - 0.375) / denom);
    } catch (const stats::StatsError& err) {
      throw BayesError::stats(err);
    }
    // The score is written back at each draw's original position, so the output keeps the input
    // layout.
    for (Index i = e; i < j; ++i) o[order[static_cast<std::size_t>(i)].second] = z;
    e = j;
  }
  return out;
}

double sorted_median(const Order& order) {
  const std::size_t c = order.size();
  // An empty order has median 0.
  if (c == 0) return 0.0;
  return c % 2 == 1 ? order[c / 2].first : (order[c / 2 - 1].first + order[c / 2].first) / 2.0;
}

// |x - med| in ascending order, by merging the values below the median
// (walked downwards) with those above it (walked upwards).
Order folded_order(const Order& order, double med) {
  const std::size_t c = order.size();
  // up is the first position holding a value not below the median.
  std::size_t up = static_cast<std::size_t>(std::lower_bound(order.begin(), order.end(), med,
                                                              [](const auto& a, double m) { return a.first < m; }) -
                                            order.begin());
  std::size_t down = up;  // values at positions < down lie below the median
  Order out;
  out.reserve(c);
  // Distances grow moving away from the median on each side, so merging the two walks yields
  // distances in ascending order, as normal_scores requires; for {1, 2, 4, 7} with median 3 the
  // result is 1, 1, 2, 4.
  while (down > 0 || up < c) {
    // The 0.0 for an exhausted side is never used, because the test below then takes the other
    // side.
    const double dl = down > 0 ? std::fabs(order[down - 1].first - med) : 0.0;
    const double du = up < c ? std::fabs(order[up].first - med) : 0.0;
    // Equal distances take the lower side first.
    if (up == c || (down > 0 && dl <= du)) {
      out.push_back({dl, order[down - 1].second});
      --down;
    } else {
      out.push_back({du, order[up].second});
      ++up;
    }
  }
  return out;
}

// Linear-interpolation quantile of values in ascending order.
double sorted_quantile(const std::vector<double>& sorted, double q) {
  const std::size_t s = sorted.size();
  // Needs at least one value; for s = 5 and q = 0.3, g = 1.2 and the result is sorted[1] + 0.2
  // (sorted[2] - sorted[1]).
  const double g = q * static_cast<double>(s - 1);
  const auto v = static_cast<std::size_t>(std::floor(g));
  return v + 1 < s ? sorted[v] + (g - static_cast<double>(v)) * (sorted[v + 1] - sorted[v]) : sorted[s - 1];
}

// Declared here and defined after ess_core, which it calls.
double tail_ess(const ChainSet& set, const std::vector<double>& sorted, double lower, double upper);

double chain_mean(const Eigen::Ref<const Vector>& x) { return x.sum() / static_cast<double>(x.size()); }

double variance(const Eigen::Ref<const Vector>& x) {
  const double m = chain_mean(x);
  double s = 0.0;
  for (Index i = 0; i < x.size(); ++i) s += (x[i] - m) * (x[i] - m);
  // Divisor n - 1, so at least two values are needed.
  return s / static_cast<double>(x.size() - 1);
}

// Autocovariance at one lag around the chain mean, divisor n.
double autocov_at(const Eigen::Ref<const Vector>& d, Index lag) {
  const Index n = d.size();
  double s = 0.0;
  for (Index t = 0; t + lag < n; ++t) s += d[t] * d[t + lag];
  return s / static_cast<double>(n);
}

}  // namespace

// min_chains is 2 for R-hat and 1 for ESS; four draws guarantee each split half holds at least
// two.
ChainSet validate(const Eigen::Ref<const Matrix>& chains, Index min_chains) {
  if (chains.rows() < min_chains)
    throw BayesError::invalid_argument("too few chains (rank-normalized R-hat needs >= 2, ESS >= 1)");
  if (chains.cols() < 4) throw BayesError::invalid_argument("convergence diagnostics need at least 4 draws per chain");
  if (!chains.allFinite()) throw BayesError::non_finite("chains");
  return chains.transpose();
}

ChainSet split_chains(const ChainSet& set) {
  const Index m = set.cols();
  const Index n = set.rows();
  // For odd n the middle draw, row n/2, is dropped: n = 5 keeps rows 0-1 and 3-4.
  const Index h = n / 2;
  ChainSet out(h, 2 * m);
  for (Index c = 0; c < m; ++c) {
    out.col(c) = set.col(c).head(h);
    // First halves fill columns 0..m-1 and second halves fill m..2m-1.
    out.col(m + c) = set.col(c).tail(h);
  }
  return out;
}

ChainSet rank_normalize(const ChainSet& set) {
  return normal_scores(set.rows(), set.cols(), sorted_order(set.data(), set.size()));
}

Vector autocov_biased(const Eigen::Ref<const Vector>& x) {
  const Index n = x.size();
  Vector acov(n);
  // Empty input returns an empty vector.
  if (n == 0) return acov;
  const Vector d = x.array() - chain_mean(x);
  for (Index l = 0; l < n; ++l) acov[l] = autocov_at(d, l);
  return acov;
}

double rhat_base(const ChainSet& set) {
  const Index m = set.cols();
  const Index n = set.rows();
  Vector means(m);
  double w = 0.0;
  for (Index c = 0; c < m; ++c) {
    means[c] = chain_mean(set.col(c));
    w += variance(set.col(c));
  }
  // w is the mean within-chain variance; b is the variance of chain means.
  w /= static_cast<double>(m);
  const double b = variance(means);
  if (!(std::isfinite(w) && w > 0.0))
    throw BayesError::invalid_argument("R-hat undefined: chains have zero within-chain variance");
  const double nd = static_cast<double>(n);
  // Equals sqrt(((n-1)/n w + b) / w), so chains with identical means give sqrt((n-1)/n), just
  // below 1.
  return std::sqrt((b * nd / w + nd - 1.0) / nd);
}

double ess_core(const ChainSet& set) {
  const Index m = set.cols();
  const Index n = set.rows();
  const double total = static_cast<double>(m) * static_cast<double>(n);
  // A constant set has no autocorrelation to estimate, and reports every draw as effective.
  if (set.maxCoeff() == set.minCoeff()) return total;

  // Deviations from each chain mean; autocovariances only at the lags read.
  Matrix dev(n, m);
  Vector means(m);
  double w = 0.0;
  for (Index c = 0; c < m; ++c) {
    means[c] = chain_mean(set.col(c));
    dev.col(c) = set.col(c).array() - means[c];
    // Lag-0 autocovariance with divisor n; mean_var rescales it to divisor n - 1 below.
    w += autocov_at(dev.col(c), 0);
  }
  w /= static_cast<double>(m);
  // With a single chain there is no between-chain term.
  const double var_plus = m > 1 ? w + variance(means) : w;
  if (!(std::isfinite(var_plus) && var_plus > 0.0))
    throw BayesError::invalid_argument("effective sample size undefined: chains have zero variance");
  const double mean_var = w * static_cast<double>(n) / static_cast<double>(n - 1);
  auto rho_hat = [&](Index lag) {
    double s = 0.0;
    for (Index c = 0; c < m; ++c) s += autocov_at(dev.col(c), lag);
    // At lag 0 this is 1 - (mean_var - w) / var_plus, slightly below 1 when chain means differ.
    return 1.0 - (mean_var - s / static_cast<double>(m)) / var_plus;
  };

  Vector rho = Vector::Zero(n);
  rho[0] = 1.0;
  double even = 1.0;
  double odd = rho_hat(1);
  rho[1] = odd;
  Index t = 1;
  // Autocorrelations are summed in (even, odd) pairs while each pair sum stays positive; t < n - 3
  // keeps index t + 2 within rho.
  while (t < n - 3 && even + odd > 0.0) {
    even = rho_hat(t + 1);
    odd = rho_hat(t + 2);
    // A pair with a negative sum ends the sequence and is not stored.
    if (even + odd >= 0.0) {
      rho[t + 1] = even;
      rho[t + 2] = odd;
    }
    t += 2;
  }
  const Index max_t = t - 2;
  // The truncated pair's even term is still used when positive.
  if (even > 0.0) rho[max_t + 1] = even;
  for (t = 1; t <= max_t - 2; t += 2) {
    // Pair sums are forced non-increasing by replacing a larger pair with the average of the
    // previous one.
    if (rho[t + 1] + rho[t + 2] > rho[t - 1] + rho[t]) {
      rho[t + 1] = (rho[t - 1] + rho[t]) / 2.0;
      rho[t + 2] = rho[t + 1];
    }
  }
  double tau = -1.0;
  double sum = 0.0;
  for (Index l = 0; l <= max_t; ++l) sum += rho[l];
  tau += 2.0 * sum + rho[max_t + 1];
  // tau is floored at 1 / log10(total), capping ESS at total * log10(total); for 1000 draws the
  // floor is 1/3 and ESS is at most 3000.
  const double floor = 1.0 / std::log10(total);
  tau = std::isnan(tau) ? floor : std::max(tau, floor);
  if (!std::isfinite(tau)) throw BayesError::non_finite("integrated autocorrelation time");
  return total / tau;
}

namespace {

// Each quantile comes from all draws, but the indicators are split before ess_core; the smaller of
// the two ESS values is returned.
double tail_ess(const ChainSet& set, const std::vector<double>& sorted, double lower, double upper) {
  double best = std::numeric_limits<double>::infinity();
  for (const double q : {lower, upper}) {
    const double quantile = sorted_quantile(sorted, q);
    // 1.0 where a draw is at or below the quantile, 0.0 elsewhere.
    const ChainSet indicator = (set.array() <= quantile).cast<double>();
    best = std::min(best, ess_core(split_chains(indicator)));
  }
  return best;
}

std::vector<double> values_of(const Order& order) {
  std::vector<double> v(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) v[i] = order[i].first;
  return v;
}

}  // namespace
}  // namespace convergence

double rhat_rank(const Eigen::Ref<const Matrix>& chains) {
  using namespace convergence;
  // Splitting before sorting lets the bulk and folded scores share one order.
  const ChainSet split = split_chains(validate(chains, 2));
  const Order order = sorted_order(split.data(), split.size());
  const double bulk = rhat_base(normal_scores(split.rows(), split.cols(), order));
  const double fold = rhat_base(normal_scores(split.rows(), split.cols(), folded_order(order, sorted_median(order))));
  // The folded set, distances from the median, tracks scale differences that the bulk set can
  // miss.
  return std::max(bulk, fold);
}

double ess_bulk(const Eigen::Ref<const Matrix>& chains) {
  using namespace convergence;
  // A single chain is allowed here, as it still yields two halves.
  return ess_core(rank_normalize(split_chains(validate(chains, 1))));
}

double ess_tail_prob(const Eigen::Ref<const Matrix>& chains, double lower, double upper) {
  using namespace convergence;
  if (!(0.0 < lower && lower < upper && upper < 1.0))
    throw BayesError::invalid_argument("tail probabilities must satisfy 0 < lower < upper < 1");
  const ChainSet set = validate(chains, 1);
  // Quantiles are taken over all draws, including the middle draw of odd-length chains.
  std::vector<double> sorted(set.data(), set.data() + set.size());
  std::sort(sorted.begin(), sorted.end());
  return tail_ess(set, sorted, lower, upper);
}

McmcDiagnostics mcmc_diagnostics(const Eigen::Ref<const Matrix>& chains, double lower, double upper) {
  using namespace convergence;
  if (!(0.0 < lower && lower < upper && upper < 1.0))
    throw BayesError::invalid_argument("tail probabilities must satisfy 0 < lower < upper < 1");
  // rhat_rank, then ess_bulk on the same split scores, then ess_tail_prob,
  // with one sort of the split values.
  const ChainSet set = validate(chains, 2);
  const ChainSet split = split_chains(set);
  const Order order = sorted_order(split.data(), split.size());
  const ChainSet scores = normal_scores(split.rows(), split.cols(), order);
  McmcDiagnostics out;
  const double bulk = rhat_base(scores);
  const double fold = rhat_base(normal_scores(split.rows(), split.cols(), folded_order(order, sorted_median(order))));
  out.rhat = std::max(bulk, fold);
  out.ess_bulk = ess_core(scores);
  // The split values are already sorted, which avoids a second sort of the full set.
  std::vector<double> sorted = values_of(order);
  // Sizes differ only for an odd number of draws per chain.
  if (split.size() != set.size()) {
    // Odd length: merge in the middle draws, which the split set leaves out.
    std::vector<double> middle(static_cast<std::size_t>(set.cols()));
    // Row rows/2 is exactly the draw split_chains leaves out, so the merged values equal the full
    // sort ess_tail_prob uses.
    for (Index c = 0; c < set.cols(); ++c) middle[static_cast<std::size_t>(c)] = set(set.rows() / 2, c);
    std::sort(middle.begin(), middle.end());
    std::vector<double> all(sorted.size() + middle.size());
    std::merge(sorted.begin(), sorted.end(), middle.begin(), middle.end(), all.begin());
    sorted = std::move(all);
  }
  out.ess_tail = tail_ess(set, sorted, lower, upper);
  return out;
}

}  // namespace velkor::bayes
