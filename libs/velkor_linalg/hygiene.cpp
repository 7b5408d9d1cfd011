/*
 * Symmetrises a square matrix and factors its symmetric part by retrying a lower Cholesky
 * factorisation with growing diagonal shifts. jittered_cholesky_into writes S into work.sym,
 * copies it into out.factor for each attempt and hands that copy to ladder_attempt_in_place.
 * jittered_cholesky only supplies a fresh result and a fresh workspace.
 */
#include "velkor_linalg/hygiene.hpp"

#include <cmath>

#include "velkor_linalg/cholesky.hpp"
#include "velkor_linalg/error.hpp"

namespace velkor::linalg {

namespace {

constexpr double kFirstJitter = 1e-12;  // relative to scale
constexpr double kMaxJitter = 1e-8;     // relative to scale
// Keeps scale*1e-12 multiplied by 10 four times (which rounds just above
// scale*1e-8 for some scales) inside the bound, so the ladder always has six rungs.
constexpr double kBoundSlack = 1.000000001;

// symmetrize into a caller's matrix.
void symmetrize_into(const Eigen::Ref<const Matrix>& m, Matrix& s) {
  const Index n = m.rows();
  s.resize(n, n);
  for (Index i = 0; i < n; ++i) {
    for (Index j = 0; j <= i; ++j) {
      // Summing before halving means a pair near the double maximum overflows and throws
      // NonFinite, even when its mean would fit.
      const double v = (m(j, i) + m(i, j)) * 0.5;
      if (!std::isfinite(v)) throw LinalgError::non_finite("m");
      s(j, i) = v;
      s(i, j) = v;
    }
  }
}

}  // namespace

Matrix symmetrize(const Eigen::Ref<const Matrix>& m) {
  if (m.rows() != m.cols()) throw LinalgError::not_square("m", m.rows(), m.cols());
  Matrix s;
  symmetrize_into(m, s);
  return s;
}

double JitteredCholesky::log_det() const {
  double sum = 0.0;
  // Summing logs avoids the overflow or underflow that multiplying the pivots could cause.
  for (Index i = 0; i < factor.rows(); ++i) sum += std::log(factor(i, i));
  return 2.0 * sum;
}

JitteredCholesky jittered_cholesky(const Eigen::Ref<const Matrix>& m) {
  JitteredCholesky out;
  CholeskyWorkspace work;
  jittered_cholesky_into(m, out, work);
  return out;
}

void jittered_cholesky_into(const Eigen::Ref<const Matrix>& m, JitteredCholesky& out, CholeskyWorkspace& work) {
  if (m.rows() != m.cols()) throw LinalgError::not_square("m", m.rows(), m.cols());
  const Index n = m.rows();
  if (n == 0) throw LinalgError::empty_input("m");
  Matrix& s = work.sym;
  symmetrize_into(m, s);

  double scale = 0.0;
  for (Index i = 0; i < n; ++i) scale += std::abs(s(i, i));
  scale /= static_cast<double>(n);
  // A zero diagonal would make every shift zero; scale 1 gives shifts of 1e-12, 1e-11, ...
  // instead.
  if (scale == 0.0) scale = 1.0;
  const double first = scale * kFirstJitter;
  const double bound = (scale * kMaxJitter) * kBoundSlack;

  double jitter = 0.0;
  std::uint64_t attempts = 0;
  for (;;) {
    Matrix& t = out.factor;
    // Each try restarts from S with the full shift rather than building on the previous attempt.
    t = s;
    if (jitter != 0.0) t.diagonal().array() += jitter;
    ++attempts;
    if (ladder_attempt_in_place(t)) {
      out.jitter = jitter;
      out.attempts = attempts;
      return;
    }
    const double next = jitter == 0.0 ? first : jitter * 10.0;
    // The error reports the last shift actually tried, not the rejected next one.
    if (next > bound) throw LinalgError::cholesky_failed(attempts, jitter);
    jitter = next;
  }
}

}  // namespace velkor::linalg
