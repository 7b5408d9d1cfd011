/*
 * Fits the error-correction model at a fixed cointegration rank. It builds differences and lagged
 * differences from the levels, removes the lagged differences from dY and Y_{t-1} in one
 * regression, and solves the reduced-rank eigenproblem on the residual moments. beta is normalised
 * so that its top r x r block is the identity, then alpha, then Gamma by least squares on what
 * remains, and finally the log-likelihood from S_00 and the r largest eigenvalues. usable_rows
 * must run first, because every row slice relies on the count it returns.
 */
#include "velkor_coint/vecm.hpp"

#include <cmath>

#include "velkor_coint/johansen.hpp"
#include "velkor_coint/linalg.hpp"
#include "velkor_common/constants.hpp"

namespace velkor::coint {

namespace {

}  // namespace

VecmResult fit_vecm(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff, std::uint64_t coint_rank) {
  // E.g. T = 100 and k_ar_diff = 2 give n = 97 rows, for t = 3..99.
  const Index n = usable_rows(data, k_ar_diff, coint_rank);
  const Index k = data.cols();
  const auto ku = static_cast<std::uint64_t>(k);
  const Index p = static_cast<Index>(k_ar_diff);
  const Index r = static_cast<Index>(coint_rank);

  // Row i stands for t = i + p + 1; nothing is demeaned.
  const Matrix dy = data.middleRows(p + 1, n) - data.middleRows(p, n);
  Matrix dx(n, k * p);
  for (Index j = 1; j <= p; ++j)
    dx.middleCols((j - 1) * k, k) = data.middleRows(p + 1 - j, n) - data.middleRows(p - j, n);

  // [dY Y1] side by side so that one QR of dX serves both.
  Matrix y(n, 2 * k);
  y.leftCols(k) = dy;
  // data row i + p is y_{t-1} for t = i + p + 1.
  y.rightCols(k) = data.middleRows(p, n);
  const Matrix resid = partial_out(y, dx);
  const auto r0 = resid.leftCols(k);
  const auto r1 = resid.rightCols(k);
  const Matrix s00 = moment(r0, r0);
  const Matrix s01 = moment(r0, r1);
  const Matrix s11 = moment(r1, r1);
  ReducedRankEig eig = reduced_rank_eig(s00, s01, s11);

  VecmResult out;
  out.k = ku;
  out.n = static_cast<std::uint64_t>(n);
  out.q = k_ar_diff;
  out.r = coint_rank;
  if (r > 0) {
    const Matrix beta0 = eig.eigenvectors.leftCols(r);
    // Multiplying by the inverse of the top block turns those r rows into the identity; a singular
    // block throws Singular.
    out.beta = beta0 * inv_general(beta0.topRows(r), "beta[:r, :r]");
    const Matrix m = (out.beta.transpose() * s11) * out.beta;
    // alpha = S_01 beta (beta' S_11 beta)^-1.
    out.alpha = (s01 * out.beta) * inv_general(m, "beta' S_11 beta");
  } else {
    // At rank 0 the k x 0 factors make pi a k x k zero matrix through an empty product.
    out.beta = Matrix(k, 0);
    out.alpha = Matrix(k, 0);
  }

  const Matrix pi = out.alpha * out.beta.transpose();
  Matrix u = dy - data.middleRows(p, n) * pi.transpose();
  if (p > 0) {
    const Matrix g = dx.transpose() * dx;
    // Gamma comes from the normal equations of u on dx.
    out.gamma = (u.transpose() * dx) * inv_spd(g, "Delta X' Delta X");
    u.noalias() -= dx * out.gamma.transpose();
  } else {
    out.gamma = Matrix(k, 0);
  }
  out.sigma_u = moment(u, u);

  const double nd = static_cast<double>(n);
  double s = 0.0;
  // Sum of ln(1 - lambda_i) over the r largest eigenvalues; it is 0 at rank 0.
  for (Index i = 0; i < r; ++i) s += std::log(1.0 - eig.eigenvalues(i));
  const double ld = ln_det_spd(s00, "S_00");
  const double nk = nd * static_cast<double>(k);
  out.llf = -(nk / 2.0) * kLn2Pi - (nd / 2.0) * (ld + s) - nk / 2.0;
  out.eigenvalues = std::move(eig.eigenvalues);
  return out;
}

}  // namespace velkor::coint
