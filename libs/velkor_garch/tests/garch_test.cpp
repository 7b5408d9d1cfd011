// Library paths no Python function reaches: the analytic gradient, the
// objective's inadmissible points, the parameter checks, the start grid, the
// pivot rule of the Hessian inverse and the stage bookkeeping of the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velkor_garch/error.hpp"
#include "velkor_garch/inference.hpp"
#include "velkor_garch/model.hpp"
#include "velkor_garch/objective.hpp"
#include "velkor_garch/results.hpp"
#include "velkor_garch/spec.hpp"

namespace velkor::garch {
namespace {

// A GJR(1, 1, 1) path with normal innovations (Box-Muller on raw bits, so the
// sample does not depend on the standard library's distributions).
std::vector<double> simulate(std::size_t n, unsigned seed = 3) {
  // Seeded 64-bit Mersenne Twister, so each seed gives the same path on every platform.
  std::mt19937_64 gen(seed);
  // The top 53 bits plus one half, scaled by 2^-53, give a uniform strictly inside (0, 1), so log
  // never sees zero.
  auto uniform = [&] { return (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53; };
  std::vector<double> y(n);
  double s2 = 1.0;
  double prev = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    // GJR recursion with omega 0.05, alpha 0.05, gamma 0.1 on negative shocks and beta 0.85,
    // started from variance 1 and a zero shock.
    s2 = 0.05 + 0.05 * prev * prev + (prev < 0.0 ? 0.1 * prev * prev : 0.0) + 0.85 * s2;
    // Box-Muller turns two uniforms into one standard normal, using only the cosine branch.
    const double z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    prev = std::sqrt(s2) * z;
    // Each observation carries a mean of 0.1 on top of the shock.
    y[t] = 0.1 + prev;
  }
  return y;
}

// Returns the GarchError message, or "<no error>" when f returns normally; exceptions of other
// types propagate.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const GarchError& e) {
    return e.what();
  }
  return "<no error>";
}

GarchSpec make_spec(VolProcess vol, bool mean, bool t = false) { return GarchSpec{vol, mean, t}; }

struct GradientCase {
  const char* label;
  GarchSpec spec;
  std::vector<double> theta;  // natural parameters
};

// Maps natural parameters to the objective's point: for GARCH and GJR only omega is replaced by
// its log, and EGARCH keeps the vector as is; a nu entry is left for the caller to map.
Vector to_z(const GarchSpec& spec, const std::vector<double>& theta) {
  Vector z = Eigen::Map<const Vector>(theta.data(), static_cast<Index>(theta.size()));
  if (spec.vol.kind != VolKind::Egarch) {
    const Index w = spec.constant_mean ? 1 : 0;
    z[w] = std::log(z[w]);
  }
  return z;
}

TEST(FitObjective, AnalyticGradientMatchesCentralDifferences) {
  const std::vector<double> y = simulate(400);
  const std::vector<GradientCase> cases = {
      {"garch", make_spec(VolProcess::garch(1, 1), false), {0.08, 0.1, 0.8}},
      {"garch mean", make_spec(VolProcess::garch(1, 1), true), {0.05, 0.08, 0.1, 0.8}},
      {"garch(2,2)", make_spec(VolProcess::garch(2, 2), true), {0.05, 0.08, 0.05, 0.03, 0.4, 0.35}},
      {"arch(2)", make_spec(VolProcess::garch(2, 0), false), {0.5, 0.2, 0.1}},
      {"gjr", make_spec(VolProcess::gjr(1, 1, 1), false), {0.08, 0.05, 0.1, 0.8}},
      {"gjr mean", make_spec(VolProcess::gjr(1, 1, 1), true), {0.1, 0.08, 0.05, 0.1, 0.8}},
      {"gjr(1,2,2)", make_spec(VolProcess::gjr(1, 2, 2), true), {0.1, 0.08, 0.05, 0.06, 0.02, 0.5, 0.3}},
      {"egarch", make_spec(VolProcess::egarch(1, 1, 1), false), {0.02, 0.15, -0.08, 0.9}},
      {"egarch mean", make_spec(VolProcess::egarch(1, 1, 1), true), {0.1, 0.02, 0.15, -0.08, 0.9}},
      {"egarch(2,1,2)", make_spec(VolProcess::egarch(2, 1, 2), true), {0.1, 0.02, 0.1, 0.05, -0.08, 0.5, 0.4}},
      {"egarch(1,0,1)", make_spec(VolProcess::egarch(1, 0, 1), false), {0.02, 0.15, 0.9}},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.label);
    const GarchModel model(y, c.spec);
    // The two numbers bound nu; the Student-t test below shows that a nu coordinate of 0 maps to
    // their midpoint.
    const FitObjective f(model, 2.05, 500.0);
    const Vector z = to_z(c.spec, c.theta);
    const std::optional<Vector> g = f.gradient(z);
    ASSERT_TRUE(g.has_value());
    for (Index i = 0; i < z.size(); ++i) {
      // The step is relative, with a floor of 1e-6, so large coordinates get a proportionate step.
      const double h = 1e-6 * std::fmax(std::fabs(z[i]), 1.0);
      Vector a = z, b = z;
      a[i] += h;
      b[i] -= h;
      // Divides by the difference of the stored perturbed coordinates rather than by 2h, so
      // rounding in a[i] and b[i] does not bias the quotient.
      const double numeric = (f.value(a) - f.value(b)) / (a[i] - b[i]);
      EXPECT_NEAR((*g)[i], numeric, 1e-5 * std::fmax(1.0, std::fabs(numeric))) << "coordinate " << i;
    }
  }
}

TEST(FitObjective, InadmissiblePointsHaveInfiniteValueAndNoGradient) {
  const std::vector<double> y = simulate(200);
  const GarchModel model(y, make_spec(VolProcess::garch(1, 1), false));
  const FitObjective f(model, 2.05, 500.0);
  const double inf = std::numeric_limits<double>::infinity();
  Vector z(3);
  // A log-omega of -1000 gives exp = 0, so omega fails omega > 0 even though the point is finite.
  z << -1000.0, 0.1, 0.8;  // exp underflows to omega = 0
  EXPECT_EQ(f.value(z), inf);
  EXPECT_FALSE(f.gradient(z).has_value());
  // natural() still holds the mapped point of the last evaluation, here omega 0.
  EXPECT_EQ(f.natural()[0], 0.0);
  z << std::log(0.1), std::numeric_limits<double>::quiet_NaN(), 0.8;
  EXPECT_EQ(f.value(z), inf);
  EXPECT_FALSE(f.gradient(z).has_value());
  // A point one entry short of the three parameters.
  const Vector short_z = Vector::Constant(2, 0.1);
  EXPECT_EQ(f.value(short_z), inf);
  EXPECT_FALSE(f.gradient(short_z).has_value());
  // Alpha 0.3 plus beta 0.7 gives persistence 1, outside the strict bound.
  z << std::log(0.1), 0.3, 0.7;  // persistence 1
  EXPECT_EQ(f.value(z), inf);
}

TEST(FitObjective, StudentTHasNoAnalyticGradient) {
  const std::vector<double> y = simulate(200);
  const GarchModel model(y, make_spec(VolProcess::gjr(1, 1, 1), true, true));
  const FitObjective f(model, 2.05, 500.0);
  Vector z(6);
  // A nu coordinate of 0 sits at the midpoint of its interval, checked below as 2.05 + (500 -
  // 2.05) / 2.
  z << 0.1, std::log(0.08), 0.05, 0.1, 0.8, 0.0;
  EXPECT_TRUE(std::isfinite(f.value(z)));
  EXPECT_FALSE(f.gradient(z).has_value());
  EXPECT_NEAR(f.natural()[5], 2.05 + (500.0 - 2.05) / 2.0, 1e-12);
}

TEST(FitObjective, CappedEgarchHasValueButNoGradient) {
  const std::vector<double> y = simulate(200);
  const GarchModel model(y, make_spec(VolProcess::egarch(1, 1, 1), false));
  const FitObjective f(model, 2.05, 500.0);
  Vector z(4);
  // Omega 800 alone exceeds the log-variance cap of about 709.78, so the capped recursion still
  // gives a finite value but no gradient.
  z << 800.0, 0.1, 0.0, 0.0;
  EXPECT_TRUE(std::isfinite(f.value(z)));
  EXPECT_TRUE(f.capped());
  EXPECT_FALSE(f.gradient(z).has_value());
  z << 0.02, 0.1, 0.0, 0.9;
  EXPECT_TRUE(f.gradient(z).has_value());
  // capped() reflects the latest evaluation, and a regular point clears it.
  EXPECT_FALSE(f.capped());
}

TEST(FitObjective, FusedPassMatchesPerObservationLikelihood) {
  const std::vector<double> y = simulate(1500);
  const std::vector<GradientCase> cases = {
      {"garch t", make_spec(VolProcess::garch(1, 1), false, true), {0.08, 0.1, 0.8, 7.0}},
      {"gjr(2,1,2)", make_spec(VolProcess::gjr(2, 1, 2), true), {0.1, 0.08, 0.05, 0.0, 0.1, 0.4, 0.3}},
      {"egarch t", make_spec(VolProcess::egarch(1, 1, 1), true, true), {0.1, 0.02, 0.15, -0.08, 0.9, 6.0}},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.label);
    const GarchModel model(y, c.spec);
    const FitObjective f(model, 2.05, 500.0);
    Vector z = to_z(c.spec, c.theta);
    if (c.spec.student_t) {
      const double nu = c.theta.back();
      // Inverts nu = 2.05 + (500 - 2.05) / (1 + exp(-z)); nu = 7 gives 497.95 / 4.95 - 1, about
      // 99.6, so z is about -4.60.
      z[z.size() - 1] = -std::log((500.0 - 2.05) / (nu - 2.05) - 1.0);
    }
    double expected = 0.0;
    ASSERT_TRUE(f.set_natural(z));
    // Sums the per-observation log-likelihoods at the same natural parameters that set_natural
    // stored.
    for (double l : loglike_obs(model, f.natural())) expected += l;
    EXPECT_NEAR(-f.value(z), expected, 1e-12 * std::fabs(expected));
  }
}

TEST(Spec, ValidateParamsReportsTheFirstViolation) {
  const GarchSpec garch = make_spec(VolProcess::garch(1, 1), false);
  const GarchSpec gjr_t = make_spec(VolProcess::gjr(1, 1, 1), false, true);
  const GarchSpec egarch = make_spec(VolProcess::egarch(1, 1, 1), false);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    GarchSpec spec;
    std::vector<double> theta;
    const char* message;
  };
  // Several cases break more than one rule to show which one is reported: {0.0, -0.1, -0.2} breaks
  // omega, alpha and beta but reports only omega, and {-1.0, NaN, 0.5} reports the NaN before the
  // negative omega.
  const std::vector<Case> cases = {
      {garch, {0.1, 0.1}, "dimension mismatch: parameter vector (expected 3, got 2)"},
      {garch, {-1.0, nan, 0.5}, "non-finite value (NaN or infinity) in parameter vector"},
      {garch, {0.0, -0.1, -0.2}, "invalid parameter omega = 0: requires omega > 0"},
      {garch, {0.1, -0.1, -0.2}, "invalid parameter alpha = -0.1: requires alpha_i >= 0"},
      {garch, {0.1, 0.1, -0.2}, "invalid parameter beta = -0.2: requires beta_j >= 0"},
      {garch, {0.1, 0.25, 0.75},
       "invalid parameter persistence = 1: requires strictly inside the unit interval / circle"},
      {gjr_t, {0.1, 0.05, -0.06, 0.8, 1.0}, "invalid parameter gamma = -0.06: requires alpha_i + gamma_i >= 0"},
      {gjr_t, {0.1, 0.05, -0.05, 0.8, 2.0}, "invalid parameter nu = 2: requires nu > 2 (unit variance must exist)"},
      {gjr_t, {0.1, 0.05, -0.05, 0.8, 5.0}, "<no error>"},
      {egarch, {-0.5, -0.2, 0.1, -0.99}, "<no error>"},
      {egarch, {-0.5, -0.2, 0.1, -1.0},
       "invalid parameter sum(beta) = -1: requires strictly inside the unit interval / circle"},
  };
  for (const Case& c : cases) {
    // message_of turns each thrown GarchError into its message and each success into "<no error>".
    EXPECT_EQ(message_of([&] { validate_params(c.spec, c.theta); }), c.message);
  }
}

TEST(Spec, ParamNamesFollowTheLayout) {
  EXPECT_EQ(param_names(make_spec(VolProcess::gjr(1, 1, 1), true, true)),
            (std::vector<std::string>{"mu", "omega", "alpha[1]", "gamma[1]", "beta[1]", "nu"}));
  // An egarch with o = 0 has no gamma block, so alpha[2] is followed directly by beta[1].
  EXPECT_EQ(param_names(make_spec(VolProcess::egarch(2, 0, 1), false)),
            (std::vector<std::string>{"omega", "alpha[1]", "alpha[2]", "beta[1]"}));
}

TEST(Model, OrdersNearTheLimitAreInsufficientData) {
  const std::vector<double> y = simulate(50);
  // An alpha order of 2^64 - 2 pushes the required count to the saturated 2^64 - 1 rather than
  // letting it wrap to a small value.
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(message_of([&] { GarchModel(y, make_spec(VolProcess::gjr(big, 2, 3), true, true)); }),
            "insufficient data: 50 observations, at least 18446744073709551615 required");
  // 3 * 2^62 + 2 still fits: no saturation, and no wrap either.
  EXPECT_EQ(message_of([&] { GarchModel(y, make_spec(VolProcess::garch(1ULL << 62, 1ULL << 62), false)); }),
            "insufficient data: 50 observations, at least 13835058055282163714 required");
  // param_count itself saturates, since the plain sum 1 + 1 + (2^64 - 2) + 2 + 3 + 1 would exceed
  // 2^64 - 1.
  EXPECT_EQ(param_count(make_spec(VolProcess::gjr(big, 2, 3), true, true)),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(Fit, GjrGridSkipsCandidatesWithNegativeThresholdSums) {
  const std::vector<double> y = simulate(300);
  const GarchModel model(y, make_spec(VolProcess::gjr(1, 1, 1), false));
  const auto candidates = detail::start_vectors(model);
  ASSERT_EQ(candidates.size(), 48u);
  int rejected = 0;
  for (const auto& c : candidates) {
    const std::string m = message_of([&] { validate_params(model.spec(), c); });
    // Only candidates with alpha 0.01 and gamma -0.04 break alpha_i + gamma_i >= 0, and four of
    // the 48 have that pair.
    if (c[1] == 0.01 && c[2] == -0.04) {
      EXPECT_EQ(m, "invalid parameter gamma = -0.04: requires alpha_i + gamma_i >= 0");
      ++rejected;
    } else {
      EXPECT_EQ(m, "<no error>");
    }
  }
  EXPECT_EQ(rejected, 4);
  // choose_start must skip the rejected candidates rather than rank them.
  const std::vector<double> start = detail::choose_start(model, candidates);
  EXPECT_FALSE(start[1] == 0.01 && start[2] == -0.04);
}

TEST(Fit, StartGridWithoutVarianceLagsChangesOnlyOmega) {
  const std::vector<double> y = simulate(300);
  const GarchModel model(y, make_spec(VolProcess::garch(1, 0), true));
  const auto candidates = detail::start_vectors(model);
  // Sixteen candidates in groups of four that share alpha (index 2) and differ in omega (index 1),
  // with mu at index 0.
  ASSERT_EQ(candidates.size(), 16u);
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t l = 1; l < 4; ++l) {
      EXPECT_EQ(candidates[4 * a + l][2], candidates[4 * a][2]);
      EXPECT_NE(candidates[4 * a + l][1], candidates[4 * a][1]);
    }
  }
  double mean = 0.0;
  for (double v : y) mean += v;
  // The mean is summed in the same order as the candidate's, so the comparison can be exact.
  EXPECT_EQ(candidates[0][0], mean / 300.0);
}

TEST(Fit, EqualLikelihoodsKeepTheEarlierStart) {
  const std::vector<double> y = simulate(300);
  const GarchModel model(y, make_spec(VolProcess::garch(1, 1), false));
  // The last two candidates are equal, and equal log-likelihoods must keep the earlier start; the
  // expected result depends only on which of the first two has the larger log-likelihood.
  const std::vector<std::vector<double>> candidates = {{0.2, 0.1, 0.5}, {0.3, 0.1, 0.5}, {0.3, 0.1, 0.5}};
  double l1 = 0.0, l2 = 0.0;
  for (double l : loglike_obs(model, candidates[0])) l1 += l;
  for (double l : loglike_obs(model, candidates[1])) l2 += l;
  const std::vector<double>& better = l2 > l1 ? candidates[1] : candidates[0];
  EXPECT_EQ(detail::choose_start(model, candidates), better);
  // The expected stage is the one with the smallest value, with ties going to the earlier stage.
  EXPECT_EQ(detail::winning_stage(1.0, 1.0, 1.0), 0);
  EXPECT_EQ(detail::winning_stage(1.0, 0.5, 0.5), 1);
  EXPECT_EQ(detail::winning_stage(1.0, 2.0, 0.5), 2);
}

TEST(Fit, NoAdmissibleStartIsReported) {
  std::vector<double> y = simulate(200);
  y[150] = 1e200;  // its square overflows: every candidate omega is infinite
  const GarchModel model(y, make_spec(VolProcess::garch(1, 1), false));
  EXPECT_EQ(message_of([&] { (void)model.fit(); }),
            "invalid model specification: no admissible starting value found (degenerate series?)");
}

TEST(Fit, ConvergedWhenOnlyNelderMeadConverged) {
  // On this series both L-BFGS runs stop on their line search (an absolute
  // gradient tolerance of 1e-8 is out of reach), the Nelder-Mead stage on its
  // tolerances; the fit still counts as converged.
  const std::vector<double> y = simulate(1000);
  const GarchModel model(y, make_spec(VolProcess::garch(1, 1), false));
  // One true flag among the three counts as converged here; all false does not.
  EXPECT_TRUE(detail::fit_converged(false, true, false));
  EXPECT_FALSE(detail::fit_converged(false, false, false));
  EXPECT_TRUE(model.fit().converged);
}

TEST(Inference, GaussJordanTakesTheLastOfEqualPivots) {
  // Column 0 ties between the rows. With row 1 as pivot the second pivot is
  // 0 - 49 (1/49) = -0.9999999999999999 and the (1, 0) entry of the inverse
  // its reciprocal; with row 0 that entry would be -49 (1/49) itself.
  const Rows inv = detail::gauss_jordan_inverse({{49.0, 0.0}, {49.0, 1.0}});
  const double second_pivot = 0.0 - 49.0 * (1.0 / 49.0);
  ASSERT_NE(second_pivot, -1.0);
  // The (1, 0) entry equals 1 / second_pivot exactly, which holds only if row 1 was the pivot for
  // column 0.
  EXPECT_EQ(inv[1][0], 1.0 / second_pivot);
  EXPECT_NE(inv[1][0], second_pivot);
  EXPECT_EQ(inv[1][1], 1.0);
  // A rank-one matrix (the second row is twice the first) leaves a zero pivot and throws.
  EXPECT_EQ(message_of([] { detail::gauss_jordan_inverse({{1.0, 2.0}, {2.0, 4.0}}); }),
            "numerical Hessian is singular (flat or boundary optimum); standard errors unavailable");
}

TEST(Results, ForecastOfGjrUsesHalfTheThresholdBeyondTheSample) {
  const std::vector<double> y = simulate(300);
  const GarchModel model(y, make_spec(VolProcess::gjr(1, 1, 1), false));
  const std::vector<double> theta = {0.08, 0.05, 0.1, 0.8};
  // Empty StdErrors and a zero log-likelihood are enough, since forecasts use only the paths and
  // parameters.
  const GarchResults r = GarchResults::build(model, theta, StdErrors{}, true, 0.0);
  const std::vector<double> f = r.forecast_variance(3);
  const double e = r.residuals.back();
  const double s = r.conditional_variance.back();
  EXPECT_DOUBLE_EQ(f[0], 0.08 + 0.05 * e * e + (e < 0.0 ? 0.1 * e * e : 0.0) + 0.8 * s);
  // From step 2 on, e^2, the variance lag and twice the threshold term are all replaced by the
  // previous step's forecast.
  EXPECT_DOUBLE_EQ(f[1], 0.08 + 0.05 * f[0] + 0.1 * 0.5 * f[0] + 0.8 * f[0]);
  EXPECT_DOUBLE_EQ(f[2], 0.08 + 0.05 * f[1] + 0.1 * 0.5 * f[1] + 0.8 * f[1]);
  EXPECT_EQ(message_of([&] { (void)r.forecast_variance(0); }),
            "invalid model specification: forecast horizon must be at least 1");
}

}  // namespace
}  // namespace velkor::garch
