/*
 * Runs the Johansen cointegration test on demeaned data. usable_rows checks the input and counts
 * the rows left after k_ar_diff lagged differences. johansen builds the differenced regressands
 * and lagged-difference regressors, partials out the lags, and turns the reduced-rank eigenvalues
 * into trace and max-eigenvalue statistics. Each statistic gets a critical row chosen by its
 * number of common trends. JohansenResult's rank methods then pick the rank by comparing those
 * statistics with the 95 % column.
 */
#include "velkor_coint/johansen.hpp"

#include <cmath>
#include <limits>

#include "velkor_coint/error.hpp"
#include "velkor_coint/linalg.hpp"

namespace velkor::coint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Critical values for deterministic order 0 (demeaned data), row d for d common
// trends, columns 90 %, 95 %, 99 %: MacKinnon, Haug and Michelis (1996/1999),
// response surfaces evaluated with MacKinnon's johdist, as in LeSage's c_sjt/c_sja.
constexpr CriticalRow kTrace[12] = {
    {2.7055, 3.8415, 6.6349},       {13.4294, 15.4943, 19.9349},    {27.0669, 29.7961, 35.4628},
    {44.4929, 47.8545, 54.6815},    {65.8202, 69.8189, 77.8202},    {91.109, 95.7542, 104.9637},
    {120.3673, 125.6185, 135.9825}, {153.6341, 159.529, 171.0905},  {190.8714, 197.3772, 210.0366},
    {232.103, 239.2468, 253.2526},  {277.374, 285.1402, 300.2821},  {326.5354, 334.9795, 351.215},
};
constexpr CriticalRow kMaxEig[12] = {
    {2.7055, 3.8415, 6.6349},    {12.2971, 14.2639, 18.52},     {18.8928, 21.1314, 25.865},
    {25.1236, 27.5858, 32.7172}, {31.2379, 33.8777, 39.3693},   {37.2786, 40.0763, 45.8662},
    {43.2947, 46.2299, 52.3069}, {49.2855, 52.3622, 58.6634},   {55.2412, 58.4332, 64.996},
    {61.2041, 64.504, 71.2525},  {67.1307, 70.5392, 77.4877},   {73.0563, 76.5734, 83.7105},
};

// Row d - 1 serves d common trends. d = 0 or d > 12 has no entry and yields NaN in all three
// columns, which select_rank treats as undecidable.
CriticalRow table_row(const CriticalRow (&table)[12], std::uint64_t d) {
  if (d == 0 || d > 12) return {kNaN, kNaN, kNaN};
  return table[d - 1];
}

// Tests ranks 0, 1, ... in turn against the 95 % column and returns the first rank not rejected,
// or k if all are rejected. Example: k = 2 with trace statistics 20 and 2 against 15.4943 and
// 3.8415 gives rank 1. If a non-finite critical value comes first, the result is nullopt.
std::optional<std::uint64_t> select_rank(const Vector& stat, const std::vector<CriticalRow>& crit) {
  const std::uint64_t k = static_cast<std::uint64_t>(stat.size());
  for (std::uint64_t r = 0; r < k; ++r) {
    const double c = crit[r][1];
    if (!std::isfinite(c)) return std::nullopt;
    if (stat(static_cast<Index>(r)) <= c) return r;  // a NaN statistic rejects
  }
  return k;
}

}  // namespace

CriticalRow trace_critical_row(std::uint64_t d) { return table_row(kTrace, d); }
CriticalRow max_eig_critical_row(std::uint64_t d) { return table_row(kMaxEig, d); }

std::optional<std::uint64_t> JohansenResult::rank_trace() const { return select_rank(trace_stat, trace_crit); }
std::optional<std::uint64_t> JohansenResult::rank_max_eig() const { return select_rank(max_eig_stat, max_eig_crit); }

Index usable_rows(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff,
                  std::optional<std::uint64_t> coint_rank) {
  const Index k = data.cols();
  if (k == 0) throw CointError::dimension_mismatch("endog must have at least one column", 1, 0);
  const auto ku = static_cast<std::uint64_t>(k);
  if (coint_rank && *coint_rank > ku) throw CointError::invalid_rank(*coint_rank, ku);
  if (!data.allFinite()) throw CointError::non_finite("endog");
  const Count t_rows = static_cast<Count>(data.rows());
  const Count q = k_ar_diff;
  // 128-bit arithmetic keeps q + 2 and k (q + 1) + 1 exact even for a lag order near the 64-bit
  // limit. Example: T = 100, k = 2 and k_ar_diff = 1 leave 98 rows against 5 needed.
  if (t_rows <= q + 1) throw CointError::insufficient_observations(q + 2, t_rows);
  const Count n_rows = t_rows - q - 1;
  const Count needed = static_cast<Count>(ku) * (q + 1) + 1;
  if (n_rows < needed) throw CointError::insufficient_observations(needed, n_rows);
  return static_cast<Index>(n_rows);
}

JohansenResult johansen(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff) {
  const Index n = usable_rows(data, k_ar_diff);
  const Index k = data.cols();
  const Index p = static_cast<Index>(k_ar_diff);
  Matrix x = data;
  // The levels are demeaned before differencing to match the order-0 (demeaned) critical values. y
  // and z are demeaned again once they are built.
  demean_columns(x);

  // Regressands [Y0 Y1] side by side so that one QR of Z serves both:
  // Y0 row i = dX(i + p), Y1 row i = X(i + 1) (also for p = 0).
  Matrix y(n, 2 * k);
  y.leftCols(k) = x.middleRows(p + 1, n) - x.middleRows(p, n);
  y.rightCols(k) = x.middleRows(1, n);
  // Z column (j - 1) k + m, row i = dX(i + p - j, m), lag 1 first.
  Matrix z(n, k * p);
  // The lag-j difference in row i is X(i + p - j + 1) - X(i + p - j), j steps behind that row's Y0
  // entry X(i + p + 1) - X(i + p).
  for (Index j = 1; j <= p; ++j) z.middleCols((j - 1) * k, k) = x.middleRows(p - j + 1, n) - x.middleRows(p - j, n);
  demean_columns(y);
  demean_columns(z);

  // R0 and R1 are the left and right k columns of the residuals of [Y0 Y1] after Z is partialled
  // out.
  const Matrix r = partial_out(y, z);
  const auto r0 = r.leftCols(k);
  const auto r1 = r.rightCols(k);
  ReducedRankEig eig = reduced_rank_eig(moment(r0, r0), moment(r0, r1), moment(r1, r1));

  JohansenResult out;
  out.k = static_cast<std::uint64_t>(k);
  out.n = static_cast<std::uint64_t>(n);
  out.k_ar_diff = k_ar_diff;
  out.trace_stat.resize(k);
  out.max_eig_stat.resize(k);
  const double nd = static_cast<double>(n);
  for (Index r0i = 0; r0i < k; ++r0i) {
    // Statistics are indexed by the null rank r0i. d = k - r0i common trends picks the critical
    // row, so k = 3 and r0i = 0 use row d = 3.
    out.max_eig_stat(r0i) = -nd * std::log(1.0 - eig.eigenvalues(r0i));
    double sum = -0.0;
    // The trace statistic at r0i equals the sum of the max-eigenvalue statistics from r0i to k -
    // 1.
    for (Index j = r0i; j < k; ++j) sum += std::log(1.0 - eig.eigenvalues(j));
    out.trace_stat(r0i) = -nd * sum;
    const std::uint64_t d = static_cast<std::uint64_t>(k - r0i);
    out.trace_crit.push_back(trace_critical_row(d));
    out.max_eig_crit.push_back(max_eig_critical_row(d));
  }
  out.eigenvalues = std::move(eig.eigenvalues);
  out.eigenvectors = std::move(eig.eigenvectors);
  return out;
}

}  // namespace velkor::coint
