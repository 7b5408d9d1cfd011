// Heterogeneous autoregression of realized variance, Corsi (2009), with
// Newey-West standard errors from the shared least-squares engine.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_realized/error.hpp"

namespace velkor::realized {

enum class HarVariant : std::uint8_t {
  Level = 0,  // no transform
  Log = 1,    // natural logarithm
  Sqrt = 2,   // square root
};

struct HarSpec {
  std::uint64_t start = 22;        // last burn-in index, >= 22; targets begin at start + 1
  std::uint64_t hac_maxlags = 5;   // Bartlett bandwidth
  HarVariant variant = HarVariant::Level;
  bool use_correction = false;     // n/(n-k) factor of the HAC covariance
};

struct HarFit {
  Eigen::Vector4d params;   // constant, daily, weekly, monthly
  Eigen::Vector4d bse;      // HAC standard errors
  Eigen::Vector4d tvalues;
  double rsquared = 0.0;
  std::uint64_t nobs = 0;   // regression rows, n - start - 1
};

namespace har {

// Regresses x_t on [1, x_{t-1}, mean(x_{t-6..t-2}), mean(x_{t-23..t-2})] for
// t = start+1 ... n-1, x the transformed series. Both averages end at
// x_{t-2}, the value before the daily regressor. Throws RealizedError:
// HarBurnIn (start < 22 or n < start + 2), the first element that is not
// finite or cannot be transformed, and Hac for a failure of the regression.
HarFit har_rv(const Eigen::Ref<const Vector>& rv, const HarSpec& spec);

}  // namespace har
}  // namespace velkor::realized
