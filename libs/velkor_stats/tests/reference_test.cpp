// Every special function and distribution against SciPy on the grid written
// by make_fixture.py (which also explains each line's tolerance).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velkor_stats/dist.hpp"
#include "velkor_stats/special.hpp"

using namespace velkor::stats;

namespace {

using Fn = std::function<double(const std::vector<double>&)>;

// Maps each fixture line's leading name to a call; the lambdas take the line's arguments in order,
// so t_sf reads t and then df.
const std::map<std::string, Fn>& functions() {
  static const std::map<std::string, Fn> fns = {
      {"gammaln", [](const auto& v) { return ln_gamma(v[0]); }},
      {"gammainc", [](const auto& v) { return gamma_p(v[0], v[1]); }},
      {"gammaincc", [](const auto& v) { return gamma_q_cf(v[0], v[1]); }},
      {"gammaincinv", [](const auto& v) { return inv_gamma_p(v[0], v[1]); }},
      {"betainc", [](const auto& v) { return beta_inc(v[0], v[1], v[2]); }},
      {"erfc", [](const auto& v) { return erfc_abs(v[0]); }},
      {"ndtri", [](const auto& v) { return inv_norm_cdf(v[0]); }},
      {"norm_cdf", [](const auto& v) { return StdNormal{}.cdf(v[0]); }},
      {"norm_sf", [](const auto& v) { return StdNormal{}.sf(v[0]); }},
      {"t_sf", [](const auto& v) { return StudentT(v[1]).sf(v[0]); }},
      {"chi2_sf", [](const auto& v) { return chi2_sf(v[0], v[1]); }},
      {"chi2_ppf", [](const auto& v) { return chi2_quantile(v[0], v[1]); }},
  };
  return fns;
}

}  // namespace

TEST(SciPyReference, AllFunctionsWithinTolerance) {
  // VELKOR_SOURCE_DIR has to be defined at build time, and the fixture is read from the source
  // tree.
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_stats/tests/scipy_values.txt");
  ASSERT_TRUE(in.good());
  std::map<std::string, int> counts;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string name, tok;
    ss >> name;
    // strtod, not operator>>, so that subnormal values parse.
    std::vector<double> nums;
    while (ss >> tok) nums.push_back(std::strtod(tok.c_str(), nullptr));
    ASSERT_GE(nums.size(), 4u) << line;
    const auto fn = functions().find(name);
    ASSERT_NE(fn, functions().end()) << line;
    // The layout is name, rtol, atol, arguments, then the expected value, so a line needs at least
    // four numbers: e.g. t_sf r a 2 5 w checks StudentT(5).sf(2) against w.
    const double rtol = nums[0], atol = nums[1], want = nums.back();
    const std::vector<double> args(nums.begin() + 2, nums.end() - 1);
    double got;
    try {
      got = fn->second(args);
    } catch (const StatsError& e) {
      ADD_FAILURE() << line << ": " << e.what();
      continue;
    }
    // A line passes when the error is within rtol of the expected magnitude plus atol, so atol
    // governs where want is near 0.
    EXPECT_LE(std::fabs(got - want), rtol * std::fabs(want) + atol)
        << line << "\n  got " << got << " rel err " << std::fabs(got - want) / std::fabs(want);
    ++counts[name];
  }
  // Every table entry needs at least one line that was evaluated without throwing.
  EXPECT_EQ(counts.size(), functions().size());
}
