/*
 * Unit tests for the factor library, all built on the deterministic panel generator. They cover
 * thin SVD shapes and accuracy, the standardised reconstruction of the factor model, and
 * factor-count and index checks. They also test the criteria's input checks and tie rule, and
 * agreement between the all-series and one-series FAVAR responses. message_of turns a thrown
 * FavarError into its message, so each failure is checked by its exact text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_favar/criteria.hpp"
#include "velkor_favar/error.hpp"
#include "velkor_favar/favar.hpp"
#include "velkor_favar/pca.hpp"

namespace velkor::favar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class F>
std::string message_of(F&& f) {
  // Other exception types propagate out and fail the test; a normal return yields "no error".
  try {
    f();
  } catch (const FavarError& e) {
    return e.what();
  }
  return "no error";
}

// A deterministic T x N panel with a few common components.
Matrix panel(Index t, Index n) {
  // A sine whose frequency grows with the column index, plus a small cosine, keeps the columns
  // distinct and non-constant, as fit requires.
  Matrix x(t, n);
  for (Index i = 0; i < t; ++i)
    for (Index j = 0; j < n; ++j)
      x(i, j) = std::sin(0.37 * static_cast<double>(i * (j + 1))) +
                0.1 * std::cos(1.3 * static_cast<double>(i + j * j));
  return x;
}

TEST(FavarPca, ThinSvdReproducesEveryShape) {
  // Covers tall, wide and square shapes plus a single row and a single column, reaching every
  // branch of thin_svd.
  for (const auto& [m, n] : std::vector<std::pair<Index, Index>>{{7, 3}, {3, 7}, {5, 5}, {1, 4}, {4, 1}}) {
    const Matrix a = panel(m, n);
    const ThinSvd s = thin_svd(a);
    const Index k = std::min(m, n);
    ASSERT_EQ(s.u.rows(), m);
    ASSERT_EQ(s.u.cols(), k);
    ASSERT_EQ(s.v.rows(), n);
    ASSERT_EQ(s.v.cols(), k);
    EXPECT_LT((s.u * s.s.asDiagonal() * s.v.transpose() - a).norm(), 1e-12);
    EXPECT_LT((s.u.transpose() * s.u - Matrix::Identity(k, k)).norm(), 1e-12);
    EXPECT_LT((s.v.transpose() * s.v - Matrix::Identity(k, k)).norm(), 1e-12);
    for (Index i = 1; i < k; ++i) EXPECT_GE(s.s(i - 1), s.s(i));
  }
  // A NaN input is rejected before decomposition with the SVD-failed message.
  EXPECT_EQ(message_of([] { thin_svd(Matrix::Constant(3, 2, kNaN)); }),
            "singular value decomposition failed to converge");
}

TEST(FavarPca, FullReconstructionIsTheStandardisedPanel) {
  for (const auto& [t, n] : std::vector<std::pair<Index, Index>>{{30, 6}, {6, 30}}) {
    const Matrix x = panel(t, n);
    const FactorModel fm = FactorModel::fit(x);
    Matrix z = x;
    for (Index j = 0; j < n; ++j) z.col(j) = (x.col(j).array() - fm.means()(j)) / fm.std_devs()(j);
    EXPECT_LT((fm.reconstruct_standardized(fm.n_components()) - z).cwiseAbs().maxCoeff(), 1e-12);
    // The eigenvalues are s^2 / T of columns with unit population variance, so they sum to the
    // number of series in both the tall and the wide case.
    EXPECT_NEAR(fm.eigenvalues().sum(), static_cast<double>(n), 1e-10);
  }
}

TEST(FavarPca, FactorCountIsChecked) {
  const FactorModel fm = FactorModel::fit(panel(10, 5));
  const std::string want =
      "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 6, max 5)";
  // panel(10, 5) has min(10, 5) = 5 components, so a request for 6 exceeds the maximum.
  EXPECT_EQ(message_of([&] { fm.factors(6); }), want);
  EXPECT_EQ(message_of([&] { fm.loadings(6); }), want);
  EXPECT_EQ(message_of([&] { fm.reconstruct_standardized(6); }), want);
  EXPECT_EQ(message_of([&] { fm.reconstruct_standardized(0); }),
            "invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) (requested 0, max 5)");
}

TEST(FavarCriteria, ChecksTheEigenvalues) {
  const std::vector<double> e{3.0, 1.0, 0.5};
  const std::vector<double> bad{3.0, kNaN, 0.5};
  EXPECT_EQ(message_of([&] { bai_ng(e, 0, 3, 1); }), "invalid argument: n and n_series must be positive");
  EXPECT_EQ(message_of([&] { bai_ng(e, 10, 0, 1); }), "invalid argument: n and n_series must be positive");
  EXPECT_EQ(message_of([&] { bai_ng(bad, 10, 3, 1); }), "non-finite value (NaN or infinity) in eigenvalues");
  EXPECT_EQ(message_of([&] { eigenvalue_ratio(bad, 1); }), "non-finite value (NaN or infinity) in eigenvalues");
  // An empty list reports max 0 rather than a wrapped size - 1.
  EXPECT_EQ(message_of([&] { eigenvalue_ratio(std::vector<double>{}, 1); }),
            "invalid factor count: kmax must satisfy 1 <= kmax < number of eigenvalues (requested 1, max 0)");
  // Negative zero fails the > 0 test, so -0.0 in position 2 with kmax 2 is rejected.
  EXPECT_EQ(message_of([&] { eigenvalue_ratio(std::vector<double>{2.0, 1.0, -0.0}, 2); }),
            "invalid argument: non-positive eigenvalue in the eigenvalue-ratio range; lower kmax");
  // With e = {2, 1, 0} and kmax 2, V(2) = 0 / 3 = 0, which cannot be logged.
  EXPECT_EQ(message_of([&] { bai_ng(std::vector<double>{2.0, 1.0, 0.0}, 5, 3, 2); }),
            "invalid argument: residual variance V(kmax) is zero; lower kmax or drop collinear series");
}

TEST(FavarCriteria, TiesGoToTheFirstCandidate) {
  // Equal ratios 2, 2: the first maximum gives 1.
  const EigenvalueRatio er = eigenvalue_ratio(std::vector<double>{4.0, 2.0, 1.0, 1.0}, 2);
  EXPECT_EQ(er.k, 1u);
}

TEST(Favar, ResponsesCheckTheirIndices) {
  const Matrix x = panel(60, 8);
  Vector policy(60);
  for (Index i = 0; i < 60; ++i) policy(i) = std::cos(0.21 * static_cast<double>(i * i));
  // With r = 2 factors plus policy, valid shocks are 0 .. 2 and series indices are 0 .. 7.
  const Favar f = Favar::two_step(x, policy, 2, 1, true);
  EXPECT_EQ(message_of([&] { f.policy_response(3, 4, true); }), "invalid argument: shock index out of range");
  EXPECT_EQ(message_of([&] { f.series_response(8, 2, 4, true); }), "invalid argument: series index out of range");
  EXPECT_EQ(message_of([&] { f.series_response(0, 3, 4, true); }), "invalid argument: shock index out of range");
  // A factor shock moves the policy series only after impact in the orthogonal system.
  const std::vector<double> own = f.policy_response(2, 4, false);
  EXPECT_EQ(own.size(), 5u);
  // Non-orthogonalised Theta_0 is the identity, so the policy's own shock gives exactly 1 on
  // impact and a factor shock gives 0.
  EXPECT_EQ(own[0], 1.0);
  EXPECT_EQ(f.policy_response(0, 4, false)[0], 0.0);
  // A factor shock on impact moves series i by its loading on that factor.
  const std::vector<double> s = f.series_response(3, 1, 0, false);
  // At horizon 0 the identity Theta_0 reduces the response to the loading of series 3 on factor 1.
  EXPECT_DOUBLE_EQ(s[0], f.factor_model().loadings(2)(3, 1));
  EXPECT_EQ(message_of([&] { f.responses(3, 4, true); }), "invalid argument: shock index out of range");
}

// All series at once equal the one-series responses bit for bit, for every
// shock, both identifications and with the slow/fast rotation.
TEST(Favar, AllResponsesEqualEachSeriesResponse) {
  const Matrix x = panel(80, 9);
  Vector policy(80);
  for (Index i = 0; i < 80; ++i) policy(i) = std::cos(0.21 * static_cast<double>(i * i));
  // Four distinct, in-range slow columns are enough for r = 2 slow factors.
  const std::vector<std::uint64_t> slow{0, 2, 5, 7};
  const std::vector<Favar> fits{Favar::two_step(x, policy, 3, 2, true),
                                Favar::two_step_slow_fast(x, slow, policy, 2, 1, false)};
  for (const Favar& f : fits) {
    for (std::uint64_t shock = 0; shock <= f.n_factors(); ++shock) {
      for (const bool orth : {true, false}) {
        const Favar::Responses all = f.responses(shock, 6, orth);
        ASSERT_EQ(all.panel.rows(), 9);
        // Horizon 6 gives 7 columns, for horizons 0 .. 6.
        ASSERT_EQ(all.panel.cols(), 7);
        EXPECT_EQ(all.policy, f.policy_response(shock, 6, orth));
        for (Index i = 0; i < 9; ++i) {
          const std::vector<double> one = f.series_response(static_cast<std::uint64_t>(i), shock, 6, orth);
          // Exact equality rather than a tolerance, since both paths compute the same dot
          // products.
          for (Index h = 0; h < 7; ++h) EXPECT_EQ(all.panel(i, h), one[static_cast<std::size_t>(h)]) << i << " " << h;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velkor::favar
