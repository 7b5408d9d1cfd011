#include "velkor_lp/design.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "velkor_hac/ols.hpp"

namespace velkor::lp::design {
namespace {

// v_{t+h} or the running sum v_t + ... + v_{t+h}, for t = s .. s + n - 1.
// The running sum adds one term per step, so each entry is summed in
// increasing date order, as (((v_t + v_{t+1}) + v_{t+2}) + ...).
Vector forward_column(const Vector& v, std::uint64_t h, std::uint64_t s, std::uint64_t n, bool cumulate) {
  check_invariant(s + n + h <= static_cast<std::uint64_t>(v.size()), "forward_column: rows beyond the series");
  const Index si = static_cast<Index>(s), ni = static_cast<Index>(n);
  if (!cumulate) return v.segment(si + static_cast<Index>(h), ni);
  Vector c = v.segment(si, ni);
  for (Index j = 1; j <= static_cast<Index>(h); ++j) c += v.segment(si + j, ni);
  return c;
}

}  // namespace

Vector outcome_column(const Vector& y, std::uint64_t h, std::uint64_t s, std::uint64_t n, bool cumulate) {
  return forward_column(y, h, s, n, cumulate);
}

Vector impulse_column(const Vector& x, std::uint64_t h, std::uint64_t s, std::uint64_t n, bool cumulate) {
  return forward_column(x, cumulate ? h : 0, s, n, cumulate);
}

// The LP design's own blocked Bartlett meat, fixed in this form (not velkor_hac's).
// Formed as G'G + G'L + L'G with L_t = sum_j w_j g_{t-j}, block of rows by
// block of rows so that the lag sum of a block stays in cache: O(n k (m + k))
// for m lags, one small k x k product per block.
Matrix bartlett_meat(const Matrix& g, std::uint64_t b) {
  const Index n = g.rows();
  const Index k = g.cols();
  Matrix s = Matrix::Zero(k, k);
  s.selfadjointView<Eigen::Lower>().rankUpdate(g.transpose());
  s.triangularView<Eigen::StrictlyUpper>() = s.transpose();
  std::vector<double> w;  // w[j - 1] is the weight of lag j
  for (Index j = 1; j < n; ++j) {
    const std::optional<double> wj =
        hac::kernel_weight(hac::HacKernel::Bartlett, static_cast<std::size_t>(j), static_cast<double>(b));
    if (!wj) break;
    w.push_back(*wj);
  }
  if (w.empty()) return s;
  constexpr Index kBlock = 256;
  const Index m = static_cast<Index>(w.size());
  Matrix cross = Matrix::Zero(k, k);
  Matrix lagged(std::min(kBlock, n), k);
  for (Index r0 = 1; r0 < n; r0 += kBlock) {
    const Index r1 = std::min(n, r0 + kBlock);
    lagged.topRows(r1 - r0).setZero();
    for (Index j = 1; j <= m && j < r1; ++j) {
      const Index lo = std::max(r0, j);  // rows t >= j have lag j
      lagged.middleRows(lo - r0, r1 - lo) += w[static_cast<std::size_t>(j - 1)] * g.middleRows(lo - j, r1 - lo);
    }
    cross.noalias() += g.middleRows(r0, r1 - r0).transpose() * lagged.topRows(r1 - r0);
  }
  s += cross + cross.transpose();
  return s;
}

void check_length(std::string_view name, std::uint64_t expected, std::uint64_t got) {
  if (expected != got) throw LpError::length_mismatch(name, expected, got);
}

void check_finite(std::string_view name, const Vector& v) {
  for (Index i = 0; i < v.size(); ++i)
    if (!std::isfinite(v[i])) throw LpError::non_finite(name, v[i], static_cast<std::uint64_t>(i));
}

void check_lags(std::uint64_t t, std::uint64_t p) {
  if (p >= t) throw LpError::series_too_short(t, p);
}

}  // namespace velkor::lp::design
