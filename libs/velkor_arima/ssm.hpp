// ARMA(p, q) in state-space form.
#pragma once

#include <span>

#include "velkor_ssm/model.hpp"

namespace velkor::arima {

// m = max(p, q + 1) states: Z = e_1', H = 0, T with first column phi and ones on
// the superdiagonal, R = (1, theta_1, ..., theta_q, 0, ...)', Q = sigma2,
// c = (mu, 0, ...), stationary initialisation (Harvey 1989, sec. 3.3).
// Throws ArimaError (non-finite coefficients or intercept, sigma2 not in
// (0, inf), StateSpace for a build failure).
ssm::LinearGaussianSSM arma_ssm(std::span<const double> ar, std::span<const double> ma, double sigma2,
                                double intercept);

}  // namespace velkor::arima
