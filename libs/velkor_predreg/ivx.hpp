// IVX predictability tests of Kostakis, Magdalinos and Stamatogiannis (2015),
// simple form: no long-run covariance or finite-sample correction terms.
#pragma once

#include <cstddef>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::predreg {

struct IvxFit {
  double beta_ivx = 0.0;
  double wald = 0.0;
  double pvalue = 0.0;  // chi-square(1) survival probability of wald
  double rz = 0.0;      // 1 + cz / n^alpha
  std::size_t nobs = 0;  // N = n - 1
};

struct IvxMultiFit {
  Vector beta_ivx;  // k slopes, in column order
  double wald = 0.0;
  double pvalue = 0.0;  // chi-square(k) survival probability of wald
  double rz = 0.0;
  std::size_t nregressors = 0;  // k
  std::size_t nobs = 0;         // N
};

namespace ivx {

// Mildly integrated instrument: z_0 = 0, z_t = rz z_(t-1) + (x_t - x_(t-1))
// for t = 1 .. n - 2 (n - 1 values; the last difference is not used). Checks
// nothing; x.size() >= 1.
Vector instrument(const Eigen::Ref<const Vector>& x, double rz);

// Single predictor: beta = sum z (r - rbar) / sum z (x - xbar) and
// wald = a^2 / (sum z^2 * s2u), s2u = RSS/N of the predictive least squares,
// against chi-square(1). Checks cz < 0 finite, 0 < alpha < 1, then the series.
// Throws PredRegError.
IvxFit ivx(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x, double cz, double alpha);

// k predictors, one instrument each: beta = A^-1 c and wald = c' M^-1 c with
// M = s2u z'z, against chi-square(k) (KMS 2015, eq. 17 without the
// correction terms). Throws PredRegError.
IvxMultiFit ivx_multi(const Eigen::Ref<const Vector>& r, const std::vector<Vector>& columns, double cz,
                      double alpha);

}  // namespace ivx
}  // namespace velkor::predreg
