// Realized measures of one day of high-frequency returns r_0 ... r_{n-1}
// (oldest first) and range-based variances of open-high-low-close bars.
// Every sum runs in index order from -0, so results do not depend on
// vectorisation. Each function throws RealizedError: too few observations,
// then the first non-finite value in index order (then bar checks for the
// range estimators).
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_realized/error.hpp"

namespace velkor::realized::measures {

// RV = sum r_i^2; n >= 1.
double realized_variance(const Eigen::Ref<const Vector>& r);
// BV = (pi/2) sum_{i>=1} |r_{i-1} r_i| (Barndorff-Nielsen and Shephard 2004),
// without the n/(n-1) small-sample factor; n >= 2.
double bipower_variation(const Eigen::Ref<const Vector>& r);
// RQ = (n/3) sum r_i^4, r^4 formed as r (r (r r)); n >= 1.
double realized_quarticity(const Eigen::Ref<const Vector>& r);
// TQ = n mu_{4/3}^-3 sum_{i>=2} |r_{i-2}|^{4/3} |r_{i-1}|^{4/3} |r_i|^{4/3}
// (Barndorff-Nielsen and Shephard 2004), without the n/(n-2) factor; n >= 3.
double tripower_quarticity(const Eigen::Ref<const Vector>& r);

// RV and BV in one pass, with the checks of realized_variance and then of
// bipower_variation, in that order.
struct Variation {
  double rv;
  double bv;
};
Variation realized_and_bipower(const Eigen::Ref<const Vector>& r);

// Parkinson (1980): sum_i (ln(H_i/L_i))^2 / (4 ln 2). Checks: n = 0, unequal
// lengths (bar 0), non-finite high then low, then per bar positivity and
// high >= low.
double parkinson(const Eigen::Ref<const Vector>& high, const Eigen::Ref<const Vector>& low);
// Garman and Klass (1980): sum_i [0.5 (ln(H_i/L_i))^2 - (2 ln 2 - 1) (ln(C_i/O_i))^2],
// not clipped at 0. Checks: n = 0 (length of open), unequal lengths (bar 0),
// non-finite open, high, low, close, then per bar positivity of high and
// low, of open and close, and high >= low. Open and close need not lie
// inside the bar's range.
double garman_klass(const Eigen::Ref<const Vector>& open, const Eigen::Ref<const Vector>& high,
                    const Eigen::Ref<const Vector>& low, const Eigen::Ref<const Vector>& close);

namespace detail {
inline constexpr double kHalfPi = 1.5707963267948966;
// mu_{4/3}^-3, mu_{4/3} = E|Z|^{4/3} for a standard normal Z.
inline constexpr double kTripowerScale = 1.7434720745319878;
inline constexpr double kFourThirds = 1.3333333333333333;

// Throws RealizedError::non_finite for the first non-finite r_i, if any.
void check_finite(std::string_view measure, const Eigen::Ref<const Vector>& r);
// sum_{i>=2} of the product of the three 4/3-powers, each power computed once.
double tripower_sum(const Eigen::Ref<const Vector>& r);
}  // namespace detail

}  // namespace velkor::realized::measures
