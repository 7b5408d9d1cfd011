// Hosking, J. R. M. (1981). Fractional differencing. Biometrika 68(1), 165-176.
#include "velkor_longmemory/fracdiff.hpp"

#include <cmath>

#include "velkor_common/cpu.hpp"
#include "velkor_longmemory/error.hpp"

#if VELKOR_X86_DISPATCH
#include <immintrin.h>
#endif

namespace velkor::longmemory {
namespace {

// y_t = sum_{i<=t} wr[n-1-t+i] x_i for t = 0 .. n-1: each output a contiguous dot product.
void convolve_generic(const double* wr, const double* x, Index n, double* y) {
  for (Index t = 0; t < n; ++t)
    y[t] = Eigen::Map<const Vector>(wr + (n - 1 - t), t + 1).dot(Eigen::Map<const Vector>(x, t + 1));
}

#if VELKOR_X86_DISPATCH
// The same with 4-wide fused multiply-adds, on processors that have them. Four outputs
// t .. t+3 share each load of x over their common range i <= t.
__attribute__((target("avx2,fma"))) double hsum(__m256d v) {
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, v);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

__attribute__((target("avx2,fma"))) void convolve_avx2(const double* wr, const double* x, Index n, double* y) {
  Index t = 0;
  for (; t + 4 <= n; t += 4) {
    const Index len = t + 1;  // common range of the four outputs
    const double* w[4] = {wr + (n - 1 - t), wr + (n - 2 - t), wr + (n - 3 - t), wr + (n - 4 - t)};
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    __m256d b0 = _mm256_setzero_pd(), b1 = _mm256_setzero_pd(), b2 = _mm256_setzero_pd(), b3 = _mm256_setzero_pd();
    Index i = 0;
    for (; i + 8 <= len; i += 8) {
      const __m256d xa = _mm256_loadu_pd(x + i);
      const __m256d xb = _mm256_loadu_pd(x + i + 4);
      a0 = _mm256_fmadd_pd(_mm256_loadu_pd(w[0] + i), xa, a0);
      a1 = _mm256_fmadd_pd(_mm256_loadu_pd(w[1] + i), xa, a1);
      a2 = _mm256_fmadd_pd(_mm256_loadu_pd(w[2] + i), xa, a2);
      a3 = _mm256_fmadd_pd(_mm256_loadu_pd(w[3] + i), xa, a3);
      b0 = _mm256_fmadd_pd(_mm256_loadu_pd(w[0] + i + 4), xb, b0);
      b1 = _mm256_fmadd_pd(_mm256_loadu_pd(w[1] + i + 4), xb, b1);
      b2 = _mm256_fmadd_pd(_mm256_loadu_pd(w[2] + i + 4), xb, b2);
      b3 = _mm256_fmadd_pd(_mm256_loadu_pd(w[3] + i + 4), xb, b3);
    }
    double acc[4] = {hsum(_mm256_add_pd(a0, b0)), hsum(_mm256_add_pd(a1, b1)), hsum(_mm256_add_pd(a2, b2)),
                     hsum(_mm256_add_pd(a3, b3))};
    for (int r = 0; r < 4; ++r) {
      double s = acc[r];
      for (Index k = i; k <= t + r; ++k) s += w[r][k] * x[k];  // the rest, and each output's own tail
      y[t + r] = s;
    }
  }
  for (; t < n; ++t) {
    double s = 0.0;
    for (Index k = 0; k <= t; ++k) s += wr[n - 1 - t + k] * x[k];
    y[t] = s;
  }
}
#endif

using ConvolveFn = void (*)(const double*, const double*, Index, double*);

ConvolveFn pick_convolve() {
#if VELKOR_X86_DISPATCH
  if (cpu_has_avx2_fma()) return &convolve_avx2;
#endif
  return &convolve_generic;
}

}  // namespace

Vector frac_diff(const Vector& x, double d) {
  const Index n = x.size();
  if (n == 0) throw LongMemoryError::empty_input("x");
  if (!x.allFinite()) throw LongMemoryError::non_finite("x");
  if (!std::isfinite(d)) throw LongMemoryError::invalid_argument("the memory parameter d must be finite");

  // Weights stored reversed, wr[n-1-k] = w_k, so that y_t is the contiguous
  // dot product of wr[n-1-t .. n-1] with x[0 .. t].
  Vector wr(n);
  double w = 1.0;
  wr[n - 1] = w;
  for (Index k = 1; k < n; ++k) {
    const double kd = static_cast<double>(k);
    w = w * (kd - 1.0 - d) / kd;
    wr[n - 1 - k] = w;
  }
  static const ConvolveFn convolve = pick_convolve();
  Vector y(n);
  convolve(wr.data(), x.data(), n, y.data());
  return y;
}

}  // namespace velkor::longmemory
