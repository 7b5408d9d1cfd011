// Exact maximum likelihood of the one-factor dynamic factor model on a
// centred panel: x_ti - mean_i = lambda_i f_t + e_ti, e_ti ~ N(0, sigma2_i),
// f_t an AR(p) with unit innovation variance.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "velkor_common/types.hpp"
#include "velkor_nowcast/statespace.hpp"
#include "velkor_optim/transform/monahan.hpp"

namespace velkor::nowcast {

// Column means (sum / T) and the centred panel.
std::pair<Vector, Matrix> center_columns(const Eigen::Ref<const Matrix>& panel);

// Minus the log-likelihood of the centred panel at
// theta = (lambda_1..N, z_1..p, ln sigma2_1..N), phi = StationaryAr(z);
// +inf where theta is infeasible or the smoothing fails. No analytic gradient.
class NegLoglik {
 public:
  NegLoglik(const Eigen::Ref<const Matrix>& centred, std::uint64_t p);

  // The parameters of theta, or nothing when theta is infeasible.
  std::optional<DfmParams> params_of(const Vector& theta) const;
  double value(const Vector& theta) const;

 private:
  Eigen::Ref<const Matrix> panel_;
  Index n_;
  Index p_;
  optim::StationaryAr ar_;
  mutable Vector phi_;
};

// theta_0 from a one-factor two-step fit (params in standardised units, scale
// the series' standard deviations).
Vector warm_start(const DfmParams& params, const Eigen::Ref<const Vector>& scale, std::uint64_t p);

struct MleFit {
  DfmParams params;
  DfmSmoothing smoothing;  // of the centred training panel
  Vector means;
  double warm_start_loglik = 0.0;
};

// Nelder-Mead then BFGS from the two-step warm start. Throws NowcastError.
MleFit fit_mle_single_factor(const Eigen::Ref<const Matrix>& panel, std::uint64_t p);

}  // namespace velkor::nowcast
