// The six MacKinnon look-ups against statsmodels (unit-root and cointegration
// surfaces) and arch (Z-alpha surfaces); reference values written by
// make_mackinnon_fixture.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "velkor_diag/mackinnon.hpp"
#include "velkor_diag/mackinnon_ext.hpp"

namespace velkor::diag {
namespace {

// Absolute 1e-14 plus relative 1e-12: for want = -3.0 the allowed gap is about 3e-12.
void expect_close(double got, double want, const std::string& where) {
  EXPECT_NEAR(got, want, 1e-14 + 1e-12 * std::fabs(want)) << where;
}

void expect_crit(const CriticalValues& got, double one, double five, double ten, const std::string& where) {
  expect_close(got.one, one, where + " 1%");
  expect_close(got.five, five, where + " 5%");
  expect_close(got.ten, ten, where + " 10%");
}

TEST(Mackinnon, MatchesReferenceImplementations) {
  // The reference file is found through the VELKOR_SOURCE_DIR definition; a missing file stops the
  // test.
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_diag/tests/mackinnon_values.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are comments in the reference file.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    unsigned ntrend = 0;
    std::uint64_t n_vars = 0;
    // Every data row begins with name, ntrend and n_vars; n_vars is read even where the look-up
    // ignores it.
    s >> name >> ntrend >> n_vars;
    // p-value rows carry the statistic and the expected p-value.
    if (name == "p" || name == "cp" || name == "zp") {
      double x = 0, want = 0;
      s >> x >> want;
      const double got = name == "p"    ? mackinnon_p(ntrend, x)
                         : name == "cp" ? mackinnon_coint_p(ntrend, n_vars, x)
                                        : mackinnon_z_p(ntrend, x);
      expect_close(got, want, line);
    } else {
      // Critical-value rows carry nobs and the expected 1%, 5% and 10% values.
      std::uint64_t nobs = 0;
      double one = 0, five = 0, ten = 0;
      s >> nobs >> one >> five >> ten;
      if (name == "crit") {
        expect_crit(mackinnon_crit(ntrend, n_vars, nobs), one, five, ten, line);
      } else if (name == "zcrit") {
        expect_crit(mackinnon_z_crit(ntrend, nobs), one, five, ten, line);
      } else {
        // Any row name other than the six known ones fails the test here.
        ASSERT_EQ(name, "ccrit");
        const auto cv = mackinnon_coint_crit(ntrend, n_vars, nobs);
        ASSERT_TRUE(cv.has_value()) << line;
        expect_crit(*cv, one, five, ten, line);
      }
    }
    // Checked after all fields are read, so a short or malformed row fails here.
    ASSERT_FALSE(s.fail()) << line;
    ++rows;
  }
  // Guards against a truncated or partly skipped reference file.
  EXPECT_GT(rows, 3000);
}

TEST(Mackinnon, CutOffsAreExactAndNanPropagates) {
  // One step past each cut-off the p-value must be exactly 1 or 0, not merely close.
  EXPECT_EQ(mackinnon_p(1, std::nextafter(2.74, 3.0)), 1.0);
  EXPECT_EQ(mackinnon_p(1, std::nextafter(-18.83, -19.0)), 0.0);
  EXPECT_EQ(mackinnon_coint_p(2, 6, 1.43), 1.0);
  EXPECT_EQ(mackinnon_coint_p(2, 6, -26.19), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (unsigned t = 0; t <= 2; ++t) {
    EXPECT_TRUE(std::isnan(mackinnon_p(t, nan)));
    EXPECT_TRUE(std::isnan(mackinnon_z_p(t, nan)));
    EXPECT_TRUE(std::isnan(mackinnon_coint_p(t, 2, nan)));
  }
}

TEST(Mackinnon, CriticalValueRules) {
  const CriticalValues c100 = mackinnon_crit(1, 1, 100);
  // The expected value is the asymptotic term plus terms in 1/T, 1/T^2 and 1/T^3 with T = 100.
  EXPECT_DOUBLE_EQ(c100.one, -3.43035 - 6.5393 / 100 - 16.786 / 1e4 - 79.433 / 1e6);
  // nobs = 0, and also n_vars = 2 at nobs = 100, must give only the asymptotic term, compared
  // exactly.
  for (const auto& [n_vars, nobs] : {std::pair<std::uint64_t, std::uint64_t>{1, 0}, {2, 100}}) {
    const CriticalValues a = mackinnon_crit(1, n_vars, nobs);  // asymptotic c0
    EXPECT_EQ(a.one, -3.43035);
    EXPECT_EQ(a.five, -2.86154);
    EXPECT_EQ(a.ten, -2.56677);
  }
}

TEST(Mackinnon, UnavailableValues) {
  for (unsigned t = 0; t <= 2; ++t) {
    // n_vars of 1 or 7 gives a NaN p-value; critical values are absent for n_vars 1 and 13, and
    // for ntrend 0 with n_vars 2.
    EXPECT_TRUE(std::isnan(mackinnon_coint_p(t, 1, -3.0)));
    EXPECT_TRUE(std::isnan(mackinnon_coint_p(t, 7, -3.0)));
    EXPECT_FALSE(mackinnon_coint_crit(t, 13, 100).has_value());
    EXPECT_FALSE(mackinnon_coint_crit(t, 1, 100).has_value());
  }
  EXPECT_FALSE(mackinnon_coint_crit(0, 2, 100).has_value());
}

}  // namespace
}  // namespace velkor::diag
