#include "velkor_linalg/hygiene.hpp"

#include <cmath>

#include "velkor_linalg/error.hpp"

namespace velkor::linalg {

namespace {

constexpr double kFirstJitter = 1e-12;  // relative to scale
constexpr double kMaxJitter = 1e-8;     // relative to scale
// Keeps scale*1e-12 multiplied by 10 four times (which rounds just above
// scale*1e-8 for some scales) inside the bound, so the ladder always has six rungs.
constexpr double kBoundSlack = 1.000000001;

// Dense LL^T of t. A pivot that is not strictly positive fails, and so does a
// NaN produced by intermediate overflow (Eigen's LLT lets a NaN pivot through;
// LAPACK's dpotrf rejects it).
bool try_cholesky(const Matrix& t, Matrix& factor) {
  Eigen::LLT<Matrix> llt(t);
  if (llt.info() != Eigen::Success) return false;
  factor = llt.matrixL();
  return factor.allFinite();
}

}  // namespace

Matrix symmetrize(const Eigen::Ref<const Matrix>& m) {
  if (m.rows() != m.cols()) throw LinalgError::not_square("m", m.rows(), m.cols());
  const Index n = m.rows();
  Matrix s = Matrix::Zero(n, n);
  for (Index i = 0; i < n; ++i) {
    for (Index j = 0; j <= i; ++j) {
      const double v = (m(j, i) + m(i, j)) * 0.5;
      if (!std::isfinite(v)) throw LinalgError::non_finite("m");
      s(j, i) = v;
      s(i, j) = v;
    }
  }
  return s;
}

double JitteredCholesky::log_det() const {
  double sum = 0.0;
  for (Index i = 0; i < factor.rows(); ++i) sum += std::log(factor(i, i));
  return 2.0 * sum;
}

JitteredCholesky jittered_cholesky(const Eigen::Ref<const Matrix>& m) {
  if (m.rows() != m.cols()) throw LinalgError::not_square("m", m.rows(), m.cols());
  const Index n = m.rows();
  if (n == 0) throw LinalgError::empty_input("m");
  const Matrix s = symmetrize(m);

  double scale = 0.0;
  for (Index i = 0; i < n; ++i) scale += std::abs(s(i, i));
  scale /= static_cast<double>(n);
  if (scale == 0.0) scale = 1.0;
  const double first = scale * kFirstJitter;
  const double bound = (scale * kMaxJitter) * kBoundSlack;

  JitteredCholesky out;
  double jitter = 0.0;
  std::uint64_t attempts = 0;
  for (;;) {
    Matrix t = s;
    if (jitter != 0.0) t.diagonal().array() += jitter;
    ++attempts;
    if (try_cholesky(t, out.factor)) {
      out.jitter = jitter;
      out.attempts = attempts;
      return out;
    }
    const double next = jitter == 0.0 ? first : jitter * 10.0;
    if (next > bound) throw LinalgError::cholesky_failed(attempts, jitter);
    jitter = next;
  }
}

}  // namespace velkor::linalg
