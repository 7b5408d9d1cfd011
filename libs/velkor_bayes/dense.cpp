#include "velkor_bayes/dense.hpp"

#include "velkor_bayes/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::bayes::dense {
namespace {

constexpr int kMaxUniformTries = 128;

}  // namespace

void symmetrize_in_place(Eigen::Ref<Matrix> a) {
  const Index n = a.rows();
  for (Index j = 0; j < n; ++j) {
    for (Index i = j + 1; i < n; ++i) {
      const double v = (a(i, j) + a(j, i)) / 2.0;
      a(i, j) = v;
      a(j, i) = v;
    }
  }
}

// The BVAR's own substitutions, kept for their fixed summation order (the
// factors come from velkor_linalg).
void forward_solve_in_place(const Eigen::Ref<const Matrix>& l, Eigen::Ref<Vector> b, Index m) {
  // Column by column: x_j is final once reached, then leaves the later
  // right-hand sides in the order j = 0, 1, ... that the row formula uses, so
  // the result is the same bit for bit; the inner loop runs down a column.
  double* x = b.data();
  for (Index j = 0; j < m; ++j) {
    const double xj = x[j] / l(j, j);
    x[j] = xj;
    const double* col = &l.coeffRef(0, j);
    for (Index i = j + 1; i < m; ++i) x[i] -= col[i] * xj;
  }
}

void backward_solve_in_place(const Eigen::Ref<const Matrix>& l, Eigen::Ref<Vector> b, Index m) {
  double* x = b.data();
  for (Index i = m - 1; i >= 0; --i) {
    const double* col = &l.coeffRef(0, i);
    double s = x[i];
    for (Index j = i + 1; j < m; ++j) s -= col[j] * x[j];
    x[i] = s / l(i, i);
  }
}

Matrix chol_solve_mat(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Matrix>& r) {
  Matrix x = r;
  const Index m = l.rows();
  for (Index c = 0; c < x.cols(); ++c) {
    forward_solve_in_place(l, x.col(c), m);
    backward_solve_in_place(l, x.col(c), m);
  }
  return x;
}

Matrix chol_inverse(const Eigen::Ref<const Matrix>& l) {
  const Index m = l.rows();
  Matrix inv = Matrix::Identity(m, m);
  for (Index c = 0; c < m; ++c) {
    // Entries above c of the unit vector stay exactly 0 in the forward solve.
    auto x = inv.col(c).tail(m - c);
    forward_solve_in_place(l.bottomRightCorner(m - c, m - c), x, m - c);
    backward_solve_in_place(l, inv.col(c), m);
  }
  symmetrize_in_place(inv);
  return inv;
}

double positive_uniform(rng::Stream& stream) {
  for (int i = 0; i < kMaxUniformTries; ++i) {
    const double u = rng::Stream::to_unit(stream.next_u64());
    if (u > 0.0) return u;
  }
  throw BayesError::no_convergence("positive uniform draw (stream returned 0 repeatedly)");
}

double std_normal(rng::Stream& stream) {
  const double u = positive_uniform(stream);
  try {
    return stats::inv_norm_cdf(u);
  } catch (const stats::StatsError& e) {
    throw BayesError::stats(e);
  }
}

}  // namespace velkor::bayes::dense
