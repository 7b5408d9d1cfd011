// Table readers, the LLC bandwidth rule and the checks of direct llc calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_panelroot/dispatch.hpp"
#include "velkor_panelroot/llc.hpp"
#include "velkor_panelroot/tables.hpp"

namespace velkor::panelroot {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(InterpRow, ClampsInterpolatesAndSkipsEmptyCells) {
  // Cells equal their index, so results can be checked by hand.
  const IpsRow full = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // T = 10 ... 100
  EXPECT_EQ(interp_row(full, 3.0), 0.0);
  EXPECT_EQ(interp_row(full, 10.0), 0.0);
  // T = 12 lies 2/5 of the way from 10 to 15, so 0 + 0.4 * 1 = 0.4.
  EXPECT_DOUBLE_EQ(interp_row(full, 12.0), 0.4);
  // 85 is halfway from T = 70 (cell 8) to T = 100 (cell 9), so 8.5.
  EXPECT_DOUBLE_EQ(interp_row(full, 85.0), 8.5);
  EXPECT_EQ(interp_row(full, 100.0), 9.0);
  EXPECT_EQ(interp_row(full, 150.0), 9.0);
  // The first finite cell is at T = 25, so every x up to 25 reads 3.
  const IpsRow gaps = {kNaN, kNaN, kNaN, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(interp_row(gaps, 8.0), 3.0);
  EXPECT_EQ(interp_row(gaps, 20.0), 3.0);
  // 27 lies 2/5 of the way from 25 to 30, so 3 + 0.4 = 3.4.
  EXPECT_DOUBLE_EQ(interp_row(gaps, 27.0), 3.4);
  // A NaN abscissa stays inside the row.
  EXPECT_NO_THROW(interp_row(gaps, kNaN));
}

TEST(IpsTables, BothEndsOfTheRows) {
  EXPECT_EQ(ips_mean(1, 0, 8.0), -1.504);
  EXPECT_EQ(ips_var(1, 0, 150.0), 0.735);
  EXPECT_EQ(ips_mean(2, 5, 8.0), -1.888);  // first finite cell, T = 20
  EXPECT_EQ(ips_var(2, 8, 8.0), 1.208);    // T = 25
  EXPECT_EQ(ips_var(1, 12, 100.0), 0.818); // lag orders above 8 use row 8
  EXPECT_EQ(ips_mean(2, 8, 1000.0), -2.088);
}

TEST(LlcTables, ClampedAndInterpolatedInT) {
  // T = 20 is below the first LLC grid point of 25, so it reads the first cell.
  EXPECT_EQ(llc_mu(1, 20.0), -0.554);
  EXPECT_DOUBLE_EQ(llc_mu(1, 27.0), -0.554 + 0.4 * (-0.546 + 0.554));
  EXPECT_DOUBLE_EQ(llc_sigma(2, 27.0), 1.003 + 0.4 * (0.949 - 1.003));
  EXPECT_EQ(llc_sigma(2, 600.0), 0.5);
  EXPECT_EQ(llc_mu(0, 500.0), 0.0);
  // 175 lies (175 - 100) / 150 = 0.5 of the way from 100 to 250.
  EXPECT_DOUBLE_EQ(llc_sigma(1, 175.0), 0.776 + 0.5 * (0.742 - 0.776));
}

TEST(LlcBandwidth, RoundsWithTiesToEven) {
  // 3.21 * 100^(1/3) is about 14.90, which rounds to 15.
  EXPECT_EQ(llc_default_bandwidth(100), 15.0);
  EXPECT_EQ(llc_default_bandwidth(27), 10.0);  // 3.21 * 3 = 9.63
  EXPECT_EQ(round_bandwidth(14.5), 14.0);
  // 5e-10 is inside the 1e-9 tie tolerance, so 15.5 goes to the even 16.
  EXPECT_EQ(round_bandwidth(15.5 + 5e-10), 16.0);
  EXPECT_EQ(round_bandwidth(14.5 - 5e-10), 14.0);
  // 2e-9 is outside the tolerance, so std::round applies and gives 15.
  EXPECT_EQ(round_bandwidth(14.5 + 2e-9), 15.0);
  EXPECT_EQ(round_bandwidth(14.49), 14.0);
}

std::string llc_message(const std::vector<Vector>& units, const std::vector<std::uint64_t>& lags, unsigned ntrend) {
  try {
    llc(units, lags, ntrend, LlcLrvOptions{});
  } catch (const PanelRootError& e) {
    return e.what();
  }
  // An empty string means llc returned without throwing.
  return "";
}

TEST(Llc, DirectCallChecks) {
  Vector a(6), b(6);
  a << 1, 3, 2, 5, 4, 7;
  b << 2, 1, 4, 3, 6, 8;
  // T = 6, p = 2, W = 1: Y = 3 is not above p + 1 + W = 4.
  EXPECT_EQ(llc_message({a, b}, {0, 2}, 1),
            "unit 1 has only 6 observations \u2014 too few to difference, lag, and fit the test regression; drop "
            "the unit or supply a longer series");
  // Lag 9 with T = 6 fails the T < p + 2 test, and unit 0 is checked first, so it is the unit
  // reported.
  EXPECT_EQ(llc_message({a, b}, {9, 0}, 0).rfind("unit 0 has only 6 observations", 0), 0u);
}

TEST(PanelRootError, UnbalancedPrintsThisLengthThenTheFirst) {
  const std::string m = PanelRootError::unbalanced(1, 50, 40).what();
  // The argument order is unit, first length, this length, but the message prints this unit's
  // length first.
  EXPECT_NE(m.find("unit 1 has length 40 but the earlier units have length 50"), std::string::npos);
}

}  // namespace
}  // namespace velkor::panelroot
