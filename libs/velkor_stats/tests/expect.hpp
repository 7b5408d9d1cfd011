// Helpers shared by the velkor_stats tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "velkor_stats/error.hpp"

namespace velkor::stats::test_util {

inline double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

// Runs f, expecting a StatsError of the given kind and exact text.
inline void expect_error(const std::function<void()>& f, StatsError::Kind kind, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const StatsError& e) {
    EXPECT_EQ(e.kind(), kind) << text;
    EXPECT_EQ(std::string(e.what()), text);
  }
}

struct ErrorCase {
  std::function<void()> f;
  StatsError::Kind kind;
  std::string text;
};

}  // namespace velkor::stats::test_util
