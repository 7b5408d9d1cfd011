// Error type of velkor_dsge and the Blanchard-Kahn verdict it can carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::dsge {

// Outcome of the Blanchard and Kahn (1980) count of unstable eigenvalues u
// against the number of jump variables n_j.
struct BlanchardKahnVerdict {
  // The three outcomes of comparing unstable with n_jump; a default-constructed verdict holds
  // Unique.
  enum class Kind : std::uint8_t { Unique, Indeterminate, NoStableSolution };
  Kind kind = Kind::Unique;
  // Both counts are kept so that text() can quote them whatever the kind.
  std::uint64_t unstable = 0;
  std::uint64_t n_jump = 0;

  static BlanchardKahnVerdict of(std::uint64_t unstable, std::uint64_t n_jump) {
    // Equality gives Unique, fewer unstable eigenvalues than jump variables gives Indeterminate,
    // and more gives NoStableSolution. So of(2, 1) gives NoStableSolution, of(1, 2) gives
    // Indeterminate and of(0, 0) gives Unique.
    const Kind k = unstable == n_jump ? Kind::Unique : (unstable < n_jump ? Kind::Indeterminate : Kind::NoStableSolution);
    return {k, unstable, n_jump};
  }

  // Builds the explanation for the current kind, inserting unstable and then n_jump into each
  // message.
  std::string text() const {
    switch (kind) {
      case Kind::Unique:
        return fmt::format("unique stable solution ({} unstable eigenvalue(s) = {} jump variable(s))", unstable, n_jump);
      case Kind::Indeterminate:
        return fmt::format("indeterminate: {} unstable eigenvalue(s) < {} jump variable(s), so a continuum of stable "
                           "solutions exists \u2014 add a jump variable or a forward-looking equation",
                           unstable, n_jump);
      case Kind::NoStableSolution:
        return fmt::format("no stable solution: {} unstable eigenvalue(s) > {} jump variable(s), so every path "
                           "explodes \u2014 remove a jump variable or add a predetermined state",
                           unstable, n_jump);
    }
    // Reached only when kind holds a value outside the three enumerators.
    throw InternalError("unknown BlanchardKahnVerdict kind");
  }
};

// Error thrown by the DSGE code. Instances come only from the static factories, which set both the
// Kind and the message; the constructor is private, so code outside the class cannot pair a kind
// with its own text.
class DsgeError : public velkor::Error {
 public:
  // Lets callers branch on the cause through kind() without parsing the message; each kind has
  // exactly one factory below.
  enum class Kind {
    EmptyInput,
    NotSquare,
    DimensionMismatch,
    NonFinite,
    InvalidSplit,
    SingularLead,
    SingularStableBlock,
    UnitRoot,
    ImaginaryResidue,
    ShockOnJump,
    BlanchardKahn,
    EigFailed,
  };

  // what names the missing input and is placed before the fixed advice about A, B and C.
  static DsgeError empty_input(std::string_view what) {
    return {Kind::EmptyInput,
            fmt::format("empty input: {}; supply the model matrices A, B, C with at least one endogenous variable",
                        what)};
  }
  // The message reports the matrix as n x row_length, so the caller passes the expected size and
  // the length of the offending row.
  static DsgeError not_square(std::string_view name, std::uint64_t n, std::uint64_t row_length) {
    return {Kind::NotSquare,
            fmt::format("matrix {} must be square (got {} x {}); A and B are n x n and describe the n endogenous "
                        "equations",
                        name, n, row_length)};
  }
  static DsgeError dimension_mismatch(std::string_view what, std::uint64_t expected, std::uint64_t got) {
    return {Kind::DimensionMismatch, fmt::format("dimension mismatch: {} (expected {}, got {})", what, expected, got)};
  }
  static DsgeError non_finite(std::string_view what) {
    return {Kind::NonFinite,
            fmt::format("non-finite value (NaN or infinity) in {}; clean the model matrices before solving", what)};
  }
  // Reports the requested n_predetermined against n; the valid range is 0 ... n.
  static DsgeError invalid_split(std::uint64_t n_p, std::uint64_t n) {
    return {Kind::InvalidSplit,
            fmt::format("invalid predetermined/jump split: n_predetermined = {} but there are only n = {} endogenous "
                        "variables (need 0 <= n_predetermined <= n)",
                        n_p, n)};
  }
  static DsgeError singular_lead() {
    return {Kind::SingularLead,
            "the lead matrix A is singular, so M = A^{-1} B does not exist; this solver handles only an invertible A "
            "\u2014 substitute out static equations, or use a QZ-based solver for a singular pencil"};
  }
  static DsgeError singular_stable_block() {
    return {Kind::SingularStableBlock,
            "the predetermined block of the stable eigenvectors is singular, so the policy rule G = V_xs V_ks^{-1} is "
            "undefined; the model is defective (a repeated eigenvalue with too few eigenvectors) on its stable "
            "subspace"};
  }
  static DsgeError unit_root(double modulus) {
    return {Kind::UnitRoot,
            fmt::format("an eigenvalue lies on the unit circle (|lambda| = {}); the Blanchard-Kahn stable/unstable "
                        "split is undefined at the boundary \u2014 re-specify the model away from the unit root",
                        fmt::Fixed{modulus, 6})};
  }
  static DsgeError imaginary_residue(double largest) {
    return {Kind::ImaginaryResidue,
            fmt::format("the policy rule retained a non-negligible imaginary part (max |Im| = {}); for a real model "
                        "this should cancel, so this signals a near-defective eigenspace or numerical breakdown",
                        fmt::Sci{largest, 3})};
  }
  static DsgeError shock_on_jump(double largest) {
    return {Kind::ShockOnJump,
            fmt::format("a shock loads directly on a jump equation (max |N_jump| = {}); the solver takes "
                        "E_t[z_{t+1}] = 0, so an innovation can enter only the law of motion of the predetermined "
                        "variables and never a jump equation \u2014 route the shock through an exogenous AR state "
                        "instead",
                        fmt::Sci{largest, 3})};
  }
  // Prefixes the verdict's text(). Only the kind BlanchardKahn and that text are kept, not the
  // verdict itself.
  static DsgeError blanchard_kahn(const BlanchardKahnVerdict& verdict) {
    return {Kind::BlanchardKahn, "Blanchard-Kahn: " + verdict.text()};
  }
  static DsgeError eig_failed() {
    return {Kind::EigFailed,
            "the dense eigendecomposition of M = A^{-1} B failed to converge; the transition matrix may be "
            "pathologically conditioned"};
  }

  Kind kind() const noexcept { return kind_; }

 private:
  // Passes the message to the velkor::Error base. The factories reach this private constructor
  // through brace initialisation of their return value.
  DsgeError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velkor::dsge
