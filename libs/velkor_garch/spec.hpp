// Model specification of the GARCH family, the layout of its parameter
// vector and the validity rules of a parameter vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkor::garch {

enum class VolKind : std::uint8_t { Garch, Gjr, Egarch };

// The volatility process and its orders. Build it with one of the factories:
// a symmetric GARCH has no asymmetric terms (o is 0).
struct VolProcess {
  VolKind kind = VolKind::Garch;
  std::uint64_t p = 1;  // shock (ARCH) lags; EGARCH: magnitude terms
  std::uint64_t o = 0;  // threshold (GJR) or sign (EGARCH) terms
  std::uint64_t q = 1;  // variance lags; EGARCH: log-variance lags

  static VolProcess garch(std::uint64_t p, std::uint64_t q) { return {VolKind::Garch, p, 0, q}; }
  static VolProcess gjr(std::uint64_t p, std::uint64_t o, std::uint64_t q) { return {VolKind::Gjr, p, o, q}; }
  static VolProcess egarch(std::uint64_t p, std::uint64_t o, std::uint64_t q) { return {VolKind::Egarch, p, o, q}; }

  // The number of asymmetric terms (always 0 for a symmetric GARCH).
  std::uint64_t asym() const noexcept { return kind == VolKind::Garch ? 0 : o; }
};

struct GarchSpec {
  VolProcess vol;
  bool constant_mean = false;  // mu is the first parameter
  bool student_t = false;      // standardized Student-t innovations, nu the last parameter
};

// Parameter count k = m + 1 + p + o + q + t, saturating at 2^64 - 1.
std::uint64_t param_count(const GarchSpec& spec) noexcept;

// "mu", "omega", "alpha[i]", "gamma[i]", "beta[j]", "nu" in parameter order.
std::vector<std::string> param_names(const GarchSpec& spec);

// Views of the blocks of a parameter vector: mu (0 or 1 entries), omega,
// alpha (p), gamma (o), beta (q), rest (nu, or empty).
struct ParamBlocks {
  std::span<const double> mu;
  double omega;
  std::span<const double> alpha;
  std::span<const double> gamma;
  std::span<const double> beta;
  std::span<const double> rest;
};

// Throws GarchError::DimensionMismatch ("parameter vector") for a wrong length.
ParamBlocks split_params(const GarchSpec& spec, std::span<const double> theta);

// Throws the first violation: length, finiteness, the GARCH/GJR sign rules,
// persistence, nu > 2.
void validate_params(const GarchSpec& spec, std::span<const double> theta);

namespace detail {
// The first violation of validate_params as plain data (no message is built),
// for the objective's admissibility test.
struct Violation {
  enum class Kind : std::uint8_t { Length, NonFinite, Parameter };
  Kind kind;
  const char* name;         // Parameter only
  double value;             // Parameter only
  const char* requirement;  // Parameter only
};
std::optional<Violation> first_violation(const GarchSpec& spec, std::span<const double> theta);
}  // namespace detail

}  // namespace velkor::garch
