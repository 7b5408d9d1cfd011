/*
 * Computes factor-count criteria from a decreasing eigenvalue sequence. Both entry points first
 * call check_eigenvalues, which rejects non-finite values and any kmax outside 1 .. size - 1.
 * bai_ng builds the residual variances V(k) for k = 0 .. kmax and four penalised criteria, and
 * argmin_first picks the minimiser of each. eigenvalue_ratio takes successive ratios up to kmax
 * and picks the first maximum.
 */
#include "velkor_favar/criteria.hpp"

#include <cmath>
#include <limits>

#include "velkor_favar/error.hpp"

namespace velkor::favar {
namespace {

constexpr const char* kKmaxRule = "kmax must satisfy 1 <= kmax < number of eigenvalues";

void check_eigenvalues(std::span<const double> e, std::uint64_t kmax) {
  for (double x : e)
    if (!std::isfinite(x)) throw FavarError::non_finite("eigenvalues");
  const auto len = static_cast<std::uint64_t>(e.size());
  // The reported max is the largest allowed kmax, size - 1, or 0 for an empty list so the unsigned
  // subtraction cannot wrap.
  if (kmax == 0 || kmax >= len) throw FavarError::invalid_factor_count(kKmaxRule, kmax, len == 0 ? 0 : len - 1);
}

// First strict minimum; ties go to the smaller count.
std::uint64_t argmin_first(const std::vector<double>& v) {
  // If no element is below infinity (for example all NaN), position 0 is returned.
  std::uint64_t arg = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] < best) {
      best = v[i];
      arg = i;
    }
  return arg;
}

}  // namespace

BaiNg bai_ng(std::span<const double> eigenvalues, std::uint64_t n, std::uint64_t n_series, std::uint64_t kmax) {
  if (n == 0 || n_series == 0) throw FavarError::invalid_argument("n and n_series must be positive");
  check_eigenvalues(eigenvalues, kmax);

  const auto km = static_cast<std::size_t>(kmax);
  const double nf = static_cast<double>(n_series);
  const double tf = static_cast<double>(n);
  // V(k) by a suffix sum from the smallest eigenvalue up.
  std::vector<double> v(km + 1);
  double tail = 0.0;
  // i runs from size - 1 down to kmax, so tail holds the sum from e_kmax to the end. For e = {3,
  // 1, 0.5}, kmax 1 and N = 3: tail is 1.5 and V(1) = 0.5; then V(0) = 4.5 / 3 = 1.5.
  for (std::size_t i = eigenvalues.size(); i-- > km;) tail += eigenvalues[i];
  v[km] = tail / nf;
  for (std::size_t k = km; k-- > 0;) {
    tail += eigenvalues[k];
    v[k] = tail / nf;
  }
  // The negated test also catches NaN. V(kmax) must be positive because the IC criteria take its
  // log and the PC penalty is scaled by it.
  if (!(v[km] > 0.0))
    throw FavarError::invalid_argument("residual variance V(kmax) is zero; lower kmax or drop collinear series");

  // The shared penalty pieces are c = (N + T) / (N T), g1 = ln(N T / (N + T)) and g2 = ln(min(N,
  // T)); the p1 and p2 variants differ only in g1 versus g2.
  const double c = (nf + tf) / (nf * tf);
  const double g1 = std::log(nf * tf / (nf + tf));
  const double g2 = std::log(std::min(nf, tf));
  BaiNg out;
  out.ic_p1.resize(km + 1);
  out.ic_p2.resize(km + 1);
  out.pc_p1.resize(km + 1);
  out.pc_p2.resize(km + 1);
  for (std::size_t k = 0; k <= km; ++k) {
    const double kf = static_cast<double>(k);
    const double lv = std::log(v[k]);
    out.ic_p1[k] = lv + kf * c * g1;
    out.ic_p2[k] = lv + kf * c * g2;
    // The PC criteria compare V(k) itself rather than its log, and scale the penalty by V(kmax).
    out.pc_p1[k] = v[k] + kf * v[km] * c * g1;
    out.pc_p2[k] = v[k] + kf * v[km] * c * g2;
  }
  out.k_ic_p1 = argmin_first(out.ic_p1);
  out.k_ic_p2 = argmin_first(out.ic_p2);
  out.k_pc_p1 = argmin_first(out.pc_p1);
  out.k_pc_p2 = argmin_first(out.pc_p2);
  return out;
}

EigenvalueRatio eigenvalue_ratio(std::span<const double> eigenvalues, std::uint64_t kmax) {
  check_eigenvalues(eigenvalues, kmax);
  const auto km = static_cast<std::size_t>(kmax);
  EigenvalueRatio out;
  out.ratios.resize(km);
  for (std::size_t i = 1; i <= km; ++i) {
    // e_1 .. e_kmax must be positive because each is a divisor. check_eigenvalues guarantees
    // e_kmax exists through kmax < size; e_0 is not checked.
    if (!(eigenvalues[i] > 0.0))
      throw FavarError::invalid_argument("non-positive eigenvalue in the eigenvalue-ratio range; lower kmax");
    out.ratios[i - 1] = eigenvalues[i - 1] / eigenvalues[i];
  }
  double best = -std::numeric_limits<double>::infinity();
  std::size_t arg = 0;
  for (std::size_t i = 0; i < km; ++i)
    if (out.ratios[i] > best) {
      best = out.ratios[i];
      arg = i;
    }
  // Ratio position i compares e_i with e_(i+1), so the count is i + 1. For example, {4, 2, 1, 1}
  // with kmax 2 gives ratios 2 and 2 and k = 1.
  out.k = static_cast<std::uint64_t>(arg) + 1;
  return out;
}

}  // namespace velkor::favar
