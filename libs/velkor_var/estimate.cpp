/*
 * Fits a reduced-form VAR by OLS and fills VarResults with everything the other VAR operations
 * read. The estimator validates counts with saturating arithmetic and builds the lagged regressor
 * matrix Z. It solves for params by QR and derives the residual covariances, (Z'Z)^-1, the
 * log-likelihood and the information criteria. chol_lower and ln_det_spd wrap the linear-algebra
 * Cholesky routine and turn a failed factorisation into a named VarError for the whole library.
 */
#include "velkor_var/estimate.hpp"

#include <cmath>
#include <limits>

#include "velkor_common/constants.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_var/error.hpp"

namespace velkor::var {
namespace {

// Counts saturate instead of wrapping, so an absurd lag order is reported as
// too few observations.
using velkor::sat_add;
using velkor::sat_mul;

}  // namespace

Matrix chol_lower(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  check_invariant(m.rows() == m.cols(), "chol_lower: matrix must be square");
  // The positive_diagonal test means a zero or negative pivot returns no factor, which is then
  // reported under name.
  std::optional<Matrix> l = linalg::cholesky_lower(m, linalg::CholeskyTest::positive_diagonal());
  if (!l) throw VarError::not_positive_definite(name);
  return std::move(*l);
}

double ln_det_spd(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  return linalg::ln_det_from_lower(chol_lower(m, name));
}

VarResults estimate(const Eigen::Ref<const Matrix>& endog, std::uint64_t lags, bool has_const,
                    std::uint64_t skip) {
  const auto k = static_cast<std::uint64_t>(endog.cols());
  const auto t_all = static_cast<std::uint64_t>(endog.rows());
  const std::uint64_t c = has_const ? 1 : 0;
  if (k == 0) throw VarError::dimension_mismatch("endog must have at least one column", 1, 0);
  // With no constant and no lags, Z would have zero columns.
  if (lags == 0 && c == 0)
    throw VarError::invalid_argument(
        "lags = 0 with Trend::None leaves no regressors; include a constant or at least one lag");
  if (!endog.allFinite()) throw VarError::non_finite("endog");
  // Checked before the subtraction below, so t_all - skip cannot wrap around.
  if (t_all < skip) throw VarError::insufficient_observations(skip, t_all);
  const std::uint64_t w_count = sat_add(sat_mul(k, lags), c);
  // Requires p presample rows plus at least w + 1 regression rows, so df_resid ≥ 1. With k = 2,
  // lags = 2 and a constant: w = 5 and 8 rows are needed.
  const std::uint64_t rows_needed = sat_add(sat_add(lags, w_count), 1);
  if (t_all - skip < rows_needed) throw VarError::insufficient_observations(sat_add(skip, rows_needed), t_all);

  // From here every count fits the data's own row count.
  const auto p = static_cast<Index>(lags);
  const auto kk = static_cast<Index>(k);
  const auto w = static_cast<Index>(w_count);
  const auto n_rows = static_cast<Index>(t_all - skip);
  const Index n = n_rows - p;

  VarResults r;
  // Drops the first skip rows; the forecasts later continue from the end of this stored block.
  r.endog = endog.bottomRows(n_rows);
  const Matrix& d = r.endog;

  // Regressor row t = [1, y_{t-1}', ..., y_{t-p}'] for data row p + t.
  Matrix z(n, w);
  if (c == 1) z.col(0).setOnes();
  // Regressor row t, lag l, takes data row p + t - l. With p = 2 and l = 1, the block starts at
  // data row 1.
  for (Index l = 1; l <= p; ++l) z.middleCols(c + (l - 1) * kk, kk) = d.middleRows(p - l, n);
  const auto y = d.bottomRows(n);

  // QR solves the least-squares problem without forming Z'Z, which keeps the estimates better
  // conditioned.
  r.params = z.householderQr().solve(y);
  r.resid = y - z * r.params;
  Matrix s = Matrix::Zero(kk, kk);
  s.selfadjointView<Eigen::Lower>().rankUpdate(r.resid.transpose());
  // rankUpdate writes only the lower triangle of resid' resid; the upper triangle is mirrored from
  // it to give a full symmetric matrix.
  s.triangularView<Eigen::StrictlyUpper>() = s.transpose();

  r.k = k;
  r.lags = lags;
  r.has_const = has_const;
  r.nobs = static_cast<std::uint64_t>(n);
  r.n_regressors = w_count;
  r.df_resid = r.nobs - w_count;
  r.sigma_u = s / static_cast<double>(r.df_resid);
  // sigma_u divides by df_resid and is used for inference; sigma_u_mle divides by nobs and feeds
  // the likelihood and the criteria.
  r.sigma_u_mle = s / static_cast<double>(r.nobs);

  Matrix zz = Matrix::Zero(w, w);
  // Only the lower triangle is filled, which is all chol_lower reads.
  zz.selfadjointView<Eigen::Lower>().rankUpdate(z.transpose());
  const Matrix l = chol_lower(zz, "Z'Z (regressors are collinear)");
  r.zz_inv = linalg::inverse_from_lower(l);

  const double ld = ln_det_spd(r.sigma_u_mle, "sigma_u_mle");
  const double nf = static_cast<double>(n);
  const double m = static_cast<double>(k * w_count);
  // llf = -(n/2) (k (1 + ln 2π) + ln det Σ_mle).
  r.llf = -(nf / 2.0) * static_cast<double>(k) * kOnePlusLn2Pi - (nf / 2.0) * ld;
  r.aic = ld + (2.0 / nf) * m;
  r.bic = ld + (std::log(nf) / nf) * m;
  r.hqic = ld + (2.0 * std::log(std::log(nf)) / nf) * m;
  // n > w by the row check above, so the ratio is positive. FPE = ((n + w)/(n - w))^k det Σ_mle,
  // with the power built by k multiplications.
  const double ratio = (nf + static_cast<double>(w)) / (nf - static_cast<double>(w));
  double power = 1.0;
  for (std::uint64_t i = 0; i < k; ++i) power *= ratio;
  r.fpe = power * std::exp(ld);

  // Without a constant the intercept is zero, and the forecast still adds it.
  r.intercept = c == 1 ? Vector(r.params.row(0).transpose()) : Vector::Zero(kk);
  r.coefs.reserve(lags);
  // params has one column per equation, so each k x k lag block is transposed to give A_l with
  // rows indexed by equation.
  for (Index l = 1; l <= p; ++l) r.coefs.emplace_back(r.params.middleRows(c + (l - 1) * kk, kk).transpose());
  return r;
}

}  // namespace velkor::var
