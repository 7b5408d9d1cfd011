/*
 * Checks that `minimize`, given a `Method` holding one options struct, gives the same result as
 * calling `nelder_mead`, `bfgs` or `lbfgs` directly, compared bit for bit. It also checks that an
 * invalid option in each struct raises that option's validation message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/minimize.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

// memcmp compares raw bits, so NaN results and the sign of zero must match too, which EXPECT_EQ on
// doubles would miss.
void expect_same_bits(const OptimResult& a, const OptimResult& b) {
  ASSERT_EQ(a.x.size(), b.x.size());
  EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * static_cast<std::size_t>(a.x.size())), 0);
  EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof(double)), 0);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.gradient_evaluations, b.gradient_evaluations);
  EXPECT_EQ(a.converged, b.converged);
  EXPECT_EQ(a.status, b.status);
}

// Returns the `OptimError` message, or an empty string if f does not throw. Other exception types
// propagate.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const OptimError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Minimize, ForwardsToTheNamedMinimiser) {
  // One line-search setting is shared by the BFGS and L-BFGS options.
  const LineSearchOptions ls{.c1 = 1e-4, .c2 = 0.9, .max_evals = 30, .step_max = 1e10};
  const NelderMeadOptions nm{.max_iter = std::nullopt, .max_evals = std::nullopt, .x_tol = 1e-8, .f_tol = 1e-8,
                             .restarts = 1, .initial_step = 0.05, .adaptive = true};
  const BfgsOptions bf{.max_iter = std::nullopt, .max_evals = std::nullopt, .grad_tol = 1e-8, .f_tol = 0.0,
                       .x_tol = 0.0, .line_search = ls};
  const LbfgsOptions lb{.max_iter = std::nullopt, .max_evals = std::nullopt, .memory = 3, .grad_tol = 1e-8,
                        .f_tol = 0.0, .x_tol = 0.0, .line_search = ls};
  const Vector x0 = vec({-1.2, 1.0, 0.4});
  // Covers both the analytic-gradient path and the finite-difference path.
  for (bool analytic : {true, false}) {
    const Rosenbrock f{analytic};
    expect_same_bits(minimize(f, x0, Method{nm}), nelder_mead(f, x0, nm));
    expect_same_bits(minimize(f, x0, Method{bf}), bfgs(f, x0, bf));
    expect_same_bits(minimize(f, x0, Method{lb}), lbfgs(f, x0, lb));
  }

  const Rosenbrock f{};
  NelderMeadOptions bad_nm = nm;
  bad_nm.initial_step = -1.0;
  BfgsOptions bad_bf = bf;
  bad_bf.grad_tol = kNaN;
  LbfgsOptions bad_lb = lb;
  bad_lb.memory = 0;
  // Each bad option must surface through `minimize` with that option's own message.
  EXPECT_EQ(message([&] { minimize(f, x0, Method{bad_nm}); }),
            "invalid option `initial_step` = -1: requires 0 < initial_step < infinity");
  EXPECT_EQ(message([&] { minimize(f, x0, Method{bad_bf}); }),
            "invalid option `grad_tol` = NaN: requires 0 <= grad_tol < infinity");
  EXPECT_EQ(message([&] { minimize(f, x0, Method{bad_lb}); }), "invalid option `memory` = 0: requires memory >= 1");
}
