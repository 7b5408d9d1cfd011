#include "velkor_ml/path.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "velkor_bootstrap/replicate.hpp"
#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/error.hpp"
#include "velkor_ml/util.hpp"

namespace velkor::ml::path {
namespace {

constexpr double kMinNormal = 2.2250738585072014e-308;  // floor of rss inside the logarithm
constexpr Index kGramBlock = 64;                        // columns per Gram block
constexpr Index kRowChunk = 4096;                       // rows per residual task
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
    g.block(i0, j0, ni, nj).noalias() = x.middleCols(i0, ni).transpose() * x.middleCols(j0, nj);
  });
  for (Index j = 1; j < p; ++j)
    for (Index i = 0; i < j; ++i) g(i, j) = g(j, i);
  return g;
}

// rss of y - sum_j b_j x_j over the non-zero b_j (increasing j), the squares
// summed in index order. Rows are independent, so they are split over tasks.
double residual_ss(const Matrix& x, const Vector& y, const Vector& b, Vector& r) {
  const Index n = x.rows();
  std::vector<Index> nonzero;
  for (Index j = 0; j < b.size(); ++j)
    if (b[j] != 0.0) nonzero.push_back(j);
  const std::size_t chunks = static_cast<std::size_t>((n + kRowChunk - 1) / kRowChunk);
  const double work = static_cast<double>(n) * static_cast<double>(nonzero.size());
  for_each_task(chunks, work, [&](std::size_t c) {
    const Index i0 = static_cast<Index>(c) * kRowChunk;
    const Index len = std::min(kRowChunk, n - i0);
    double* rp = r.data() + i0;
    const double* yp = y.data() + i0;
    for (Index i = 0; i < len; ++i) rp[i] = yp[i];
    for (const Index j : nonzero) {
      const double bj = b[j];
      const double* xj = x.data() + j * n + i0;
      for (Index i = 0; i < len; ++i) rp[i] -= bj * xj[i];
    }
  });
  double rss = 0.0;
  for (Index i = 0; i < n; ++i) rss += r[i] * r[i];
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
  out.rss.reserve(count);
  out.df.reserve(count);
  out.aic.reserve(count);
  out.bic.reserve(count);

  // Tall designs: one pass over X for X'X, then every sweep costs O(p) per
  // coordinate instead of O(n).
  const bool use_gram = n >= p;
  const Matrix g = use_gram ? gram(x) : Matrix();
  const double log_n = std::log(nd);
  Vector b = Vector::Zero(p);
  Vector r(n);
  for (std::uint64_t k = 0; k < count; ++k) {
    const double lambda = out.lambdas[k];
    CdFit fit = use_gram ? coordinate_descent::cd_engine_gram(g, xty, n, b, options.max_iter, lambda, l1_ratio,
                                                              options.tol)
                         : coordinate_descent::cd_engine(x, y, b, options.max_iter, lambda, l1_ratio, options.tol);
    b = std::move(fit.coef);
    const double rss = residual_ss(x, y, b, r);
    std::uint64_t df = 0;
    for (Index j = 0; j < p; ++j)
      if (b[j] != 0.0) ++df;
    const double v = nd * std::log(std::max(rss, kMinNormal) / nd);
    out.aic.push_back(v + 2.0 * static_cast<double>(df));
    out.bic.push_back(v + log_n * static_cast<double>(df));
    out.rss.push_back(rss);
    out.df.push_back(df);
    out.coefs.push_back(b);
  }
  return out;
}

}  // namespace velkor::ml::path
