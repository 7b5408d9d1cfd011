#include "velkor_ml/ridge.hpp"

#include <cmath>
#include <limits>

#include "velkor_ml/error.hpp"
#include "velkor_ml/util.hpp"

namespace velkor::ml::ridge {
namespace {

// Thin SVD X = U diag(s) V', returned as s, c = U'y and V.
struct SvdParts {
  Vector s;
  Vector c;
  Matrix v;
};

// Tall designs go through a Householder QR first (X = QR, U = Q U_R), which
// is several times faster than a direct SVD of X. Far-out magnitudes are
// scaled by a power of two, exactly, so the Householder norms cannot overflow.
// Throws MlError::DecompositionFailed with `what` when the SVD fails.
SvdParts thin_svd(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, const char* what) {
  const Index n = x.rows();
  const Index p = x.cols();
  const double amax = x.cwiseAbs().maxCoeff();
  int e = 0;
  std::frexp(amax, &e);
  const bool rescale = amax > 0.0 && (e > 500 || e < -500);
  Matrix a = rescale ? Matrix(x * std::ldexp(1.0, -e)) : Matrix(x);
  SvdParts out;
  constexpr unsigned kThin = Eigen::ComputeThinU | Eigen::ComputeThinV;
  // BDCSVD hands fewer than 16 columns to JacobiSVD after setting up its
  // divide-and-conquer workspace; small designs call JacobiSVD directly
  // (the same decomposition, without that set-up).
  const auto decompose = [&](const Matrix& m, auto&& take) {
    if (m.cols() < 16) {
      const Eigen::JacobiSVD<Matrix> svd(m, kThin);
      if (svd.info() != Eigen::Success) throw MlError::decomposition_failed(what);
      take(svd);
    } else {
      const Eigen::BDCSVD<Matrix> svd(m, kThin);
      if (svd.info() != Eigen::Success) throw MlError::decomposition_failed(what);
      take(svd);
    }
  };
  if (n > p) {
    Eigen::HouseholderQR<Eigen::Ref<Matrix>> qr(a);
    Vector qty = y;
    qty.applyOnTheLeft(qr.householderQ().adjoint());
    // The SVD of R' (R = V_T S U_T'): on graded R it keeps the small
    // singular directions more accurately than the SVD of R itself.
    const Matrix rt = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>().transpose();
    decompose(rt, [&](const auto& svd) {
      out.s = svd.singularValues();
      out.c = svd.matrixV().transpose() * qty.head(p);
      out.v = svd.matrixU();
    });
  } else {
    decompose(a, [&](const auto& svd) {
      out.s = svd.singularValues();
      out.c = svd.matrixU().transpose() * y;
      out.v = svd.matrixV();
    });
  }
  if (!out.s.allFinite()) throw MlError::decomposition_failed(what);
  if (rescale) out.s *= std::ldexp(1.0, e);
  return out;
}

}  // namespace

Vector ridge(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, double alpha) {
  util::check_design(x, y);
  if (!std::isfinite(alpha) || alpha < 0.0) throw MlError::invalid_argument("alpha must be finite and non-negative");
  const SvdParts d = thin_svd(x, y, "ridge SVD");
  Vector w(d.s.size());
  for (Index k = 0; k < d.s.size(); ++k) w[k] = d.c[k] * (d.s[k] / (d.s[k] * d.s[k] + alpha));
  return d.v * w;
}

Vector ols_svd(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y) {
  util::check_design(x, y);
  const SvdParts d = thin_svd(x, y, "OLS SVD");
  double smax = 0.0;
  for (Index k = 0; k < d.s.size(); ++k) smax = std::max(smax, d.s[k]);
  const double tol =
      smax * static_cast<double>(std::max(x.rows(), x.cols())) * std::numeric_limits<double>::epsilon();
  Vector w(d.s.size());
  for (Index k = 0; k < d.s.size(); ++k) w[k] = d.s[k] > tol ? d.c[k] / d.s[k] : 0.0;
  return d.v * w;
}

}  // namespace velkor::ml::ridge
