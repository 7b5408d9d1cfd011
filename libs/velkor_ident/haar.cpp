#include "velkor_ident/haar.hpp"

#include <cmath>

#include "velkor_ident/error.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::ident {
namespace {

constexpr int kMaxUniformDraws = 128;

}  // namespace

double positive_normal(rng::Stream& stream, std::string_view what) {
  for (int i = 0; i < kMaxUniformDraws; ++i) {
    const double u = rng::Stream::to_unit(stream.next_u64());
    if (u > 0.0) {
      try {
        return stats::inv_norm_cdf(u);
      } catch (const stats::StatsError& e) {
        throw IdentError::stats(e);
      }
    }
  }
  throw IdentError::no_convergence(what);
}

void haar_rotation_into(std::uint64_t m, rng::Stream& stream, Matrix& q, Matrix& a) {
  if (m == 0) throw IdentError::invalid_argument("Haar rotation order m must be at least 1");
  const auto n = static_cast<Index>(m);
  a.resize(n, n);
  for (Index c = 0; c < n; ++c)
    for (Index r = 0; r < n; ++r)
      a(r, c) = positive_normal(stream, "positive uniform draw for a Gaussian Haar entry (stream returned 0 repeatedly)");
  q.setIdentity(n, n);
  // Householder QR (Golub and Van Loan 2013, alg. 5.2.1) with Q accumulated
  // explicitly; the reflector of column v is stored in a's column v below
  // the diagonal plus u_v held aside.
  for (Index v = 0; v < n; ++v) {
    const Index len = n - v;
    const double avv = a(v, v);
    const double below = a.col(v).tail(len - 1).squaredNorm();
    const double s = avv * avv + below;
    if (s == 0.0) continue;
    const double uv = avv > 0.0 ? avv + std::sqrt(s) : avv - std::sqrt(s);
    const double t = uv * uv + below;  // |u|^2
    if (t == 0.0) continue;
    auto apply = [&](auto&& x) {  // x -= 2 u (u'x) / t on rows v..n-1
      double dot = uv * x[0];
      for (Index i = 1; i < len; ++i) dot += a(v + i, v) * x[i];
      const double beta = 2.0 * dot / t;
      x[0] -= beta * uv;
      for (Index i = 1; i < len; ++i) x[i] -= beta * a(v + i, v);
    };
    for (Index c = v + 1; c < n; ++c) {
      double* col = &a(v, c);
      apply(col);
    }
    // Column v itself: R(v, v) = a(v, v) - 2 u_v (u'a_v) / t; rows below
    // become zero but keep the reflector.
    {
      double dot = uv * avv;
      for (Index i = 1; i < len; ++i) dot += a(v + i, v) * a(v + i, v);
      const double beta = 2.0 * dot / t;
      const double rvv = avv - beta * uv;
      // Q <- Q (I - 2 u u' / t), row by row
      for (Index r = 0; r < n; ++r) {
        double qd = q(r, v) * uv;
        for (Index i = 1; i < len; ++i) qd += q(r, v + i) * a(v + i, v);
        const double b2 = 2.0 * qd / t;
        q(r, v) -= b2 * uv;
        for (Index i = 1; i < len; ++i) q(r, v + i) -= b2 * a(v + i, v);
      }
      a(v, v) = rvv;
    }
  }
  for (Index v = 0; v < n; ++v)
    if (a(v, v) < 0.0) q.col(v) = -q.col(v);
}

Matrix haar_rotation(std::uint64_t m, rng::Stream& stream) {
  Matrix q, a;
  haar_rotation_into(m, stream, q, a);
  return q;
}

}  // namespace velkor::ident
