// The smoother on models with more than one state (Python reaches only the
// local level): a local linear trend and a three-state, two-observation model
// with missing elements, against statsmodels (fixtures by make_fixture.py).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reference.hpp"
#include "velkor_ssm/error.hpp"
#include "velkor_ssm/smoother.hpp"

namespace velkor::ssm {
namespace {

using testing::reference;

// Square matrix with the listed values on the diagonal and zeros elsewhere.
Matrix diag(std::initializer_list<double> v) {
  Matrix m = Matrix::Zero(static_cast<Index>(v.size()), static_cast<Index>(v.size()));
  Index i = 0;
  for (double x : v) {
    m(i, i) = x;
    ++i;
  }
  return m;
}

// |got - want| <= 1e-10 |want| + 1e-11 scale.
void expect_close(double got, double want, double scale, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), 1e-10 * std::fabs(want) + 1e-11 * scale) << what << ": " << got << " vs " << want;
}

void compare(const SmootherOutput& out, const std::map<std::string, Matrix>& ref, const std::string& prefix) {
  const Matrix& y = ref.at(prefix + "_y");
  // Largest |y| with NaN (missing) entries counted as 0; it sets the absolute part of each
  // tolerance, squared for variances.
  const double scale = y.array().isNaN().select(0.0, y.array().abs()).maxCoeff();
  const Matrix& a_f = ref.at(prefix + "_filtered_state");
  const Matrix& a_s = ref.at(prefix + "_smoothed_state");
  const Matrix& v_s = ref.at(prefix + "_smoothed_state_cov");
  const double llf = ref.at(prefix + "_llf")(0, 0);
  // The log-likelihood must match to 1e-11 relative, and the count of diffuse periods exactly.
  EXPECT_LE(std::fabs(out.filter.loglik - llf), 1e-11 * std::fabs(llf)) << out.filter.loglik << " vs " << llf;
  EXPECT_EQ(static_cast<double>(out.filter.d_diffuse), ref.at(prefix + "_nobs_diffuse")(0, 0));
  const Index m = a_s.cols();
  // Stops the test before indexing if the smoother returns a different number of periods than y
  // has rows.
  ASSERT_EQ(out.smoothed_states.size(), static_cast<std::size_t>(y.rows()));
  for (Index t = 0; t < y.rows(); ++t) {
    const auto tt = static_cast<std::size_t>(t);
    for (Index i = 0; i < m; ++i) {
      const std::string at = prefix + " t=" + std::to_string(t) + " i=" + std::to_string(i);
      expect_close(out.filter.filtered_states[tt](i, 0), a_f(t, i), scale, "filtered " + at);
      expect_close(out.smoothed_states[tt](i, 0), a_s(t, i), scale, "smoothed " + at);
      // Each reference row t holds the m x m smoothed covariance flattened row-major, so entry (i,
      // j) is column i * m + j.
      for (Index j = 0; j < m; ++j)
        expect_close(out.smoothed_state_vars[tt](i, j), v_s(t, i * m + j), scale * scale,
                     "variance " + at + " j=" + std::to_string(j));
    }
  }
}

// Local linear trend: level plus slope, T = [[1, 1], [0, 1]], with both states diffuse at the
// start.
TEST(SsmSmoother, LocalLinearTrendMatchesReference) {
  const auto ref = reference();
  SsmBuilder b(1, 2, 2);
  b.design((Matrix(1, 2) << 1.0, 0.0).finished())
      .obs_cov(Matrix::Constant(1, 1, 0.3))
      .transition((Matrix(2, 2) << 1.0, 1.0, 0.0, 1.0).finished())
      .selection(Matrix::Identity(2, 2))
      .state_cov(diag({0.2, 0.01}));
  compare(smooth_univariate(b.build(), ref.at("lltrend_y")), ref, "lltrend");
}

// H is diagonal, which smooth_univariate needs: a non-diagonal H is refused as NonDiagonalH.
LinearGaussianSSM three_state() {
  SsmBuilder b(2, 3, 3);
  b.design((Matrix(2, 3) << 1.0, 0.0, 1.0, 0.5, 0.0, -1.0).finished())
      .obs_cov(diag({0.5, 0.8}))
      .transition((Matrix(3, 3) << 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.6).finished())
      .selection(Matrix::Identity(3, 3))
      .state_cov(diag({0.2, 0.05, 1.0}));
  return b.build();
}

TEST(SsmSmoother, ThreeStatesWithMissingElementsMatchReference) {
  const auto ref = reference();
  compare(smooth_univariate(three_state(), ref.at("three_y")), ref, "three");
}

// With no data after the last period the smoother adds nothing to the filter, so smoothed and
// filtered agree there; the ASSERT makes sure that period lies past the diffuse phase.
TEST(SsmSmoother, LastNonDiffusePeriodEqualsFiltered) {
  const auto ref = reference();
  const SmootherOutput out = smooth_univariate(three_state(), ref.at("three_y"));
  const std::size_t last = out.smoothed_states.size() - 1;
  ASSERT_LT(out.filter.d_diffuse, last + 1);
  for (Index i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.smoothed_states[last](i, 0), out.filter.filtered_states[last](i, 0), 1e-12);
    for (Index j = 0; j < 3; ++j)
      EXPECT_NEAR(out.smoothed_state_vars[last](i, j), out.filter.filtered_pstar[last](i, j), 1e-12);
  }
}

TEST(SsmSmoother, OneObservationAndAllMissing) {
  const LinearGaussianSSM ll = LinearGaussianSSM::local_level(2.0, 0.5);
  // With the diffuse start the single observation fixes the state at 7.0, and its variance is 2.0,
  // the model's first argument.
  const SmootherOutput one = smooth_univariate(ll, Matrix::Constant(1, 1, 7.0));
  EXPECT_EQ(one.smoothed_states[0](0, 0), 7.0);
  EXPECT_EQ(one.smoothed_state_vars[0](0, 0), 2.0);

  // A whole period missing inside the three-state model still gets a smoothed
  // state from the carried recursions; everything missing leaves the prior.
  const SmootherOutput none = smooth_univariate(three_state(), Matrix::Constant(3, 2, std::nan("")));
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(none.smoothed_states[t], Matrix::Zero(3, 1));
    EXPECT_EQ(none.smoothed_state_vars[t], none.filter.predicted_pstar[t]);
  }
}

TEST(SsmSmoother, ErrorsAreTheFilters) {
  SsmBuilder b(2, 1, 1);
  b.design(Matrix::Ones(2, 1))
      .obs_cov((Matrix(2, 2) << 1.0, 0.1, 0.1, 1.0).finished())
      .transition(Matrix::Ones(1, 1))
      .selection(Matrix::Ones(1, 1))
      .state_cov(Matrix::Ones(1, 1));
  // y has 5 columns against p = 2, yet the error kind must still be NonDiagonalH, passed through
  // from the filter.
  try {
    (void)smooth_univariate(b.build(), Matrix::Ones(3, 5));
    ADD_FAILURE();
  } catch (const SsmError& e) {
    EXPECT_EQ(e.kind(), SsmError::Kind::NonDiagonalH);
  }
}

}  // namespace
}  // namespace velkor::ssm
