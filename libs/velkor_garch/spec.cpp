/*
 * Fixes the parameter layout of a GARCH-family spec (mu, omega, alpha, gamma, beta, nu) and checks
 * parameter vectors against it. param_count sets the length, and param_names and split_params
 * follow the same order. first_violation reports the first broken rule as plain data, and
 * validate_params turns that into a GarchError.
 */
#include "velkor_garch/spec.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "velkor_common/format.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_garch/error.hpp"

namespace velkor::garch {
namespace {

// Requirement text shared by the EGARCH beta-sum check and the GARCH/GJR persistence check.
constexpr const char* kInside = "strictly inside the unit interval / circle";

}  // namespace

std::uint64_t param_count(const GarchSpec& spec) noexcept {
  // Counts 1 for omega plus the optional mu and nu; the sat_add steps hold huge orders at 2^64 - 1
  // instead of letting them wrap.
  std::uint64_t k = (spec.constant_mean ? 1 : 0) + 1 + (spec.student_t ? 1 : 0);
  k = sat_add(k, spec.vol.p);
  k = sat_add(k, spec.vol.asym());
  return sat_add(k, spec.vol.q);
}

std::vector<std::string> param_names(const GarchSpec& spec) {
  std::vector<std::string> names;
  names.reserve(param_count(spec));
  if (spec.constant_mean) names.emplace_back("mu");
  names.emplace_back("omega");
  for (std::uint64_t i = 1; i <= spec.vol.p; ++i) names.push_back(fmt::format("alpha[{}]", i));
  // asym() is 0 for a symmetric GARCH, so no gamma names appear even when o is set.
  for (std::uint64_t i = 1; i <= spec.vol.asym(); ++i) names.push_back(fmt::format("gamma[{}]", i));
  for (std::uint64_t j = 1; j <= spec.vol.q; ++j) names.push_back(fmt::format("beta[{}]", j));
  if (spec.student_t) names.emplace_back("nu");
  return names;
}

ParamBlocks split_params(const GarchSpec& spec, std::span<const double> theta) {
  const std::uint64_t k = param_count(spec);
  if (theta.size() != k) throw GarchError::dimension_mismatch("parameter vector", k, theta.size());
  const std::size_t m = spec.constant_mean ? 1 : 0;
  const std::size_t p = spec.vol.p;
  const std::size_t o = spec.vol.asym();
  const std::size_t q = spec.vol.q;
  ParamBlocks b;
  // For gjr(1, 1, 1) with a mean and Student-t, k = 6 and the blocks are mu = [0], omega = [1],
  // alpha = [2], gamma = [3], beta = [4], rest = [5]; the length check above keeps every offset
  // inside theta.
  b.mu = theta.subspan(0, m);
  b.omega = theta[m];
  b.alpha = theta.subspan(m + 1, p);
  b.gamma = theta.subspan(m + 1 + p, o);
  b.beta = theta.subspan(m + 1 + p + o, q);
  b.rest = theta.subspan(m + 1 + p + o + q);
  return b;
}

namespace detail {

std::optional<Violation> first_violation(const GarchSpec& spec, std::span<const double> theta) {
  const std::uint64_t k = param_count(spec);
  // Checked first, so split_params below never throws.
  if (theta.size() != k) return Violation{Violation::Kind::Length, nullptr, 0.0, nullptr};
  const ParamBlocks b = split_params(spec, theta);
  for (double v : theta) {
    // Non-finite values are reported before any sign rule, so a NaN never reaches the comparisons
    // below.
    if (!std::isfinite(v)) return Violation{Violation::Kind::NonFinite, nullptr, 0.0, nullptr};
  }
  auto bad = [](const char* name, double value, const char* requirement) {
    return Violation{Violation::Kind::Parameter, name, value, requirement};
  };
  double beta_sum = 0.0;
  for (double v : b.beta) beta_sum += v;
  if (spec.vol.kind == VolKind::Egarch) {
    // EGARCH has no sign constraints and needs only |sum beta| < 1; for example -0.99 passes and
    // -1 fails.
    if (!(std::fabs(beta_sum) < 1.0)) return bad("sum(beta)", beta_sum, kInside);
  } else {
    if (b.omega <= 0.0) return bad("omega", b.omega, "omega > 0");
    for (double a : b.alpha) {
      if (a < 0.0) return bad("alpha", a, "alpha_i >= 0");
    }
    for (double v : b.beta) {
      if (v < 0.0) return bad("beta", v, "beta_j >= 0");
    }
    for (std::size_t i = 0; i < b.gamma.size(); ++i) {
      // Gamma terms beyond the p alpha terms are paired with an alpha of 0, so each of them must
      // be non-negative on its own.
      const double a = i < b.alpha.size() ? b.alpha[i] : 0.0;
      if (b.gamma[i] + a < 0.0) return bad("gamma", b.gamma[i], "alpha_i + gamma_i >= 0");
    }
    double persistence = 0.0;
    for (double a : b.alpha) persistence += a;
    double gamma_sum = 0.0;
    for (double g : b.gamma) gamma_sum += g;
    // The gamma sum is halved because the threshold term acts only on negative shocks; alpha 0.25
    // with beta 0.75 gives persistence 1, which is rejected.
    persistence += 0.5 * gamma_sum + beta_sum;
    if (persistence >= 1.0) return bad("persistence", persistence, kInside);
  }
  // Checked for every kind, so an EGARCH with Student-t innovations also needs nu > 2.
  if (spec.student_t && b.rest[0] <= 2.0) return bad("nu", b.rest[0], "nu > 2 (unit variance must exist)");
  return std::nullopt;
}

}  // namespace detail

void validate_params(const GarchSpec& spec, std::span<const double> theta) {
  const std::optional<detail::Violation> v = detail::first_violation(spec, theta);
  if (!v) return;
  switch (v->kind) {
    case detail::Violation::Kind::Length:
      throw GarchError::dimension_mismatch("parameter vector", param_count(spec), theta.size());
    case detail::Violation::Kind::NonFinite:
      throw GarchError::non_finite("parameter vector");
    case detail::Violation::Kind::Parameter:
      // Only a Parameter violation carries a name, a value and a requirement for the message.
      break;
  }
  throw GarchError::invalid_parameter(v->name, v->value, v->requirement);
}

}  // namespace velkor::garch
