// Library paths the Python function does not reach or cannot reach cleanly:
// the parameter checks, the state cap, the solver, the read-outs, and the EM
// end point in the AR coefficients Python does not see.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velkor_regime/linsolve.hpp"
#include "velkor_regime/model.hpp"

namespace velkor::regime {
namespace {

using Rows = std::vector<std::vector<double>>;

// Runs f and returns the RegimeError text, or "no error" when nothing is thrown; any other
// exception type propagates and fails the test.
std::string message_of(auto&& f) {
  try {
    f();
  } catch (const RegimeError& e) {
    return e.what();
  }
  return "no error";
}

// Deterministic test series: sin(0.7 t), plus 2 when t mod 7 is 0, 1 or 2, so a level shift recurs
// every seven dates.
Vector series(Index n) {
  Vector y(n);
  for (Index t = 0; t < n; ++t) y[t] = std::sin(0.7 * static_cast<double>(t)) + (t % 7 < 3 ? 2.0 : 0.0);
  return y;
}

TEST(MsarModel, StateCap) {
  const Vector y = series(20);
  EXPECT_EQ(MarkovSwitchingAr::create(y, {2, 1, false, true}).states(), 4u);
  // 4^(5+1) = 4096 sits exactly at the cap and is accepted.
  EXPECT_EQ(MarkovSwitchingAr::create(y, {4, 5, false, true}).states(), 4096u);
  const std::string cap =
      "invalid model specification: expanded state space k^(order+1) exceeds the internal cap of 4096";
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {2, 12, false, true}); }), cap);
  // An order whose power cannot be represented still yields the cap message.
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {2, ~std::uint64_t{0}, false, true}); }), cap);
  // k = 2^33 with order 0 goes over the cap from a single factor.
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {std::uint64_t{1} << 33, 0, false, true}); }), cap);
  // k = 1 gives the regime-count message rather than the cap message.
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {1, 0, false, true}); }),
            "invalid model specification: a Markov-switching model needs at least two regimes");
}

TEST(MsarParams, ChecksInOrder) {
  const Rows p2{{0.9, 0.2}, {0.1, 0.8}};
  const double nan = std::nan("");
  // Each case breaks one check and passes all the earlier ones, so its message pins the check
  // order; the second case's empty transition is never examined, because its NaN mean fails first.
  struct Case {
    Rows trans;
    std::vector<double> means;
    Rows ar;
    std::vector<double> var;
    const char* text;
  } cases[] = {
      {p2, {0.0}, {{0.1}}, {1.0}, "invalid model specification: a Markov-switching model needs at least two regimes"},
      {{}, {0.0, nan}, {{0.1}}, {1.0}, "invalid parameter means = NaN: requires every regime mean must be finite"},
      {{{1.0, 0.0}}, {0.0, 1.0}, {{0.1}}, {1.0}, "dimension mismatch: transition matrix rows (expected 2, got 1)"},
      {{{1.0, 0.0}, {0.0}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "dimension mismatch: transition matrix row length (expected 2, got 1)"},
      {{{1.00000002, 0.0}, {0.0, 1.0}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "invalid parameter transition = 1.00000002: requires each transition probability must lie in [0, 1]"},
      {{{0.9, 0.5}, {0.1, 0.6}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "transition matrix column 1 sums to 1.1, not 1 (columns must be probability distributions)"},
      {p2, {0.0, 1.0}, {}, {1.0},
       "invalid model specification: ar must have one block (shared) or k blocks (switching)"},
      {p2, {0.0, 1.0}, {{0.1}, {0.1}, {0.1}}, {1.0},
       "dimension mismatch: ar outer length (must be 1 or k) (expected 2, got 3)"},
      {p2, {0.0, 1.0}, {{0.1}, {0.1, 0.2}}, {1.0}, "dimension mismatch: ar block length (expected 1, got 2)"},
      {p2, {0.0, 1.0}, {{std::numeric_limits<double>::infinity()}}, {1.0},
       "invalid parameter ar = inf: requires every AR coefficient must be finite"},
      {p2, {0.0, 1.0}, {{0.1}}, {1.0, 1.0, 1.0},
       "dimension mismatch: variances length (must be 1 or k) (expected 2, got 3)"},
      {p2, {0.0, 1.0}, {{0.1}}, {1.0, -0.0},
       "invalid parameter variances = -0: requires every innovation variance must be strictly positive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { MsarParams::create(c.trans, c.means, c.ar, c.var); }), c.text);
  }
  // 1.000000005 passes the range check; its column must still sum to 1.
  const MsarParams ok = MsarParams::create({{1.000000005, 0.2}, {-0.0, 0.8}}, {0.0, 1.0}, {{0.1}}, {1.0});
  // One AR block and one variance leave both switching flags off, and the block length of 1
  // becomes the order.
  EXPECT_TRUE(ok.switching_ar == false && ok.switching_variance == false && ok.order == 1);
}

TEST(MsarParams, DurationsAndAbsorbingRegime) {
  // Column 0 of P is (1, 0), so regime 0 is never left.
  const MsarParams p = MsarParams::create({{1.0, 0.25}, {0.0, 0.75}}, {0.0, 1.0}, {{0.1}}, {1.0, 2.0});
  const std::vector<double> d = p.expected_durations();
  EXPECT_EQ(d[0], std::numeric_limits<double>::infinity());
  // Regime 1 stays with probability 0.75, so its duration is 1 / (1 - 0.75) = 4.
  EXPECT_EQ(d[1], 4.0);
  EXPECT_EQ(p.transition_matrix(), (Rows{{1.0, 0.25}, {0.0, 0.75}}));
}

TEST(MsarModel, IdentityTransitionHasNoStationaryDistribution) {
  const Vector y = series(30);
  const MarkovSwitchingAr m = MarkovSwitchingAr::create(y, {2, 1, false, true});
  const MsarParams p = MsarParams::create({{1.0, 0.0}, {0.0, 1.0}}, {0.0, 1.0}, {{0.1}}, {1.0, 1.0});
  // With P = I, the matrix I - P is all zeros; replacing its last row by ones still leaves the
  // first row zero, so the stationary system is singular.
  EXPECT_EQ(message_of([&] { m.run_filter(p); }), "singular linear system: stationary distribution");
  const MsarParams shared = MsarParams::create({{0.9, 0.1}, {0.1, 0.9}}, {0.0, 1.0}, {{0.1}}, {1.0});
  // A single variance against a spec with switching variance is a shape mismatch, reported with
  // NaN as the value.
  EXPECT_EQ(message_of([&] { m.run_filter(shared); }),
            "invalid parameter params = NaN: requires parameter shapes must match the model specification");
}

TEST(MsarModel, OneRowFilterAndSmoother) {
  const Vector y = series(3);
  // n = 3 and p = 2 leave w = 1 row, over 2^3 = 8 expanded states.
  const MarkovSwitchingAr m = MarkovSwitchingAr::create(y, {2, 2, false, true});
  const MsarParams p = MsarParams::create({{0.9, 0.3}, {0.1, 0.7}}, {0.0, 2.0}, {{0.2, -0.1}}, {1.0, 0.5});
  const FilterState f = m.run_filter(p);
  ASSERT_EQ(f.rows, 1u);
  // With one row the smoother has no later date to condition on, so it must return the filtered
  // row bit for bit.
  EXPECT_EQ(m.run_smoother(p, f), f.filtered_joint);
  const std::vector<double> marg = m.marginalize(f.filtered_joint.data());
  EXPECT_NEAR(marg[0] + marg[1], 1.0, 1e-15);
  // The filter's regime probabilities for the row equal marginalize of its joint row exactly.
  EXPECT_EQ(marg[0], f.filtered_probs[0]);
  // Two observations with p = 2 leave no row to filter, because n <= p.
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(series(2), {2, 2, false, true}); }),
            "insufficient data: 2 observations, at least 3 required");
}

TEST(MsarFit, ClassifiedTiesGoToTheLowerRegime) {
  const MsarParams p = MsarParams::create({{0.9, 0.1}, {0.1, 0.9}}, {0.0, 1.0}, {{0.1}}, {1.0});
  const double nan = std::nan("");
  // The rows trace to 0 (tie), 1, 2 (rows may have any length), 0 (NaN never compares greater), 0
  // (empty row) and 1 (the NaN is skipped).
  const FitResult r{p, {{0.5, 0.5}, {0.2, 0.8}, {0.3, 0.3, 0.4}, {nan, nan}, {}, {nan, 0.1}}, 0.0, 0, false};
  EXPECT_EQ(r.classified(), (std::vector<std::size_t>{0, 1, 2, 0, 0, 1}));
}

TEST(Linsolve, PivotingAndSingular) {
  // first row of largest magnitude is the pivot; a zero pivot column is singular
  const std::vector<double> x = linsolve::solve({0.0, 1.0, 2.0, 1.0}, {1.0, 4.0}, 2, "test");
  EXPECT_DOUBLE_EQ(x[0], 1.5);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_TRUE(linsolve::solve({}, {}, 0, "empty").empty());
  EXPECT_EQ(message_of([] { linsolve::solve({1.0, 2.0, 2.0, 4.0}, {1.0, 2.0}, 2, "M-step means"); }),
            "singular linear system: M-step means");
  // A 1 x 1 pivot of 1e-301 is treated as singular, so singularity is not detected only at an
  // exact zero.
  EXPECT_EQ(message_of([] { linsolve::solve({1e-301}, {1.0}, 1, "tiny"); }), "singular linear system: tiny");
}

// --- EM: stationarity of the end point and a rising likelihood --------------

// Simulated Markov-switching AR: regime path from P (column-stochastic), then
// y_t - mu_s(t) = sum_l phi_l (y_(t-l) - mu_s(t-l)) + sd_s(t) e_t. Normal draws
// by Box-Muller on mt19937_64, so the series is the same on every platform.
Vector simulate(const Rows& trans, const std::vector<double>& mu, const std::vector<double>& phi,
                const std::vector<double>& sd, Index n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  // The top 53 bits plus 0.5, times 2^-53, lie strictly inside (0, 1), so the log in normal never
  // sees 0.
  auto uniform = [&] { return (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53; };
  // Box-Muller with 2 pi, using only the cosine draw of each pair.
  auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  const std::size_t k = mu.size();
  const std::size_t p = phi.size();
  std::vector<std::size_t> s(static_cast<std::size_t>(n), 0);
  Vector y(n);
  for (Index t = 0; t < n; ++t) {
    const auto ut = static_cast<std::size_t>(t);
    if (t > 0) {
      // Inverse-CDF draw down column s[t-1] of the column-stochastic P; whatever the first k-1
      // entries leave of the draw, rounding included, falls to the last regime. s[0] stays at
      // regime 0.
      double draw = uniform();
      std::size_t next = k - 1;
      for (std::size_t i = 0; i + 1 < k; ++i) {
        draw -= trans[i][s[ut - 1]];
        if (draw < 0.0) {
          next = i;
          break;
        }
      }
      s[ut] = next;
    }
    double m = mu[s[ut]];
    // The AR terms act on deviations from each past date's own regime mean and use only dates
    // before t, so the first p values have shorter sums.
    for (std::size_t l = 1; l <= p && l <= ut; ++l) m += phi[l - 1] * (y[t - static_cast<Index>(l)] - mu[s[ut - l]]);
    y[t] = m + sd[s[ut] < sd.size() ? s[ut] : 0] * normal();
  }
  return y;
}

// The free parameters of a record as one vector and back: P above its last
// row (the last row is 1 minus the column's other entries), means, AR
// blocks, variances.
std::vector<double> free_params(const MsarParams& p) {
  const std::size_t k = p.k;
  // The rows 0 ... k-2 of P come first; for k = 2, p = 1 and switching variance the vector is P00,
  // P01, mu0, mu1, phi, var0, var1.
  std::vector<double> v(p.transition.begin(), p.transition.begin() + static_cast<std::ptrdiff_t>((k - 1) * k));
  v.insert(v.end(), p.means.begin(), p.means.end());
  v.insert(v.end(), p.ar.begin(), p.ar.end());
  v.insert(v.end(), p.variances.begin(), p.variances.end());
  return v;
}

MsarParams with_free(const MsarParams& like, const std::vector<double>& v) {
  const std::size_t k = like.k;
  const std::size_t p = like.order;
  Rows trans(k, std::vector<double>(k));
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) trans[i][j] = v[at++];
  }
  // The last row is rebuilt as 1 minus the rest of its column, so a change to any free entry moves
  // the same mass out of the last row and every column stays stochastic.
  for (std::size_t j = 0; j < k; ++j) {
    double rest = 1.0;
    for (std::size_t i = 0; i + 1 < k; ++i) rest -= trans[i][j];
    trans[k - 1][j] = rest;
  }
  std::vector<double> means(v.begin() + static_cast<std::ptrdiff_t>(at),
                            v.begin() + static_cast<std::ptrdiff_t>(at + k));
  at += k;
  // The block count is taken from like, because the vector alone does not say whether the AR
  // blocks switch; everything after the AR blocks is variances.
  Rows ar(like.ar.size() / p);
  for (auto& block : ar) {
    block.assign(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + p));
    at += p;
  }
  std::vector<double> var(v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return MsarParams::create(std::move(trans), std::move(means), std::move(ar), std::move(var));
}

// sd holds the standard deviations for simulate, and its length also chooses switching or shared
// variance in the spec.
struct SimCase {
  Rows trans;
  std::vector<double> mu;
  std::vector<double> phi;
  std::vector<double> sd;  // one entry: common variance
  bool switching_ar;
  std::uint64_t seed;
};

// Covers two and three regimes, orders 1 to 3, shared and switching variance, and one case with
// switching AR blocks.
const SimCase kSimCases[] = {
    {{{0.9, 0.1}, {0.1, 0.9}}, {-2.0, 2.0}, {0.3}, {0.7, 1.2}, false, 1},
    {{{0.9, 0.1}, {0.1, 0.9}}, {-2.0, 2.0}, {0.3}, {1.0}, false, 2},
    {{{0.92, 0.15}, {0.08, 0.85}}, {-1.5, 2.0}, {0.4, -0.2}, {1.0}, false, 3},
    {{{0.9, 0.1}, {0.1, 0.9}}, {-2.0, 1.5}, {0.3, -0.2, 0.1}, {0.6, 1.0}, false, 4},
    {{{0.9, 0.05, 0.05}, {0.05, 0.9, 0.05}, {0.05, 0.05, 0.9}}, {-4.0, 0.0, 4.0}, {0.3}, {1.0}, false, 5},
    {{{0.9, 0.05, 0.1}, {0.05, 0.9, 0.05}, {0.05, 0.05, 0.85}}, {-4.0, 0.0, 4.0}, {0.3, -0.2}, {0.8, 1.0, 0.6},
     false, 6},
    {{{0.92, 0.1}, {0.08, 0.9}}, {-2.0, 2.0}, {0.5, -0.1}, {0.8, 1.1}, true, 7},
};

TEST(MsarFit, EmRisesToAStationaryPointOfTheLikelihood) {
  for (const SimCase& c : kSimCases) {
    const std::size_t k = c.mu.size();
    const std::size_t p = c.phi.size();
    const Vector y = simulate(c.trans, c.mu, c.phi, c.sd, 500, c.seed);
    const MsarSpec spec{k, p, c.switching_ar, c.sd.size() > 1};
    const MarkovSwitchingAr model = MarkovSwitchingAr::create(y, spec);
    SCOPED_TRACE("seed " + std::to_string(c.seed));

    // Start near the truth, with the switching AR blocks apart.
    Rows ar(c.switching_ar ? k : 1, std::vector<double>(p, 0.1));
    std::vector<double> var(c.sd.size(), 1.0);
    std::vector<double> mu(c.mu);
    // Means start 0.5 above the truth and P starts uniform at 1/k, so EM has to move every block.
    for (double& m : mu) m += 0.5;
    const MsarParams start = MsarParams::create(
        Rows(k, std::vector<double>(k, 1.0 / static_cast<double>(k))), mu, ar, var);

    // One M-step at a time, to convergence: the likelihood never falls
    // (beyond rounding).
    MsarParams cur = start;
    double prev = model.run_filter(start).loglik;
    for (int step = 1; step <= 5000; ++step) {
      // With tol at -infinity the tolerance stop does not fire for a finite likelihood, so each
      // call runs a single M-step from cur.
      const FitResult one = model.fit(cur, 1, -std::numeric_limits<double>::infinity());
      // The slack is relative: for prev = -800 it is 8e-10.
      EXPECT_GE(one.loglik, prev - 1e-12 * std::fabs(prev)) << "step " << step;
      // Stepping stops once a single M-step changes the likelihood by at most 1e-10, or after 5000
      // steps.
      const bool done = std::fabs(one.loglik - prev) <= 1e-10;
      prev = one.loglik;
      cur = one.params;
      if (done) break;
    }

    // The same EM run made as one call must report convergence and land on the stepwise end point.
    const FitResult fit = model.fit(start, 100000, 1e-10);
    EXPECT_TRUE(fit.converged);
    EXPECT_NEAR(fit.loglik, prev, 1e-8);
    const std::vector<double> theta = free_params(fit.params);
    for (std::size_t f = 0; f < theta.size(); ++f) {
      // The step scales with the parameter but never drops below 1e-6: theta = 2 gives h = 2e-5,
      // and theta = 0.03 gives 1e-6.
      const double h = 1e-5 * std::fmax(std::fabs(theta[f]), 0.1);
      std::vector<double> up = theta, down = theta;
      up[f] += h;
      down[f] -= h;
      const double g =
          (model.run_filter(with_free(fit.params, up)).loglik - model.run_filter(with_free(fit.params, down)).loglik) /
          (2.0 * h);
      // A central difference near zero in every free direction marks a stationary point of the
      // likelihood, not merely a point where EM stopped.
      EXPECT_LT(std::fabs(g), 1e-4) << "free parameter " << f;
    }
    // Every entry of P must stay off 0 and 1, so the end point lies inside the region where a zero
    // gradient is the right condition to check.
    for (const double v : fit.params.transition) EXPECT_TRUE(v > 1e-3 && v < 1.0 - 1e-3);
  }
}

// The transition update maximises sum N ln P + sum c ln pi(P): a zero
// derivative in every free entry, and the ratio N / D kept where it does not
// apply.
TEST(MsarFit, TransitionUpdate) {
  // num is N row by row (N[i][j] at i*k + j), first holds c, and refined says whether the update
  // is expected to move off N / D.
  struct Case {
    std::vector<double> num;
    std::vector<double> first;
    bool refined;
  } cases[] = {
      {{30.0, 4.0, 5.0, 60.0}, {0.2, 0.8}, true},
      {{30.0, 4.0, 5.0, 60.0}, {0.0, 0.0}, false},  // no start term: N / D is the maximum
      {{3.0, 40.0, 5.0, 6.0}, {0.9, 0.1}, true},
      {{40.0, 2.0, 3.0, 4.0, 50.0, 2.0, 1.0, 3.0, 30.0}, {0.3, 0.3, 0.4}, true},
      {{40.0, 0.0, 3.0, 4.0, 50.0, 2.0, 1.0, 3.0, 30.0}, {0.3, 0.3, 0.4}, false},  // a zero count
  };
  for (const Case& c : cases) {
    const std::size_t k = c.first.size();
    std::vector<double> ratio(k * k);
    // Column-wise ratio N / D, with D the column sum; the first case's column 0 holds 30 and 5,
    // giving 30/35 and 5/35.
    for (std::size_t j = 0; j < k; ++j) {
      double d = 0.0;
      for (std::size_t i = 0; i < k; ++i) d += c.num[i * k + j];
      for (std::size_t i = 0; i < k; ++i) ratio[i * k + j] = c.num[i * k + j] / d;
    }
    const std::vector<double> got = detail::refine_transition(c.num, c.first, ratio, k);
    if (!c.refined) {
      EXPECT_EQ(got, ratio);
      continue;
    }
    EXPECT_NE(got, ratio);
    std::vector<double> pi;
    for (std::size_t j = 0; j < k; ++j) {
      double sum = 0.0;
      for (std::size_t i = 0; i < k; ++i) sum += got[i * k + j];
      EXPECT_NEAR(sum, 1.0, 1e-14);
      for (std::size_t a = 0; a + 1 < k; ++a) {
        const double h = 1e-6;
        std::vector<double> up = got, down = got;
        // Moving h into entry a and out of the last row of the same column keeps the column sum,
        // which traces exactly the free coordinate the update optimises.
        up[a * k + j] += h;
        up[(k - 1) * k + j] -= h;
        down[a * k + j] -= h;
        down[(k - 1) * k + j] += h;
        const double g = (detail::transition_objective(c.num, c.first, up, k, pi) -
                          detail::transition_objective(c.num, c.first, down, k, pi)) /
                         (2.0 * h);
        // A near-zero derivative along each free coordinate shows the update reached the maximum
        // rather than just a rise.
        EXPECT_LT(std::fabs(g), 1e-6) << "column " << j << " entry " << a;
      }
    }
    // The refined P must score strictly above the ratio it started from.
    EXPECT_GT(detail::transition_objective(c.num, c.first, got, k, pi),
              detail::transition_objective(c.num, c.first, ratio, k, pi));
  }
  // beyond 16 regimes the ratio is kept
  const std::size_t big = 17;
  // 17 regimes with positive counts and a non-zero c pass every other condition, so only the limit
  // of 16 regimes leaves the ratio unchanged.
  const std::vector<double> num(big * big, 1.0);
  const std::vector<double> ratio(big * big, 1.0 / static_cast<double>(big));
  std::vector<double> first(big, 0.0);
  first[0] = 1.0;
  EXPECT_EQ(detail::refine_transition(num, first, ratio, big), ratio);
}

}  // namespace
}  // namespace velkor::regime
