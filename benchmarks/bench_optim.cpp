// Times bfgs / lbfgs on the objectives of bench_optim.py, which runs this
// program and SciPy side by side. Not a test.
//
//   bench_optim rosenbrock|logit bfgs|lbfgs REPS N [DATA_FILE]
//
// DATA_FILE (logit): m, then the m x N design row by row, then the m
// responses, all as little-endian doubles. Prints one JSON line with the
// median seconds per solve and the result of the last solve.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_optim/quasinewton.hpp"

using velkor::Index;
using velkor::Matrix;
using velkor::Vector;
namespace optim = velkor::optim;

namespace {

// Chained Rosenbrock with its gradient.
struct Rosenbrock {
  double value(const Vector& x) const {
    double s = 0.0;
    for (Index i = 0; i + 1 < x.size(); ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      const double b = 1.0 - x[i];
      s += 100.0 * a * a + b * b;
    }
    return s;
  }
  std::optional<Vector> gradient(const Vector& x) const {
    Vector g = Vector::Zero(x.size());
    for (Index i = 0; i + 1 < x.size(); ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
      g[i + 1] += 200.0 * a;
    }
    return g;
  }
};

// Logistic regression negative log-likelihood: sum log(1 + exp(t)) - y t, t = X b.
struct Logit {
  Matrix x;
  Vector y;
  double value(const Vector& b) const {
    const Eigen::ArrayXd t = (x * b).array();
    // log(1 + exp(t)) = max(t, 0) + log1p(exp(-|t|))
    return (t.max(0.0) + (-t.abs()).exp().log1p() - y.array() * t).sum();
  }
  std::optional<Vector> gradient(const Vector& b) const {
    const Eigen::ArrayXd p = 1.0 / (1.0 + (-(x * b).array()).exp()) - y.array();
    return Vector(x.transpose() * p.matrix());
  }
};

Logit read_logit(const char* path, Index n) {
  std::ifstream in(path, std::ios::binary);
  double md = 0.0;
  in.read(reinterpret_cast<char*>(&md), sizeof md);
  const auto m = static_cast<Index>(md);
  std::vector<double> rows(static_cast<std::size_t>(m * n));
  in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(double)));
  Logit f{Matrix(m, n), Vector(m)};
  for (Index i = 0; i < m; ++i)
    for (Index j = 0; j < n; ++j) f.x(i, j) = rows[static_cast<std::size_t>(i * n + j)];
  in.read(reinterpret_cast<char*>(f.y.data()), static_cast<std::streamsize>(m * sizeof(double)));
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return f;
}

// The options bench_optim.py gives SciPy: gtol 1e-5 for both, L-BFGS-B with
// m = 10 and its default ftol = 1e7 * eps.
template <class Obj>
optim::OptimResult solve(const Obj& f, const Vector& x0, const std::string& method) {
  const optim::LineSearchOptions ls{.c1 = 1e-4, .c2 = 0.9, .max_evals = 30, .step_max = 1e10};
  if (method == "bfgs") {
    return optim::bfgs(f, x0, {.max_iter = std::nullopt, .max_evals = std::nullopt, .grad_tol = 1e-5, .f_tol = 0.0,
                               .x_tol = 0.0, .line_search = ls});
  }
  return optim::lbfgs(f, x0, {.max_iter = std::nullopt, .max_evals = std::nullopt, .memory = 10, .grad_tol = 1e-5,
                              .f_tol = 1e7 * 2.220446049250313e-16, .x_tol = 0.0, .line_search = ls});
}

template <class Obj>
void run(const Obj& f, const Vector& x0, const std::string& method, int reps) {
  std::vector<double> seconds;
  optim::OptimResult r;
  for (int k = 0; k < reps; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    r = solve(f, x0, method);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("{\"seconds\": %.9g, \"iterations\": %llu, \"evaluations\": %llu, \"gradient_evaluations\": %llu, "
              "\"status\": %d, \"f\": %.17g, \"x\": [",
              seconds[seconds.size() / 2], static_cast<unsigned long long>(r.iterations),
              static_cast<unsigned long long>(r.evaluations), static_cast<unsigned long long>(r.gradient_evaluations),
              static_cast<int>(r.status), r.f);
  for (Index i = 0; i < r.x.size(); ++i) std::printf("%s%.17g", i ? ", " : "", r.x[i]);
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s rosenbrock|logit bfgs|lbfgs REPS N [DATA_FILE]\n", argv[0]);
    return 2;
  }
  const std::string problem = argv[1], method = argv[2];
  const int reps = std::atoi(argv[3]);
  const auto n = static_cast<Index>(std::atol(argv[4]));
  if (problem == "rosenbrock") {
    Vector x0(n);
    for (Index i = 0; i < n; ++i) x0[i] = i % 2 == 0 ? -1.2 : 1.0;
    run(Rosenbrock{}, x0, method, reps);
  } else {
    if (argc < 6) return 2;
    run(read_logit(argv[5], n), Vector::Zero(n), method, reps);
  }
  return 0;
}
