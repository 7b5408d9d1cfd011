// Test objectives (kept in step with make_fixtures.py), a numerical log-Jacobian
// of a transform and a fixture reader.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::optim::testing {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Vector vec(std::initializer_list<double> v) {
  Vector out(static_cast<Index>(v.size()));
  Index i = 0;
  for (double x : v) out[i++] = x;
  return out;
}

// Chained Rosenbrock: sum 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2.
struct Rosenbrock {
  bool analytic = false;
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
    if (!analytic) return std::nullopt;
    Vector g = Vector::Zero(x.size());
    for (Index i = 0; i + 1 < x.size(); ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
      g[i + 1] += 200.0 * a;
    }
    return g;
  }
};

// sum (i + 1) (x_i - c_i)^2, c = (1.5, -0.5, 2, 0.25).
inline double shifted_quadratic(const Vector& x) {
  const double c[] = {1.5, -0.5, 2.0, 0.25};
  double s = 0.0;
  for (Index i = 0; i < x.size(); ++i) s += static_cast<double>(i + 1) * (x[i] - c[i]) * (x[i] - c[i]);
  return s;
}

// (x0 - 1)^2 + (x1 - 2)^2, +inf for x0 > 2.5.
inline double walled_quadratic(const Vector& x) {
  if (x[0] > 2.5) return kInf;
  return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
}

// sum s_i (x_i - 1)^2 with s = 1, 1e2, 1e4, 1e6.
struct IllQuadratic {
  static constexpr double kScale[] = {1.0, 1e2, 1e4, 1e6};
  double value(const Vector& x) const {
    double s = 0.0;
    for (Index i = 0; i < x.size(); ++i) s += kScale[i] * (x[i] - 1.0) * (x[i] - 1.0);
    return s;
  }
  std::optional<Vector> gradient(const Vector& x) const {
    Vector g(x.size());
    for (Index i = 0; i < x.size(); ++i) g[i] = 2.0 * kScale[i] * (x[i] - 1.0);
    return g;
  }
};

// Records every point it is evaluated at; value from f.
struct Recording {
  std::function<double(const Vector&)> f;
  mutable std::vector<Vector> points;
  double value(const Vector& x) const {
    points.push_back(x);
    return f(x);
  }
};

// log|det J| of forward at z, J by central differences and LU.
template <class T>
double numerical_log_jacobian(const T& t, const Vector& z) {
  const Index n = z.size();
  Matrix j(n, n);
  for (Index c = 0; c < n; ++c) {
    const double h = 1e-6;
    Vector up = z, down = z;
    up[c] += h;
    down[c] -= h;
    j.col(c) = (t.forward_vec(up) - t.forward_vec(down)) / (2.0 * h);
  }
  const Eigen::PartialPivLU<Matrix> lu(j);
  return lu.matrixLU().diagonal().cwiseAbs().array().log().sum();
}

struct Row {
  std::string name;
  std::vector<double> nums;
  // nums[at .. at + n) as a vector
  Vector slice(std::size_t at, std::size_t n) const {
    Vector v(static_cast<Index>(n));
    for (std::size_t i = 0; i < n; ++i) v[static_cast<Index>(i)] = nums.at(at + i);
    return v;
  }
};

// Rows of libs/velkor_optim/tests/<file>: a name, then numbers; '#' lines skipped.
inline std::vector<Row> read_rows(const std::string& file) {
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_optim/tests/" + file);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Row r;
    ss >> r.name;
    std::string tok;
    while (ss >> tok) r.nums.push_back(std::strtod(tok.c_str(), nullptr));
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace velkor::optim::testing
