/*
 * Wraps the raw kernel routines for Eigen blocks. Each wrapper passes the kernel a column-major
 * pointer whose stride is the row count: Dense copies an input whose outer stride is wider, and
 * write routes the output through a temporary in the same case. The sandwich forms chain two
 * products through caller-given scratch: a b a^T by mul then mul_t, and a^T b a by t_mul then mul.
 */
#include "velkor_ssm/dense.hpp"

namespace velkor::ssm {

namespace {

// Contiguous storage of a (a copy only when a has a wider outer stride).
struct Dense {
  explicit Dense(const Eigen::Ref<const Matrix>& a) {
    // A single column is contiguous whatever its outer stride; a 3x3 block of a 5x5 matrix has
    // outer stride 5 and is copied.
    if (a.outerStride() == a.rows() || a.cols() <= 1) {
      ptr = a.data();
    } else {
      copy = a;
      ptr = copy.data();
    }
  }
  // ptr points into either a's memory or copy, so a Dense must not outlive a.
  const double* ptr = nullptr;
  Matrix copy;
};

// Writes through contiguous scratch when out has a wider outer stride.
template <class F>
void write(Eigen::Ref<Matrix> out, F&& f) {
  if (out.outerStride() == out.rows() || out.cols() <= 1) {
    f(out.data());
  } else {
    Matrix tmp(out.rows(), out.cols());
    f(tmp.data());
    // The kernel's packed result is copied back into the strided block.
    out = tmp;
  }
}

}  // namespace

void mat_vec_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x, Eigen::Ref<Vector> out) {
  const Dense da(a);
  // x and out go straight through, since a Ref<Vector> has unit inner stride.
  kernel::mat_vec(da.ptr, a.rows(), x.data(), x.size(), out.data());
}

Vector mat_vec(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x) {
  Vector out(a.rows());
  mat_vec_into(a, x, out);
  return out;
}

void mat_t_vec_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x, Eigen::Ref<Vector> out) {
  const Dense da(a);
  kernel::mat_t_vec(da.ptr, a.rows(), a.cols(), x.data(), x.size(), out.data());
}

Vector mat_t_vec(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x) {
  Vector out(a.cols());
  mat_t_vec_into(a, x, out);
  return out;
}

void mul_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out) {
  const Dense da(a), db(b);
  write(out, [&](double* o) { kernel::mul(da.ptr, a.rows(), a.cols(), db.ptr, b.cols(), o); });
}

void t_mul_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out) {
  const Dense da(a), db(b);
  write(out, [&](double* o) { kernel::t_mul(da.ptr, a.rows(), a.cols(), db.ptr, b.cols(), o); });
}

void mul_t_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out) {
  const Dense da(a), db(b);
  write(out, [&](double* o) { kernel::mul_t(da.ptr, a.rows(), a.cols(), db.ptr, b.rows(), o); });
}

void sandwich_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> tmp,
                   Eigen::Ref<Matrix> out) {
  // tmp must be a.rows() x b.cols() and out a.rows() x a.rows().
  mul_into(a, b, tmp);
  mul_t_into(tmp, a, out);
}

Matrix sandwich(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b) {
  Matrix tmp(a.rows(), b.cols());
  Matrix out(a.rows(), a.rows());
  sandwich_into(a, b, tmp, out);
  return out;
}

void sandwich_t_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> tmp,
                     Eigen::Ref<Matrix> out) {
  // tmp must be a.cols() x b.cols() and out a.cols() x a.cols().
  t_mul_into(a, b, tmp);
  mul_into(tmp, a, out);
}

Matrix sandwich_t(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b) {
  Matrix tmp(a.cols(), b.cols());
  Matrix out(a.cols(), a.cols());
  sandwich_t_into(a, b, tmp, out);
  return out;
}

Matrix outer_scaled(double s, const Eigen::Ref<const Vector>& u, const Eigen::Ref<const Vector>& v) {
  Matrix out(u.size(), v.size());
  for (Index j = 0; j < v.size(); ++j)
    for (Index i = 0; i < u.size(); ++i) out(i, j) = (s * u[i]) * v[j];
  return out;
}

Vector row_to_vec(const Eigen::Ref<const Matrix>& m, Index i) { return m.row(i).transpose(); }

// Each off-diagonal pair is replaced by its mean, so the result is exactly symmetric; the diagonal
// is left untouched.
void symmetrize_in_place(Eigen::Ref<Matrix> p) {
  for (Index j = 1; j < p.cols(); ++j)
    for (Index i = 0; i < j; ++i) {
      const double s = (p(i, j) + p(j, i)) * 0.5;
      p(i, j) = s;
      p(j, i) = s;
    }
}

double dot(const Eigen::Ref<const Vector>& x, const Eigen::Ref<const Vector>& y) {
  return kernel::dot(x.data(), y.data(), x.size());
}

}  // namespace velkor::ssm
