// Hamilton, J. D. (2018). Why you should never use the Hodrick-Prescott
// filter. Review of Economics and Statistics 100(5), 831-843.
#include "velkor_filters/hamilton.hpp"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <memory>

#include "velkor_filters/error.hpp"

namespace velkor::filters {
namespace {

constexpr const char* kOls = "hamilton_filter OLS";

using ConstSpan = Eigen::Map<const Vector>;
using Span = Eigen::Map<Vector>;

// Eigen's packet reduction: several SIMD partial sums, no add latency chain.
double dot(const double* a, const double* b, std::size_t len) {
  const auto l = static_cast<Index>(len);
  return ConstSpan(a, l).dot(ConstSpan(b, l));
}


}  // namespace

HamiltonResult hamilton_filter(const Vector& y, std::uint64_t h, std::uint64_t p) {
  if (h == 0) throw FiltersError::invalid_parameter("h", 0.0, "a horizon >= 1");
  if (p == 0) throw FiltersError::invalid_parameter("p", 0.0, "a lag count >= 1");
  const auto n = static_cast<std::uint64_t>(y.size());
  // h + 2p in 128 bits, so that no h and p wrap round to a short sample.
  const unsigned __int128 needed = static_cast<unsigned __int128>(h) + 2 * static_cast<unsigned __int128>(p);
  if (needed > n) throw FiltersError::insufficient_obs("hamilton_filter", needed, n);
  check_finite(y);

  const auto hh = static_cast<std::size_t>(h);
  const auto pp = static_cast<std::size_t>(p);
  const std::size_t first = hh + pp - 1;
  const std::size_t m = static_cast<std::size_t>(n) - first;  // >= p + 1
  const std::size_t k = pp + 1;
  const double* yp = y.data();

  // Column-major design: column 0 ones, column j + 1 holds y_{s-h-j}, s = first + i.
  // The lag columns and the target are read from y by the first reflection,
  // which writes them here.
  std::unique_ptr<double[]> a(new double[m * k]);
  std::unique_ptr<double[]> z(new double[m]);
  std::fill_n(a.get(), m, 1.0);
  const auto lag_column = [&](std::size_t j) { return yp + (first - hh - j); };  // column j + 1

  // Rank tolerance (m 2^-52) max_j ||column j||, NaN norms ignored.
  double max_norm = std::sqrt(static_cast<double>(m));  // the column of ones
  for (std::size_t j = 0; j < pp; ++j) {
    const double c = std::sqrt(dot(lag_column(j), lag_column(j), m));
    if (c > max_norm) max_norm = c;
  }
  const double tol = (static_cast<double>(m) * 0x1p-52) * max_norm;

  // Householder QR without pivoting; the target is reflected with the columns.
  // Kept here rather than a shared solve: this fit's QR and its tolerance are fixed.
  // The reflection vector v lives in column k below the diagonal, its first
  // entry in v0; entries below the diagonal of R are never read again.
  for (std::size_t kc = 0; kc < k; ++kc) {
    double* col = a.get() + kc * m + kc;
    const std::size_t len = m - kc;
    const auto rest = static_cast<Index>(len - 1);
    const double head = col[0];
    const double tail = dot(col + 1, col + 1, len - 1);
    const double sigma = std::sqrt(head * head + tail);
    if (sigma <= tol) throw FiltersError::rank_deficient(kOls);
    const double alpha = head >= 0.0 ? -sigma : sigma;
    const double v0 = head - alpha;
    const double vv = v0 * v0 + tail;
    col[0] = alpha;
    // dst = src - (2 v'src / v'v) v over rows kc .. m - 1.
    const auto reflect = [&](const double* src, double* dst) {
      const double c = 2.0 * (v0 * src[0] + dot(col + 1, src + 1, len - 1)) / vv;
      dst[0] = src[0] - c * v0;
      Span(dst + 1, rest) = ConstSpan(src + 1, rest) - c * ConstSpan(col + 1, rest);
    };
    for (std::size_t j = kc + 1; j < k; ++j) {
      double* dst = a.get() + j * m + kc;
      reflect(kc == 0 ? lag_column(j - 1) : dst, dst);
    }
    reflect(kc == 0 ? yp + first : z.get() + kc, z.get() + kc);
  }

  // Back substitution R beta = z; R[i][j] is column j at row i.
  Vector beta(static_cast<Index>(k));
  for (std::size_t i = k; i-- > 0;) {
    double acc = z[i];
    for (std::size_t j = i + 1; j < k; ++j) acc -= a[j * m + i] * beta[static_cast<Index>(j)];
    const double rii = a[i * m + i];
    if (std::fabs(rii) <= tol) throw FiltersError::rank_deficient(kOls);
    beta[static_cast<Index>(i)] = acc / rii;
  }

  // fitted_s = beta_0 + sum_j beta_{j+1} y_{s-h-j}, accumulated column by column
  // (same order of additions per s, and vectorisable).
  HamiltonResult out;
  Vector trend = Vector::Constant(static_cast<Index>(m), beta[0]);
  for (std::size_t j = 0; j < pp; ++j)
    trend += beta[static_cast<Index>(j + 1)] * ConstSpan(yp + (first - hh - j), static_cast<Index>(m));
  Vector cycle = ConstSpan(yp + first, static_cast<Index>(m)) - trend;
  out.beta = std::move(beta);
  out.decomposition.cycle = std::move(cycle);
  out.decomposition.trend = std::move(trend);
  out.decomposition.first_index = first;
  out.decomposition.input_length = n;
  return out;
}

}  // namespace velkor::filters
