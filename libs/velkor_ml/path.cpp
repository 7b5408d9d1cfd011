#include "velkor_ml/path.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "velkor_bootstrap/replicate.hpp"
#include "velkor_common/cpu.hpp"
#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/error.hpp"
#include "velkor_ml/util.hpp"

#if VELKOR_X86_DISPATCH
#include <immintrin.h>
#endif

namespace velkor::ml::path {
namespace {

constexpr double kMinNormal = 2.2250738585072014e-308;  // floor of rss inside the logarithm
constexpr Index kGramBlock = 64;                        // columns per Gram block
constexpr Index kRowChunk = 256;                        // rows per residual chunk
constexpr double kPoolWork = 4e6;                       // multiply-adds worth a pool run

// Runs body(i) for i < count, on the worker pool when the work is large; the
// first failure (by index) is rethrown here.
template <class Body>
void for_each_task(std::size_t count, double work, Body&& body) {
  if (count <= 1 || work < kPoolWork) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  bootstrap::detail::Panic panic;
  auto guarded = [&](std::size_t i) noexcept {
    try {
      body(i);
    } catch (...) {
      panic.record(i, std::current_exception());
    }
  };
  using Guarded = decltype(guarded);
  bootstrap::detail::run_on_pool(
      count, {&guarded, [](void* g, std::size_t i) noexcept { (*static_cast<Guarded*>(g))(i); }});
  panic.rethrow_if_any();
}

#if VELKOR_X86_DISPATCH
constexpr Index kGramRows = 512;  // rows per cached chunk of a block pair

// g(i0 + a, j0 + b) = x_(i0+a)' x_(j0+b) for a < ni, b < nj, with AVX2 FMA:
// 4 x 2 tiles of 4-lane accumulators over row chunks taken in order, each
// chunk's lanes reduced and added to g. Used only where the CPU has AVX2 and
// FMA; the arithmetic is fixed by the block, so results do not depend on
// the thread count.
__attribute__((target("avx2,fma"))) void gram_block_avx2(const double* x, Index n, Index i0, Index ni, Index j0,
                                                         Index nj, double* g, Index ldg) {
  for (Index a = 0; a < ni; ++a)
    for (Index b = 0; b < nj; ++b) g[(j0 + b) * ldg + i0 + a] = 0.0;
  for (Index r0 = 0; r0 < n; r0 += kGramRows) {
    const Index len = std::min(kGramRows, n - r0);
    const Index body = len - len % 4;
    for (Index a = 0; a < ni; a += 4) {
      const Index ta = std::min<Index>(4, ni - a);
      const double* xa[4];
      for (Index u = 0; u < 4; ++u) xa[u] = x + (i0 + a + std::min(u, ta - 1)) * n + r0;
      for (Index b = 0; b < nj; b += 2) {
        const Index tb = std::min<Index>(2, nj - b);
        const double* xb0 = x + (j0 + b) * n + r0;
        const double* xb1 = x + (j0 + b + tb - 1) * n + r0;
        __m256d acc[4][2];
        for (auto& row : acc) row[0] = row[1] = _mm256_setzero_pd();
        for (Index t = 0; t < body; t += 4) {
          const __m256d v0 = _mm256_loadu_pd(xb0 + t);
          const __m256d v1 = _mm256_loadu_pd(xb1 + t);
          for (Index u = 0; u < 4; ++u) {
            const __m256d w = _mm256_loadu_pd(xa[u] + t);
            acc[u][0] = _mm256_fmadd_pd(w, v0, acc[u][0]);
            acc[u][1] = _mm256_fmadd_pd(w, v1, acc[u][1]);
          }
        }
        for (Index u = 0; u < ta; ++u) {
          for (Index v = 0; v < tb; ++v) {
            alignas(32) double lanes[4];
            _mm256_store_pd(lanes, acc[u][v]);
            double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            const double* xv = v == 0 ? xb0 : xb1;
            for (Index t = body; t < len; ++t) s += xa[u][t] * xv[t];
            g[(j0 + b + v) * ldg + i0 + a + u] += s;
          }
        }
      }
    }
  }
}
#endif

// X'X from the lower block pairs of a fixed 64-column layout, so the value of
// every entry does not depend on how many threads ran the blocks.
Matrix gram(const Matrix& x) {
  const Index p = x.cols();
  const Index blocks = (p + kGramBlock - 1) / kGramBlock;
  std::vector<std::pair<Index, Index>> pairs;
  for (Index bi = 0; bi < blocks; ++bi)
    for (Index bj = 0; bj <= bi; ++bj) pairs.emplace_back(bi, bj);
  Matrix g(p, p);
  const double work = static_cast<double>(x.rows()) * static_cast<double>(p) * static_cast<double>(p) / 2.0;
  for_each_task(pairs.size(), work, [&](std::size_t t) {
    const Index i0 = pairs[t].first * kGramBlock;
    const Index j0 = pairs[t].second * kGramBlock;
    const Index ni = std::min(kGramBlock, p - i0);
    const Index nj = std::min(kGramBlock, p - j0);
#if VELKOR_X86_DISPATCH
    if (cpu_has_avx2_fma()) {
      gram_block_avx2(x.data(), x.rows(), i0, ni, j0, nj, g.data(), p);
      return;
    }
#endif
    g.block(i0, j0, ni, nj).noalias() = x.middleCols(i0, ni).transpose() * x.middleCols(j0, nj);
  });
  for (Index j = 1; j < p; ++j)
    for (Index i = 0; i < j; ++i) g(i, j) = g(j, i);
  return g;
}

// rss of y - sum_j b_j x_j over the non-zero b_j (increasing j) for every
// fit, the squares summed in index order. One pass over the rows in chunks
// serves a whole group of fits while the chunk is in cache; groups of fits
// run as tasks, and no fit's arithmetic depends on the grouping.
std::vector<double> residual_ss(const Matrix& x, const Vector& y, const std::vector<Vector>& coefs) {
  const Index n = x.rows();
  const std::size_t count = coefs.size();
  std::vector<std::vector<Index>> nonzero(count);
  double work = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    for (Index j = 0; j < coefs[k].size(); ++j)
      if (coefs[k][j] != 0.0) nonzero[k].push_back(j);
    work += static_cast<double>(n) * static_cast<double>(nonzero[k].size() + 1);
  }
  const std::size_t groups = std::min<std::size_t>(count, bootstrap::global_pool_settings().threads);
  std::vector<double> rss(count, 0.0);
  for_each_task(groups, work, [&](std::size_t g) {
    const std::size_t first = count * g / groups;
    const std::size_t last = count * (g + 1) / groups;
    Vector r(std::min(kRowChunk, n));
    double* rp = r.data();
    for (Index i0 = 0; i0 < n; i0 += kRowChunk) {
      const Index len = std::min(kRowChunk, n - i0);
      for (std::size_t k = first; k < last; ++k) {
        for (Index i = 0; i < len; ++i) rp[i] = y[i0 + i];
        for (const Index j : nonzero[k]) {
          const double bj = coefs[k][j];
          const double* xj = x.data() + j * n + i0;
          for (Index i = 0; i < len; ++i) rp[i] -= bj * xj[i];
        }
        double s = rss[k];
        for (Index i = 0; i < len; ++i) s += rp[i] * rp[i];
        rss[k] = s;
      }
    }
  });
  return rss;
}

}  // namespace

RegPath regularization_path(const Matrix& x, const Vector& y, const PathOptions& options, double l1_ratio) {
  util::check_design(x, y);
  if (!std::isfinite(l1_ratio) || !(l1_ratio > 0.0 && l1_ratio <= 1.0))
    throw MlError::invalid_argument("l1_ratio must lie in (0, 1] for a regularization path");
  if (options.n_lambdas == 0) throw MlError::invalid_argument("n_lambdas must be at least 1");
  if (!std::isfinite(options.eps) || !(options.eps > 0.0 && options.eps <= 1.0))
    throw MlError::invalid_argument("eps must lie in (0, 1]");

  const Index n = x.rows();
  const Index p = x.cols();
  const double nd = static_cast<double>(n);
  // x_j'y in index order: the grid's scores, and the Gram engine's X'y.
  Vector xty(p);
  double gmax = 0.0;
  for (Index j = 0; j < p; ++j) {
    const double* xj = x.data() + j * n;
    double s = 0.0;
    for (Index i = 0; i < n; ++i) s += xj[i] * y[i];
    xty[j] = s;
    gmax = std::max(gmax, std::abs(s));
  }
  const double lambda_max = gmax / (l1_ratio * nd);
  // ln(0) or an overflowed product would make every penalty of the grid NaN.
  if (!std::isfinite(lambda_max) || (lambda_max == 0.0 && options.n_lambdas > 1)) {
    throw MlError::invalid_argument(
        fmt::format("the penalty grid is undefined: lambda_max = max_j |x_j'y| / (l1_ratio * n) is {} (y is "
                    "orthogonal to every column of x, or the products overflow)",
                    lambda_max));
  }

  const std::uint64_t count = options.n_lambdas;
  RegPath out;
  out.l1_ratio = l1_ratio;
  out.lambdas.resize(count);
  if (count == 1) {
    out.lambdas[0] = lambda_max;
  } else {
    const double big = std::log(lambda_max);
    const double small = std::log(options.eps * lambda_max);
    const double last = static_cast<double>(count - 1);
    for (std::uint64_t k = 0; k < count; ++k)
      out.lambdas[k] = std::exp(big + (static_cast<double>(k) / last) * (small - big));
  }
  out.coefs.reserve(count);
  out.df.reserve(count);
  out.aic.reserve(count);
  out.bic.reserve(count);

  // Tall designs: one pass over X for X'X, then every sweep costs O(p) per
  // coordinate instead of O(n).
  const bool use_gram = n >= p;
  const Matrix g = use_gram ? gram(x) : Matrix();
  Vector b = Vector::Zero(p);
  for (std::uint64_t k = 0; k < count; ++k) {
    CdFit fit = use_gram ? coordinate_descent::cd_engine_gram(g, xty, n, b, options.max_iter, out.lambdas[k],
                                                              l1_ratio, options.tol)
                         : coordinate_descent::cd_engine(x, y, b, options.max_iter, out.lambdas[k], l1_ratio,
                                                         options.tol);
    b = std::move(fit.coef);
    out.coefs.push_back(b);
  }
  // Scores after the path: the fits do not depend on them, and one pass over
  // the rows serves many fits.
  out.rss = residual_ss(x, y, out.coefs);
  const double log_n = std::log(nd);
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint64_t df = 0;
    for (Index j = 0; j < p; ++j)
      if (out.coefs[k][j] != 0.0) ++df;
    const double v = nd * std::log(std::max(out.rss[k], kMinNormal) / nd);
    out.aic.push_back(v + 2.0 * static_cast<double>(df));
    out.bic.push_back(v + log_n * static_cast<double>(df));
    out.df.push_back(df);
  }
  return out;
}

}  // namespace velkor::ml::path
