/*
 * GoogleTest cases for the nowcast library. They cover the order and wording of validation errors,
 * the companion form, the smoothing checks, and whether the likelihood objective matches the
 * smoothing likelihood. They also cover warm-start rescaling, the round trip of the two-step fit,
 * and whether the news weights equal independent impulse responses. The cases build deterministic
 * panels with the panel helper and compare exact messages captured by message_of.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "velkor_nowcast/error.hpp"
#include "velkor_nowcast/mle.hpp"
#include "velkor_nowcast/news.hpp"
#include "velkor_nowcast/statespace.hpp"
#include "velkor_nowcast/twostep.hpp"

namespace velkor::nowcast {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns what() of a thrown NowcastError, or "no error" when f returns normally; any other
// exception type passes straight through.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const NowcastError& e) {
    return e.what();
  }
  return "no error";
}

// A deterministic one-factor panel with series-specific noise.
Matrix panel(Index t, Index n) {
  // The factor is an AR(1) with coefficient 0.6 driven by a sine. Series i has loading 1 + 0.3 i,
  // offset i and its own cosine noise, so every run gives the same panel.
  Matrix x(t, n);
  double f = 0.0;
  for (Index s = 0; s < t; ++s) {
    f = 0.6 * f + std::sin(1.7 * static_cast<double>(s) + 0.3);
    for (Index i = 0; i < n; ++i)
      x(s, i) = (1.0 + 0.3 * static_cast<double>(i)) * f + 0.5 * std::cos(2.3 * static_cast<double>(s * (i + 1))) +
                static_cast<double>(i);
  }
  return x;
}

// One factor with a single lag; every series has loading 0.8 and idiosyncratic variance 0.5.
DfmParams one_factor(Index n, double phi) {
  DfmParams p;
  p.loadings = Matrix::Constant(n, 1, 0.8);
  p.factor_ar = Matrix::Constant(1, 1, phi);
  p.factor_cov = Matrix::Ones(1, 1);
  p.idiosyncratic = Vector::Constant(n, 0.5);
  return p;
}

TEST(NowcastStateSpace, ChecksInOrder) {
  DfmParams p = one_factor(3, 0.5);
  // Each step below repairs the previous fault and introduces the next, walking through the checks
  // of state_space_with in order.
  p.loadings.resize(3, 0);
  EXPECT_EQ(message_of([&] { p.state_space(); }),
            "invalid argument: loadings must be N x r with N >= 1 and r >= 1");
  p = one_factor(3, 0.5);
  p.loadings = Matrix::Ones(3, 2);
  p.factor_ar = Matrix::Zero(2, 3);
  EXPECT_EQ(message_of([&] { p.state_space(); }),
            "dimension mismatch: factor_ar width must be a positive multiple of r (expected 2, got 3)");
  p.factor_ar = Matrix::Zero(1, 4);
  EXPECT_EQ(message_of([&] { p.state_space(); }), "dimension mismatch: factor_ar must have r rows (expected 2, got 1)");
  p.factor_ar = Matrix::Zero(2, 4);
  p.factor_cov = Matrix::Identity(2, 3);
  EXPECT_EQ(message_of([&] { p.state_space(); }), "dimension mismatch: factor_cov must be r x r (expected 2, got 2)");
  p.factor_cov = Matrix::Identity(2, 2);
  p.idiosyncratic = Vector::Ones(2);
  EXPECT_EQ(message_of([&] { p.state_space(); }),
            "dimension mismatch: idiosyncratic must have length N (expected 3, got 2)");
  p.idiosyncratic = Vector::Ones(3);
  p.idiosyncratic(1) = kNaN;
  // Both the NaN variance and the infinite loading are present, so the first message shows that
  // the variances are checked first.
  p.loadings(0, 0) = kInf;
  EXPECT_EQ(message_of([&] { p.state_space(); }), "non-finite value (NaN or infinity) in idiosyncratic variances");
  p.idiosyncratic(1) = 1.0;
  EXPECT_EQ(message_of([&] { p.state_space(); }), "non-finite value (NaN or infinity) in loadings");
  p.loadings(0, 0) = 1.0;
  p.factor_ar(1, 3) = kNaN;
  EXPECT_EQ(message_of([&] { p.state_space(); }), "non-finite value (NaN or infinity) in factor_ar");
  p.factor_ar(1, 3) = 0.0;
  p.factor_cov(0, 1) = kInf;
  EXPECT_EQ(message_of([&] { p.state_space(); }), "non-finite value (NaN or infinity) in factor_cov");
}

TEST(NowcastStateSpace, CompanionForm) {
  DfmParams p;
  p.loadings = Matrix::Ones(4, 2);
  // r = 2 and a width of 6 give p = 3 and m = 6. T(2,0) and T(5,3) are shift entries, while T(4,0)
  // lies off the shift diagonal.
  p.factor_ar = Matrix::Constant(2, 6, 0.05);
  p.factor_cov = Matrix::Identity(2, 2);
  p.idiosyncratic = Vector::LinSpaced(4, 0.1, 0.4);
  const ssm::LinearGaussianSSM m = p.state_space();
  ASSERT_EQ(m.m(), 6u);
  // Only the first r = 2 state columns load on the data.
  EXPECT_EQ(m.Z().rightCols(4), Matrix::Zero(4, 4));
  EXPECT_EQ(m.T()(2, 0), 1.0);
  EXPECT_EQ(m.T()(5, 3), 1.0);
  EXPECT_EQ(m.T()(4, 0), 0.0);
  EXPECT_EQ(m.H().diagonal(), p.idiosyncratic);
  EXPECT_EQ(m.initialization().kind, ssm::Initialization::Kind::Stationary);
}

TEST(NowcastSmoothFixed, ChecksAndUnstableFactor) {
  const DfmParams p = one_factor(3, 0.5);
  EXPECT_EQ(message_of([&] { smooth_fixed(p, Matrix(0, 3)); }), "empty input: panel data has no observations");
  EXPECT_EQ(message_of([&] { smooth_fixed(p, Matrix::Zero(5, 2)); }),
            "dimension mismatch: panel data must have N columns (expected 3, got 2)");
  Matrix y = panel(10, 3);
  // A NaN cell is accepted as missing, while an infinite cell is rejected.
  y(4, 1) = kNaN;
  EXPECT_NO_THROW(smooth_fixed(p, y));
  y(6, 2) = -kInf;
  EXPECT_EQ(message_of([&] { smooth_fixed(p, y); }),
            "non-finite value (NaN or infinity) in panel data (entries must be finite or NaN-for-missing)");
  const std::string unstable = message_of([&] { smooth_fixed(one_factor(3, 1.5), panel(10, 3)); });
  // rfind(prefix, 0) == 0 checks only the start of the message, since its tail may hold more text.
  EXPECT_EQ(unstable.rfind("state-space error: linear algebra failure: transition matrix is not stable: spectral "
                           "radius 1.5 >= 1",
                           0),
            0u)
      << unstable;
}

// The objective is the likelihood-only filter pass; it must equal the
// smoothing's likelihood bit for bit, and be +inf where the smoothing fails.
TEST(NowcastNegLoglik, EqualsSmoothingLikelihood) {
  // Centred 40 x 4 panel with p = 2, so theta has 4 + 2 + 4 = 10 entries: loadings at 0-3, AR
  // transforms at 4-5 and log variances at 6-9.
  const Matrix x = center_columns(panel(40, 4)).second;
  const NegLoglik obj(x, 2);
  Vector theta(10);
  theta << 0.9, -0.4, 1.2, 0.3, 0.7, -0.2, -0.5, 0.1, -1.0, 0.2;
  const auto params = obj.params_of(theta);
  ASSERT_TRUE(params.has_value());
  // Exact equality, not a tolerance.
  EXPECT_EQ(obj.value(theta), -smooth_fixed(*params, x).loglik);
  EXPECT_EQ(params->factor_cov(0, 0), 1.0);
  // theta(7) is the log variance of series 1, 0.1.
  EXPECT_DOUBLE_EQ(params->idiosyncratic(1), std::exp(0.1));

  Vector bad = theta;
  // theta(6) is the log variance of series 0, and exp(1000) is infinite in double precision.
  bad(6) = 1000.0;  // exp overflows
  EXPECT_FALSE(obj.params_of(bad).has_value());
  EXPECT_EQ(obj.value(bad), kInf);
  bad = theta;
  bad(0) = kNaN;
  EXPECT_EQ(obj.value(bad), kInf);
  bad = theta;
  bad(4) = kInf;
  EXPECT_EQ(obj.value(bad), kInf);
  // A theta of the wrong length is also infeasible.
  EXPECT_EQ(obj.value(theta.head(9)), kInf);
}

TEST(NowcastWarmStart, RescalesAndFallsBack) {
  DfmParams p = one_factor(2, 0.5);
  p.factor_cov(0, 0) = 4.0;
  p.idiosyncratic << 0.25, 0.0;
  Vector scale(2);
  scale << 2.0, 3.0;
  Vector th = warm_start(p, scale, 1);
  // Scale 2 times factor standard deviation sqrt(4) = 2 times loading 0.8.
  EXPECT_DOUBLE_EQ(th(0), 2.0 * 2.0 * 0.8);
  EXPECT_DOUBLE_EQ(th(1), 2.0 * 3.0 * 0.8);
  EXPECT_DOUBLE_EQ(th(2), std::atanh(0.5));
  // The variance 0.25 times scale_0 squared (4) is 1, whose log is 0.
  EXPECT_DOUBLE_EQ(th(3), std::log(1.0));
  // A zero variance maps to this fixed finite value, not to minus infinity.
  EXPECT_EQ(th(4), -9.210340371976182);
  p.factor_ar(0, 0) = 1.2;  // not stationary: the AR part starts at zero
  p.factor_cov(0, 0) = 0.0;
  th = warm_start(p, scale, 1);
  EXPECT_EQ(th(2), 0.0);
  // With a zero factor variance, the expected loading is scaled by the series scale alone: 2 *
  // 0.8.
  EXPECT_DOUBLE_EQ(th(0), 2.0 * 0.8);
}

TEST(NowcastNowcaster, BalancedPanelReproducesFit) {
  const Matrix x = panel(60, 5);
  const Nowcaster nc = Nowcaster::fit_two_step(x, 2, 2);
  const NowcastResult res = nc.nowcast_panel(x);
  // Smoothing the training panel again reproduces the stored fit's likelihood exactly.
  EXPECT_EQ(res.loglik, nc.fit_loglik());
  EXPECT_EQ(res.factors.size(), 60u);
  EXPECT_EQ(message_of([&] { nc.nowcast_panel(Matrix::Zero(3, 4)); }),
            "dimension mismatch: nowcast panel must have N columns (expected 5, got 4)");
  EXPECT_EQ(message_of([&] { nc.nowcast_panel(Matrix(0, 5)); }), "empty input: nowcast panel has no observations");
  Matrix bad = x;
  bad(3, 1) = kNaN;
  // Both fitting paths reject a training panel with missing cells.
  EXPECT_EQ(message_of([&] { Nowcaster::fit_two_step(bad, 1, 1); }),
            "non-finite value (NaN or infinity) in training panel (must be balanced and finite)");
  EXPECT_EQ(message_of([&] { fit_mle_single_factor(bad, 1); }),
            "non-finite value (NaN or infinity) in training panel (must be balanced and finite)");
}

TEST(NowcastNews, ParameterChecksInOrder) {
  const DfmParams p = one_factor(3, 0.5);
  const Matrix v = panel(10, 3);
  const Vector ones = Vector::Ones(3);
  auto run = [&](const Vector& c, const Vector& s, std::uint64_t i) {
    // The vintages are identical and the target row is 0; only the parameter checks are exercised.
    return message_of([&] { news_decomposition_at(p, c, s, v, v, i, 0); });
  };
  // The target index 9 is invalid too, but the length checks come first; with both center and
  // scale wrong, center is reported.
  EXPECT_EQ(run(Vector::Zero(2), Vector::Ones(2), 9), "dimension mismatch: center must have length N (expected 3, got 2)");
  EXPECT_EQ(run(ones, Vector::Ones(4), 9), "dimension mismatch: scale must have length N (expected 3, got 4)");
  Vector s = ones;
  s(2) = 0.0;
  EXPECT_EQ(run(ones, s, 9), "invalid argument: scale entries must be finite and strictly positive");
  s(2) = kNaN;
  EXPECT_EQ(run(ones, s, 9), "invalid argument: scale entries must be finite and strictly positive");
  EXPECT_EQ(run(ones, ones, 3), "series index 3 out of range (panel has 3 series)");
  EXPECT_EQ(message_of([&] { news_decomposition_at(p, ones, ones, Matrix(0, 3), Matrix(0, 3), 0, 0); }),
            "empty input: vintage has no observations");
  EXPECT_EQ(message_of([&] { news_decomposition_at(p, ones, ones, Matrix::Zero(4, 2), Matrix::Zero(4, 2), 0, 0); }),
            "dimension mismatch: vintage must have N columns (expected 3, got 2)");
}

// Each weight is the impulse response of an independent smoothing, and the
// contributions add up to the revision.
TEST(NowcastNews, WeightsAreIndependentImpulseResponses) {
  const Matrix x = panel(40, 4);
  // The fit uses the first 37 rows, so every vintage row from 37 on lies beyond the training
  // sample.
  const Nowcaster nc = Nowcaster::fit_two_step(x.topRows(37), 1, 2);
  Matrix nv = x;
  nv(39, 1) = kNaN;
  // The old vintage additionally lacks (30,1), (38,2), (39,0) and (39,3), which gives exactly four
  // releases. (39,1) stays missing in both vintages.
  Matrix ov = nv;
  ov(38, 2) = kNaN;
  ov(39, 0) = kNaN;
  ov(39, 3) = kNaN;
  ov(30, 1) = kNaN;
  // With b = 35, releases at rows 38 and 39 start at row 35 while (30,1) starts at 30. With b =
  // 39, each release row gives its own start.
  for (const std::uint64_t b : {39u, 35u}) {
    const NewsDecomposition nd = news_decomposition_at(nc.params(), nc.center(), nc.scale(), ov, nv, 1, b);
    ASSERT_EQ(nd.contributions.size(), 4u);
    double sum = 0.0;
    for (const NewsContribution& c : nd.contributions) {
      const Vector g =
          impulse_response(nc.params(), nv, static_cast<Index>(c.period), static_cast<Index>(c.series),
                           static_cast<Index>(b));
      // r = 1, so the full-panel impulse response has one entry and the weight is lambda_1 g
      // scale_1 / scale_j.
      const double w = nc.params().loadings(1, 0) * g(0) * nc.scale()(1) / nc.scale()(static_cast<Index>(c.series));
      EXPECT_NEAR(c.weight, w, 1e-13 * std::abs(w));
      sum += c.contribution;
    }
    // The contributions must add up to the revision within a tolerance relative to the two
    // nowcasts.
    EXPECT_NEAR(sum, nd.total_revision, 1e-12 * (std::abs(nd.old_nowcast) + std::abs(nd.new_nowcast)));
  }
  // With an empty factor vector, the loop adds nothing and destandardize returns the series mean.
  EXPECT_EQ(destandardize(nc.params(), nc.center(), nc.scale(), 2, Vector()), nc.center()(2));
}

}  // namespace
}  // namespace velkor::nowcast
