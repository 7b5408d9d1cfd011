#include "velkor_arima/ssm.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_arima/error.hpp"

namespace velkor::arima {

ssm::LinearGaussianSSM arma_ssm(std::span<const double> ar, std::span<const double> ma, double sigma2,
                                double intercept) {
  for (double x : ar)
    if (!std::isfinite(x)) throw ArimaError::non_finite("ARMA coefficients");
  for (double x : ma)
    if (!std::isfinite(x)) throw ArimaError::non_finite("ARMA coefficients");
  if (!std::isfinite(intercept)) throw ArimaError::non_finite("intercept");
  if (!(sigma2 > 0.0 && sigma2 < INFINITY))
    throw ArimaError::invalid_argument("sigma2 must be strictly positive and finite");

  const auto p = static_cast<Index>(ar.size());
  const auto q = static_cast<Index>(ma.size());
  const Index m = std::max(p, q + 1);
  Matrix z = Matrix::Zero(1, m);
  z(0, 0) = 1.0;
  Matrix t = Matrix::Zero(m, m);
  for (Index i = 0; i < p; ++i) t(i, 0) = ar[static_cast<std::size_t>(i)];
  for (Index i = 0; i + 1 < m; ++i) t(i, i + 1) = 1.0;
  Matrix r = Matrix::Zero(m, 1);
  r(0, 0) = 1.0;
  for (Index i = 0; i < q; ++i) r(i + 1, 0) = ma[static_cast<std::size_t>(i)];
  Vector c = Vector::Zero(m);
  c[0] = intercept;
  try {
    return ssm::SsmBuilder(1, static_cast<std::uint64_t>(m), 1)
        .design(std::move(z))
        .obs_cov(Matrix::Zero(1, 1))
        .transition(std::move(t))
        .selection(std::move(r))
        .state_cov(Matrix::Constant(1, 1, sigma2))
        .state_intercept(std::move(c))
        .initialization(ssm::Initialization::stationary())
        .build();
  } catch (const ssm::SsmError& e) {
    throw ArimaError::state_space(e);
  }
}

}  // namespace velkor::arima
