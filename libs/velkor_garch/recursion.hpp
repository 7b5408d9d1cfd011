// The variance recursions of GARCH/GJR (Bollerslev 1986; Glosten,
// Jagannathan and Runkle 1993) and EGARCH (Nelson 1991), with the presample
// rules of the reference implementation's backcast.
#pragma once

#include <span>

namespace velkor::garch {

// log of the largest finite double: EGARCH log variances are capped here.
inline constexpr double kLogVarianceCap = 709.782712893384;
// E|z| of a standard normal, sqrt(2 / pi).
inline constexpr double kSqrt2OverPi = 0.7978845608028654;

// sigma2_t = omega + sum alpha_i A + sum gamma_i G + sum beta_j B, with
// e_{t-i}^2, e_{t-i}^2 [e_{t-i} < 0] and sigma2_{t-j} inside the sample and
// backcast, 0.5 backcast and backcast before it. gamma is empty for GARCH.
// sigma2 must have the length of resid.
void garch_recursion(std::span<const double> alpha, std::span<const double> gamma, std::span<const double> beta,
                     std::span<const double> resid, double omega, double backcast, std::span<double> sigma2);

// h_t = omega + sum alpha_i (|z_{t-i}| - sqrt(2/pi)) + sum gamma_i z_{t-i}
//       + sum beta_j h_{t-j}, h before the sample = log_backcast, presample
// z terms 0; h_t capped at kLogVarianceCap; sigma2_t = exp(h_t).
void egarch_recursion(std::span<const double> alpha, std::span<const double> gamma, std::span<const double> beta,
                      std::span<const double> resid, double omega, double log_backcast, std::span<double> sigma2);

}  // namespace velkor::garch
