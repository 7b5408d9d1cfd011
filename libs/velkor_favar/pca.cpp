#include "velkor_favar/pca.hpp"

#include <cmath>

#include "velkor_favar/error.hpp"

namespace velkor::favar {
namespace {

// SVD of a square or short-side factor; the caller has checked finiteness.
template <class M>
Eigen::BDCSVD<Matrix> svd_of(const M& a, bool want_u = true) {
  Eigen::BDCSVD<Matrix> svd(a, want_u ? Eigen::ComputeThinU | Eigen::ComputeThinV : Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success || !svd.singularValues().allFinite()) throw FavarError::svd_failed();
  return svd;
}

}  // namespace

ThinSvd thin_svd(const Eigen::Ref<const Matrix>& a, bool want_u) {
  if (!a.allFinite()) throw FavarError::svd_failed();
  const Index m = a.rows();
  const Index n = a.cols();
  const Index k = std::min(m, n);
  ThinSvd out;
  if (k == 0) {
    out.u = Matrix(m, 0);
    out.s = Vector(0);
    out.v = Matrix(n, 0);
    return out;
  }
  // A rectangular matrix is reduced by a Householder QR first, so the SVD
  // runs on the k x k triangular factor only (Chan 1982).
  if (m > n) {
    Eigen::HouseholderQR<Matrix> qr(a);
    const Matrix r = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    const Eigen::BDCSVD<Matrix> svd = svd_of(r, want_u);
    if (want_u) {
      out.u = Matrix::Zero(m, n);
      out.u.topRows(n) = svd.matrixU();
      out.u.applyOnTheLeft(qr.householderQ());
    }
    out.s = svd.singularValues();
    out.v = svd.matrixV();
  } else if (m < n) {
    // a' = Q R, so a = R' Q' = (U_r S V_r') Q' with V = Q V_r.
    Eigen::HouseholderQR<Matrix> qr(a.transpose());
    const Matrix rt = qr.matrixQR().topRows(m).triangularView<Eigen::Upper>().transpose();
    const Eigen::BDCSVD<Matrix> svd = svd_of(rt);
    out.u = svd.matrixU();
    out.s = svd.singularValues();
    out.v = Matrix::Zero(n, m);
    out.v.topRows(m) = svd.matrixV();
    out.v.applyOnTheLeft(qr.householderQ());
  } else {
    const Eigen::BDCSVD<Matrix> svd = svd_of(a);
    out.u = svd.matrixU();
    out.s = svd.singularValues();
    out.v = svd.matrixV();
  }
  if (!out.u.allFinite() || !out.v.allFinite()) throw FavarError::svd_failed();
  return out;
}

FactorModel FactorModel::fit(const Eigen::Ref<const Matrix>& panel) {
  const Index t = panel.rows();
  const Index n_series = panel.cols();
  if (t == 0 || n_series == 0) throw FavarError::empty_input("panel x");
  if (t < 2) throw FavarError::invalid_argument("at least two observations are required to standardize the panel");
  if (!panel.allFinite()) throw FavarError::non_finite("panel x");

  FactorModel fm;
  const double tf = static_cast<double>(t);
  fm.means_.resize(n_series);
  fm.std_devs_.resize(n_series);
  Matrix z(t, n_series);
  for (Index i = 0; i < n_series; ++i) {
    const auto col = panel.col(i);
    // A column of equal values is constant even where its rounded mean
    // differs from them (0.1 repeated ten times), or its sum overflows.
    if ((col.array() == col(0)).all()) throw FavarError::zero_variance(static_cast<std::uint64_t>(i));
    const double mean = col.sum() / tf;
    z.col(i) = col.array() - mean;
    const double var = z.col(i).squaredNorm() / tf;
    if (var == 0.0) throw FavarError::zero_variance(static_cast<std::uint64_t>(i));
    double sd = std::sqrt(var);
    if (std::isinf(sd)) {
      // The squares overflowed (deviations near 1e154 and above): rescale by
      // the largest deviation so the column still standardises.
      const double m = z.col(i).cwiseAbs().maxCoeff();
      sd = m * std::sqrt((z.col(i) / m).squaredNorm() / tf);
    }
    z.col(i) /= sd;
    fm.means_(i) = mean;
    fm.std_devs_(i) = sd;
  }

  // On a tall panel U is never formed: U diag(s) = z V.
  const bool tall = t > n_series;
  ThinSvd svd = thin_svd(z, !tall);
  fm.singular_values_ = std::move(svd.s);
  fm.eigenvalues_ = fm.singular_values_.array().square() / tf;
  if (tall) {
    fm.factors_.noalias() = z * svd.v;
  } else {
    fm.factors_ = std::move(svd.u);
    fm.factors_ *= fm.singular_values_.asDiagonal();
  }
  fm.loadings_ = std::move(svd.v);

  for (Index k = 0; k < fm.loadings_.cols(); ++k) {
    Index arg = 0;
    double best = std::abs(fm.loadings_(0, k));
    for (Index i = 1; i < n_series; ++i) {
      const double a = std::abs(fm.loadings_(i, k));
      if (a > best) {
        best = a;
        arg = i;
      }
    }
    if (fm.loadings_(arg, k) < 0.0) {
      fm.loadings_.col(k) = -fm.loadings_.col(k);
      fm.factors_.col(k) = -fm.factors_.col(k);
    }
  }
  return fm;
}

void FactorModel::check_count(std::uint64_t r) const {
  if (r == 0 || r > n_components())
    throw FavarError::invalid_factor_count("number of factors must satisfy 1 <= r <= min(n, N)", r, n_components());
}

Matrix FactorModel::factors(std::uint64_t r) const {
  check_count(r);
  return factors_.leftCols(static_cast<Index>(r));
}

Matrix FactorModel::loadings(std::uint64_t r) const {
  check_count(r);
  return loadings_.leftCols(static_cast<Index>(r));
}

Matrix FactorModel::reconstruct_standardized(std::uint64_t r) const {
  check_count(r);
  const auto rr = static_cast<Index>(r);
  return factors_.leftCols(rr) * loadings_.leftCols(rr).transpose();
}

}  // namespace velkor::favar
