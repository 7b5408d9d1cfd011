// Design checks in their order and the nonlinear driver over C++ moment
// functions (shapes, weights), paths the Python tests reach only partly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_gmm/linear.hpp"
#include "velkor_gmm/matrix.hpp"
#include "velkor_gmm/nonlinear.hpp"

namespace velkor::gmm {
namespace {

// Planted into copies of the series so that each non-finite check has a value to find.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs f and returns the GmmError message, or "" when f returns normally; any other exception
// escapes into the test.
template <class F>
std::string message(F&& f) {
  try {
    f();
  } catch (const GmmError& e) {
    return e.what();
  }
  return "";
}

// n deterministic values sin(a i + b); for example, seq(3, 1, 0) is sin 0, sin 1, sin 2.
Vector seq(Index n, double a, double b) {
  Vector v(n);
  for (Index i = 0; i < n; ++i) v[i] = std::sin(a * static_cast<double>(i) + b);
  return v;
}

// Most cases hold several faults at once and expect the one checked first: empty y, then empty X,
// then empty Z, then X lengths, X finiteness, Z lengths, Z finiteness, y finiteness,
// identification, and finally n against k.
TEST(DesignBuild, ChecksInOrder) {
  const Vector y = seq(10, 0.7, 0.1), x1 = seq(10, 1.3, 0.2), z1 = seq(10, 0.4, 0.3), z2 = seq(10, 2.1, 0.5);
  Vector x_nan = x1, z_nan = z1, y_nan = y;
  x_nan[3] = kNaN;
  z_nan[4] = kNaN;
  y_nan[5] = kNaN;
  const auto build = [](std::vector<Vector> x, std::vector<Vector> z, Vector yy) {
    return message([&] { Design::build(x, z, yy); });
  };
  EXPECT_EQ(build({}, {}, Vector()), "empty input: response y; supply at least one observation and one column");
  // rfind(prefix, 0) == 0 means the message starts with that prefix.
  EXPECT_EQ(build({}, {}, y).rfind("empty input: regressor columns X", 0), 0u);
  EXPECT_EQ(build({x1}, {}, y).rfind("empty input: instrument columns Z", 0), 0u);
  // The X columns have lengths 9 and 10 and NaNs sit elsewhere, yet the length mismatch is
  // reported first.
  EXPECT_EQ(build({x1.head(9), x_nan}, {z_nan}, y_nan),
            "dimension mismatch: regressor column length vs y (expected 10, got 9)");
  // A NaN in X is reported ahead of Z's short column, so X is fully checked before Z.
  EXPECT_EQ(build({x_nan}, {z1.head(9)}, y_nan).rfind("non-finite value (NaN or infinity) in regressor columns X", 0),
            0u);
  EXPECT_EQ(build({x1}, {z1.head(9)}, y_nan), "dimension mismatch: instrument column length vs y (expected 10, got 9)");
  EXPECT_EQ(build({x1}, {z_nan}, y_nan).rfind("non-finite value (NaN or infinity) in instrument columns Z", 0), 0u);
  // The NaN in y is reported before the one-instrument, two-regressor identification failure.
  EXPECT_EQ(build({x1, z2}, {z1}, y_nan).rfind("non-finite value (NaN or infinity) in response y", 0), 0u);
  EXPECT_EQ(build({x1, z2}, {z1}, y).rfind("under-identified GMM: 1 moment conditions (instruments) for 2", 0), 0u);
  // n = 2 with k = 2 and two instruments passes identification but fails the observation count.
  EXPECT_EQ(build({x1.head(2), z2.head(2)}, {z1.head(2), z2.head(2)}, y.head(2)).rfind(
                "n = 2 observations with k = 2 parameters", 0),
            0u);
  // "" here means Design::build threw nothing.
  EXPECT_EQ(build({x1}, {z1, z2}, y), "");
}

TEST(SpdInverse, RejectsSmallPivotsAndNonFiniteEntries) {
  Matrix a(2, 2);
  a << 4, 2, 2, 3;
  // [[4,2],[2,3]] has determinant 8, so its inverse times itself is the identity within 1e-14.
  EXPECT_TRUE((spd_inverse(a, "a") * a).isApprox(Matrix::Identity(2, 2), 1e-14));
  Matrix dup(2, 2);
  dup << 1, 1, 1, 1;
  // The all-ones matrix has determinant 0; the message starts with the label passed in.
  EXPECT_EQ(message([&] { spd_inverse(dup, "dup"); }).rfind("dup: matrix is numerically singular", 0), 0u);
  a(0, 1) = kNaN;
  // A NaN entry yields the same singular error, not a non-finite one.
  EXPECT_EQ(message([&] { spd_inverse(a, "nan"); }).rfind("nan: matrix is numerically singular", 0), 0u);
  EXPECT_EQ(mat_to_rowmajor(dup.cwiseProduct(Matrix::Identity(2, 2)) + Matrix::Constant(2, 2, 0.5)),
            (std::vector<double>{1.5, 0.5, 0.5, 1.5}));
}

// Moments of the mean and a second moment: g_t = (x_t - a, x_t^2 - a^2 - b).
std::vector<std::vector<double>> mean_var_rows(const Vector& theta) {
  std::vector<std::vector<double>> rows;
  // With 20 fixed observations the moments vanish at a = mean of x and b = mean of x^2 minus a^2.
  for (int t = 0; t < 20; ++t) {
    const double x = std::sin(0.9 * t) + 1.0;
    rows.push_back({x - theta[0], x * x - theta[0] * theta[0] - theta[1]});
  }
  return rows;
}
MomentRows mean_var(const Vector& theta) { return MomentRows::from_rows(mean_var_rows(theta)); }

TEST(NonlinearDriver, FitsAndChecksShapesAndWeights) {
  Vector x0(2);
  x0 << 0.5, 0.5;
  // Two moments, two parameters and the identity weight make the system exactly identified, so the
  // minimum is essentially 0.
  const NonlinearGmmFit fit = gmm_nonlinear(mean_var, x0, std::nullopt);
  EXPECT_TRUE(fit.converged);
  EXPECT_LT(fit.objective, 1e-12);
  EXPECT_EQ(fit.nmoments, 2u);
  EXPECT_EQ(fit.nparams, 2u);

  EXPECT_EQ(message([&] { gmm_nonlinear(mean_var, Vector(), std::nullopt); }),
            "empty input: initial parameter vector; supply at least one observation and one column");
  // No rows marks a failed evaluation; at the initial point it is an error, not +inf.
  EXPECT_EQ(message([&] { gmm_nonlinear([](const Vector&) { return MomentRows{}; }, x0, std::nullopt); })
                .rfind("empty input: moment matrix (no observations)", 0),
            0u);
  // One row with no values gives n = 1 and m = 0.
  EXPECT_EQ(message([&] { gmm_nonlinear([](const Vector&) { return MomentRows::from_rows({{}}); }, x0, std::nullopt); })
                .rfind("empty input: moment matrix (no moment conditions)", 0),
            0u);
  EXPECT_EQ(message([&] {
              // Rows of 2 and then 1 value set ragged.
              gmm_nonlinear([](const Vector&) { return MomentRows::from_rows({{1.0, 2.0}, {1.0}}); }, x0, std::nullopt);
            }).rfind("inconsistent moment function output: the initial moment matrix has ragged rows", 0),
            0u);
  Vector x3(3);
  x3 << 1, 2, 3;
  EXPECT_EQ(message([&] { gmm_nonlinear(mean_var, x3, std::nullopt); })
                .rfind("under-identified GMM: 2 moment conditions (instruments) for 3 parameters", 0),
            0u);
  // A 2 x 2 weight needs m * m = 4 entries.
  EXPECT_EQ(message([&] { gmm_nonlinear(mean_var, x0, std::vector<double>{1, 0, 1}); }),
            "dimension mismatch: nonlinear GMM weight matrix (must be m x m) (expected 4, got 3)");
  EXPECT_EQ(message([&] { gmm_nonlinear(mean_var, x0, std::vector<double>{1, 0, kNaN, 1}); })
                .rfind("non-finite value (NaN or infinity) in nonlinear GMM weight matrix", 0),
            0u);

  int calls = 0;
  // The fifth call returns a 21st row, and the test expects the driver to report this as an error
  // during the search.
  const auto grows = [&](const Vector& theta) {
    auto rows = mean_var_rows(theta);
    if (++calls == 5) rows.push_back({0.0, 0.0});
    return MomentRows::from_rows(rows);
  };
  EXPECT_EQ(message([&] { gmm_nonlinear(grows, x0, std::nullopt); })
                .rfind("inconsistent moment function output: the moment matrix changed shape during the search", 0),
            0u);
  int total = 0;
  const auto last = [&](const Vector& theta) {
    ++total;
    return mean_var(theta);
  };
  const NonlinearGmmFit counted = gmm_nonlinear(last, x0, std::nullopt);
  // fevals leaves out two calls, the one at initial and the final one at the best point.
  EXPECT_EQ(static_cast<std::uint64_t>(total), counted.fevals + 2);
  // A shape change only at the final evaluation.
  int n_calls = 0;
  // This relies on the run repeating the previous fit's calls, so call number total is the final
  // evaluation at the best point.
  const auto at_end = [&](const Vector& theta) {
    auto rows = mean_var_rows(theta);
    if (++n_calls == total) rows.pop_back();
    return MomentRows::from_rows(rows);
  };
  EXPECT_EQ(message([&] { gmm_nonlinear(at_end, x0, std::nullopt); })
                .rfind("inconsistent moment function output: the moment matrix changed shape at the optimum", 0),
            0u);
}

}  // namespace
}  // namespace velkor::gmm
