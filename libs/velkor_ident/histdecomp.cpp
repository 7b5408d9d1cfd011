/*
 * Splits each observed path of a VAR sample into a zero-shock baseline plus one accumulated
 * contribution per structural shock. decompose drives the chain: reduced-form residuals from b,
 * orthogonalisation by the jittered Cholesky factor of sigma, rotation by q into structural
 * shocks, Cholesky responses rotated by the same q, and hd_recursion convolving responses with
 * shocks. hd_cell and episode_contribution_cells compute single entries of that convolution
 * without building every period. coefs_and_intercept unpacks b into lag matrices for
 * baseline_path, which iterates the VAR forward from the actual pre-sample rows.
 */
#include "velkor_ident/histdecomp.hpp"

#include "velkor_bayes/error.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/shocks.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"

namespace velkor::ident {

HistoricalDecomposition decompose(const Eigen::Ref<const Matrix>& data, const Eigen::Ref<const Matrix>& b,
                                  const Eigen::Ref<const Matrix>& sigma, const Eigen::Ref<const Matrix>& q,
                                  std::uint64_t lags, std::uint64_t horizon) {
  const auto n = static_cast<std::uint64_t>(data.cols());
  // q rotates the n orthogonalised shocks, so it must be n x n; the error reports only its row
  // count.
  if (static_cast<std::uint64_t>(q.rows()) != n || static_cast<std::uint64_t>(q.cols()) != n)
    throw IdentError::dimension_mismatch("rotation Q must be n x n", n, static_cast<std::uint64_t>(q.rows()));
  const auto [y, x] = build_regressors(data, lags);
  const auto t_eff = static_cast<std::uint64_t>(y.rows());
  // The recursion needs Theta_0..Theta_{T_eff-1} to reach the last period, so a shorter horizon
  // would leave the final contributions incomplete.
  if (horizon < t_eff - 1)
    throw IdentError::invalid_argument("horizon must be at least T_eff - 1 for a complete decomposition");
  const Matrix u = reduced_form_residuals(y, x, b);
  Matrix l;
  try {
    l = linalg::jittered_cholesky(sigma).factor;
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
  const Matrix e = orthogonalized_residuals(u, l);
  HistoricalDecomposition hd;
  hd.shocks = structural_shocks(e, q);
  try {
    hd.irfs = bayes::cholesky_irf(b, sigma, lags, horizon);
  } catch (const bayes::BayesError& err) {
    throw IdentError::bayes(err);
  }
  // Each response is right-multiplied by q through one scratch matrix; swapping keeps the product
  // without a copy, and the old storage becomes the next scratch buffer.
  Matrix rotated(q.rows(), q.cols());
  for (Matrix& t : hd.irfs) {
    rotated.noalias() = t * q;
    t.swap(rotated);
  }
  hd.contributions = hd_recursion(hd.irfs, hd.shocks);
  // The baseline comes from the same coefficients b that produced the residuals and shocks.
  const auto [a, c] = coefs_and_intercept(b, n, lags);
  hd.baseline = baseline_path(a, c, data, lags);
  hd.n_vars = n;
  hd.t_eff = t_eff;
  return hd;
}

std::vector<Matrix> hd_recursion(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps) {
  const Index te = eps.rows(), n = eps.cols();
  // The check comes before any work, since each period t reads Theta_0..Theta_t.
  if (static_cast<Index>(theta.size()) < te)
    throw IdentError::dimension_mismatch("structural IRF must reach horizon T_eff - 1 for the decomposition",
                                         static_cast<std::uint64_t>(te), theta.size());
  // Per cell (i, j) and period t the sum of Theta_s[i, j] eps[t - s, j] in
  // the order s = 0..t, for blocks of kB periods at once: the periods of a
  // block share s = 0..t0, then each takes its own s = t0 + 1..t.
  constexpr Index kB = 8;
  // Every cell of each K_t is written below, so the uninitialised n x n matrices need no zeroing.
  std::vector<Matrix> out(static_cast<std::size_t>(te), Matrix(n, n));
  std::vector<double> th(static_cast<std::size_t>(te));
  // ej copies column j into a contiguous vector so the raw pointer x and the fixed-size Map read
  // consecutive shocks; th likewise gathers Theta_s(i, j) over s.
  Vector ej(te);
  for (Index j = 0; j < n; ++j) {
    ej = eps.col(j);
    const double* x = ej.data();
    for (Index i = 0; i < n; ++i) {
      for (Index s = 0; s < te; ++s) th[static_cast<std::size_t>(s)] = theta[static_cast<std::size_t>(s)](i, j);
      Index t0 = 0;
      // Full blocks only: with te = 20 blocks start at t0 = 0 and 8, and periods 16..19 fall to
      // the scalar tail loop.
      for (; t0 + kB <= te; t0 += kB) {
        Eigen::Array<double, kB, 1> acc = Eigen::Array<double, kB, 1>::Zero();
        // Lane b of the Map reads x[t0 - s + b], the shock of period t0 + b lagged by s; because
        // t0 + kB <= te the eight reads stay inside the column.
        for (Index s = 0; s <= t0; ++s)
          acc += th[static_cast<std::size_t>(s)] * Eigen::Map<const Eigen::Array<double, kB, 1>>(x + (t0 - s));
        // Lag s applies to lane b only when t0 + b >= s, so with t0 = 8 and s = 10 only lanes 2..7
        // gain a term.
        for (Index s = t0 + 1; s < t0 + kB; ++s) {
          const double c = th[static_cast<std::size_t>(s)];
          for (Index b = s - t0; b < kB; ++b) acc[b] += c * x[t0 + b - s];
        }
        for (Index b = 0; b < kB; ++b) out[static_cast<std::size_t>(t0 + b)](i, j) = acc[b];
      }
      // Periods after the last full block, summed directly.
      for (Index t = t0; t < te; ++t) {
        double acc = 0.0;
        for (Index s = 0; s <= t; ++s) acc += th[static_cast<std::size_t>(s)] * x[t - s];
        out[static_cast<std::size_t>(t)](i, j) = acc;
      }
    }
  }
  return out;
}

double hd_cell(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps, std::uint64_t i, std::uint64_t j,
               std::uint64_t t) {
  const auto ii = static_cast<Index>(i), jj = static_cast<Index>(j), tt = static_cast<Index>(t);
  double x = 0.0;
  // Same terms in the same ascending s as one cell of hd_recursion, without building any other
  // period or checking bounds.
  for (Index s = 0; s <= tt; ++s) x += theta[static_cast<std::size_t>(s)](ii, jj) * eps(tt - s, jj);
  return x;
}

std::vector<double> episode_contribution_cells(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps,
                                               std::uint64_t i, std::uint64_t start, std::uint64_t end) {
  const auto n = static_cast<std::uint64_t>(eps.cols());
  std::vector<double> out(static_cast<std::size_t>(n));
  for (std::uint64_t j = 0; j < n; ++j) {
    double x = hd_cell(theta, eps, i, j, end);
    // With start = 3 and end = 7 the result is K_7 - K_2, the build-up over periods 3..7.
    if (start != 0 && start != end) x -= hd_cell(theta, eps, i, j, start - 1);
    out[static_cast<std::size_t>(j)] = x;
  }
  return out;
}

std::pair<std::vector<Matrix>, Vector> coefs_and_intercept(const Eigen::Ref<const Matrix>& b, std::uint64_t n,
                                                           std::uint64_t p) {
  const auto nn = static_cast<Index>(n);
  std::vector<Matrix> a;
  a.reserve(static_cast<std::size_t>(p));
  // Lag l occupies rows 1 + (l - 1) n to l n of b; with n = 2 and p = 2, A_1 comes from rows 1..2
  // and A_2 from rows 3..4, each transposed to act on a column of lagged values.
  for (std::uint64_t l = 1; l <= p; ++l)
    a.push_back(b.block(1 + static_cast<Index>(l - 1) * nn, 0, nn, nn).transpose());
  // Row 0 of b is the intercept row.
  Vector c = b.row(0).head(nn).transpose();
  return {std::move(a), std::move(c)};
}

Matrix baseline_path(std::span<const Matrix> a, const Eigen::Ref<const Vector>& c,
                     const Eigen::Ref<const Matrix>& data, std::uint64_t p) {
  const Index n = c.size();
  if (data.cols() != n)
    throw IdentError::dimension_mismatch("data columns must equal the number of variables",
                                         static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(data.cols()));
  if (p == 0) throw IdentError::invalid_argument("lag length p must be at least 1");
  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  if (t_rows < p + 1)
    throw IdentError::dimension_mismatch("data must have at least p + 1 rows", p + 1, t_rows);
  const auto pp = static_cast<Index>(p);
  // Base row t stands for data row p + t; the first p data rows are the pre-sample.
  const Index te = data.rows() - pp;
  Matrix base(te, n);
  Vector row(n);
  for (Index t = 0; t < te; ++t) {
    row = c;
    // The number of lags applied comes from a.size(); p only fixes where the pre-sample ends.
    for (Index l = 1; l <= static_cast<Index>(a.size()); ++l) {
      // Lags before period 0 read the data, later ones the baseline itself, so no shock enters
      // after the pre-sample: with p = 2, period 0 uses data rows 1 and 0, period 1 uses baseline
      // row 0 and data row 1, and period 2 on uses baseline rows only.
      const Index s = t - l;
      if (s >= 0)
        row.noalias() += a[static_cast<std::size_t>(l - 1)] * base.row(s).transpose();
      else
        row.noalias() += a[static_cast<std::size_t>(l - 1)] * data.row(pp + s).transpose();
    }
    base.row(t) = row.transpose();
  }
  return base;
}

}  // namespace velkor::ident
