/*
 * Exercises the term-structure error paths and numerics. It covers the check order and series
 * branch of the loadings, the AR(1) fit's errors and an exact decay, the forecast of an empty
 * dynamic fit, and whether the decay search matches a Nelder-Mead run over the public profile step
 * for step. message_of turns a TermStructureError into its what() text, or "no error", so that
 * each case can compare message prefixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_hac/error.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_termstructure/dynamic.hpp"
#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/loadings.hpp"
#include "velkor_termstructure/optlambda.hpp"

namespace velkor::termstructure {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Only TermStructureError is caught; any other exception escapes and fails the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const TermStructureError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TermStructureLoadings, SvenssonChecksBothDecaysInOrder) {
  const std::vector<double> tau{3.0, 12.0, 60.0};
  // Both decays are also invalid here, so getting the empty-grid message shows that the grid is
  // checked first.
  EXPECT_EQ(message_of([&] { svensson_loadings(std::vector<double>{}, 0.0, 0.0); }).substr(0, 27),
            "the maturity grid is empty;");
  // lambda2 = 0.0 is also invalid, so getting the lambda1 message shows that lambda1 is checked
  // first.
  EXPECT_EQ(message_of([&] { svensson_loadings(tau, kNaN, 0.0); }).substr(0, 30), "lambda1 = NaN is invalid: the ");
  EXPECT_EQ(message_of([&] { svensson_loadings(tau, 0.06, -kInf); }).substr(0, 31), "lambda2 = -inf is invalid: the ");
  const SvenssonLoadings l = svensson_loadings(tau, 0.06, 0.2);
  // tau[1] = 12 and lambda2 = 0.2 give x = 2.4.
  EXPECT_DOUBLE_EQ(l.curvature2(1), (1.0 - std::exp(-2.4)) / 2.4 - std::exp(-2.4));
  // Below |x| = 1e-6 the slope is its series: no division by a tiny x.
  const NelsonSiegelLoadings tiny = nelson_siegel_loadings(tau, 1e-300);
  // With x = 3 * 1e-300 the series 1 - x/2 + x²/6 rounds to 1.0 exactly. The curvature is then 1.0
  // - exp(-3e-300) = 1.0 - 1.0 = 0.
  EXPECT_EQ(tiny.slope(0), 1.0);
  EXPECT_EQ(tiny.curvature(0), 0.0);
}

TEST(TermStructureAr1, ChecksAndEngineErrors) {
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{1.0, 2.0, 3.0}); }),
            "AR(1) factor dynamics: the panel has 3 dates but needs at least 4; supply a longer factor history");
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{1.0, 2.0, kInf, 3.0}); }),
            "AR(1) series: contains a non-finite value (inf) at index 2; clean or impute NaN/inf observations before "
            "fitting");
  // A constant series makes the lagged regressor equal to the constant column, so the regression
  // is collinear.
  EXPECT_EQ(message_of([] { ar1_fit(std::vector<double>{2.0, 2.0, 2.0, 2.0, 2.0}); }).substr(0, 60),
            "AR(1) factor dynamics: the loading columns are numerically c");
  // Each value halves the previous one, so y_t = 0 + 0.5 y_{t-1} fits exactly.
  const Ar1 a = ar1_fit(std::vector<double>{1.0, 0.5, 0.25, 0.125, 0.0625});
  EXPECT_NEAR(a.intercept, 0.0, 1e-12);
  EXPECT_NEAR(a.phi, 0.5, 1e-12);
  // An engine non-finite error keeps its own label, value and index.
  const TermStructureError e = TermStructureError::from_ols(hac::HacError::non_finite("OLS response", 4, kNaN), "x");
  EXPECT_EQ(std::string(e.what()),
            "OLS response: contains a non-finite value (NaN) at index 4; clean or impute NaN/inf observations before "
            "fitting");
}

TEST(TermStructureDynamic, ForecastOfAnEmptyFit) {
  const DynamicNsFit empty;
  // A default DynamicNsFit has no dates, so its forecast fails the four-date minimum.
  EXPECT_EQ(message_of([&] { empty.forecast(); }),
            "dynamic Nelson-Siegel forecast: the panel has 0 dates but needs at least 4; supply a longer factor "
            "history");
}

// The decay search equals Nelder-Mead over the public profile with the same
// options, step for step, on curves where the simplex also steps to a
// decay <= 0 (the +inf branch) and on a collinear-at-some-decay grid.
TEST(TermStructureDecaySearch, FollowsTheProfileExactly) {
  // Maturities from 3 to 120, with the same grid used for all three curves.
  const std::vector<double> tau{3, 6, 9, 12, 15, 18, 21, 24, 30, 36, 48, 60, 72, 84, 96, 108, 120};
  struct Case {
    std::vector<double> yields;
    double lambda0;
  };
  std::vector<Case> cases;
  std::vector<double> humped, flat_tail, steep;
  for (double t : tau) {
    // Each point is a level of 4, minus a decaying slope, plus a hump peaking near t = 20.
    humped.push_back(4.0 - std::exp(-t / 15.0) + 2.5 * (t / 20.0) * std::exp(-t / 20.0));
    flat_tail.push_back(5.0 + 0.01 * std::sin(t));
    steep.push_back(1.0 + 3.0 * (1.0 - std::exp(-0.2 * t)));
  }
  cases.push_back({humped, 0.0609});
  cases.push_back({flat_tail, 0.001});
  cases.push_back({steep, 0.5});
  optim::NelderMeadOptions options{};
  options.x_tol = 1e-8;
  options.f_tol = 1e-8;
  options.restarts = 0;
  options.initial_step = 0.05;
  options.adaptive = true;
  for (const Case& c : cases) {
    const optim::FnObjective profile{[&](const Vector& x) { return decay_profile_ssr(tau, c.yields, x(0)); }};
    // Runs the search with the options copied from fit_nelson_siegel_optimal_lambda, so both runs
    // evaluate the same sequence of points.
    const double expected = optim::nelder_mead(profile, Vector::Constant(1, c.lambda0), options).x(0);
    const NelsonSiegelFit got = fit_nelson_siegel_optimal_lambda(tau, c.yields, c.lambda0);
    // Exact equality: refilling the shared design matrix inside the fit must not change any SSR
    // value the simplex sees.
    EXPECT_EQ(got.lambda, expected) << c.lambda0;
    const NelsonSiegelFit refit = fit_nelson_siegel(tau, c.yields, expected);
    // The fit returned by the search must be the plain fixed-decay fit at the decay it found.
    EXPECT_EQ(got.factors, refit.factors);
  }
  // A negative decay makes the profile return +inf instead of throwing.
  EXPECT_EQ(decay_profile_ssr(tau, humped, -0.01), kInf);
}

}  // namespace
}  // namespace velkor::termstructure
