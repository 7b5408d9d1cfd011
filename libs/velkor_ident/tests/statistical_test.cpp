// Library checks of the statistical identifications (heteroskedasticity,
// non-Gaussian FastICA) in check order, and their edge rules: k = 1, one
// iteration, Box's M at zero, the sign rules and stable ordering on ties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "velkor_common/error.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/hetero.hpp"
#include "velkor_ident/nongaussian.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Eigen's comma initializer fills row by row, so mat2(a, b, c, d) is [[a, b], [c, d]].
Matrix mat2(double a, double b, double c, double d) {
  Matrix m(2, 2);
  m << a, b, c, d;
  return m;
}

// Each call breaks more than one rule, so the messages fix the order: sigma1 size, squareness and
// finiteness, then sigma2 rows, columns and finiteness, and only then the Cholesky factorisation
// of sigma1.
TEST(Hetero, DecomposeChecksInOrder) {
  const Matrix s = mat2(2.0, 0.3, 0.3, 1.0);
  const auto hd = [](const Matrix& a, const Matrix& b) { return message_of([&] { hetero_decompose(a, b, false); }); };
  EXPECT_EQ(hd(Matrix(0, 0), s), "invalid argument: sigma1 must be at least 1 x 1");
  EXPECT_EQ(hd(Matrix::Identity(2, 3), Matrix(0, 0)), "dimension mismatch: sigma1 (expected 2, got 3)");
  EXPECT_EQ(hd(mat2(1.0, kInf, 0.0, 1.0), Matrix(0, 0)), "non-finite value (NaN or infinity) in sigma1");
  EXPECT_EQ(hd(s, Matrix::Identity(3, 3)), "dimension mismatch: sigma2 (expected 2, got 3)");
  EXPECT_EQ(hd(s, Matrix::Identity(2, 1)), "dimension mismatch: sigma2 (expected 2, got 1)");
  EXPECT_EQ(hd(s, mat2(1.0, 0.0, kNaN, 1.0)), "non-finite value (NaN or infinity) in sigma2");
  // Only the prefix is compared, via rfind at position 0; -s has negative diagonal entries, so
  // sigma1 is not positive definite.
  EXPECT_EQ(hd(-s, s).rfind("linear algebra failure: Cholesky failed after", 0), 0u);
}

TEST(Hetero, DecompositionAndSignRules) {
  const Matrix s1 = mat2(2.0, 0.3, 0.3, 1.0);
  const Matrix s2 = mat2(1.0, -0.4, -0.4, 3.0);
  for (bool diag : {false, true}) {
    const HeteroDecomp d = hetero_decompose(s1, s2, diag);
    // B factors sigma1 and, with the variance ratios on its diagonal, sigma2; ratios come back
    // ascending, and for k = 2 min_ratio_gap is their one difference.
    EXPECT_LT((d.B * d.B.transpose() - s1).norm(), 1e-14);
    EXPECT_LT((d.B * d.variance_ratios.asDiagonal() * d.B.transpose() - s2).norm(), 1e-13);
    EXPECT_LE(d.variance_ratios(0), d.variance_ratios(1));
    EXPECT_DOUBLE_EQ(d.min_ratio_gap, d.variance_ratios(1) - d.variance_ratios(0));
    // "diag" makes each diagonal entry positive; the other rule makes the larger-magnitude entry
    // of each column positive, row 0 when the two are equal.
    for (Index j = 0; j < 2; ++j) {
      if (diag) {
        EXPECT_GT(d.B(j, j), 0.0);
      } else {
        Index r = 0;
        if (std::abs(d.B(1, j)) > std::abs(d.B(0, j))) r = 1;
        EXPECT_GT(d.B(r, j), 0.0);
      }
    }
  }
  // Eigenvectors e_1, e_0: a zero diagonal keeps the solver's sign under
  // "diag"; "max" makes the single non-zero entry positive.
  const HeteroDecomp z = hetero_decompose(Matrix::Identity(2, 2), mat2(2.0, 0.0, 0.0, 1.0), true);
  EXPECT_EQ(z.B(0, 0), 0.0);
  EXPECT_EQ(z.B(1, 1), 0.0);
  EXPECT_EQ(std::abs(z.B(1, 0)), 1.0);
  const HeteroDecomp zm = hetero_decompose(Matrix::Identity(2, 2), mat2(2.0, 0.0, 0.0, 1.0), false);
  EXPECT_EQ(zm.B, mat2(0.0, 1.0, 1.0, 0.0));
  // Equal magnitudes in a column: the first row decides.
  const HeteroDecomp tie = hetero_decompose(Matrix::Identity(2, 2), mat2(2.0, 1.0, 1.0, 2.0), false);
  for (Index j = 0; j < 2; ++j) {
    if (std::abs(tie.B(0, j)) == std::abs(tie.B(1, j))) EXPECT_GT(tie.B(0, j), 0.0);
  }
  EXPECT_GT(tie.B(0, 0), 0.0);
  EXPECT_GT(tie.B(0, 1), 0.0);

  // k = 1: B = sqrt(sigma1), positive under both rules; no gap.
  for (bool diag : {false, true}) {
    const HeteroDecomp one = hetero_decompose(Matrix::Constant(1, 1, 4.0), Matrix::Constant(1, 1, 6.0), diag);
    EXPECT_DOUBLE_EQ(one.B(0, 0), 2.0);
    // The ratio is 6 / 4 = 1.5, whose distance from 1 is 0.5.
    EXPECT_DOUBLE_EQ(one.variance_ratios(0), 1.5);
    EXPECT_TRUE(std::isinf(one.min_ratio_gap));
    EXPECT_DOUBLE_EQ(one.ratio_dist_from_unity(0), 0.5);
  }
}

// Messages fix the order: group count, sizes, each shape against the first group (rows, then
// columns), finiteness, then at least two observations and more observations than variables.
TEST(Hetero, BoxMChecksInOrder) {
  const Matrix s = mat2(2.0, 0.3, 0.3, 1.0);
  using G = std::vector<BoxMGroup>;
  const auto bm = [](const G& g) { return message_of([&] { box_m_test(g); }); };
  EXPECT_EQ(bm(G{{s, 10}}), "invalid argument: Box's M test needs at least two groups");
  EXPECT_EQ(bm(G{{Matrix(0, 0), 10}, {s, 10}}), "invalid argument: group covariances must be at least 1 x 1");
  EXPECT_EQ(bm(G{{s, 10}, {Matrix::Identity(3, 2), 1}}), "dimension mismatch: group covariance (expected 2, got 3)");
  EXPECT_EQ(bm(G{{s, 10}, {Matrix::Identity(2, 3), 1}}), "dimension mismatch: group covariance (expected 2, got 3)");
  EXPECT_EQ(bm(G{{s, 10}, {mat2(kNaN, 0, 0, 1), 1}}), "non-finite value (NaN or infinity) in group covariance");
  EXPECT_EQ(bm(G{{s, 1}, {s, 10}}), "invalid argument: each group needs at least two observations for Box's M");
  EXPECT_EQ(bm(G{{s, 10}, {s, 2}}),
            "invalid argument: each group needs more observations than variables for Box's M");
  // k = 1: two observations are enough.
  const BoxMResult one = box_m_test(G{{Matrix::Constant(1, 1, 2.0), 2}, {Matrix::Constant(1, 1, 3.0), 2}});
  EXPECT_EQ(one.dof, 1u);
  EXPECT_GT(one.statistic, 0.0);
}

// Equal covariances give M at or below zero, which maps to p-value 1; dof follows (g - 1) k (k +
// 1) / 2, so 3 for two groups of two variables and 6 for three groups.
TEST(Hetero, BoxMZeroStatisticHasPValueOne) {
  using G = std::vector<BoxMGroup>;
  const Matrix s = mat2(2.0, 0.0, 0.0, 4.0);
  const BoxMResult r = box_m_test(G{{s, 3}, {s, 3}});
  EXPECT_LE(r.statistic, 0.0);
  EXPECT_EQ(r.pvalue, 1.0);
  EXPECT_EQ(r.dof, 3u);
  EXPECT_EQ(box_m_test(G{{s, 5}, {s, 7}, {s, 4}}).dof, 6u);
}

TEST(Hetero, RegimeSplitAndMoments) {
  const std::vector<std::int64_t> labels{3, 1, 3, 2, 1};
  // Labels come back in first-appearance order, not sorted.
  EXPECT_EQ(distinct_labels(labels), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_TRUE(distinct_labels(std::vector<std::int64_t>{}).empty());
  // Rows whose label equals 1 go to rows1 and all others to rows2, each in ascending order.
  const RegimeSplit split = split_regimes(labels, 1);
  EXPECT_EQ(split.rows1, (std::vector<Index>{1, 4}));
  EXPECT_EQ(split.rows2, (std::vector<Index>{0, 2, 3}));

  Matrix u(3, 2);
  u << 1.0, 2.0, 3.0, 4.0, 5.0, 6.0;
  const RegimeMoments two = regime_moments(u, std::vector<Index>{0, 2});
  // Rows (1, 2) and (5, 6) give the mean outer product (1 + 25) / 2 = 13, (2 + 30) / 2 = 16, (4 +
  // 36) / 2 = 20; about the mean (3, 4) the deviations +-(2, 2) give 8 everywhere, so both moments
  // divide by the row count.
  EXPECT_EQ(two.second, mat2(13.0, 16.0, 16.0, 20.0));
  EXPECT_EQ(two.centred, mat2(8.0, 8.0, 8.0, 8.0));
  const RegimeMoments one = regime_moments(u, std::vector<Index>{1});
  EXPECT_EQ(one.second, mat2(9.0, 12.0, 12.0, 16.0));
  EXPECT_EQ(one.centred, Matrix::Zero(2, 2));
  // Row indices past the last row or below 0 raise InternalError, not IdentError.
  EXPECT_THROW(regime_moments(u, std::vector<Index>{0, 3}), velkor::InternalError);
  EXPECT_THROW(regime_moments(u, std::vector<Index>{-1}), velkor::InternalError);
}

TEST(Hetero, IdentifiedNeedsRatiosApartFromOneAndEachOther) {
  const auto decided = [](std::vector<double> ratios) {
    const Matrix s1 = Matrix::Identity(static_cast<Index>(ratios.size()), static_cast<Index>(ratios.size()));
    Matrix s2 = s1;
    for (std::size_t j = 0; j < ratios.size(); ++j) s2(static_cast<Index>(j), static_cast<Index>(j)) = ratios[j];
    return hetero_identified(hetero_decompose(s1, s2, true));
  };
  EXPECT_TRUE(decided({0.5, 2.0}));
  EXPECT_TRUE(decided({2.0}));
  EXPECT_FALSE(decided({1.0}));
  EXPECT_FALSE(decided({1.0 + 2e-6, 3.0}));  // tolerance 3e-6 from the largest ratio
  EXPECT_TRUE(decided({1.0 + 4e-6, 3.0}));
  // Ratios 2 and 2 + 1e-6 lie within the scaled tolerance of each other, so the two shocks cannot
  // be told apart.
  EXPECT_FALSE(decided({2.0, 2.0 + 1e-6}));
}

TEST(NonGaussian, HelpersAndChecksInOrder) {
  // diag(4, 9) to the power 0.5 is diag(2, 3); [[1, 2], [2, 1]] has eigenvalues 3 and -1 and is
  // rejected; a non-square input raises InternalError instead.
  const Matrix p = sym_matrix_power(mat2(4.0, 0.0, 0.0, 9.0), 0.5);
  EXPECT_LT((p - mat2(2.0, 0.0, 0.0, 3.0)).norm(), 1e-15);
  EXPECT_EQ(message_of([] { sym_matrix_power(mat2(1.0, 2.0, 2.0, 1.0), -0.5); }),
            "invalid argument: matrix is not positive definite (non-positive eigenvalue)");
  EXPECT_THROW(sym_matrix_power(Matrix::Identity(2, 3), 0.5), velkor::InternalError);
  Matrix x(4, 2);
  x << 1, 5, -1, 5, 1, 5, -1, 5;
  // Column 0 is +-1, so the fourth moment over the squared variance is 1 and the excess is -2; the
  // constant column 1 has zero variance and gives NaN.
  EXPECT_DOUBLE_EQ(excess_kurtosis(x, 0, 4), -2.0);
  EXPECT_TRUE(std::isnan(excess_kurtosis(x, 1, 4)));

  const Matrix u = (Matrix(4, 2) << 1, 0.5, -1, 0.2, 0.3, -0.4, 0.1, 0.9).finished();
  const Matrix sig = mat2(1.0, 0.2, 0.2, 0.5);
  const Matrix b = Matrix::Zero(3, 2);
  const auto ng = [&](const Matrix& r, const Matrix& s, std::uint64_t lags, std::uint64_t max_iter, double tol) {
    return message_of([&] { nongaussian_svar(r, s, b, lags, 2, max_iter, false, tol); });
  };
  // Order of checks: sigma size and squareness, resid columns and row count, max_iter, tol,
  // finiteness of sigma then resid, positive definiteness, and the lag length last.
  EXPECT_EQ(ng(u, Matrix(0, 0), 1, 0, 0.0), "invalid argument: sigma must be at least 1 x 1");
  EXPECT_EQ(ng(u, Matrix::Identity(2, 3), 1, 0, 0.0), "dimension mismatch: sigma must be square (expected 2, got 3)");
  EXPECT_EQ(ng(Matrix::Zero(4, 3), sig, 1, 0, 0.0),
            "dimension mismatch: resid must have one column per variable (matching sigma) (expected 2, got 3)");
  EXPECT_EQ(ng(u.topRows(1), sig, 1, 0, 0.0), "invalid argument: resid must contain at least two observations");
  EXPECT_EQ(ng(u, sig, 1, 0, 0.0), "invalid argument: max_iter must be at least 1");
  // sigma holds a NaN here, so tol is checked before finiteness.
  for (double tol : {0.0, -1.0, kInf, kNaN})
    EXPECT_EQ(ng(u, mat2(kNaN, 0, 0, 1), 1, 5, tol), "invalid argument: tol must be a positive finite number");
  Matrix ubad = u;
  ubad(1, 1) = kInf;
  // With both inputs non-finite, sigma is reported; once sigma is finite, resid is.
  EXPECT_EQ(ng(ubad, mat2(kNaN, 0, 0, 1), 1, 5, 1e-8), "non-finite value (NaN or infinity) in sigma");
  EXPECT_EQ(ng(ubad, sig, 1, 5, 1e-8), "non-finite value (NaN or infinity) in resid");
  EXPECT_EQ(ng(u, mat2(1.0, 2.0, 2.0, 1.0), 1, 5, 1e-8),
            "invalid argument: matrix is not positive definite (non-positive eigenvalue)");
  EXPECT_EQ(message_of([&] { nongaussian_svar(u, sig, Matrix::Zero(1, 2), 0, 2, 5, false, 1e-8); }),
            "invalid argument: lag length p must be at least 1");
}

TEST(NonGaussian, OneVariableAndOneIteration) {
  Matrix u(6, 1);
  u << 0.3, -1.2, 2.5, 0.1, -0.4, 0.8;
  const NonGaussianSvar one = nongaussian_svar(u, Matrix::Constant(1, 1, 2.25), Matrix::Zero(2, 1), 1, 3, 200, false,
                                               1e-8);
  // impact is sqrt(2.25) = 1.5, the rotation is +1, and one iteration already converges.
  EXPECT_DOUBLE_EQ(one.impact(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(std::abs(one.rotation(0, 0)), 1.0);
  EXPECT_GT(one.rotation(0, 0), 0.0);
  EXPECT_EQ(one.order, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(one.converged);
  EXPECT_EQ(one.n_iter, 1u);
  EXPECT_EQ(one.irf.size(), 4u);

  Matrix v(8, 2);
  v << 1.0, 0.2, -0.5, 1.5, 2.0, -0.3, 0.1, 0.1, -1.7, 0.6, 0.4, -2.2, 0.9, 0.8, -0.6, 0.3;
  const Matrix sig = (v.transpose() * v) / 8.0;
  // A single allowed iteration stops before convergence, with n_iter 1 and converged false.
  const NonGaussianSvar it1 = nongaussian_svar(v, sig, Matrix::Zero(3, 2), 1, 0, 1, false, 1e-8);
  EXPECT_EQ(it1.n_iter, 1u);
  EXPECT_FALSE(it1.converged);
  const NonGaussianSvar full = nongaussian_svar(v, sig, Matrix::Zero(3, 2), 1, 0, 500, false, 1e-8);
  EXPECT_GT(full.n_iter, 1u);
  // Columns signed with their largest-magnitude entry positive.
  for (Index j = 0; j < 2; ++j) {
    // The larger-magnitude entry per column is positive, row 0 on ties, since only a strict excess
    // picks row 1.
    Index r = std::abs(full.impact(1, j)) > std::abs(full.impact(0, j)) ? 1 : 0;
    EXPECT_GT(full.impact(r, j), 0.0);
  }
  // Shocks come ordered by descending absolute excess kurtosis.
  EXPECT_GE(std::abs(full.shock_kurtosis(0)), std::abs(full.shock_kurtosis(1)));
}

TEST(NonGaussian, EqualKeysKeepAscendingIndex) {
  // Mirror-symmetric columns with the same values: the two components are
  // exchangeable, so both keys tie exactly.
  Matrix u(8, 2);
  u << 0.5, 0.5, 0.5, -0.5, -0.5, 0.5, -0.5, -0.5, 1.5, 1.5, 1.5, -1.5, -1.5, 1.5, -1.5, -1.5;
  // With equal keys the order stays {0, 1} for both flag values.
  for (bool colnorm : {false, true}) {
    const NonGaussianSvar r = nongaussian_svar(u, Matrix::Identity(2, 2), Matrix::Zero(3, 2), 1, 0, 50, colnorm, 1e-8);
    ASSERT_EQ(r.shock_kurtosis(0), r.shock_kurtosis(1));
    EXPECT_EQ(r.order, (std::vector<std::uint64_t>{0, 1}));
  }
}

}  // namespace
}  // namespace velkor::ident
