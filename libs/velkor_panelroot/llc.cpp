/*
 * Levin-Lin-Chu common-root test and its helpers. For each unit, llc builds an ADF design from the
 * unit's lag order and runs two regressions. Regression A fixes the innovation scale sigma.
 * Regression B purges lags and deterministic terms from the differences and from the lagged
 * levels. The long-run variance of the differences, taken with the helpers' bandwidth, feeds the
 * ratio S_N. The sigma-scaled residuals of every unit are then pooled into one regression through
 * the origin, and its t-ratio is adjusted with the tables at the common length T.
 */
#include "velkor_panelroot/llc.hpp"

#include <cmath>

#include "velkor_hac/lrv.hpp"
#include "velkor_panelroot/tables.hpp"
#include "velkor_stats/normal.hpp"

namespace velkor::panelroot {

std::vector<Vector> determ_cols(unsigned ntrend, Index n) {
  std::vector<Vector> cols;
  if (ntrend >= 1) cols.push_back(Vector::Ones(n));
  // The trend runs 1 ... n, not 0 ... n - 1.
  if (ntrend >= 2) cols.push_back(Vector::LinSpaced(n, 1.0, static_cast<double>(n)));
  return cols;
}

Vector centered_diffs(const Eigen::Ref<const Vector>& y, unsigned ntrend) {
  // m = T - 1 differences; differencing drops the first observation.
  const Index m = y.size() - 1;
  Vector d = y.tail(m) - y.head(m);
  if (ntrend == 1) {
    d.array() -= d.mean();
  } else if (ntrend == 2) {
    d = hac::ols(d, determ_cols(2, m)).resid;
  }
  return d;
}

double round_bandwidth(double x) {
  const double fl = std::floor(x);
  // Within 1e-9 of a half, the even neighbour wins: 14.5 gives 14 and 15.5 gives 16. Anything else
  // goes to std::round.
  if (std::abs(x - fl - 0.5) < 1e-9) return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
  return std::round(x);
}

double llc_default_bandwidth(std::uint64_t t) {
  // Example: T = 100 gives 3.21 * 4.6416, about 14.90, which rounds to 15.
  return round_bandwidth(3.21 * std::pow(static_cast<double>(t), 0.3333333333333333));
}

// Levin, Lin and Chu (2002), steps 1-3 with the adjustments of their Table 2.
LlcStats llc(const std::vector<Vector>& units, const std::vector<std::uint64_t>& lags, unsigned ntrend,
             const LlcLrvOptions& options) {
  check_invariant(!units.empty() && lags.size() == units.size() && ntrend <= 2, "llc: one lag order per unit");
  const std::uint64_t t_len = static_cast<std::uint64_t>(units[0].size());
  // A bandwidth the caller supplies bypasses the rounding rule and is used exactly.
  const double b = options.bandwidth ? *options.bandwidth : llc_default_bandwidth(t_len);
  const std::size_t n_units = units.size();

  std::vector<double> e_pool, v_pool;
  // An upper bound only: each unit adds T - 1 - p rows.
  e_pool.reserve(n_units * t_len);
  v_pool.reserve(n_units * t_len);
  double nt = 0.0, s_sum = 0.0;
  for (std::size_t i = 0; i < n_units; ++i) {
    const Vector& y = units[i];
    check_invariant(static_cast<std::uint64_t>(y.size()) == t_len, "llc: balanced panel");
    const std::uint64_t p = lags[i];
    // Too short to lag p times and leave residual degrees of freedom.
    if (t_len < p + 2 || t_len - 1 - p <= p + 1 + ntrend) throw PanelRootError::too_short_unit(i, t_len);
    // One observation is lost to differencing and p more to the lagged differences.
    const Index rows = static_cast<Index>(t_len - 1 - p);
    const Index off = static_cast<Index>(p) + 1;  // first t used
    Vector dy(rows), ylag(rows);
    std::vector<Vector> dlags(static_cast<std::size_t>(p), Vector(rows));
    for (Index r = 0; r < rows; ++r) {
      const Index t = off + r;
      dy[r] = y[t] - y[t - 1];
      ylag[r] = y[t - 1];
      // dlags[j - 1] holds the difference at lag j, from y[t - j] - y[t - j - 1]; with t >= p + 1
      // the index never goes below 0.
      for (std::size_t j = 1; j <= p; ++j) dlags[j - 1][r] = y[t - j] - y[t - j - 1];
    }
    const std::vector<Vector> det = determ_cols(ntrend, rows);
    double sigma = 0.0, lrv_y = 0.0;
    Vector e_hat, v_hat;
    try {
      // Regression A: the ADF regression, for the innovation scale.
      std::vector<Vector> cols_a;
      cols_a.reserve(1 + dlags.size() + det.size());
      cols_a.push_back(ylag);
      cols_a.insert(cols_a.end(), dlags.begin(), dlags.end());
      cols_a.insert(cols_a.end(), det.begin(), det.end());
      const double ssr_a = hac::ols(dy, cols_a).resid.squaredNorm();
      // The divisor is the residual degrees of freedom, and it stays positive because of the
      // length check above.
      sigma = std::sqrt(ssr_a / static_cast<double>(static_cast<std::uint64_t>(rows) - (p + 1 + ntrend)));
      // Regression B: dy and the lagged level purged of lags and deterministics.
      std::vector<Vector> cols_b(det);
      cols_b.insert(cols_b.end(), dlags.begin(), dlags.end());
      // With ntrend 0 and p = 0 there is nothing to purge, so dy and the lagged level are used as
      // they are.
      if (cols_b.empty()) {
        e_hat = dy;
        v_hat = ylag;
      } else {
        e_hat = hac::ols(dy, cols_b).resid;
        v_hat = hac::ols(ylag, cols_b).resid;
      }
      // The long-run variance uses every difference of the whole series, not only the rows kept
      // for the regressions.
      lrv_y = hac::lrv(centered_diffs(y, ntrend), options.kernel, b);
    } catch (const hac::HacError& e) {
      throw PanelRootError::llc_unit(i, e);
    }
    for (Index r = 0; r < rows; ++r) {
      // Dividing by each unit's sigma puts all units on a common scale before they are pooled.
      e_pool.push_back(e_hat[r] / sigma);
      v_pool.push_back(v_hat[r] / sigma);
    }
    // Sums each unit's ratio of long-run to innovation standard deviation; it is averaged into s_n
    // below.
    s_sum += std::sqrt(lrv_y) / sigma;
    nt += static_cast<double>(rows);
  }

  double svv = 0.0, sve = 0.0;
  // Pooled regression of e on v without an intercept: delta_hat = sum(v e) / sum(v^2).
  for (std::size_t k = 0; k < v_pool.size(); ++k) {
    svv += v_pool[k] * v_pool[k];
    sve += v_pool[k] * e_pool[k];
  }
  if (v_pool.empty() || svv == 0.0) throw PanelRootError::degenerate_llc();
  LlcStats s;
  s.delta_hat = sve / svv;
  double ssr = 0.0;
  for (std::size_t k = 0; k < v_pool.size(); ++k) {
    const double u = e_pool[k] - s.delta_hat * v_pool[k];
    ssr += u * u;
  }
  s.s_n = s_sum / static_cast<double>(n_units);
  // The regression variance uses NT - 1 degrees of freedom, while sigma2_eps below divides by NT.
  const double std_delta = std::sqrt(ssr / (nt - 1.0)) / std::sqrt(svv);
  s.t_delta = s.delta_hat / std_delta;
  const double sigma2_eps = ssr / nt;
  const double tt = static_cast<double>(t_len);
  // The mean and sd adjustments are read at the common length T, not at the per-unit row counts.
  s.t_star = (s.t_delta - nt * s.s_n * std_delta * llc_mu(ntrend, tt) / sigma2_eps) / llc_sigma(ntrend, tt);
  // Lower tail: a strongly negative t_star rejects the common unit root.
  s.p_value = stats::StdNormal{}.cdf(s.t_star);
  s.t_bar_periods = nt / static_cast<double>(n_units);
  return s;
}

}  // namespace velkor::panelroot
