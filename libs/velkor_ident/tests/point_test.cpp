// Library checks of the point identifications (max-share, long-run, proxy)
// that the Python functions cannot reach, in check order, and the small
// answers known by construction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velkor_common/error.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/long_run.hpp"
#include "velkor_ident/max_share.hpp"
#include "velkor_ident/proxy.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills row by row: [[a, b], [c, d]].
Matrix mat2(double a, double b, double c, double d) {
  Matrix m(2, 2);
  m << a, b, c, d;
  return m;
}

// Responses of a 2-variable system at horizons 0, 1 and 2.
std::vector<Matrix> theta3() {
  return {mat2(1.0, 0.0, 0.5, 2.0), mat2(0.4, 0.3, 0.1, 0.2), mat2(0.2, -0.1, 0.0, 0.1)};
}

TEST(MaxShare, ChecksInOrder) {
  // The lambda takes sign before cum, while max_share_shock takes cum before sign.
  const auto ms = [](std::vector<Matrix> th, std::uint64_t target, std::uint64_t h0, std::uint64_t h1,
                     bool excl = false, MaxShareSign sign = MaxShareSign::Cumsum, bool cum = false) {
    return message_of([&] { max_share_shock(th, target, h0, h1, excl, cum, sign); });
  };
  EXPECT_EQ(ms({}, 0, 0, 0), "invalid argument: theta must contain at least the impact matrix (horizon >= 0)");
  EXPECT_EQ(ms({Matrix(0, 0)}, 0, 0, 0), "invalid argument: theta matrices must be non-empty (k >= 1)");
  // A non-square matrix and a square matrix of a different size get the same message.
  EXPECT_EQ(ms({Matrix::Identity(2, 2), Matrix::Identity(2, 3)}, 0, 0, 0),
            "invalid argument: every theta[s] must be the same square k x k matrix");
  EXPECT_EQ(ms({Matrix::Identity(2, 2), Matrix::Identity(3, 3)}, 0, 0, 0),
            "invalid argument: every theta[s] must be the same square k x k matrix");
  // Target 5 is out of range too, but the NaN is reported.
  EXPECT_EQ(ms({mat2(1.0, kNaN, 0.0, 1.0)}, 5, 0, 0), "non-finite value (NaN or infinity) in theta");
  // h0 = 2 > h1 = 1 is also wrong here, yet the target message is the one reported.
  EXPECT_EQ(ms(theta3(), 2, 2, 1), "restriction out of range: target index 2 is not below the bound 2");
  EXPECT_EQ(ms(theta3(), 1, 2, 1), "invalid argument: window bounds must satisfy h0 <= h1");
  // Three matrices cover horizons 0..2, so h1 = 3 exceeds the bound of 3.
  EXPECT_EQ(ms(theta3(), 1, 0, 3),
            "restriction out of range: h1 (window end must not exceed the IRF horizon) index 3 is not below the "
            "bound 3");
  EXPECT_EQ(ms(theta3(), 0, 0, 2, true, MaxShareSign::Impact),
            "invalid argument: sign=\"impact\" is invalid with exclude_impact=true (impact response is zero)");
  EXPECT_EQ(ms({Matrix::Ones(1, 1)}, 0, 0, 0, true),
            "invalid argument: exclude_impact requires k >= 2 (the null space of the impact row is empty)");
  // Target row 0 is zero on impact. Under cumulative weighting this is reported as a zero FEV
  // denominator, while with exclude_impact below it is reported as a zero impact row.
  EXPECT_EQ(ms({mat2(0.0, 0.0, 1.0, 1.0), mat2(1.0, 0.0, 0.0, 1.0)}, 0, 0, 1, false, MaxShareSign::Cumsum, true),
            "invalid argument: cumulative weighting: the target FEV denominator is zero");
  EXPECT_EQ(ms({mat2(0.0, 0.0, 1.0, 1.0), mat2(1.0, 0.0, 0.0, 1.0)}, 0, 0, 1, true),
            "invalid argument: exclude_impact: the target impact row is zero (no constraint to impose)");
}

TEST(MaxShare, ObjectiveAndSignRules) {
  const std::vector<Matrix> th = theta3();
  // Window 1..2 for target 0: the sum of the outer products of row 0 at horizons 1 and 2, checked
  // against a direct computation.
  const Matrix window = objective_matrix(th, 0, 1, 2, false, 2);
  Matrix expect = th[1].row(0).transpose() * th[1].row(0) + th[2].row(0).transpose() * th[2].row(0);
  EXPECT_LT((window - expect).norm(), 1e-15);
  const Matrix cum = objective_matrix(th, 0, 1, 2, true, 2);
  // Under cumulative weighting the trace equals 2.0 for this two-horizon window.
  EXPECT_NEAR(cum.trace(), 2.0, 1e-14);

  // A zero window sum keeps the eigenvector's sign; a negative one flips it.
  const std::vector<Matrix> single{mat2(-2.0, 0.0, 0.0, 1.0)};
  const MaxShareShock none = max_share_shock(single, 0, 0, 0, false, false, MaxShareSign::None);
  const MaxShareShock cs = max_share_shock(single, 0, 0, 0, false, false, MaxShareSign::Cumsum);
  const MaxShareShock imp = max_share_shock(single, 0, 0, 0, false, false, MaxShareSign::Impact);
  // Impact is theta q = -2 q(0), so both rules must pick q(0) = -1 to make it positive.
  EXPECT_GT(cs.impact(0), 0.0);
  EXPECT_GT(imp.impact(0), 0.0);
  // With no sign rule only |q(0)| = 1 is fixed.
  EXPECT_NEAR(std::abs(none.q(0)), 1.0, 1e-15);
  EXPECT_NEAR(cs.share_window, 1.0, 1e-15);

  // k = 1: q = [+-1], every share 1.
  const std::vector<Matrix> k1{Matrix::Constant(1, 1, -0.5), Matrix::Constant(1, 1, 0.25)};
  const MaxShareShock one = max_share_shock(k1, 0, 0, 1, false, false, MaxShareSign::Cumsum);
  // The window sum is (-0.5 + 0.25) q = -0.25 q, which is positive only for q = -1.
  EXPECT_EQ(one.q(0), -1.0);
  EXPECT_NEAR(one.fev_share(0), 1.0, 1e-15);
  EXPECT_NEAR(one.fev_share(1), 1.0, 1e-15);
  EXPECT_NEAR(one.share_window, 1.0, 1e-15);

  // Impact exclusion: zero impact on the target, k - 1 eigenvalues.
  const MaxShareShock ex = max_share_shock(th, 1, 0, 2, true, false, MaxShareSign::Cumsum);
  EXPECT_EQ(ex.eigenvalues.size(), 1);
  EXPECT_NEAR(ex.impact(1), 0.0, 1e-14);
  EXPECT_NEAR(ex.q.norm(), 1.0, 1e-14);
}

TEST(LongRun, OrderingPatterns) {
  using Zs = std::vector<LongRunZero>;
  // LongRunZero reads {variable, shock}. No pattern gives the identity ordering.
  EXPECT_EQ(resolve_ordering(std::nullopt, 3), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(resolve_ordering(Zs{{0, 1}}, 2), (std::vector<std::uint64_t>{0, 1}));
  // A zero of variable 0 to shock 0 becomes the upper (0,1) cell once the two shocks are swapped.
  EXPECT_EQ(resolve_ordering(Zs{{0, 0}}, 2), (std::vector<std::uint64_t>{1, 0}));
  // Duplicate zeros collapse to one.
  EXPECT_EQ(resolve_ordering(Zs{{0, 1}, {0, 1}}, 2), (std::vector<std::uint64_t>{0, 1}));
  // Shock order 1, 2, 0 puts variable 0's zeros (shocks 0 and 2) in columns 2 and 1, and variable
  // 1's zero (shock 0) in column 2. That is the lower-triangular pattern.
  EXPECT_EQ(resolve_ordering(Zs{{0, 0}, {1, 0}, {0, 2}}, 3), (std::vector<std::uint64_t>{1, 2, 0}));
  const std::string bad =
      "invalid argument: long-run zero pattern is not a column permutation of the recursive (lower-triangular) "
      "scheme; a general zero restriction is not solvable by a single Cholesky \u2014 use the planned zero_svar "
      "(Rubio-Ramirez-Waggoner-Zha QR) method";
  // Rejected patterns: a zero in row 1, which no column swap moves above the diagonal; no zero at
  // all; two zeros in one column; and two zeros in row 0.
  for (const Zs& z : {Zs{{1, 0}}, Zs{}, Zs{{0, 0}, {1, 0}}, Zs{{0, 0}, {0, 1}}})
    EXPECT_EQ(message_of([&] { resolve_ordering(z, 2); }), bad);
  EXPECT_EQ(message_of([] { resolve_ordering(Zs{{0, 0}, {2, 1}}, 2); }),
            "restriction out of range: long-run-zero variable index index 2 is not below the bound 2");
  EXPECT_EQ(message_of([] { resolve_ordering(Zs{{0, 5}}, 2); }),
            "restriction out of range: long-run-zero shock index index 5 is not below the bound 2");
}

TEST(LongRun, ChecksInOrder) {
  const Matrix a = mat2(0.5, 0.1, 0.0, 0.3);
  const Matrix sig = mat2(1.0, 0.2, 0.2, 0.5);
  // Horizon 3, no zero pattern, and the final flag false.
  const auto lr = [](std::vector<Matrix> coefs, const Matrix& s) {
    return message_of([&] { long_run_svar(coefs, s, 3, std::nullopt, false); });
  };
  EXPECT_EQ(lr({}, sig), "invalid argument: coefs must contain at least one VAR lag matrix");
  EXPECT_EQ(lr({Matrix(0, 0)}, sig), "invalid argument: VAR coefficient matrices must be non-empty");
  // The second coefficient has 3 rows, and the message reports that row count.
  EXPECT_EQ(lr({a, Matrix::Zero(3, 2)}, sig),
            "dimension mismatch: all VAR coefficient matrices must be square of one size (expected 2, got 3)");
  EXPECT_EQ(lr({a, Matrix::Zero(2, 3)}, sig),
            "dimension mismatch: all VAR coefficient matrices must be square of one size (expected 2, got 3)");
  EXPECT_EQ(lr({a, mat2(kInf, 0, 0, 0)}, sig), "non-finite value (NaN or infinity) in coefs");
  // A + (I - A) = I, so I - A_1 - A_2 = 0, which is singular.
  EXPECT_EQ(lr({a, Matrix::Identity(2, 2) - a}, sig),
            "invalid argument: long-run matrix (I - A_1 - ... - A_p) is singular; the VAR has a unit root at "
            "frequency zero");
  // The variable-count check is reached only because I - 0.5 is nonsingular.
  EXPECT_EQ(lr({Matrix::Constant(1, 1, 0.5)}, Matrix::Ones(1, 1)),
            "invalid argument: long-run identification needs at least 2 variables");
  EXPECT_EQ(lr({a}, Matrix::Identity(3, 2)),
            "dimension mismatch: sigma_u must be k x k for the k implied by coefs (expected 2, got 3)");
  EXPECT_EQ(lr({a}, Matrix::Identity(2, 3)),
            "dimension mismatch: sigma_u must be k x k for the k implied by coefs (expected 2, got 3)");
  EXPECT_EQ(lr({a}, mat2(1.0, kNaN, kNaN, 1.0)), "non-finite value (NaN or infinity) in sigma_u");
  // The eigenvalues of [[1,2],[2,1]] are 3 and -1, so sigma_u is indefinite.
  EXPECT_EQ(lr({a}, mat2(1.0, 2.0, 2.0, 1.0)),
            "invalid argument: long-run covariance C(1) Sigma_u C(1)' is not positive definite (Sigma_u must be PD)");
  // An explicit empty zero list fails with exactly the message resolve_ordering gives for it.
  EXPECT_EQ(message_of([&] { long_run_svar(std::vector<Matrix>{a}, sig, 0, std::vector<LongRunZero>{}, false); }),
            message_of([] { resolve_ordering(std::vector<LongRunZero>{}, 2); }));
}

TEST(LongRun, RecursiveAnswer) {
  const Matrix a = mat2(0.5, 0.1, -0.2, 0.3);
  const Matrix sig = mat2(1.0, 0.2, 0.2, 0.5);
  const std::vector<Matrix> coefs{a};
  const LongRunSvar r = long_run_svar(coefs, sig, 2, std::nullopt, false);
  const Matrix m = Matrix::Identity(2, 2) - a;
  // The multiplier must be (I - A)^{-1}.
  EXPECT_LT((r.long_run_multiplier * m - Matrix::Identity(2, 2)).norm(), 1e-14);
  // The recursive scheme must leave the (0,1) cell exactly zero, with no tolerance.
  EXPECT_NEAR(r.long_run(0, 1), 0.0, 0.0);
  EXPECT_LT((r.impact * r.impact.transpose() - sig).norm(), 1e-14);
  // With one lag, Psi_2 = A^2, so the horizon-2 response is A * A * impact.
  EXPECT_LT((r.irf[2] - a * a * r.impact).norm(), 1e-14);
  // A zero at {0,0} swaps the shocks, and horizon 0 yields only the impact matrix.
  const LongRunSvar z = long_run_svar(coefs, sig, 0, std::vector<LongRunZero>{{0, 0}}, true);
  EXPECT_EQ(z.long_run(0, 0), 0.0);
  EXPECT_GE(z.impact(0, 0), 0.0);
  EXPECT_GE(z.impact(1, 1), 0.0);
  EXPECT_EQ(z.irf.size(), 1u);
}

TEST(LongRun, CumulativeResponsesAndFevd) {
  const std::vector<Matrix> th = theta3();
  const std::vector<Matrix> cum = cumulative_responses(th);
  ASSERT_EQ(cum.size(), 3u);
  EXPECT_EQ(cum[0], th[0]);
  EXPECT_LT((cum[2] - (th[0] + th[1] + th[2])).norm(), 1e-15);
  const std::vector<Matrix> f = long_run_fevd(th);
  ASSERT_EQ(f.size(), 3u);
  // Row 0 of theta0 is (1, 0), giving shares (1, 0). Row 1 is (0.5, 2), whose squares 0.25 and 4
  // sum to 4.25.
  EXPECT_LT((f[0] - mat2(1.0, 0.0, 0.25 / 4.25, 4.0 / 4.25)).norm(), 1e-15);
  for (const Matrix& m : f)
    for (Index i = 0; i < 2; ++i) EXPECT_NEAR(m.row(i).sum(), 1.0, 1e-15);
  EXPECT_TRUE(long_run_fevd(std::vector<Matrix>{}).empty());
}

TEST(LongRun, FevdRowWithoutVarianceIsZeros) {
  // Variable 0 does not respond until h = 2; a NaN row stays zeros too.
  const std::vector<Matrix> th{mat2(0.0, 0.0, 1.0, 1.0), mat2(0.0, 0.0, 0.0, 1.0), mat2(0.0, 3.0, kNaN, 0.0)};
  const std::vector<Matrix> f = long_run_fevd(th);
  EXPECT_EQ(f[0], mat2(0.0, 0.0, 0.5, 0.5));
  EXPECT_EQ(f[1], mat2(0.0, 0.0, 1.0 / 3.0, 2.0 / 3.0));
  EXPECT_EQ(f[2], mat2(0.0, 1.0, 0.0, 0.0));
}

TEST(LongRun, ResponsesOfUnequalShapesAreInternal) {
  const std::vector<Matrix> th{mat2(1.0, 0.0, 0.0, 1.0), Matrix::Zero(3, 3)};
  // Mixed shapes or a non-square matrix throw InternalError rather than an identification error.
  EXPECT_THROW(long_run_fevd(th), velkor::InternalError);
  EXPECT_THROW(cumulative_responses(th), velkor::InternalError);
  EXPECT_THROW(long_run_fevd(std::vector<Matrix>{Matrix::Zero(2, 3)}), velkor::InternalError);
}

TEST(Proxy, ChecksInOrder) {
  Matrix u(4, 2);
  u << 1, 0.5, -1, 0.2, 0.3, -0.4, 0.1, 0.9;
  Vector m(4);
  m << 0.2, -0.1, 0.4, 0.05;
  const std::vector<Matrix> psi{Matrix::Identity(2, 2), mat2(0.5, 0.1, 0.0, 0.3)};
  const Matrix sig = mat2(1.0, 0.2, 0.2, 0.5);
  // Arguments are u, proxy, psi, sigma_u, norm_var and unit, with the boolean fixed to true.
  const auto px = [&](const Matrix& uu, const Vector& mm, std::vector<Matrix> ps, const Matrix& s, std::uint64_t nv,
                      double unit) { return message_of([&] { proxy_svar(uu, mm, ps, s, nv, true, unit); }); };
  EXPECT_EQ(px(Matrix(0, 2), Vector(0), psi, sig, 0, 1.0),
            "invalid argument: residual matrix u must have at least one row and one column");
  EXPECT_EQ(px(Matrix(4, 0), m, psi, sig, 0, 1.0),
            "invalid argument: residual matrix u must have at least one row and one column");
  EXPECT_EQ(px(u, Vector::Zero(3), psi, sig, 0, 1.0),
            "dimension mismatch: proxy length must equal the number of residual rows T (expected 4, got 3)");
  EXPECT_EQ(px(u, m, {}, sig, 0, 1.0), "invalid argument: psi must contain at least Psi_0 (the identity)");
  EXPECT_EQ(px(u, m, {Matrix::Identity(2, 2), Matrix::Zero(3, 2)}, sig, 0, 1.0),
            "dimension mismatch: every MA matrix Psi_h must be n x n (expected 2, got 3)");
  EXPECT_EQ(px(u, m, {Matrix::Zero(2, 1)}, sig, 0, 1.0),
            "dimension mismatch: every MA matrix Psi_h must be n x n (expected 2, got 1)");
  EXPECT_EQ(px(u, m, psi, Matrix::Identity(3, 2), 0, 1.0),
            "dimension mismatch: sigma_u must be n x n (expected 2, got 3)");
  EXPECT_EQ(px(u, m, psi, Matrix::Identity(2, 1), 0, 1.0),
            "dimension mismatch: sigma_u must be n x n (expected 2, got 1)");
  EXPECT_EQ(px(u, m, psi, sig, 2, 1.0), "restriction out of range: norm_var index 2 is not below the bound 2");
  // Zero, negative zero, both infinities and NaN are each rejected as a unit.
  for (double unit : {0.0, -0.0, kInf, -kInf, kNaN})
    EXPECT_EQ(px(u, m, psi, sig, 0, unit),
              "invalid argument: unit (the impact size on norm_var) must be nonzero and finite");
  Matrix ubad = u;
  ubad(2, 1) = kNaN;
  // u and sigma_u both hold a NaN, but u is named.
  EXPECT_EQ(px(ubad, m, psi, mat2(kNaN, 0, 0, 1), 0, 1.0), "non-finite value (NaN or infinity) in u");
  // psi and sigma_u both hold a non-finite value, but sigma_u is named.
  EXPECT_EQ(px(u, m, {Matrix::Identity(2, 2), mat2(kInf, 0, 0, 0)}, mat2(kNaN, 0, 0, 1), 0, 1.0),
            "non-finite value (NaN or infinity) in sigma_u");
  EXPECT_EQ(px(u, m, {Matrix::Identity(2, 2), mat2(kInf, 0, 0, 0)}, sig, 0, 1.0),
            "non-finite value (NaN or infinity) in psi");
  Vector m2 = m;
  m2(0) = kNaN;
  m2(1) = -kInf;
  // Non-finite proxy entries drop out of the overlap, leaving 2 of 4 observations, below the
  // minimum of 3.
  EXPECT_EQ(px(u, m2, psi, sig, 0, 1.0),
            "invalid argument: proxy overlap has fewer than 3 finite observations; cannot run the first stage");
  // A proxy orthogonal to u[., 0] over the overlap.
  Matrix uo(3, 2);
  // Column 0 is (1, -2, 1) and the proxy (1, 0, -1). Both have mean 0 and their products sum to 1
  // + 0 - 1 = 0.
  uo << 1, 0.5, -2, 0.2, 1, -0.4;
  Vector mo(3);
  mo << 1, 0, -1;
  EXPECT_EQ(px(uo, mo, psi, sig, 0, 1.0),
            "invalid argument: gamma[norm_var] is zero: the instrument has no first-stage relevance for norm_var");
  // A constant proxy yields the same zero-relevance message for norm_var 1.
  EXPECT_EQ(px(uo, Vector::Constant(3, 2.0), psi, sig, 1, 1.0),
            "invalid argument: gamma[norm_var] is zero: the instrument has no first-stage relevance for norm_var");
  EXPECT_EQ(px(u, m, psi, mat2(1.0, 2.0, 2.0, 1.0), 0, 1.0), "invalid argument: sigma_u is not positive definite");
}

TEST(Proxy, SpdSolveAndThreeRows) {
  const Matrix sig = mat2(2.0, 0.5, 0.5, 1.0);
  Vector b(2);
  b << 1.0, -2.0;
  EXPECT_LT((sig * spd_solve(sig, b) - b).norm(), 1e-14);
  // Only the lower triangle is read.
  EXPECT_LT((sig * spd_solve(mat2(2.0, 99.0, 0.5, 1.0), b) - b).norm(), 1e-14);
  // A zero leading diagonal cannot be positive definite.
  EXPECT_EQ(message_of([&] { spd_solve(mat2(0.0, 0.0, 0.0, 1.0), b); }),
            "invalid argument: sigma_u is not positive definite");
  // Three rows, the smallest overlap accepted.
  Matrix u(3, 2);
  u << 1, 0.5, -2, 0.2, 0.5, -0.4;
  Vector m(3);
  m << 1, 0.2, -1;
  const std::vector<Matrix> psi{Matrix::Identity(2, 2)};
  const ProxySvar r = proxy_svar(u, m, psi, sig, 0, false, 1.0);
  EXPECT_EQ(r.n_proxy, 3u);
  // The impact on norm_var 0 equals unit 1.0 exactly.
  EXPECT_EQ(r.impact(0), 1.0);
  EXPECT_TRUE(std::isfinite(r.first_stage_f));
}

}  // namespace
}  // namespace velkor::ident
