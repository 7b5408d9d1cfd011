// Paths of velkor_hac that no Python function reaches: HAC inference with
// kernels other than Bartlett, the bandwidth and breakdown errors of
// inference, the column-list form of ols, the shared-design fits and their
// errors, and the quadratic-spectral branch switch; the Newey-West bandwidth
// rule at its steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "velkor_hac/lrv.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::hac {
namespace {

// A deterministic, autocorrelated series.
Vector ar_series(Index n) {
  Vector y(n);
  double prev = 0.0;
  for (Index t = 0; t < n; ++t) {
    prev = 0.6 * prev + std::sin(0.7 * static_cast<double>(t * t % 97)) + 0.3;
    y[t] = prev;
  }
  return y;
}

OlsFit constant_fit(const Vector& y) { return ols(y, Matrix::Ones(y.size(), 1)); }

// With the constant as sole regressor, the HAC variance of the mean is the
// long-run variance of the residuals over n (times n/(n-1) when corrected).
TEST(HacInference, ConstantRegressionMatchesLongRunVariance) {
  const Vector y = ar_series(60);
  const OlsFit fit = constant_fit(y);
  const double n = 60.0;
  for (HacKernel kernel :
       {HacKernel::Bartlett, HacKernel::Parzen, HacKernel::QuadraticSpectral, HacKernel::Truncated}) {
    for (double b : {0.0, 1.0, 2.5, 7.0}) {
      for (bool corr : {false, true}) {
        const OlsInference inf = fit.inference(SeType::hac(kernel, corr, b));
        const double expected = lrv(fit.resid, kernel, b) / n * (corr ? n / (n - 1.0) : 1.0);
        EXPECT_NEAR(inf.cov(0, 0), expected, 1e-13 * std::abs(expected))
            << "kernel " << static_cast<int>(kernel) << " b " << b << " corr " << corr;
      }
    }
  }
}

TEST(HacInference, InvalidBandwidthIsRejected) {
  const OlsFit fit = constant_fit(ar_series(20));
  const struct {
    double bandwidth;
    const char* shown;
  } cases[] = {{-1.0, "-1"}, {-0.5, "-0.5"}, {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "inf"}};
  for (const auto& c : cases) {
    try {
      (void)fit.inference(SeType::hac(HacKernel::Parzen, true, c.bandwidth));
      ADD_FAILURE() << "accepted bandwidth " << c.shown;
    } catch (const HacError& e) {
      EXPECT_EQ(e.kind(), HacError::Kind::InvalidBandwidth);
      EXPECT_EQ(std::string(e.what()),
                std::string("bandwidth = ") + c.shown +
                    " is invalid: requires a finite value >= 0 (for Bartlett/Parzen/truncated this is the "
                    "lag-truncation parameter, statsmodels' `maxlags`; for quadratic spectral it is Andrews' "
                    "real-valued S_T)");
    }
  }
  // -0 is accepted and behaves as 0.
  const double v0 = fit.inference(SeType::hac(HacKernel::QuadraticSpectral, false, 0.0)).cov(0, 0);
  EXPECT_EQ(fit.inference(SeType::hac(HacKernel::QuadraticSpectral, false, -0.0)).cov(0, 0), v0);
  EXPECT_EQ(fit.inference(SeType::hc0()).cov(0, 0), v0);
}

TEST(HacInference, NegativeTruncatedVarianceIsBreakdown) {
  // Alternating residuals: with weight 1 at lag 1 the meat is n - 2(n-1) < 0.
  Vector y(10);
  for (Index t = 0; t < 10; ++t) y[t] = t % 2 == 0 ? 1.0 : -1.0;
  const OlsFit fit = constant_fit(y);
  try {
    (void)fit.inference(SeType::hac(HacKernel::Truncated, true, 1.0));
    FAIL() << "negative variance accepted";
  } catch (const HacError& e) {
    EXPECT_EQ(e.kind(), HacError::Kind::NumericalBreakdown);
    EXPECT_STREQ(e.what(),
                 "sandwich covariance diagonal (non-PSD kernel?): numerical breakdown \u2014 an invariant that "
                 "holds in exact arithmetic failed; for HAC covariance this usually means a "
                 "non-positive-semi-definite kernel (truncated) or a (near-)degenerate series");
  }
  EXPECT_LT(lrv(fit.resid, HacKernel::Truncated, 1.0), 0.0);  // lrv reports it unchecked
}

TEST(Ols, ColumnListMatchesMatrixAndNamesTheRaggedColumn) {
  const Vector y = ar_series(30);
  Matrix x(30, 3);
  x.col(0).setOnes();
  x.col(1) = ar_series(31).tail(30);
  for (Index t = 0; t < 30; ++t) x(t, 2) = std::cos(0.3 * static_cast<double>(t));
  const OlsFit a = ols(y, x);
  const OlsFit b = ols(y, std::vector<Vector>{x.col(0), x.col(1), x.col(2)});
  EXPECT_EQ(a.params, b.params);
  EXPECT_EQ(a.xtx_inv, b.xtx_inv);

  try {
    (void)ols(y, std::vector<Vector>{x.col(0), Vector::Ones(29), Vector::Ones(31)});
    FAIL() << "ragged columns accepted";
  } catch (const HacError& e) {
    EXPECT_EQ(e.kind(), HacError::Kind::LengthMismatch);
    EXPECT_STREQ(e.what(),
                 "OLS design column: column 1 has 29 observations but the response has 30; every design column "
                 "must be index-aligned with y");
  }
  try {
    (void)ols(y, std::vector<Vector>{});
    FAIL() << "empty design accepted";
  } catch (const HacError& e) {
    EXPECT_EQ(e.kind(), HacError::Kind::EmptyDesign);
  }
}

Matrix three_columns(Index n) {
  Matrix x(n, 3);
  x.col(0).setOnes();
  x.col(1) = ar_series(n + 1).tail(n);
  for (Index t = 0; t < n; ++t) x(t, 2) = std::cos(0.3 * static_cast<double>(t));
  return x;
}

// Every response on a shared design gets the bits ols() gives it alone, with
// the buffers of the previous response reused, and the inference built on it
// is the same too.
TEST(OlsDesign, EachResponseMatchesItsOwnFit) {
  const Matrix x = three_columns(40);
  const OlsDesign design(x);
  Vector params;
  Vector resid;
  const std::vector<Vector> responses = {ar_series(40), ar_series(41).tail(40), x.col(2) * 2.5 - ar_series(40),
                                         Vector::Constant(40, -3.0), x.col(1)};
  for (std::size_t r = 0; r < responses.size(); ++r) {
    SCOPED_TRACE("response " + std::to_string(r));
    const OlsFit alone = ols(responses[r], x);
    design.fit(responses[r], params, resid);
    EXPECT_EQ(params, alone.params);
    EXPECT_EQ(resid, alone.resid);
    EXPECT_EQ(design.xtx_inv(), alone.xtx_inv);
    const OlsFit whole = design.fit(responses[r]);
    const SeType hac = SeType::hac(HacKernel::Bartlett, true, 3.0);
    EXPECT_EQ(whole.inference(hac).cov, alone.inference(hac).cov);
    EXPECT_EQ(whole.inference(SeType::hc1()).bse, alone.inference(SeType::hc1()).bse);
  }
}

// The design's checks throw what ols() throws for the same input.
TEST(OlsDesign, RejectsWhatOlsRejects) {
  const Vector y = ar_series(40);
  Matrix collinear = three_columns(40);
  collinear.col(2) = 2.0 * collinear.col(1);
  Matrix with_nan = three_columns(40);
  with_nan(7, 1) = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Matrix x;
  };
  const std::vector<Case> cases = {
      {"no columns", Matrix(40, 0)},
      {"n <= k", three_columns(3)},
      {"non-finite design", with_nan},
      {"collinear", collinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    try {
      (void)ols(y.head(c.x.rows()), c.x);
      FAIL() << "ols accepted it";
    } catch (const HacError& e) {
      expected = e.what();
    }
    try {
      (void)OlsDesign(c.x);
      FAIL() << "the shared design accepted it";
    } catch (const HacError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }

  const OlsDesign design(three_columns(40));
  Vector params;
  Vector resid;
  Vector bad_y = y;
  bad_y[5] = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<const char*, Vector>> responses = {{"short response", y.head(39)},
                                                                 {"non-finite response", bad_y}};
  for (const auto& [name, response] : responses) {
    SCOPED_TRACE(name);
    std::string expected;
    try {
      (void)ols(response, three_columns(40));
      FAIL() << "ols accepted it";
    } catch (const HacError& e) {
      expected = e.what();
    }
    try {
      design.fit(response, params, resid);
      FAIL() << "the shared design accepted it";
    } catch (const HacError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(KernelWeight, QuadraticSpectralIsContinuousAcrossItsTaylorBranch) {
  // x = 6 pi j / (5 b) crosses 0.001 between these bandwidths at j = 1.
  const double b_cut = 6.0 * M_PI / 5.0 / 0.001;
  const double below = *kernel_weight(HacKernel::QuadraticSpectral, 1, b_cut * (1 + 1e-9));
  const double above = *kernel_weight(HacKernel::QuadraticSpectral, 1, b_cut * (1 - 1e-9));
  EXPECT_NEAR(below, above, 1e-9);
  EXPECT_NEAR(below, 1.0 - 1e-7, 1e-9);  // 1 - x^2/10 at x = 0.001
  // Far from the cut: Andrews (1991) kernel at x = 1, 25/(12 pi^2) (sin m/m - cos m), m = 6 pi / 5.
  const double m = 6.0 * M_PI / 5.0;
  EXPECT_NEAR(*kernel_weight(HacKernel::QuadraticSpectral, 3, 3.0),
              25.0 / (12.0 * M_PI * M_PI) * (std::sin(m) / m - std::cos(m)), 1e-15);
}

TEST(NeweyWestBandwidth, StepsWhereFourTimesTheRootCrossesAnInteger) {
  // 4 (n/100)^(2/9) = k at n = 100 (k/4)^(9/2): about 4.42, 27.4, 100, 272.9 and 2262.7 for k = 2, 3, 4,
  // 5, 8; at n = 10^6 it is 4 * 10^(8/9) = 30.97.
  const struct {
    std::uint64_t n, want;
  } cases[] = {{0, 0},   {1, 1},   {4, 1},   {5, 2},     {27, 2},    {28, 3},     {99, 3},
               {100, 4}, {272, 4}, {273, 5}, {2262, 7},  {2263, 8},  {1000000, 30}};
  for (const auto& c : cases) EXPECT_EQ(newey_west_bandwidth(c.n), c.want) << c.n;
  std::uint64_t prev = 0;
  for (std::uint64_t n = 0; n <= 20000; ++n) {
    const std::uint64_t b = newey_west_bandwidth(n);
    ASSERT_TRUE(b == prev || b == prev + 1) << n;
    prev = b;
  }
}

}  // namespace
}  // namespace velkor::hac
