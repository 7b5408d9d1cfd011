#include "velkor_lp/design.hpp"

#include <cmath>
#include <optional>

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

// Formed as G'G + G'L + L'G with L_t = sum_j w_j g_{t-j}: one pass over G per
// lag and a single k x k product.
Matrix bartlett_meat(const Matrix& g, std::uint64_t b) {
  const Index n = g.rows();
  const Index k = g.cols();
  Matrix s = Matrix::Zero(k, k);
  s.selfadjointView<Eigen::Lower>().rankUpdate(g.transpose());
  s.triangularView<Eigen::StrictlyUpper>() = s.transpose();
  Matrix lagged = Matrix::Zero(n, k);
  bool any = false;
  for (Index j = 1; j < n; ++j) {
    const std::optional<double> wj =
        hac::kernel_weight(hac::HacKernel::Bartlett, static_cast<std::size_t>(j), static_cast<double>(b));
    if (!wj) break;
    lagged.bottomRows(n - j) += *wj * g.topRows(n - j);
    any = true;
  }
  if (any) {
    const Matrix cross = g.transpose() * lagged;
    s += cross + cross.transpose();
  }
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
