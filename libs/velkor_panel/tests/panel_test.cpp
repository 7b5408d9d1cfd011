// Library checks of velkor_panel that no Python call reaches: the message
// templates raised only by the mean-group estimators, the list-of-columns
// entry of fit_within and a local-projection window away from period 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "velkor_panel/error.hpp"
#include "velkor_panel/fe.hpp"
#include "velkor_panel/lp.hpp"

namespace velkor::panel {
namespace {

// Runs f and returns the message of the PanelError it throws, or "no error" when it returns
// normally; any other exception type propagates and fails the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const PanelError& e) {
    return e.what();
  }
  return "no error";
}

TEST(PanelError, Templates) {
  EXPECT_EQ(PanelError::insufficient_obs("window", 3, 2).what(),
            std::string("window: needs at least 3 usable observations, got 2; reduce the horizon/lag order or "
                        "supply more periods"));
  // The entity index and the inner VarError message are joined into one wrapped message.
  EXPECT_EQ(PanelError::entity_var(4, var::VarError::non_finite("endog")).what(),
            std::string("per-entity VAR fit failed for entity 4: non-finite value (NaN or infinity) in endog"));
  EXPECT_EQ(PanelError::invalid_bandwidth(-0.5).kind(), PanelError::Kind::InvalidBandwidth);
  // Only the first 45 characters are compared, so the tail of the bandwidth message can change
  // without failing this check.
  EXPECT_EQ(std::string(PanelError::invalid_bandwidth(1e-7).what()).substr(0, 45),
            "Driscoll-Kraay bandwidth = 0.0000001 is inval");
}

TEST(PanelData, ChecksInOrderAndKeepsNames) {
  Matrix y = Matrix::Ones(2, 3);
  Matrix bad = Matrix::Ones(2, 3);
  // One NaN in the last period of the second entity is enough to make the whole regressor panel
  // fail.
  bad(1, 2) = NAN;
  // Zero entities is rejected before any regressor is looked at, so the empty regressor list never
  // matters here.
  EXPECT_EQ(message_of([&] { PanelData::balanced(Matrix(0, 3), {}); }),
            "invalid argument: the outcome panel must have at least one entity and one period");
  // The first failing regressor ends the construction.
  EXPECT_EQ(message_of([&] { PanelData::balanced(y, {{"a", bad}, {"b", Matrix::Ones(3, 3)}}); }),
            "regressor panel: contains a non-finite value (NaN or infinity); panel estimators do not skip missing "
            "values silently \u2014 drop or impute them first (unbalanced panels are TODO(phase0))");
  // Regressor "a" matches the outcome, so the error comes from "b", whose 4 periods differ from
  // the outcome's 3.
  EXPECT_EQ(message_of([&] { PanelData::balanced(y, {{"a", Matrix::Ones(2, 3)}, {"b", Matrix::Ones(2, 4)}}); }),
            "dimension mismatch: regressor period dimension must match the outcome's (expected 3, got 4)");
  // The names come back in the order given ("z" before "a"), not sorted.
  const PanelData d = PanelData::balanced(y, {{"z", Matrix::Zero(2, 3)}, {"a", Matrix::Ones(2, 3)}});
  EXPECT_EQ(d.regressor_names(), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(d.entities(), 2u);
  EXPECT_EQ(d.periods(), 3u);
}

TEST(FitWithin, ColumnsEntryMatchesExactSlope) {
  // y = 2 x + entity effect exactly: slope 2, zero residuals.
  const std::size_t n_ent = 3, n_per = 4;
  // Twelve stacked rows are read as 3 entities of 4 periods each.
  Vector x(12), y(12);
  for (Index r = 0; r < 12; ++r) {
    // sin(1 + r^2) varies inside each entity, so the slope survives the removal of entity means.
    x[r] = std::sin(1.0 + static_cast<double>(r * r));
    // r / 4 is integer division: 0 for rows 0-3, 1 for rows 4-7 and 2 for rows 8-11, one constant
    // per entity that the within fit absorbs.
    y[r] = 2.0 * x[r] + static_cast<double>(r / 4);
  }
  const WithinFit fit = fit_within(y, {x}, n_ent, n_per);
  EXPECT_NEAR(fit.params[0], 2.0, 1e-13);
  EXPECT_LT(fit.resid.cwiseAbs().maxCoeff(), 1e-13);
  // Nine regressors with n = 12 and N = 3 give k + N = 12, which is not below n, so the fit is
  // refused.
  EXPECT_EQ(message_of([&] { fit_within(y, {x, x, x, x, x, x, x, x, x}, n_ent, n_per); }),
            "n = 12 stacked observations with k = 9 regressors and N = 3 absorbed entity means leaves no residual "
            "degrees of freedom (requires n > k + N); supply more periods or drop regressors");
}

TEST(LpFitWindow, LaterWindowUsesItsOwnLags) {
  Matrix y(2, 9);
  Vector shock(9);
  for (Index t = 0; t < 9; ++t) {
    // The shock and both outcome rows are deterministic, non-constant functions of t, so the fit
    // is repeatable and not degenerate.
    shock[t] = std::cos(0.7 * static_cast<double>(t * t));
    y(0, t) = std::sin(static_cast<double>(t));
    y(1, t) = std::cos(1.3 * static_cast<double>(t));
  }
  const PanelData d = PanelData::balanced(y, {});
  PanelLpOptions o;
  o.shock_lags = 1;
  o.outcome_lags = 1;
  // Window [4, 9) at h = 1: periods 5 ... 7, three per entity.
  const WithinFit fit = lp_fit_window(d, shock, o, 1, 4, 9);
  // n counts stacked observations: 3 periods times 2 entities.
  EXPECT_EQ(fit.n, 6u);
  EXPECT_EQ(fit.periods, 3u);
  // At horizon 5 the same window leaves 4 usable observations against the 6 required.
  EXPECT_EQ(message_of([&] { lp_fit_window(d, shock, o, 5, 4, 9); }),
            "panel local projection horizon window: needs at least 6 usable observations, got 4; reduce the "
            "horizon/lag order or supply more periods");
  // A lag count near 2^64 saturates instead of wrapping.
  o.outcome_lags = ~std::uint64_t{0};
  // The required count printed is the largest uint64 value, which shows the addition was capped
  // rather than wrapped to a small number.
  EXPECT_EQ(message_of([&] { lp_fit_window(d, shock, o, 0, 0, 9); }),
            "panel local projection horizon window: needs at least 18446744073709551615 usable observations, got "
            "9; reduce the horizon/lag order or supply more periods");
}

}  // namespace
}  // namespace velkor::panel
